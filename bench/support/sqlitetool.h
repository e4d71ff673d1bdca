#pragma once

#include <QString>
#include <QStringList>

// The sqlite3 command-line tool, the yardstick the store's benchmarks measure against.
namespace SqliteTool {

// Milliseconds for the tool to run the commands on the database, its start included;
// -1, with a message, when it failed.
double runMs(const QString &database, const QStringList &commands);

} // namespace SqliteTool
