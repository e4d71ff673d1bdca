/*
 * Polls the shared message box every 10 ms and answers it as a user would, so tests that raise a
 * box can carry on. Each tick that finds the box visible records its title and text as one
 * "title|text" entry, then clicks its visible OK button, or else its No button.
 */
#include "messagewatcher.h"

#include "msgbox.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

MessageWatcher::MessageWatcher(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    MsgBox::instance();
    connect(m_timer, &QTimer::timeout, this, &MessageWatcher::look);
    m_timer->start(10);
}

QString MessageWatcher::allText() const
{
    QStringList texts;
    for (const QString &message : messages) {
        // Taking everything from the second field on drops only the title, so a text that itself
        // holds '|' stays whole.
        texts.append(message.section(QLatin1Char('|'), 1));
    }
    return texts.join(QLatin1Char('\n'));
}

void MessageWatcher::look()
{
    MsgBox *box = MsgBox::instance();
    if (!box->isVisible()) {
        return;
    }
    const auto *text = box->findChild<QTextBrowser *>(QStringLiteral("txtText"));
    messages.append(box->windowTitle() + QLatin1Char('|') +
                    (text ? text->toPlainText() : QString()));
    for (const char *name : {"btnOk", "btnNo"}) {
        auto *button = box->findChild<QPushButton *>(QLatin1String(name));
        if (button && button->isVisible()) {
            button->click();
            return;
        }
    }
}
