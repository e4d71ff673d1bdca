#pragma once

#include "changerunner.h"

#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class StoreConnection;

// Changes of the GUI thread (device rows, the log text, the language) that met data.db3
// locked by another program. The GUI thread never waits long for a lock: such a change is
// kept here and stored as soon as the lock clears, and later changes queue behind it so
// that they land in the order the program made them.
class PendingChanges : public QObject
{
    Q_OBJECT
public:
    using Statements = ChangeRunner::Statements;
    using Change = ChangeRunner::Change;

    static constexpr int RetryMs = 1000;
    // Far beyond a search of every address; past it the oldest change goes.
    static constexpr int MaxChanges = 2000;

    // The GUI thread's queue, owned by the application.
    static PendingChanges *instance();

    // Stores a change of data.db3 now, on the default connection, or, in the GUI thread,
    // keeps it behind the changes that wait for a lock; true when stored or kept. A failure
    // is told through `connection`; `what` names the change in the file log if it is never
    // stored.
    static bool store(StoreConnection &connection, const QString &kind,
                      const StoreConnection::Wording &failure, const QString &what,
                      const Statements &statements);

    // The pause between two tries; 0 restores RetryMs. For tests that watch many locks clear:
    // the program itself never calls it.
    void setRetryMs(int milliseconds);

    bool isEmpty() const { return m_changes.isEmpty(); }
    int size() const { return m_changes.size(); }

    void keep(const Change &change);
    // Tries the kept changes, oldest first, up to the first that still meets the lock.
    void retry();

    // The program ends (KeptCurveRows' quit hook): the kept changes get one last try, and
    // afterwards the file log names each that is still not stored.
    static void retryAtQuit();
    static void logUnstoredAtQuit();

signals:
    // Every kept change is stored or given up.
    void drained();

private:
    explicit PendingChanges(QObject *parent);
    void logUnstored();
    ~PendingChanges() override;

    QTimer *m_timer = nullptr;
    QList<Change> m_changes;
    bool m_retrying = false;
};
