#include "noticeline.h"

#include "noticeboard.h"

NoticeLine::NoticeLine(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("lblNotice"));
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("color: rgb(192, 96, 0);"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the window past its screen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(NoticeBoard::instance(), &NoticeBoard::changed, this, &NoticeLine::refresh);
    refresh();
}

QString NoticeLine::allNotices() const
{
    QStringList texts;
    const QList<NoticeBoard::Notice> notices = NoticeBoard::notices();
    for (const NoticeBoard::Notice &notice : notices) {
        texts << notice.text;
    }
    return texts.join(QLatin1Char('\n'));
}

void NoticeLine::refresh()
{
    const QList<NoticeBoard::Notice> notices = NoticeBoard::notices();
    if (notices.isEmpty()) {
        clear();
        setToolTip(QString());
        hide();
        return;
    }
    QString text = notices.first().text;
    if (notices.size() > 1) {
        text += tr(" (and %n more)", nullptr, int(notices.size() - 1));
    }
    setText(text);
    setToolTip(allNotices());
    show();
}
