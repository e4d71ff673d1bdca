#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Test databases are made the way the build makes data.db3: the sqlite3 tool
// runs deploy/data.sql. Each test lays one out in its own temporary folder.
namespace TestDatabase {

// Builds "data.db3" in folder; returns an empty text or what went wrong.
QString build(const QString &folder);

// The folder holding data.sql and faults.csv.
QString deployFolder();

} // namespace TestDatabase

// A connection of the test's own beside the ones LogReader opens: it lays out
// rows, checks what was committed, or holds a lock. Added under the given name
// (possibly one that LogReader will then find already open) and removed with
// the object.
class FixtureConnection
{
public:
    FixtureConnection(const QString &path, const QString &name, const QString &options = QString());
    ~FixtureConnection();
    FixtureConnection(const FixtureConnection &) = delete;
    FixtureConnection &operator=(const FixtureConnection &) = delete;

    bool isOpen() const;
    QSqlDatabase db() const;
    // Runs one statement with positional values; false (and a warning) on failure.
    bool exec(const QString &sql, const QVariantList &values = QVariantList());
    // First column of the first row, invalid when there is none.
    QVariant scalar(const QString &sql, const QVariantList &values = QVariantList());

private:
    QString m_name;
};
