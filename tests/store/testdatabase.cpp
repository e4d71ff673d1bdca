/*
 * Builds a fresh SQLite test database by running the sqlite3 command-line tool on data.sql from
 * the deploy folder, and wraps a named Qt SQL connection that tests use to lay out rows and read
 * them back. build deletes any earlier data.db3 first and reports failure as text, with an empty
 * string meaning success. FixtureConnection registers its connection under the caller's name when
 * constructed and removes it on destruction, and exec and scalar look it up by that name on every
 * call.
 */
#include "testdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace TestDatabase {

QString deployFolder()
{
    return QStringLiteral(KARVEL_DEPLOY_DIR);
}

QString build(const QString &folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("data.db3"));
    // Removing the old file makes the script run against an empty database rather than on top of
    // an earlier test's tables.
    QFile::remove(target);
    QProcess sqlite;
    // The deploy folder is the working directory, so the relative name in ".read data.sql"
    // resolves there.
    sqlite.setWorkingDirectory(deployFolder());
    sqlite.setProcessChannelMode(QProcess::MergedChannels);
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-bail"), target, QStringLiteral(".read data.sql")});
    // Returns false both when the tool could not start and when it runs past 30 seconds.
    if (!sqlite.waitForFinished(30000)) {
        return QStringLiteral("sqlite3 did not run: %1").arg(sqlite.errorString());
    }
    if (sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0) {
        // Because the channels are merged, this text holds whatever sqlite3 printed on standard
        // error as well as standard output.
        return QStringLiteral("sqlite3 failed: %1").arg(QString::fromLocal8Bit(sqlite.readAll()));
    }
    return QString();
}

} // namespace TestDatabase

FixtureConnection::FixtureConnection(const QString &path, const QString &name,
                                     const QString &options)
    : m_name(name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(options);
    if (!db.open()) {
        qWarning() << "fixture connection" << name << db.lastError().text();
    }
}

FixtureConnection::~FixtureConnection()
{
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool FixtureConnection::isOpen() const
{
    return QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase FixtureConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

bool FixtureConnection::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db());
    if (!query.prepare(sql)) {
        qWarning() << "fixture prepare" << sql << query.lastError().text();
        return false;
    }
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        qWarning() << "fixture exec" << sql << query.lastError().text();
        return false;
    }
    return true;
}

QVariant FixtureConnection::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        qWarning() << "fixture prepare" << sql << query.lastError().text();
        return QVariant();
    }
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    // A failed exec or an empty result both give an invalid QVariant, with no warning, unlike a
    // failed prepare.
    if (!query.exec() || !query.next()) {
        return QVariant();
    }
    return query.value(0);
}
