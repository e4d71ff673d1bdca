/*
 * Times one run of the sqlite3 command-line tool over a database, its start-up included, with
 * everything the tool prints discarded, for comparison against the store.
 */
#include "sqlitetool.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

double SqliteTool::runMs(const QString &database, const QStringList &commands)
{
    QProcess sqlite;
    sqlite.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    sqlite.start(QStringLiteral("sqlite3"), QStringList{database} + commands);
    if (!sqlite.waitForFinished(600000) || sqlite.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", qPrintable(sqlite.errorString()));
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}
