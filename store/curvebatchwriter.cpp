#include "curvebatchwriter.h"

#include "clog.h"
#include "keptcurverows.h"
#include "storeclock.h"
#include "storeconnection.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

// Rows a purge deletes per transaction: a few milliseconds of holding the write lock.
constexpr int purgeChunkRows = 2000;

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

// A time "yyyyMMddhhmmss" that names a real date and time. Checked by its digits: parsing
// it as a local date and time asks the C library for the time zone, which rereads the zone
// file, and that for every row of every batch was the largest cost of storing a curve.
bool usableStamp(const QString &text)
{
    if (text.size() != StoreConnection::timeFormat().size()) {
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

} // namespace

CurveBatchWriter::CurveBatchWriter(StoreConnection &connection)
    : m_connection(connection)
{
}

// Out of line, where QSqlQuery is whole.
CurveBatchWriter::~CurveBatchWriter() = default;

const QString &CurveBatchWriter::writeKind()
{
    static const QString kind = QStringLiteral("store:curve-write");
    return kind;
}

const QString &CurveBatchWriter::insertStatement()
{
    static const QString text = QStringLiteral(
        "insert into Curve (tm,address,device,cname,ename,value,format,charge,rcdtm) values "
        "(:tm,:address,:device,:cname,:ename,:value,:format,:charge,:rcdtm)");
    return text;
}

void CurveBatchWriter::bindRow(QSqlQuery &query, const QVariantMap &row, const QString &insertedAt)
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

bool CurveBatchWriter::saveCurveRows(QList<QVariantMap> &rows)
{
    if (!m_connection.openOwn()) {
        return false;
    }
    if (rows.isEmpty() && KeptCurveRows::size() == 0) {
        return true;
    }
    QSqlDatabase db = m_connection.ownDatabase();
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
            QSqlQuery query = m_connection.keptStatement(m_insert, insertStatement(), &prepared);
            if (!prepared) {
                failure = query.lastError();
            }
            const QString now = StoreClock::nowStamp();
            const auto insert = [&](const QVariantMap &row) {
                bindRow(query, row, now);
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
        m_connection.reportFailure(
            writeKind(), [] { return tr("Save curve to db fail."); }, failure);
        if (StoreConnection::lockedOut(failure)) {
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
        m_connection.tell(tr("Save curve to db fail."));
        CLOG(CLog::RWARNING, "Curve batch stored without %d refused rows", refused);
    } else {
        m_connection.worked(writeKind());
    }
    rows.clear();
    // After the batch, not before: under a lock the purge would only wait in vain.
    purgeCurve();
    return true;
}

void CurveBatchWriter::purgeCurve()
{
    if (!m_connection.openOwn()) {
        return;
    }
    const QString cutoff = StoreConnection::stamp(StoreClock::now().addSecs(-93600));
    QSqlQuery query(m_connection.ownDatabase());
    query.setForwardOnly(true);
    if (!StoreConnection::run(query,
                              QStringLiteral("select count(id) idc from Curve where rcdtm<:rcdtm"),
                              {{":rcdtm", cutoff}}) ||
        !query.next()) {
        m_connection.reportFailure(
            writeKind(), [] { return tr("Purge curve in db fail."); }, query.lastError());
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
    const bool mayPause = !StoreConnection::inGuiThread();
    QElapsedTimer chunkTime;
    for (;;) {
        chunkTime.start();
        if (!StoreConnection::run(
                query,
                QStringLiteral("delete from Curve where id in (select id from Curve where "
                               "rcdtm<=:rcdtm limit :limit)"),
                {{":rcdtm", cutoff}, {":limit", purgeChunkRows}})) {
            m_connection.reportFailure(
                writeKind(), [] { return tr("Purge curve in db fail."); }, query.lastError());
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
