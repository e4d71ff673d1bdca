#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSqlQuery;
class QTimer;

// Changes of the GUI thread (device rows, the log text, the language) that met data.db3
// locked by another program. The GUI thread never waits long for a lock: such a change is
// kept here and stored as soon as the lock clears, and later changes queue behind it so
// that they land in the order the program made them.
class PendingChanges : public QObject
{
    Q_OBJECT
public:
    // Runs the change's statements on the query's connection, inside a transaction that
    // the store opens and commits; false leaves the failure in query.lastError().
    using Statements = std::function<bool(QSqlQuery &query)>;

    struct Change
    {
        QString database; // the file the change belongs to
        QString kind;     // the notice kind its failure is told under
        QString failure;  // the text told when it fails for good
        QString what;     // the change itself, for the file log when it is never stored
        Statements statements;
    };

    static constexpr int RetryMs = 1000;
    // Far beyond a search of every address; past it the oldest change goes.
    static constexpr int MaxChanges = 2000;

    // The GUI thread's queue, owned by the application.
    static PendingChanges *instance();

    bool isEmpty() const { return m_changes.isEmpty(); }
    int size() const { return m_changes.size(); }

    void keep(const Change &change);
    // Tries the kept changes, oldest first, up to the first that still meets the lock.
    void retry();

    // The program ends: the kept changes and the curve rows a lock kept out get one last
    // try, and the file log names each that is still not stored. Runs by itself as the
    // application object goes.
    static void lastTry();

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
