/*
 * Forwards each public operation to one part built over a single StoreConnection. The parts are
 * held in Parts, which LogReader owns through a unique pointer. The connection's tell callback
 * emits error(). Curve reads get callbacks that emit readCurveData() or recentCurve(), so the
 * parts never touch the QObject themselves.
 */
#include "logreader.h"

#include "configanddevices.h"
#include "curvebatchwriter.h"
#include "curvestore.h"
#include "faultsandlog.h"

#include <utility>

struct LogReader::Parts
{
    // The tell callback is moved into the connection, which reports its failures through it.
    Parts(const QString &connectionName, StoreConnection::Tell tell)
        : connection(connectionName, std::move(tell))
    {
    }

    // Declared in the order they are made; they go in the reverse order, so the curve
    // statements kept prepared are gone before the connection closes.
    StoreConnection connection;
    // Each part keeps a reference to `connection`. Members are built in declaration order, so the
    // connection must stay declared first.
    ChangeRunner changes{connection};
    ConfigAndDevices configAndDevices{connection};
    FaultsAndLog faultsAndLog{connection};
    CurveBatchWriter curveBatches{connection};
    CurveStore curves{connection};
};

// The lambda captures this. The connection that holds the lambda lives in m_parts and goes with
// this object.
LogReader::LogReader(QObject *parent, const QString &connectionName)
    : QObject(parent)
    , m_parts(std::make_unique<Parts>(connectionName,
                                      [this](const QString &text) { emit error(text); }))
{
}

// Defaulted here, where Parts is a complete type: a unique_ptr needs the full type where it is
// destroyed.
LogReader::~LogReader() = default;

QString LogReader::connectionName() const
{
    return m_parts->connection.name();
}

QString LogReader::databasePath()
{
    return StoreConnection::databasePath();
}

bool LogReader::makeAnewIfMissing()
{
    return StoreConnection::makeAnewIfMissing();
}

bool LogReader::openDb()
{
    return m_parts->connection.openOwn();
}

QVariantMap LogReader::readConfig()
{
    return m_parts->configAndDevices.readConfig();
}

bool LogReader::updateConfig(const QString &code, const QString &value)
{
    return m_parts->configAndDevices.updateConfig(code, value);
}

QList<QVariantMap> LogReader::readDevices()
{
    return m_parts->configAndDevices.readDevices();
}

void LogReader::saveDevice(int no, char color, int group, const QString &phase)
{
    m_parts->configAndDevices.saveDevice(no, color, group, phase);
}

void LogReader::resetDeviceStatus()
{
    m_parts->configAndDevices.resetDeviceStatus();
}

void LogReader::moveDevice(int from, int to)
{
    m_parts->configAndDevices.moveDevice(from, to);
}

QVariantList LogReader::readFaults()
{
    return m_parts->faultsAndLog.readFaults();
}

void LogReader::insertLog(int device, const QDateTime &time, const QString &text)
{
    m_parts->faultsAndLog.insertLog(device, time, text);
}

void LogReader::recordFaultHistory(int code, const QString &time)
{
    m_parts->faultsAndLog.recordFaultHistory(code, time);
}

void LogReader::saveCurveRow(const QVariantMap &row)
{
    m_parts->curves.saveCurveRow(row);
}

QList<QVariantMap> LogReader::readCurrentCurves(const QString &tm)
{
    return m_parts->curves.readCurrentCurves(
        tm, [this](const QVariantMap &row) { emit readCurveData(row); });
}

QString LogReader::lastCurveTm(int device)
{
    return m_parts->curves.lastCurveTm(device);
}

bool LogReader::saveCurveRows(QList<QVariantMap> &rows)
{
    return m_parts->curveBatches.saveCurveRows(rows);
}

void LogReader::purgeCurve()
{
    m_parts->curveBatches.purgeCurve();
}

QList<QVariantMap> LogReader::readCurveHistory(int device, bool emitRows, QString *failure)
{
    // When rows are not to be emitted, an empty RowSink is passed.
    CurveStore::RowSink onRow;
    if (emitRows) {
        onRow = [this](const QVariantMap &row) { emit readCurveData(row); };
    }
    return m_parts->curves.readCurveHistory(device, onRow, failure);
}

void LogReader::readRecentCurve(int device, int batchRows)
{
    // Each stored batch is emitted as recentCurve() as it comes.
    m_parts->curves.readRecentCurve(
        device, batchRows, [this](const StoredCurveBatch &batch) { emit recentCurve(batch); });
}

LogReader::Outcome LogReader::applyChange(const PendingChanges::Change &change)
{
    return m_parts->changes.apply(change);
}
