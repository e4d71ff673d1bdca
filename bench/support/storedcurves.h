#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// A stored history of curve rows for the benchmarks, laid into data.db3 with the columns and
// values the save worker gives its rows: one row per item of the application folder's
// "curve.xml" and sample, the item's names, the value rounded to the item's decimals, the
// time as "yyyyMMddhhmmss" in whole seconds.
namespace StoredCurves {

QString stamp(const QDateTime &time);

// Lays out an application folder as installed, with data.db3 made by the build and the
// named files of the installed "xml" folder (every one for an empty list), and points the
// program at it. Returns an empty text or what went wrong.
QString layOutFolder(const QString &folder,
                     const QStringList &xmlFiles = {QStringLiteral("curve.xml")});

// The addresses of the items of "curve.xml", in file order; empty when it cannot be read.
QList<int> itemAddresses();

struct History
{
    QString tag;      // the recording tag of every row
    QDateTime newest; // the time of the newest sample, a little before the call
    int rows = -1;    // rows written; -1 when the file would not take them
};

// Writes the last `hours` of samples of one device, one every `sampleSecs`, under one
// recording tag that starts with the oldest, in one transaction; a failure is told on the
// error output.
History write(const QString &database, int device, int hours, int sampleSecs = 5);

// The reload's two statements for the sqlite3 tool, with the values bound through the tool's
// parameters, for the device's history.
QStringList reloadCommands(int device, const History &history);

} // namespace StoredCurves
