#pragma once

#include <QObject>
#include <QStringList>

class QTimer;

// Answers the shared message box the moment it shows, as a user would, and keeps what it
// said: one "title|text" entry per box, in order.
class MessageWatcher : public QObject
{
public:
    explicit MessageWatcher(QObject *parent = nullptr);

    QStringList messages;

    // The texts alone, joined by line feeds.
    QString allText() const;

private:
    void look();

    QTimer *m_timer = nullptr;
};
