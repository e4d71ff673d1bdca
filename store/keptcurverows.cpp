/*
 * Holds curve rows that a lock kept out, in one process-wide keeper behind a mutex, shared by
 * every thread that records curves. keep appends and trims; take empties the keeper for a writer;
 * giveBack puts unstored rows back ahead of newer ones. trim drops the oldest rows past MaxRows
 * and logs that once per run of drops. The first non-empty keep registers lastTry as a post
 * routine. lastTry retries the window's kept changes, then the kept rows through a fresh
 * connection, and logs whatever is still unstored.
 */
#include "keptcurverows.h"

#include "clog.h"
#include "curvebatchwriter.h"
#include "pendingchanges.h"
#include "storeconnection.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

struct Keeper
{
    // Guards every field below.
    QMutex mutex;
    QList<KeptCurveRows::Row> rows;
    // Set once a drop has been logged and cleared when the count is back within the bound, so a
    // continuing overflow logs only its first drop.
    bool dropping = false;
    // The quit hook is set up for the running application; it runs once, at its end.
    bool held = false;
};

Keeper &keeper()
{
    // A function-local static, made on first use. Its initialisation is thread-safe in C++11.
    static Keeper instance;
    return instance;
}

// Past the bound the oldest go; said once per run of drops.
void trim(Keeper &k)
{
    // MaxRows is 12 * 24 * 3600 / 5 = 207360. With 207365 rows kept, excess is 5 and the five
    // oldest rows go.
    const int excess = k.rows.size() - KeptCurveRows::MaxRows;
    if (excess <= 0) {
        k.dropping = false;
        return;
    }
    // The rows are described before they are erased, so the log names what was lost.
    const QString lost = KeptCurveRows::describe(k.rows.mid(0, excess));
    k.rows.erase(k.rows.begin(), k.rows.begin() + excess);
    if (!k.dropping) {
        CLOG_TEXT(CLog::RERROR,
                  QStringLiteral("data.db3 locked too long: curve rows dropped, oldest first: %1")
                      .arg(lost));
        k.dropping = true;
    }
}

} // namespace

KeptCurveRows::Row KeptCurveRows::Row::fromMap(const QVariantMap &map)
{
    Row row;
    row.tm = map.value(QStringLiteral("tm"));
    row.address = map.value(QStringLiteral("address"));
    row.device = map.value(QStringLiteral("device"));
    row.cname = map.value(QStringLiteral("cname"));
    row.ename = map.value(QStringLiteral("ename"));
    row.value = map.value(QStringLiteral("value"));
    row.format = map.value(QStringLiteral("format"));
    row.charge = map.value(QStringLiteral("charge"));
    row.rcdtm = map.value(QStringLiteral("rcdtm"));
    return row;
}

QVariantMap KeptCurveRows::Row::toMap() const
{
    return {{QStringLiteral("tm"), tm},         {QStringLiteral("address"), address},
            {QStringLiteral("device"), device}, {QStringLiteral("cname"), cname},
            {QStringLiteral("ename"), ename},   {QStringLiteral("value"), value},
            {QStringLiteral("format"), format}, {QStringLiteral("charge"), charge},
            {QStringLiteral("rcdtm"), rcdtm}};
}

void KeptCurveRows::keep(const QList<QVariantMap> &rows)
{
    if (!rows.isEmpty()) {
        // This runs before the lock below is taken: holdUntilQuit locks the same non-recursive
        // mutex, so calling it while holding the lock would deadlock.
        holdUntilQuit();
    }
    Keeper &k = keeper();
    QMutexLocker locker(&k.mutex);
    for (const QVariantMap &row : rows) {
        k.rows.append(Row::fromMap(row));
    }
    trim(k);
}

void KeptCurveRows::holdUntilQuit()
{
    Keeper &k = keeper();
    QMutexLocker locker(&k.mutex);
    // With no application object, no hook is set and held stays false, so a later keep tries
    // again.
    if (k.held || !QCoreApplication::instance()) {
        return;
    }
    // Runs as the application object goes: after the window and its workers, while the
    // application still names the folder of data.db3.
    qAddPostRoutine(&KeptCurveRows::lastTry);
    k.held = true;
}

void KeptCurveRows::lastTry()
{
    {
        Keeper &k = keeper();
        QMutexLocker locker(&k.mutex);
        // Cleared under the mutex before any retry, so held no longer reports a pending hook once
        // this one runs.
        k.held = false;
    }
    PendingChanges::retryAtQuit();
    if (size() > 0) {
        // Only when rows are kept: a connection of empty name with no tell callback, and an empty
        // batch, so the writer stores only the rows kept before it.
        StoreConnection connection(QString(), nullptr);
        QList<QVariantMap> none;
        CurveBatchWriter(connection).saveCurveRows(none);
    }
    // Whatever is still kept after that try is taken and named in the log as not stored.
    const QList<Row> rows = take();
    if (!rows.isEmpty()) {
        CLOG_TEXT(CLog::RERROR,
                  QStringLiteral("Not stored, data.db3 stayed locked: curve rows of %1")
                      .arg(describe(rows)));
    }
    PendingChanges::logUnstoredAtQuit();
}

QList<KeptCurveRows::Row> KeptCurveRows::take()
{
    Keeper &k = keeper();
    QMutexLocker locker(&k.mutex);
    QList<Row> taken;
    // The swap hands over the whole list and leaves an empty one in a single step under the lock.
    // Rows kept at the same moment land in the fresh list.
    taken.swap(k.rows);
    return taken;
}

void KeptCurveRows::giveBack(const QList<Row> &rows)
{
    if (rows.isEmpty()) {
        return;
    }
    Keeper &k = keeper();
    QMutexLocker locker(&k.mutex);
    // Rows given back go in front of rows kept meanwhile, keeping the oldest first. Any trim then
    // drops the given-back rows first.
    k.rows = rows + k.rows;
    trim(k);
}

int KeptCurveRows::size()
{
    Keeper &k = keeper();
    QMutexLocker locker(&k.mutex);
    return k.rows.size();
}

QString KeptCurveRows::describe(const QList<Row> &rows)
{
    struct Span
    {
        int count = 0;
        QString first;
        QString last;
    };
    // A QMap keeps devices in ascending order, so the description lists them by number.
    QMap<int, Span> spans;
    for (const Row &row : rows) {
        Span &span = spans[row.device.toInt()];
        const QString time = row.rcdtm.toString();
        // Times compare as strings. The first row of a device sets both ends: times T2, T1, T3
        // give a count of 3, from T1 to T3.
        if (span.count == 0 || time < span.first) {
            span.first = time;
        }
        if (span.count == 0 || time > span.last) {
            span.last = time;
        }
        ++span.count;
    }
    QStringList parts;
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        parts << QStringLiteral("device %1: %2 rows from %3 to %4")
                     .arg(it.key())
                     .arg(it.value().count)
                     .arg(it.value().first, it.value().last);
    }
    return parts.join(QStringLiteral("; "));
}
