#include "curvestore.h"

#include "curvebatchwriter.h"
#include "pendingchanges.h"
#include "repeatedhourrows.h"
#include "storeclock.h"
#include "storeconnection.h"
#include "storedtime.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

// Told once until it works again.
const QString curveReadKind = QStringLiteral("store:curve-read");

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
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

CurveStore::CurveStore(StoreConnection &connection)
    : m_connection(connection)
{
}

// Out of line, where QSqlQuery is whole.
CurveStore::~CurveStore() = default;

void CurveStore::saveCurveRow(const QVariantMap &row)
{
    PendingChanges::store(
        m_connection, CurveBatchWriter::writeKind(), tr("Save curve to db fail."),
        QStringLiteral("curve row of device %1, register %2 at %3")
            .arg(row.value(QStringLiteral("device")).toInt())
            .arg(row.value(QStringLiteral("address")).toInt())
            .arg(row.value(QStringLiteral("rcdtm")).toString()),
        [row](QSqlQuery &query) {
            if (!StoreConnection::run(
                    query,
                    QStringLiteral("update Curve set status='N' where device=:device "
                                   "and address=:address and status='Y' and tm!=:tm"),
                    {{":tm", row.value(QStringLiteral("tm"))},
                     {":address", row.value(QStringLiteral("address"))},
                     {":device", row.value(QStringLiteral("device"))}}) ||
                !query.prepare(CurveBatchWriter::insertStatement())) {
                return false;
            }
            CurveBatchWriter::bindRow(query, row, StoreConnection::stamp(StoreClock::now()));
            return query.exec();
        });
}

QList<QVariantMap> CurveStore::readCurrentCurves(const QString &tm, const RowSink &onRow)
{
    QList<QVariantMap> rows;
    std::optional<QSqlQuery> query = m_connection.startRead(
        StoreConnection::Side::Own,
        QStringLiteral("select tm,address,device,cname,ename,value,format,charge,rcdtm from "
                       "Curve where tm=:tm and status='Y' order by device,tm desc"),
        {{":tm", tm}}, curveRead());
    if (!query) {
        return rows;
    }
    while (query->next()) {
        QVariantMap row = curveRow(*query);
        row.insert(QStringLiteral("tm"), tm);
        onRow(row);
        rows.append(row);
    }
    m_connection.endRead(*query, curveRead());
    return rows;
}

QString CurveStore::lastCurveTm(int device)
{
    if (!m_connection.openOwn()) {
        return QString();
    }
    bool prepared = false;
    QSqlQuery query = m_connection.keptStatement(
        m_newestTag,
        QStringLiteral("select tm from Curve  where device=:device order by rcdtm desc limit 1"),
        &prepared);
    if (!prepared) {
        readFailed(query.lastError());
        return QString();
    }
    query.bindValue(0, device);
    if (!query.exec()) {
        readFailed(query.lastError());
        return QString();
    }
    QString tag;
    if (query.next()) {
        tag = query.value(0).toString();
    } else if (query.lastError().isValid()) {
        readFailed(query.lastError());
    }
    // A kept statement left stepping would hold its read of the file open.
    query.finish();
    return tag;
}

void CurveStore::readFailed(const QSqlError &error)
{
    const StoreConnection::Told told = curveRead();
    m_connection.reportFailure(told.kind, told.text, error);
}

StoreConnection::Told CurveStore::curveRead()
{
    return {curveReadKind, tr("Read curve from db fail.")};
}

CurveStore::Newest CurveStore::newestRecording(int device, QString *tag, QString *cutoff,
                                               QString *failure)
{
    // The newest row of a clock that ran ahead would name its recording and hide the current
    // one's day: the recording is the one of the newest row up to now.
    const QDateTime now = StoreClock::now();
    std::optional<QSqlQuery> newest = m_connection.startRead(
        StoreConnection::Side::Own,
        QStringLiteral("select rcdtm,device,tm from Curve where device=:device and "
                       "rcdtm<=:ahead order by rcdtm desc limit 1"),
        {{":device", device},
         {":ahead", StoreConnection::stamp(now.addSecs(StoreClock::AheadSeconds))}},
        curveRead(), failure);
    if (!newest) {
        return Newest::Failed;
    }
    if (!newest->next()) {
        return m_connection.endRead(*newest, curveRead(), failure) ? Newest::None : Newest::Failed;
    }
    *tag = newest->value(2).toString();
    // 24 hours back from the newest row, but never from a row stamped ahead of now: a clock
    // that once ran a day and a half ahead would otherwise leave the real day out. Hours of
    // real time, as the charts show them: the local clock's day back is an hour short or long
    // where the clocks change, and from a time that does not exist on it an hour short too.
    const QDateTime newestTime = qMin(
        QDateTime::fromString(newest->value(0).toString(), StoreConnection::timeFormat()), now);
    *cutoff = StoreConnection::stamp(newestTime.addSecs(-24 * 3600));
    return Newest::Found;
}

QList<QVariantMap> CurveStore::readCurveHistory(int device, const RowSink &onRow, QString *failure)
{
    QList<QVariantMap> rows;
    QString failed;
    const auto finish = [&]() {
        if (failure) {
            *failure = failed;
        }
        if (onRow) {
            onRow(QVariantMap());
        }
    };
    QString tag;
    QString cutoff;
    const Newest newest = newestRecording(device, &tag, &cutoff, &failed);
    if (newest != Newest::Found) {
        finish();
        return rows;
    }
    if (interrupted()) {
        return rows;
    }
    std::optional<QSqlQuery> query = m_connection.startRead(
        StoreConnection::Side::Own,
        QStringLiteral(
            "select tm,address,device,cname,ename,value,format,charge,rcdtm from Curve ") +
            QStringLiteral("where tm=:tm and device=:device and rcdtm>=:rcdtm order by rcdtm desc"),
        {{":tm", tag}, {":device", device}, {":rcdtm", cutoff}}, curveRead(), &failed);
    if (!query) {
        if (!interrupted()) {
            finish();
        }
        return rows;
    }
    while (query->next()) {
        if (interrupted()) {
            return rows;
        }
        QVariantMap row = curveRow(*query);
        row.insert(QStringLiteral("tm"), tag);
        row.insert(QStringLiteral("rcdtm"), query->value(8).toString());
        if (onRow) {
            onRow(row);
        }
        rows.append(row);
    }
    // The rows before a failure are part of a day at most; a caller that was told it failed
    // takes none of them for the whole.
    m_connection.endRead(*query, curveRead(), &failed);
    finish();
    return rows;
}

void CurveStore::readRecentCurve(int device, int batchRows, const BatchSink &onBatch)
{
    StoredCurveBatch batch;
    batch.device = device;
    const auto finish = [&batch, &onBatch](bool failed) {
        batch.last = true;
        batch.failed = failed;
        onBatch(batch);
    };
    QString cutoff;
    const Newest newest = newestRecording(device, &batch.tag, &cutoff, nullptr);
    if (newest != Newest::Found) {
        finish(newest == Newest::Failed);
        return;
    }
    if (interrupted()) {
        return;
    }
    // Only what a chart draws: every further column of a day of rows cost more than the
    // query itself.
    std::optional<QSqlQuery> query = m_connection.startRead(
        StoreConnection::Side::Own,
        QStringLiteral("select address,value,rcdtm,id from Curve where "
                       "tm=:tm and device=:device and rcdtm>=:rcdtm "
                       "order by rcdtm desc"),
        {{":tm", batch.tag}, {":device", device}, {":rcdtm", cutoff}}, curveRead());
    if (!query) {
        if (!interrupted()) {
            finish(true);
        }
        return;
    }
    StoredTimeReader times;
    // The hour the clocks go back sorts its two showings into one by text; its rows come
    // together and are placed by the order they were stored in.
    RepeatedHourRows repeated;
    const qint64 now = StoreClock::nowMSecs();
    batch.samples.reserve(batchRows);
    const auto placeRepeated = [&]() {
        if (!repeated.isEmpty()) {
            batch.samples += repeated.take(now);
        }
    };
    while (query->next()) {
        const qint64 msecs = times.toMSecs(query->value(2).toString());
        if (msecs < 0) {
            continue;
        }
        const StoredSample sample{msecs, query->value(0).toInt(), query->value(1).toDouble()};
        if (times.laterMSecs() >= 0) {
            repeated.add(query->value(3).toLongLong(), sample, times.laterMSecs());
            continue;
        }
        placeRepeated();
        batch.samples.append(sample);
        if (batch.samples.size() < batchRows) {
            continue;
        }
        if (interrupted()) {
            return;
        }
        onBatch(batch);
        batch.samples.clear();
        batch.samples.reserve(batchRows);
    }
    if (interrupted()) {
        return;
    }
    placeRepeated();
    finish(!m_connection.endRead(*query, curveRead()));
}
