#include "messagewatcher.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

MessageWatcher::MessageWatcher(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &MessageWatcher::look);
    m_timer->start(10);
}

QString MessageWatcher::allText() const
{
    QStringList texts;
    for (const QString &message : messages) {
        texts.append(message.section(QLatin1Char('|'), 1));
    }
    return texts.join(QLatin1Char('\n'));
}

QDialog *MessageWatcher::shownBox()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->inherits("MsgBox")) {
            return qobject_cast<QDialog *>(window);
        }
    }
    return nullptr;
}

void MessageWatcher::look()
{
    QDialog *box = shownBox();
    if (!box) {
        return;
    }
    const auto *text = box->findChild<QTextBrowser *>(QStringLiteral("txtText"));
    messages.append(box->windowTitle() + QLatin1Char('|') +
                    (text ? text->toPlainText() : QString()));
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
    if (ok && ok->isVisible()) {
        ok->click();
        return;
    }
    auto *answer = box->findChild<QPushButton *>(questionAnswer);
    if (answer && answer->isVisible()) {
        answer->click();
        return;
    }
    box->reject();
}
