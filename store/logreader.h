#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include "changerunner.h"
#include "pendingchanges.h"
#include "storeconnection.h"
#include "storedcurvebatch.h"

#include <memory>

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
//
// Behind it: the connection and its failures (StoreConnection), the changes of the GUI
// thread (ChangeRunner, PendingChanges), the settings and device rows (ConfigAndDevices),
// the faults and the log (FaultsAndLog), and the curves (CurveBatchWriter, CurveStore).
class LogReader : public QObject
{
    Q_OBJECT
public:
    explicit LogReader(QObject *parent = nullptr, const QString &connectionName = QString());
    // Closes and removes this instance's connection (the default one for an
    // empty name); the next operation of any instance opens it again.
    ~LogReader() override;

    QString connectionName() const;

    // Opens, when needed, the instance's own connection.
    bool openDb();

    // Where the store is: data.db3 in the application folder.
    static QString databasePath();
    // At start, before the first operation: a missing data.db3 is made anew as installed,
    // and told. True when it was made.
    static bool makeAnewIfMissing();

    // How long a statement waits for another program's lock, on the GUI thread's
    // connection and on a worker's.
    static constexpr int GuiBusyTimeoutMs = StoreConnection::GuiBusyTimeoutMs;
    static constexpr int WorkerBusyTimeoutMs = StoreConnection::WorkerBusyTimeoutMs;

    using Outcome = ChangeRunner::Outcome;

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

    // A read that stopped on an error gives `failure` (else empty) as the user is told it; the
    // rows it gives then are not the whole history.
    QList<QVariantMap> readCurveHistory(int device, bool emitRows, QString *failure = nullptr);
    // The rows readCurveHistory gives, as samples in batches of batchRows through
    // recentCurve(), the last batch marked, and marked failed when the read stopped on an
    // error; nothing more once the thread is asked to stop.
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
    // The parts behind the facade, made with it and gone with it; the connection goes last.
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
