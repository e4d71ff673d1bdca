/*
 * Reads the installed fault table into a list of maps, and stores device log texts and fault
 * history records on the default connection. The read runs straight through startRead and endRead.
 * Each write goes to PendingChanges::store with four things: a failure kind, a wording made on
 * demand, a plain description of the change, and a lambda that runs the statements on a QSqlQuery.
 * That lambda may run later than the call. So each write lambda first deletes rows past their
 * retention, counted from the moment it runs, and then inserts.
 */
#include "faultsandlog.h"

#include "pendingchanges.h"
#include "storeclock.h"
#include "storeconnection.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Kinds of failure, each told once until it works again.
const QString faultReadKind = QStringLiteral("store:fault-read");
const QString logWriteKind = QStringLiteral("store:log-write");
const QString faultHistoryKind = QStringLiteral("store:fault-history");

} // namespace

FaultsAndLog::FaultsAndLog(StoreConnection &connection)
    : m_connection(connection)
{
}

QVariantList FaultsAndLog::readFaults()
{
    QVariantList faults;
    // The same `told` pair goes to both the start and the end of the read, so a failure at either
    // point falls under the one kind.
    const StoreConnection::Told told{faultReadKind, [] { return tr("Read fault from db fail."); }};
    std::optional<QSqlQuery> query = m_connection.startRead(
        StoreConnection::Side::Default,
        QStringLiteral("select fault_code,fault_name,fault_desc,affect_output,"
                       "fault_resolve,fault_desc_en,fault_resolve_en,fault_name_en "
                       "from fault"),
        {}, told);
    if (!query) {
        return faults;
    }
    // Each row becomes one map. The indices follow the order of the select list, so reordering the
    // columns there means changing them here too.
    while (query->next()) {
        QVariantMap fault;
        fault.insert(QStringLiteral("code"), query->value(0));
        fault.insert(QStringLiteral("name"), query->value(1));
        fault.insert(QStringLiteral("desc"), query->value(2));
        fault.insert(QStringLiteral("affect"), query->value(3));
        fault.insert(QStringLiteral("resolve"), query->value(4));
        fault.insert(QStringLiteral("desc_en"), query->value(5));
        fault.insert(QStringLiteral("resolve_en"), query->value(6));
        fault.insert(QStringLiteral("name_en"), query->value(7));
        faults.append(fault);
    }
    // When endRead reports a failure, the rows gathered so far are dropped, so a caller never gets
    // part of the table.
    return m_connection.endRead(*query, told) ? faults : QVariantList();
}

void FaultsAndLog::insertLog(int device, const QDateTime &time, const QString &text)
{
    // The third argument only describes the change in words; the lambda does the storing.
    PendingChanges::store(
        m_connection, logWriteKind, [] { return tr("Write log to db fail."); },
        QStringLiteral("log text of device %1 at %2: %3")
            .arg(device)
            .arg(StoreConnection::stamp(time), text),
        [device, time, text](QSqlQuery &query) {
            // Retention counts from when the change is stored, which may be after a lock.
            const QString cutoff = StoreConnection::stamp(StoreClock::now().addDays(-10));
            // The delete and the insert are joined with &&, so a failed delete skips the insert
            // and the lambda gives false. A row whose tm is ten days or more before the moment the
            // lambda runs is deleted.
            return StoreConnection::run(query, QStringLiteral("delete from Log where tm<=:tm"),
                                        {{":tm", cutoff}}) &&
                   StoreConnection::run(
                       query,
                       QStringLiteral(
                           "insert into Log (device,tm,log_text) values (:device,:tm,:text)"),
                       {{":device", device},
                        {":tm", StoreConnection::stamp(time)},
                        {":text", text}});
        });
}

void FaultsAndLog::recordFaultHistory(int code, const QString &time)
{
    const QString cutoff = StoreConnection::stamp(StoreClock::now().addDays(-30));
    // A record the retention rule would delete is not stored, and touches nothing: stored,
    // it would stay until the next record and then go, while records around it stay.
    if (time.size() != cutoff.size() || time <= cutoff) {
        // Stamps compare as strings, which orders them by time only when both have the same
        // length. A time of any other length is therefore not stored either.
        return;
    }
    PendingChanges::store(
        m_connection, faultHistoryKind, [] { return tr("Record fault history to db fail."); },
        QStringLiteral("fault history record %1 at %2").arg(code).arg(time),
        [code, time](QSqlQuery &query) {
            // Retention counts from when the record is stored, which may be after a lock.
            const QString storedCutoff = StoreConnection::stamp(StoreClock::now().addDays(-30));
            // If either the retention delete or the duplicate check fails, the lambda gives false
            // and nothing is inserted.
            if (!StoreConnection::run(query,
                                      QStringLiteral("delete from FaultHis where fault_time<=:tm"),
                                      {{":tm", storedCutoff}}) ||
                !StoreConnection::run(query,
                                      QStringLiteral("select fault_code from FaultHis where "
                                                     "fault_code=:code and fault_time=:tm"),
                                      {{":code", code}, {":tm", time}})) {
                return false;
            }
            // A record with this code and time already exists, so this counts as success and
            // nothing is added. A record told twice is stored once.
            if (query.next()) {
                return true;
            }
            // A false next() means either no row or a read error. Only the error case stops here,
            // so a failed check never leads to an insert.
            if (query.lastError().isValid()) {
                return false;
            }
            // Name and description are copied from `fault` as it stands when the record is stored.
            // A code absent from `fault` makes the select yield no row, so nothing is inserted.
            return StoreConnection::run(
                query,
                QStringLiteral("insert into FaultHis (fault_code,fault_time,fault_name,"
                               "fault_desc) select a.fault_code,:tm,a.fault_name,"
                               "a.fault_desc from fault a where a.fault_code=:code"),
                {{":code", code}, {":tm", time}});
        });
}
