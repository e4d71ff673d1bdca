// A day of curve samples for one device through LogReader, then its history read
// back, against the same read run by the sqlite3 command-line tool.
//
//   bench_store_curves [--hours H] [--sample-ms S] [--save-ms M]
//
// One sample of each of the 9 curves every S ms (5000); the save worker hands
// one device and register's samples to saveCurveRows once per save interval M
// (5000, its default), so each call carries M / S rows.

#include "appfolder.h"
#include "logreader.h"
#include "sqlitetool.h"
#include "storeclock.h"
#include "testdatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const int curves = 9;
const int device = 1;
const int reads = 5;

QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

// Lines the tool prints for the commands: one per row.
int cliRows(const QString &database, const QStringList &commands)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), QStringList{database} + commands);
    if (!sqlite.waitForFinished(600000) || sqlite.exitCode() != 0) {
        return -1;
    }
    return sqlite.readAllStandardOutput().count('\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("hours"), QStringLiteral("Hours of samples."),
                      QStringLiteral("H"), QStringLiteral("24")});
    parser.addOption({QStringLiteral("sample-ms"), QStringLiteral("Sampling interval."),
                      QStringLiteral("S"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("save-ms"), QStringLiteral("Save interval."),
                      QStringLiteral("M"), QStringLiteral("5000")});
    parser.process(app);
    const int hours = std::max(1, parser.value(QStringLiteral("hours")).toInt());
    const int sampleMs = std::max(1, parser.value(QStringLiteral("sample-ms")).toInt());
    const int saveMs = std::max(sampleMs, parser.value(QStringLiteral("save-ms")).toInt());
    const int perCall = saveMs / sampleMs;

    QTemporaryDir dir;
    const QString failure = TestDatabase::build(dir.path());
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    AppFolder::setPath(dir.path());
    const QString database = QDir(dir.path()).filePath(QStringLiteral("data.db3"));

    const QDateTime start(QDate(2024, 6, 15), QTime(0, 0, 0));
    const QString tag = stamp(start);
    const qint64 saves = qint64(hours) * 3600 * 1000 / saveMs;
    qint64 rowsWritten = 0;
    qint64 calls = 0;
    qint64 failedCalls = 0;

    QElapsedTimer timer;
    {
        LogReader writer(nullptr, QStringLiteral("SaveCurveThread"));
        timer.start();
        for (qint64 save = 0; save < saves; ++save) {
            // The store stamps each row with its insertion time: let the day pass.
            StoreClock::setNow(start.addMSecs(save * saveMs));
            for (int curve = 0; curve < curves; ++curve) {
                QList<QVariantMap> rows;
                for (int i = 0; i < perCall; ++i) {
                    rows.append({{QStringLiteral("tm"), tag},
                                 {QStringLiteral("address"), 0x200 + curve},
                                 {QStringLiteral("device"), device},
                                 {QStringLiteral("cname"), QStringLiteral("光伏功率")},
                                 {QStringLiteral("ename"), QStringLiteral("PV power")},
                                 {QStringLiteral("value"), double((save * perCall + i) % 5000)}});
                }
                rowsWritten += rows.size();
                ++calls;
                if (!writer.saveCurveRows(rows)) {
                    ++failedCalls;
                }
            }
        }
    }
    const double writeSecs = timer.nsecsElapsed() / 1e9;
    std::printf("write: %lld rows in %lld calls of %d rows (%lld failed) in %.2f s: "
                "%.0f rows/s, %.0f calls/s\n",
                rowsWritten, calls, perCall, failedCalls, writeSecs, rowsWritten / writeSecs,
                calls / writeSecs);

    double best = 0;
    int rowsRead = 0;
    {
        LogReader reader(nullptr, QStringLiteral("ReadDbCurveThread"));
        for (int r = 0; r < reads; ++r) {
            timer.start();
            rowsRead = reader.readCurveHistory(device, false).size();
            const double secs = timer.nsecsElapsed() / 1e9;
            best = r == 0 ? secs : std::min(best, secs);
        }
    }
    std::printf("read:  %d rows of history in %.1f ms (best of %d): %.0f rows/s\n", rowsRead,
                best * 1000, reads, rowsRead / best);

    // The same two statements, with the values bound through the tool's parameters
    // (the inner quotes keep the times text, as LogReader binds them).
    const QString newest = stamp(start.addMSecs((saves - 1) * saveMs));
    const QString cutoff = stamp(start.addMSecs((saves - 1) * saveMs).addDays(-1));
    const QStringList commands{
        QStringLiteral(".parameter set :device %1").arg(device),
        QStringLiteral(".parameter set :tm \"'%1'\"").arg(tag),
        QStringLiteral(".parameter set :rcdtm \"'%1'\"").arg(cutoff),
        QStringLiteral("select rcdtm,device,tm from Curve where device=:device order by rcdtm desc "
                       "limit 1;"),
        QStringLiteral("select tm,address,device,cname,ename,value,format,charge,rcdtm from Curve "
                       "where tm=:tm and device=:device and rcdtm>=:rcdtm order by rcdtm desc;")};
    double cliBest = 0;
    double startBest = 0;
    for (int r = 0; r < reads; ++r) {
        const double ms = SqliteTool::runMs(database, commands);
        const double startMs = SqliteTool::runMs(database, {QStringLiteral("select 1;")});
        cliBest = r == 0 ? ms : std::min(cliBest, ms);
        startBest = r == 0 ? startMs : std::min(startBest, startMs);
    }
    // Less the one row of the first statement.
    std::printf("sqlite3 tool: %d rows in %.1f ms for the same read (best of %d; of it %.1f ms "
                "to start the tool), newest row %s\n",
                cliRows(database, commands) - 1, cliBest, reads, startBest, qPrintable(newest));
    std::printf("ratio LogReader / sqlite3 tool: %.2f (%.2f without the tool's start-up)\n",
                best * 1000 / cliBest, best * 1000 / std::max(0.001, cliBest - startBest));

    AppFolder::setPath(QString());
    StoreClock::setNow(QDateTime());
    return 0;
}
