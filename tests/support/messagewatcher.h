#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QDialog;
class QTimer;

// Answers the message box the moment it shows, as a user would, and keeps what it said: one
// "title|text" entry per box, in order. It never makes a box itself, so a message that no
// box would show is missing from `messages`.
class MessageWatcher : public QObject
{
public:
    explicit MessageWatcher(QObject *parent = nullptr);

    QStringList messages;
    // The button that answers a question: "btnNo" (as Enter would) or "btnYes".
    QString questionAnswer = QStringLiteral("btnNo");

    // The texts alone, joined by line feeds.
    QString allText() const;

    // The message box on screen, or null; found among the windows, never made.
    static QDialog *shownBox();

private:
    void look();

    QTimer *m_timer = nullptr;
};
