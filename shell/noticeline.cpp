#include "noticeline.h"

#include "noticeboard.h"

#include <QFontMetrics>

NoticeLine::NoticeLine(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("lblNotice"));
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("color: rgb(192, 96, 0); background-color: rgb(255, 255, 255);"));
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

void NoticeLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void NoticeLine::refresh()
{
    const QList<NoticeBoard::Notice> notices = NoticeBoard::notices();
    if (notices.isEmpty()) {
        m_first.clear();
        m_more.clear();
        clear();
        setToolTip(QString());
        hide();
        return;
    }
    m_first = notices.first().text;
    m_more.clear();
    if (notices.size() > 1) {
        m_more = tr(" (and %n more)", nullptr, int(notices.size() - 1));
    }
    // The foot is one line high beside the alarm and fault lines: a message longer than the
    // room left is cut with a mark, and the tool tip gives it whole.
    setToolTip(allNotices());
    showFitting();
    show();
}

void NoticeLine::showFitting()
{
    if (m_first.isEmpty()) {
        return;
    }
    const QFontMetrics metrics(font());
    const int room = contentsRect().width() - metrics.horizontalAdvance(m_more);
    const QString shown = metrics.elidedText(m_first, Qt::ElideRight, qMax(room, 0)) + m_more;
    if (shown != text()) {
        setText(shown);
    }
}
