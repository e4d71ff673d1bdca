#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class QSqlError;

// The only road to "data.db3". An instance carries a connection name: empty for
// the GUI thread's default connection, the worker's class name in a worker
// thread. The curve operations (lastCurveTm, saveCurveRows, readCurrentCurves,
// readCurveHistory) run on that connection; every other operation runs on the
// default connection and so belongs to the GUI thread.
//
// Failures never throw: the operation gives its empty or false result and
// emits error() with a text; details go to the debug output.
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

    QVariantMap readConfig();
    bool updateConfig(const QString &code, const QString &value);

    QList<QVariantMap> readDevices();
    // Lists the device as found by a search, with the phase text of a parallel unit (empty
    // for none), so that the tree reads the same after a restart.
    void saveDevice(int no, char color, int group, const QString &phase);
    void resetDeviceStatus();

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

    // Stores the rows in one transaction and empties the list. When the batch
    // cannot be committed (database busy or locked, disk full, read-only file,
    // no table) it is rolled back, the list is left as it was so the caller can
    // hand the same rows in again with its next batch, error() is emitted and
    // false returned. A row the table itself refuses is left out and reported;
    // retrying it could never succeed.
    bool saveCurveRows(QList<QVariantMap> &rows);

    // Deletes every row at or before now - 26 h once more than 5000 rows are
    // older than that; runs before each non-empty batch.
    void purgeCurve();

    QList<QVariantMap> readCurveHistory(int device, bool emitRows);

signals:
    // One curve row, or an empty map marking the end of a history.
    void readCurveData(const QVariantMap &row);
    void error(const QString &text);

private:
    QString ownConnection() const;
    bool openConnection(const QString &connection);
    void reportFailure(const QString &text, const QSqlError &sqlError);

    QString m_connectionName;
};
