// The window's writes while the save worker purges a week of curve rows.
//
//   bench_curve_purge [--hours 168] [--every-ms 10]
//
// data.db3 holds a week of one unit's curves. The save worker stores its next batch as the
// program does, on its own connection in a thread of its own, and so purges every row older
// than 26 hours first. Meanwhile the GUI thread makes its own writes (the log text, a device
// row, a configuration value, in turn) on the default connection every few milliseconds,
// each call timed. A write that meets the lock for longer than the GUI thread's busy
// timeout is kept for later instead of waiting: it is counted apart, and so are the writes
// kept behind it without a try.
#include "appfolder.h"
#include "logreader.h"
#include "pendingchanges.h"
#include "storedcurves.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kUnit = 1;
constexpr double kGoalMs = 100;

qint64 curveRows(const QString &database)
{
    qint64 rows = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select count(*) from Curve")) && query.next()) {
                rows = query.value(0).toLongLong();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return rows;
}

double percentile(const QList<double> &sorted, double fraction)
{
    if (sorted.isEmpty()) {
        return 0;
    }
    return sorted.at(std::min(int(sorted.size() * fraction), int(sorted.size()) - 1));
}

struct Writes
{
    QList<double> stored;   // milliseconds of each call that stored its change
    QList<double> deferred; // of each that met the lock past the busy timeout and kept it
    int keptBehind = 0;     // kept behind an earlier kept change, without a try
    double longestGapMs = 0;
};

// One of the GUI thread's writes, in turn; each is a change of its own transaction.
void write(LogReader &store, int turn)
{
    switch (turn % 3) {
    case 0:
        store.insertLog(kUnit, QDateTime::currentDateTime(),
                        QStringLiteral("benchmark log line %1").arg(turn));
        break;
    case 1:
        store.saveDevice(kUnit, turn % 2 ? 'G' : 'R', 0, QString());
        break;
    default:
        store.updateConfig(QStringLiteral("LANGUAGE"),
                           turn % 2 ? QStringLiteral("en") : QStringLiteral("cn"));
        break;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("hours"), QStringLiteral("Hours of stored samples."),
                      QStringLiteral("H"), QStringLiteral("168")});
    parser.addOption({QStringLiteral("every-ms"),
                      QStringLiteral("Milliseconds between the GUI thread's writes."),
                      QStringLiteral("MS"), QStringLiteral("10")});
    parser.process(app);
    const int hours = qBound(27, parser.value(QStringLiteral("hours")).toInt(), 24 * 31);
    const int everyMs = std::max(1, parser.value(QStringLiteral("every-ms")).toInt());

    QTemporaryDir dir;
    const QString failure = StoredCurves::layOutFolder(dir.path());
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    const QString database = QDir(dir.path()).filePath(QStringLiteral("data.db3"));

    QElapsedTimer fill;
    fill.start();
    const StoredCurves::History history = StoredCurves::write(database, kUnit, hours);
    if (history.rows < 0) {
        return 1;
    }
    const int written = history.rows;
    const QString tag = history.tag;
    std::printf("stored: %d rows of unit %d over %d h, written in %.1f s\n", written, kUnit, hours,
                fill.nsecsElapsed() / 1e9);

    // The save worker's next batch: one sample of each curve, now.
    QList<QVariantMap> batch;
    for (const int address : StoredCurves::itemAddresses()) {
        batch.append(
            {{QStringLiteral("tm"), tag},
             {QStringLiteral("address"), address},
             {QStringLiteral("device"), kUnit},
             {QStringLiteral("value"), 1.0},
             {QStringLiteral("rcdtm"), StoredCurves::stamp(QDateTime::currentDateTime())}});
    }
    const int batchRows = batch.size();
    double purgeMs = 0;
    bool saved = false;
    QThread *worker = QThread::create([&]() {
        LogReader store(nullptr, QStringLiteral("SaveCurveThread"));
        QElapsedTimer timer;
        timer.start();
        saved = store.saveCurveRows(batch);
        purgeMs = timer.nsecsElapsed() / 1e6;
    });

    LogReader store;
    store.openDb();
    PendingChanges *pending = PendingChanges::instance();
    Writes writes;
    int turn = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(everyMs);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        // Anything that held the GUI thread shows as a late tick, the kept changes' retries
        // included.
        writes.longestGapMs = std::max(writes.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
        const bool behind = !pending->isEmpty();
        const int keptBefore = pending->size();
        QElapsedTimer call;
        call.start();
        write(store, turn++);
        const double ms = call.nsecsElapsed() / 1e6;
        if (behind) {
            ++writes.keptBehind;
        } else if (pending->size() > keptBefore) {
            writes.deferred.append(ms);
        } else {
            writes.stored.append(ms);
        }
    });

    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticker.start();
    worker->start();
    loop.exec();
    ticker.stop();
    worker->wait();
    delete worker;

    // What was kept is stored on the kept changes' own retry timer.
    QElapsedTimer drain;
    drain.start();
    while (!pending->isEmpty() && drain.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    const qint64 left = curveRows(database);
    std::sort(writes.stored.begin(), writes.stored.end());
    std::sort(writes.deferred.begin(), writes.deferred.end());
    // A kept change still held the GUI thread for the busy timeout before it was kept.
    const double longest = std::max(writes.stored.isEmpty() ? 0 : writes.stored.last(),
                                    writes.deferred.isEmpty() ? 0 : writes.deferred.last());
    std::printf("purge by the save worker's batch: %s in %.1f s, %lld rows deleted (%lld left), "
                "in chunks of 2000\n",
                saved ? "stored" : "NOT stored", purgeMs / 1000,
                qlonglong(written) + batchRows - left, qlonglong(left));
    std::printf("GUI thread writes every %d ms meanwhile: %d calls, %d stored at once: median "
                "%.2f ms, 99th percentile %.2f ms, longest %.2f ms\n",
                everyMs, turn, int(writes.stored.size()), percentile(writes.stored, 0.5),
                percentile(writes.stored, 0.99),
                writes.stored.isEmpty() ? 0 : writes.stored.last());
    std::printf("kept for later: %d met the lock past the %d ms busy timeout (longest call %.2f "
                "ms), %d more kept behind them without a try; %s\n",
                int(writes.deferred.size()), LogReader::GuiBusyTimeoutMs,
                writes.deferred.isEmpty() ? 0 : writes.deferred.last(), writes.keptBehind,
                pending->isEmpty() ? "all stored afterwards" : "some still kept");
    std::printf("longest wait of a GUI thread write: %.2f ms (goal at most %.0f ms: %s)\n", longest,
                kGoalMs, longest <= kGoalMs ? "met" : "MISSED");
    std::printf("longest time from one %d ms tick of the GUI thread to the next: %.1f ms\n",
                everyMs, writes.longestGapMs);
    AppFolder::setPath(QString());
    return 0;
}
