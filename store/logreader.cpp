#include "logreader.h"

#include "appfolder.h"
#include "clog.h"
#include "keptcurverows.h"
#include "noticeboard.h"
#include "storeclock.h"
#include "storedtime.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <initializer_list>
#include <utility>

namespace {

const QString timeFormat = QStringLiteral("yyyyMMddhhmmss");

// Kinds of failure, each told once until it works again.
const QString openKind = QStringLiteral("store:open");
const QString configReadKind = QStringLiteral("store:config-read");
const QString configWriteKind = QStringLiteral("store:config-write");
const QString deviceReadKind = QStringLiteral("store:device-read");
const QString deviceWriteKind = QStringLiteral("store:device-write");
const QString faultReadKind = QStringLiteral("store:fault-read");
const QString logWriteKind = QStringLiteral("store:log-write");
const QString faultHistoryKind = QStringLiteral("store:fault-history");
const QString curveWriteKind = QStringLiteral("store:curve-write");
const QString curveReadKind = QStringLiteral("store:curve-read");

// Another connection holds the lock: the same change can succeed later.
bool lockedOut(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int sqliteBusy = 5;
    constexpr int sqliteLocked = 6;
    return ok && (code == sqliteBusy || code == sqliteLocked);
}

bool inGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Rows a purge deletes per transaction: a few milliseconds of holding the write lock.
constexpr int purgeChunkRows = 2000;

const QString curveInsert = QStringLiteral(
    "insert into Curve (tm,address,device,cname,ename,value,format,charge,rcdtm) values "
    "(:tm,:address,:device,:cname,:ename,:value,:format,:charge,:rcdtm)");

QString defaultConnection()
{
    return QString::fromLatin1(QSqlDatabase::defaultConnection);
}

QString stamp(const QDateTime &time)
{
    return time.toString(timeFormat);
}

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// SQLite result codes that belong to the row itself rather than to the
// database: a constraint or trigger that refuses it, a value of the wrong type
// or size. Any other failure (busy, locked, full, read-only, I/O, no such table)
// would fail every row alike.
bool rowRefused(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok) {
        return false;
    }
    constexpr int sqliteTooBig = 18;
    constexpr int sqliteConstraint = 19;
    constexpr int sqliteMismatch = 20;
    return code == sqliteTooBig || code == sqliteConstraint || code == sqliteMismatch;
}

using Binding = std::pair<const char *, QVariant>;

// Prepares, binds and runs one statement. A statement that does not prepare
// (no such table, not a database) keeps that error rather than the driver's
// later complaint about parameters.
bool run(QSqlQuery &query, const QString &statement, std::initializer_list<Binding> bindings)
{
    if (!query.prepare(statement)) {
        return false;
    }
    for (const Binding &binding : bindings) {
        query.bindValue(QString::fromLatin1(binding.first), binding.second);
    }
    return query.exec();
}

// A time "yyyyMMddhhmmss" that names a real date and time. Checked by its digits: parsing
// it as a local date and time asks the C library for the time zone, which rereads the zone
// file, and that for every row of every batch was the largest cost of storing a curve.
bool usableStamp(const QString &text)
{
    if (text.size() != timeFormat.size()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    const auto field = [&text](int at, int length) { return text.midRef(at, length).toInt(); };
    return QDate(field(0, 4), field(4, 2), field(6, 2)).isValid() &&
           QTime(field(8, 2), field(10, 2), field(12, 2)).isValid();
}

// The values of a row, in the order of curveInsert's columns.
void bindCurveRow(QSqlQuery &query, const QVariantMap &row, const QString &insertedAt)
{
    static const QString keys[] = {QStringLiteral("tm"),     QStringLiteral("address"),
                                   QStringLiteral("device"), QStringLiteral("cname"),
                                   QStringLiteral("ename"),  QStringLiteral("value"),
                                   QStringLiteral("format"), QStringLiteral("charge")};
    int column = 0;
    for (const QString &key : keys) {
        query.bindValue(column++, row.value(key));
    }
    // A sample carries the time it was taken: stamped at insertion, the samples of one
    // batch would all share one time, and a chart or workbook would show them as one
    // instant. A row without a usable time gets the time of its insertion.
    const QString taken = row.value(QStringLiteral("rcdtm")).toString();
    query.bindValue(column, usableStamp(taken) ? taken : insertedAt);
}

QVariantMap curveRow(const QSqlQuery &query)
{
    QVariantMap row;
    row.insert(QStringLiteral("tm"), query.value(0));
    row.insert(QStringLiteral("address"), query.value(1));
    row.insert(QStringLiteral("device"), query.value(2));
    row.insert(QStringLiteral("cname"), query.value(3));
    row.insert(QStringLiteral("ename"), query.value(4));
    row.insert(QStringLiteral("value"), query.value(5));
    row.insert(QStringLiteral("format"), query.value(6));
    row.insert(QStringLiteral("charge"), query.value(7));
    row.insert(QStringLiteral("rcdtm"), query.value(8));
    return row;
}

} // namespace

QString LogReader::databasePath()
{
    return AppFolder::filePath(QStringLiteral("data.db3"));
}

LogReader::LogReader(QObject *parent, const QString &connectionName)
    : QObject(parent)
    , m_connectionName(connectionName)
{
}

LogReader::~LogReader()
{
    for (std::unique_ptr<QSqlQuery> &kept : m_kept) {
        kept.reset();
    }
    const QString connection = ownConnection();
    if (!QSqlDatabase::contains(connection)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isValid()) {
            // Owned by another thread (QSqlDatabase has warned): pulling it away
            // from under that thread would be worse than leaving it.
            return;
        }
        // Closing also rolls back anything a failed path might have left open.
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString LogReader::ownConnection() const
{
    return m_connectionName.isEmpty() ? defaultConnection() : m_connectionName;
}

QSqlQuery LogReader::keptStatement(Kept which, const QString &text, bool *prepared)
{
    std::unique_ptr<QSqlQuery> &kept = m_kept[std::size_t(which)];
    *prepared = true;
    if (kept) {
        return *kept;
    }
    QSqlQuery query(QSqlDatabase::database(ownConnection(), false));
    query.setForwardOnly(true);
    if (!query.prepare(text)) {
        *prepared = false;
        return query;
    }
    // Compiling a statement costs about as much as running it. Only a worker's connection
    // belongs to this instance alone: the default one is closed by whichever instance goes
    // first, and a statement kept on it would be dead.
    if (!m_connectionName.isEmpty()) {
        kept = std::make_unique<QSqlQuery>(query);
    }
    return query;
}

bool LogReader::openDb()
{
    return openConnection(ownConnection());
}

bool LogReader::openConnection(const QString &connection)
{
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase db = QSqlDatabase::database(connection, true);
        if (db.isOpen()) {
            return true;
        }
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        reportFailure(openKind, tr("QSQLITE is not available."), QSqlError());
        return false;
    }
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isValid()) {
            emit error(tr("The database connection belongs to another thread."));
            return false;
        }
        if (!db.open()) {
            reportFailure(openKind, tr("Open db fail."), db.lastError());
            return false;
        }
        return true;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // A missing file is never created: SQLite then opens an empty temporary
    // database, and every statement fails for want of its tables.
    const QString path = databasePath();
    const bool exists = QFileInfo::exists(path);
    db.setDatabaseName(exists ? path : QString());
    // The window must keep turning while another program holds the file, and a recording
    // worker must keep sampling: a lock is met after a short wait and the work kept.
    db.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
            .arg(connection == defaultConnection() ? GuiBusyTimeoutMs : WorkerBusyTimeoutMs));
    if (!db.open()) {
        reportFailure(openKind, tr("Open db fail."), db.lastError());
        return false;
    }
    if (exists) {
        worked(openKind);
    } else {
        NoticeBoard::tell(openKind, NoticeBoard::unreadableFile(path, true));
    }
    return true;
}

void LogReader::reportFailure(const QString &kind, const QString &text, const QSqlError &sqlError)
{
    qWarning().noquote() << "LogReader:" << text << sqlError.text();
    emit error(text);
    const QString cause =
        sqlError.databaseText().isEmpty() ? sqlError.text().trimmed() : sqlError.databaseText();
    const QString told = tr("Database %1: %2").arg(databasePath(), text);
    NoticeBoard::tell(kind, cause.isEmpty() ? told : told + QStringLiteral(" (%1)").arg(cause));
}

void LogReader::worked(const QString &kind)
{
    NoticeBoard::clear(kind);
}

LogReader::Outcome LogReader::applyChange(const PendingChanges::Change &change)
{
    if (!openConnection(defaultConnection())) {
        return Outcome::Failed;
    }
    QSqlDatabase db = QSqlDatabase::database(defaultConnection(), false);
    QSqlQuery control(db);
    QSqlError failure;
    // Immediate: a lock held elsewhere shows at once, before any statement ran.
    if (!control.exec(QStringLiteral("begin immediate"))) {
        failure = control.lastError();
    } else {
        {
            QSqlQuery query(db);
            if (!change.statements(query)) {
                failure = query.lastError();
            }
        }
        if (!failure.isValid() && !control.exec(QStringLiteral("commit"))) {
            failure = control.lastError();
        }
        if (failure.isValid()) {
            control.exec(QStringLiteral("rollback"));
        }
    }
    if (!failure.isValid()) {
        worked(change.kind);
        return Outcome::Done;
    }
    if (lockedOut(failure)) {
        return Outcome::Busy;
    }
    reportFailure(change.kind, change.failure, failure);
    return Outcome::Failed;
}

bool LogReader::storeChange(const QString &kind, const QString &failure, const QString &what,
                            const PendingChanges::Statements &statements)
{
    const PendingChanges::Change change{databasePath(), kind, failure, what, statements};
    PendingChanges *pending = inGuiThread() ? PendingChanges::instance() : nullptr;
    if (pending && !pending->isEmpty()) {
        pending->keep(change);
        return true;
    }
    const Outcome outcome = applyChange(change);
    if (outcome == Outcome::Busy && pending) {
        pending->keep(change);
        return true;
    }
    return outcome == Outcome::Done;
}

QVariantMap LogReader::readConfig()
{
    QVariantMap config;
    if (!openConnection(defaultConnection())) {
        return config;
    }
    QSqlQuery query(QSqlDatabase::database(defaultConnection(), false));
    if (!query.exec(QStringLiteral("select code,code_v from config"))) {
        reportFailure(configReadKind, tr("Read configuration from db fail."), query.lastError());
        return config;
    }
    while (query.next()) {
        config.insert(query.value(0).toString(), query.value(1));
    }
    if (query.lastError().isValid()) {
        reportFailure(configReadKind, tr("Read configuration from db fail."), query.lastError());
        return QVariantMap();
    }
    worked(configReadKind);
    return config;
}

bool LogReader::updateConfig(const QString &code, const QString &value)
{
    return storeChange(
        configWriteKind, tr("Save configuration to db fail."),
        QStringLiteral("configuration %1=%2").arg(code, value), [code, value](QSqlQuery &query) {
            return run(query, QStringLiteral("update config set code_v=:codeV where code=:code"),
                       {{":code", code}, {":codeV", value}});
        });
}

QList<QVariantMap> LogReader::readDevices()
{
    QList<QVariantMap> devices;
    if (!openConnection(defaultConnection())) {
        return devices;
    }
    QSqlQuery query(QSqlDatabase::database(defaultConnection(), false));
    if (!query.exec(QStringLiteral("select device_no,device_group_id,device_color,phase from "
                                   "device where device_status=1"))) {
        reportFailure(deviceReadKind, tr("Read device from db fail."), query.lastError());
        return devices;
    }
    while (query.next()) {
        QVariantMap device;
        device.insert(QStringLiteral("no"), query.value(0));
        device.insert(QStringLiteral("group"), query.value(1));
        device.insert(QStringLiteral("color"), query.value(2));
        device.insert(QStringLiteral("phase"), query.value(3));
        devices.append(device);
    }
    if (query.lastError().isValid()) {
        reportFailure(deviceReadKind, tr("Read device from db fail."), query.lastError());
        return QList<QVariantMap>();
    }
    worked(deviceReadKind);
    return devices;
}

void LogReader::saveDevice(int no, char color, int group, const QString &phase)
{
    const QString colorText = QString(QChar::fromLatin1(color));
    // Never null: a unit that left its parallel system has no phase, not an unknown one.
    const QString phaseText = phase.isNull() ? QStringLiteral("") : phase;
    storeChange(
        deviceWriteKind, tr("Save device to db fail."),
        QStringLiteral("device %1 (%2, group %3)").arg(no).arg(colorText).arg(group),
        [no, group, colorText, phaseText](QSqlQuery &query) {
            if (!run(query,
                     QStringLiteral("update Device set device_group_id=:group,"
                                    "device_status=1,device_color=:color,phase=:phase "
                                    "where device_no=:no"),
                     {{":no", no},
                      {":group", group},
                      {":color", colorText},
                      {":phase", phaseText}})) {
                return false;
            }
            if (query.numRowsAffected() >= 1) {
                return true;
            }
            return run(
                query,
                QStringLiteral("insert into Device (device_no,device_addr,"
                               "device_group_id,device_status,device_color,phase) "
                               "values (:no,'0xE201',:group,1,:color,:phase)"),
                {{":no", no}, {":group", group}, {":color", colorText}, {":phase", phaseText}});
        });
}

void LogReader::moveDevice(int from, int to)
{
    storeChange(
        deviceWriteKind, tr("Save device to db fail."),
        QStringLiteral("device %1 moved to address %2").arg(from).arg(to),
        [from, to](QSqlQuery &query) {
            return run(query, QStringLiteral("delete from Device where device_no=:to"),
                       {{":to", to}}) &&
                   run(query,
                       QStringLiteral("update Device set device_no=:to where device_no=:from"),
                       {{":to", to}, {":from", from}});
        });
}

void LogReader::resetDeviceStatus()
{
    storeChange(deviceWriteKind, tr("Save device to db fail."),
                QStringLiteral("every device marked silent"), [](QSqlQuery &query) {
                    return query.exec(
                        QStringLiteral("update Device set device_status=0 where device_status=1"));
                });
}

QVariantList LogReader::readFaults()
{
    QVariantList faults;
    if (!openConnection(defaultConnection())) {
        return faults;
    }
    QSqlQuery query(QSqlDatabase::database(defaultConnection(), false));
    if (!query.exec(QStringLiteral("select fault_code,fault_name,fault_desc,affect_output,"
                                   "fault_resolve,fault_desc_en,fault_resolve_en,fault_name_en "
                                   "from fault"))) {
        reportFailure(faultReadKind, tr("Read fault from db fail."), query.lastError());
        return faults;
    }
    while (query.next()) {
        QVariantMap fault;
        fault.insert(QStringLiteral("code"), query.value(0));
        fault.insert(QStringLiteral("name"), query.value(1));
        fault.insert(QStringLiteral("desc"), query.value(2));
        fault.insert(QStringLiteral("affect"), query.value(3));
        fault.insert(QStringLiteral("resolve"), query.value(4));
        fault.insert(QStringLiteral("desc_en"), query.value(5));
        fault.insert(QStringLiteral("resolve_en"), query.value(6));
        fault.insert(QStringLiteral("name_en"), query.value(7));
        faults.append(fault);
    }
    if (query.lastError().isValid()) {
        reportFailure(faultReadKind, tr("Read fault from db fail."), query.lastError());
        return QVariantList();
    }
    worked(faultReadKind);
    return faults;
}

void LogReader::insertLog(int device, const QDateTime &time, const QString &text)
{
    storeChange(
        logWriteKind, tr("Write log to db fail."),
        QStringLiteral("log text of device %1 at %2: %3").arg(device).arg(stamp(time), text),
        [device, time, text](QSqlQuery &query) {
            // Retention counts from when the change is stored, which may be after a lock.
            return run(query, QStringLiteral("delete from Log where tm<=:tm"),
                       {{":tm", stamp(StoreClock::now().addDays(-10))}}) &&
                   run(query,
                       QStringLiteral(
                           "insert into Log (device,tm,log_text) values (:device,:tm,:text)"),
                       {{":device", device}, {":tm", stamp(time)}, {":text", text}});
        });
}

void LogReader::recordFaultHistory(int code, const QString &time)
{
    const QString cutoff = stamp(StoreClock::now().addDays(-30));
    // A record the retention rule would delete is not stored, and touches nothing: stored,
    // it would stay until the next record and then go, while records around it stay.
    if (time.size() != cutoff.size() || time <= cutoff) {
        return;
    }
    storeChange(
        faultHistoryKind, tr("Record fault history to db fail."),
        QStringLiteral("fault history record %1 at %2").arg(code).arg(time),
        [code, time](QSqlQuery &query) {
            // Retention counts from when the record is stored, which may be after a lock.
            if (!run(query, QStringLiteral("delete from FaultHis where fault_time<=:tm"),
                     {{":tm", stamp(StoreClock::now().addDays(-30))}}) ||
                !run(query,
                     QStringLiteral("select fault_code from FaultHis where fault_code=:code "
                                    "and fault_time=:tm"),
                     {{":code", code}, {":tm", time}})) {
                return false;
            }
            if (query.next()) {
                return true;
            }
            if (query.lastError().isValid()) {
                return false;
            }
            return run(query,
                       QStringLiteral("insert into FaultHis (fault_code,fault_time,fault_name,"
                                      "fault_desc) select a.fault_code,:tm,a.fault_name,"
                                      "a.fault_desc from fault a where a.fault_code=:code"),
                       {{":code", code}, {":tm", time}});
        });
}

void LogReader::saveCurveRow(const QVariantMap &row)
{
    storeChange(curveWriteKind, tr("Save curve to db fail."),
                QStringLiteral("curve row of device %1, register %2 at %3")
                    .arg(row.value(QStringLiteral("device")).toInt())
                    .arg(row.value(QStringLiteral("address")).toInt())
                    .arg(row.value(QStringLiteral("rcdtm")).toString()),
                [row](QSqlQuery &query) {
                    if (!run(query,
                             QStringLiteral("update Curve set status='N' where device=:device "
                                            "and address=:address and status='Y' and tm!=:tm"),
                             {{":tm", row.value(QStringLiteral("tm"))},
                              {":address", row.value(QStringLiteral("address"))},
                              {":device", row.value(QStringLiteral("device"))}}) ||
                        !query.prepare(curveInsert)) {
                        return false;
                    }
                    bindCurveRow(query, row, stamp(StoreClock::now()));
                    return query.exec();
                });
}

QList<QVariantMap> LogReader::readCurrentCurves(const QString &tm)
{
    QList<QVariantMap> rows;
    if (!openDb()) {
        return rows;
    }
    QSqlQuery query(QSqlDatabase::database(ownConnection(), false));
    query.setForwardOnly(true);
    if (!run(query,
             QStringLiteral("select tm,address,device,cname,ename,value,format,charge,rcdtm from "
                            "Curve where tm=:tm and status='Y' order by device,tm desc"),
             {{":tm", tm}})) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
        return rows;
    }
    while (query.next()) {
        QVariantMap row = curveRow(query);
        row.insert(QStringLiteral("tm"), tm);
        emit readCurveData(row);
        rows.append(row);
    }
    if (query.lastError().isValid()) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
    }
    return rows;
}

QString LogReader::lastCurveTm(int device)
{
    if (!openDb()) {
        return QString();
    }
    bool prepared = false;
    QSqlQuery query = keptStatement(
        Kept::NewestTag,
        QStringLiteral("select tm from Curve  where device=:device order by rcdtm desc limit 1"),
        &prepared);
    if (!prepared) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
        return QString();
    }
    query.bindValue(0, device);
    if (!query.exec()) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
        return QString();
    }
    QString tag;
    if (query.next()) {
        tag = query.value(0).toString();
    } else if (query.lastError().isValid()) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
    }
    // A kept statement left stepping would hold its read of the file open.
    query.finish();
    return tag;
}

void LogReader::purgeCurve()
{
    if (!openDb()) {
        return;
    }
    const QString cutoff = stamp(StoreClock::now().addSecs(-93600));
    QSqlQuery query(QSqlDatabase::database(ownConnection(), false));
    query.setForwardOnly(true);
    if (!run(query, QStringLiteral("select count(id) idc from Curve where rcdtm<:rcdtm"),
             {{":rcdtm", cutoff}}) ||
        !query.next()) {
        reportFailure(curveWriteKind, tr("Purge curve in db fail."), query.lastError());
        return;
    }
    const int old = query.record().value(QStringLiteral("idc")).toInt();
    query.finish();
    if (old <= 5000) {
        return;
    }
    // A week of rows deleted in one statement held the write lock for seconds, and every
    // other writer, the window's among them, waited behind it. Each chunk is its own short
    // transaction, and a worker then steps aside for as long as the chunk took, so a
    // waiting writer finds the lock free within its first few tries.
    const bool mayPause = !inGuiThread();
    QElapsedTimer chunkTime;
    for (;;) {
        chunkTime.start();
        if (!run(query,
                 QStringLiteral("delete from Curve where id in (select id from Curve where "
                                "rcdtm<=:rcdtm limit :limit)"),
                 {{":rcdtm", cutoff}, {":limit", purgeChunkRows}})) {
            reportFailure(curveWriteKind, tr("Purge curve in db fail."), query.lastError());
            return;
        }
        const int deleted = query.numRowsAffected();
        query.finish();
        if (deleted < purgeChunkRows) {
            return;
        }
        if (mayPause) {
            QThread::msleep(qBound<qint64>(1, chunkTime.elapsed(), 50));
        }
    }
}

bool LogReader::saveCurveRows(QList<QVariantMap> &rows)
{
    if (!openDb()) {
        return false;
    }
    if (rows.isEmpty() && KeptCurveRows::size() == 0) {
        return true;
    }
    QSqlDatabase db = QSqlDatabase::database(ownConnection(), false);
    QList<KeptCurveRows::Row> kept;
    QSqlError failure;
    int refused = 0;
    {
        QSqlQuery control(db);
        // Immediate: another program's lock shows here, after one short wait, before any row.
        if (!control.exec(QStringLiteral("begin immediate"))) {
            failure = control.lastError();
        } else {
            // Rows a lock kept out before go first, so every unit's curve stays in order;
            // taken only now that this connection holds the file.
            kept = KeptCurveRows::take();
            bool prepared = false;
            QSqlQuery query = keptStatement(Kept::CurveInsert, curveInsert, &prepared);
            if (!prepared) {
                failure = query.lastError();
            }
            const QString now = stamp(StoreClock::now());
            const auto insert = [&](const QVariantMap &row) {
                bindCurveRow(query, row, now);
                if (query.exec()) {
                    return;
                }
                if (rowRefused(query.lastError())) {
                    ++refused;
                    qWarning().noquote()
                        << "LogReader: curve row refused:" << row << query.lastError().text();
                    return;
                }
                failure = query.lastError();
            };
            for (int i = 0; i < kept.size() && !failure.isValid(); ++i) {
                insert(kept.at(i).toMap());
            }
            for (int i = 0; i < rows.size() && !failure.isValid(); ++i) {
                insert(rows.at(i));
            }
            query.finish();
            if (!failure.isValid() && !control.exec(QStringLiteral("commit"))) {
                failure = control.lastError();
            }
            if (failure.isValid()) {
                // Some failures end the transaction by themselves; this rollback then
                // fails harmlessly, and in every other case it releases the write lock.
                control.exec(QStringLiteral("rollback"));
            }
        }
    }
    if (failure.isValid()) {
        KeptCurveRows::giveBack(kept);
        reportFailure(curveWriteKind, tr("Save curve to db fail."), failure);
        if (lockedOut(failure)) {
            // Another program holds the file: the store keeps the rows and the recording
            // thread goes on sampling instead of waiting for the lock.
            CLOG_TEXT(CLog::RWARNING,
                      QStringLiteral("Curve batch of %1 rows kept until data.db3 is free "
                                     "(%2 kept in all): %3")
                          .arg(rows.size())
                          .arg(KeptCurveRows::size() + rows.size())
                          .arg(failure.text()));
            KeptCurveRows::keep(rows);
            rows.clear();
        } else {
            CLOG_TEXT(CLog::RERROR,
                      QStringLiteral("Curve batch of %1 rows rolled back, kept for retry: %2")
                          .arg(kept.size() + rows.size())
                          .arg(failure.text()));
        }
        return false;
    }
    if (refused > 0) {
        emit error(tr("Save curve to db fail."));
        CLOG(CLog::RWARNING, "Curve batch stored without %d refused rows", refused);
    } else {
        worked(curveWriteKind);
    }
    rows.clear();
    // After the batch, not before: under a lock the purge would only wait in vain.
    purgeCurve();
    return true;
}

bool LogReader::newestRecording(int device, QString *tag, QString *cutoff)
{
    QSqlQuery newest(QSqlDatabase::database(ownConnection(), false));
    newest.setForwardOnly(true);
    // The newest row of a clock that ran ahead would name its recording and hide the current
    // one's day: the recording is the one of the newest row up to now.
    const QDateTime now = StoreClock::now();
    if (!run(newest,
             QStringLiteral("select rcdtm,device,tm from Curve where device=:device and "
                            "rcdtm<=:ahead order by rcdtm desc limit 1"),
             {{":device", device}, {":ahead", stamp(now.addSecs(StoreClock::AheadSeconds))}})) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), newest.lastError());
        return false;
    }
    if (!newest.next()) {
        if (newest.lastError().isValid()) {
            reportFailure(curveReadKind, tr("Read curve from db fail."), newest.lastError());
        }
        return false;
    }
    *tag = newest.value(2).toString();
    // The day back from the newest row, but never from a row stamped ahead of now: a clock
    // that once ran a day and a half ahead would otherwise leave the real day out.
    const QDateTime newestTime =
        qMin(QDateTime::fromString(newest.value(0).toString(), timeFormat), now);
    *cutoff = stamp(newestTime.addDays(-1));
    return true;
}

QList<QVariantMap> LogReader::readCurveHistory(int device, bool emitRows)
{
    QList<QVariantMap> rows;
    const auto finish = [this, emitRows]() {
        if (emitRows) {
            emit readCurveData(QVariantMap());
        }
    };
    QString tag;
    QString cutoff;
    if (!openDb() || !newestRecording(device, &tag, &cutoff)) {
        finish();
        return rows;
    }
    QSqlDatabase db = QSqlDatabase::database(ownConnection(), false);
    if (interrupted()) {
        return rows;
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool prepared = query.prepare(
        QStringLiteral(
            "select tm,address,device,cname,ename,value,format,charge,rcdtm from Curve ") +
        QStringLiteral("where tm=:tm and device=:device and rcdtm>=:rcdtm order by rcdtm desc"));
    query.bindValue(QStringLiteral(":tm"), tag);
    query.bindValue(QStringLiteral(":device"), device);
    query.bindValue(QStringLiteral(":rcdtm"), cutoff);
    if (interrupted()) {
        return rows;
    }
    if (!prepared || !query.exec()) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
        finish();
        return rows;
    }
    while (query.next()) {
        if (interrupted()) {
            return rows;
        }
        QVariantMap row = curveRow(query);
        row.insert(QStringLiteral("tm"), tag);
        row.insert(QStringLiteral("rcdtm"), query.value(8).toString());
        if (emitRows) {
            emit readCurveData(row);
        }
        rows.append(row);
    }
    if (query.lastError().isValid()) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
    } else {
        worked(curveReadKind);
    }
    finish();
    return rows;
}

void LogReader::readRecentCurve(int device, int batchRows)
{
    StoredCurveBatch batch;
    batch.device = device;
    const auto finish = [this, &batch]() {
        batch.last = true;
        emit recentCurve(batch);
    };
    QString cutoff;
    if (!openDb() || !newestRecording(device, &batch.tag, &cutoff)) {
        finish();
        return;
    }
    if (interrupted()) {
        return;
    }
    // Only what a chart draws: every further column of a day of rows cost more than the
    // query itself.
    QSqlQuery query(QSqlDatabase::database(ownConnection(), false));
    query.setForwardOnly(true);
    if (!run(query,
             QStringLiteral("select address,value,rcdtm from Curve where tm=:tm and "
                            "device=:device and rcdtm>=:rcdtm order by rcdtm desc"),
             {{":tm", batch.tag}, {":device", device}, {":rcdtm", cutoff}})) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
        finish();
        return;
    }
    StoredTimeReader times;
    batch.samples.reserve(batchRows);
    while (query.next()) {
        const qint64 msecs = times.toMSecs(query.value(2).toString());
        if (msecs >= 0) {
            batch.samples.append({msecs, query.value(0).toInt(), query.value(1).toDouble()});
        }
        if (batch.samples.size() < batchRows) {
            continue;
        }
        if (interrupted()) {
            return;
        }
        emit recentCurve(batch);
        batch.samples.clear();
        batch.samples.reserve(batchRows);
    }
    if (interrupted()) {
        return;
    }
    if (query.lastError().isValid()) {
        reportFailure(curveReadKind, tr("Read curve from db fail."), query.lastError());
    } else {
        worked(curveReadKind);
    }
    finish();
}
