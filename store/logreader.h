#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include "pendingchanges.h"
#include "storedcurvebatch.h"

#include <array>
#include <memory>

class QSqlError;
class QSqlQuery;

// The only road to "data.db3". An instance carries a connection name: empty for
// the GUI thread's default connection, the worker's class name in a worker
// thread. The curve operations (lastCurveTm, saveCurveRows, readCurrentCurves,
// readCurveHistory) run on that connection; every other operation runs on the
// default connection and so belongs to the GUI thread.
//
// Failures never throw: the operation gives its empty or false result and
// emits error() with a text; details go to the debug output, and the user is told
// through the notice board, once per kind of failure until that kind works again.
//
// The GUI thread never waits more than a moment for a database that another program
// holds locked: its changes (device rows, the log text, the language) are then kept
// and stored when the lock clears.
class LogReader : public QObject
{
    Q_OBJECT
public:
    explicit LogReader(QObject *parent = nullptr, const QString &connectionName = QString());
    // Closes and removes this instance's connection (the default one for an
    // empty name); the next operation of any instance opens it again.
    ~LogReader() override;

    QString connectionName() const { return m_connectionName; }

    // Opens, when needed, the instance's own connection.
    bool openDb();

    // Where the store is: data.db3 in the application folder.
    static QString databasePath();

    // How long a statement of the GUI thread waits for another program's lock.
    static constexpr int GuiBusyTimeoutMs = 200;
    // The same for a worker's connection; our own writers hold the lock for milliseconds.
    static constexpr int WorkerBusyTimeoutMs = 300;

    enum class Outcome { Done, Busy, Failed };

    QVariantMap readConfig();
    // True when stored, or kept to be stored once another program's lock clears.
    bool updateConfig(const QString &code, const QString &value);

    QList<QVariantMap> readDevices();
    // Lists the device as found by a search, with the phase text of a parallel unit (empty
    // for none), so that the tree reads the same after a restart.
    void saveDevice(int no, char color, int group, const QString &phase);
    void resetDeviceStatus();
    // A unit took another RS485 address: its row moves with it, over any row of that address.
    void moveDevice(int from, int to);

    // Each row of `fault` as a map: "code", "name" (Chinese), "name_en", "desc", "desc_en",
    // "affect", "resolve", "resolve_en".
    QVariantList readFaults();
    void insertLog(int device, const QDateTime &time, const QString &text);
    // Stores a fault record (time "yyyyMMddhhmmss") once; a record already past the
    // thirty-day retention is not stored and deletes nothing.
    void recordFaultHistory(int code, const QString &time);

    void saveCurveRow(const QVariantMap &row);
    QList<QVariantMap> readCurrentCurves(const QString &tm);
    QString lastCurveTm(int device);

    // Stores the rows in one transaction, behind any rows a lock kept out before, and
    // empties the list. When another program's lock keeps the batch out, the store keeps
    // its rows (KeptCurveRows) for the next batch that finds the file free, empties the
    // list and returns false. When the batch cannot be committed for another cause (disk
    // full, read-only file, no table) it is rolled back, the list is left as it was so
    // the caller can hand the same rows in again with its next batch, error() is emitted
    // and false returned. A row the table itself refuses is left out and reported;
    // retrying it could never succeed.
    bool saveCurveRows(QList<QVariantMap> &rows);

    // Deletes every row at or before now - 26 h once more than 5000 rows are
    // older than that; runs after each stored batch. The rows go in chunks,
    // each its own transaction, so other writers never wait long behind it.
    void purgeCurve();

    QList<QVariantMap> readCurveHistory(int device, bool emitRows);
    // The rows readCurveHistory gives, as samples in batches of batchRows through
    // recentCurve(), the last batch marked; nothing more once the thread is asked to stop.
    void readRecentCurve(int device, int batchRows);

    // Runs one change of the GUI thread in a transaction of its own on the default
    // connection; Busy when another connection holds the lock, told when it fails else.
    Outcome applyChange(const PendingChanges::Change &change);

signals:
    // One curve row, or an empty map marking the end of a history.
    void readCurveData(const QVariantMap &row);
    void recentCurve(const StoredCurveBatch &batch);
    void error(const QString &text);

private:
    // Statements a worker runs at every batch, kept prepared on its own connection.
    enum class Kept { CurveInsert, NewestTag, Count };

    QString ownConnection() const;
    // The statement on this instance's connection, prepared once for a worker's connection
    // and at every call on the shared default one; *prepared false when it does not prepare
    // (the error is then the query's).
    QSqlQuery keptStatement(Kept which, const QString &text, bool *prepared);
    bool openConnection(const QString &connection);
    void reportFailure(const QString &kind, const QString &text, const QSqlError &sqlError);
    void worked(const QString &kind);
    // The tag of the device's newest recording and the time a day before its newest row;
    // false when it has no rows or they cannot be read (told).
    bool newestRecording(int device, QString *tag, QString *cutoff);
    // Stores the change now, or keeps it behind the changes that wait for a lock.
    // `what` names the change in the file log if it is never stored.
    bool storeChange(const QString &kind, const QString &failure, const QString &what,
                     const PendingChanges::Statements &statements);

    QString m_connectionName;
    std::array<std::unique_ptr<QSqlQuery>, std::size_t(Kept::Count)> m_kept;
};
