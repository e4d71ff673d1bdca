/*
 * Builds a throwaway application folder for one test: a temporary directory with an "app"
 * subfolder, which AppFolder points at until the fixture is destroyed. The folder can start with a
 * database built by running the sqlite3 tool on the schema script from the source tree. Helpers
 * copy translation catalogues from the build tree and description files from the source tree into
 * it. Others read or change the stored configuration by starting sqlite3 once per statement
 * against that database. clearQuitRequest runs one short event loop so that a quit asked for
 * earlier is used up.
 */
#include "windowfixture.h"

#include "appfolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextBrowser>
#include <QTimer>

AppFolderFixture::AppFolderFixture(bool withDatabase)
{
    // If the temporary directory cannot be made, m_valid stays false and AppFolder is left alone,
    // so callers must check isValid() before anything else.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("app"))) {
        return;
    }
    AppFolder::setPath(path());
    m_valid = true;
    const QString schema = QStringLiteral(KARVEL_SOURCE_DIR "/deploy/data.sql");
    // A missing schema script skips the database and leaves the fixture valid.
    if (withDatabase && QFileInfo::exists(schema)) {
        QProcess sqlite;
        // data.sql reads its companion files relative to its own folder.
        sqlite.setWorkingDirectory(QFileInfo(schema).absolutePath());
        // -bail stops sqlite3 at the first failing statement, so a broken schema ends in a nonzero
        // exit code rather than a half-built database.
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-bail"), filePath(QStringLiteral("data.db3")),
                      QStringLiteral(".read data.sql")});
        // A timeout after 30 s, a crash or a nonzero exit code each mark the fixture invalid.
        m_valid = sqlite.waitForFinished(30000) && sqlite.exitStatus() == QProcess::NormalExit &&
                  sqlite.exitCode() == 0;
    }
}

AppFolderFixture::~AppFolderFixture()
{
    // Runs before m_dir is destroyed, so AppFolder stops pointing at the folder before the folder
    // is removed.
    AppFolder::setPath(QString());
}

QString AppFolderFixture::path() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("app"));
}

QString AppFolderFixture::filePath(const QString &relative) const
{
    return QDir(path()).filePath(relative);
}

bool AppFolderFixture::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = filePath(relative);
    // Creates missing parent folders first. For example, writeFile("xml/a.xml", ...) creates
    // "xml/".
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return false;
    }
    QFile file(target);
    // Truncate replaces an older file whole, and a write shorter than the content counts as
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

QStringList AppFolderFixture::allTranslations()
{
    return {QStringLiteral("lang_cn.qm"),
            QStringLiteral("lang_en.qm"),
            QStringLiteral("qt_zh_CN.qm"),
            QStringLiteral("qtbase_zh_CN.qm"),
            QStringLiteral("qtscript_zh_CN.qm"),
            QStringLiteral("qtmultimedia_zh_CN.qm"),
            QStringLiteral("qtxmlpatterns_zh_CN.qm"),
            QStringLiteral("qt_en.qm")};
}

bool AppFolderFixture::installTranslations(const QStringList &files) const
{
    for (const QString &file : files) {
        const QString source = QDir(QStringLiteral(KARVEL_BIN_DIR)).filePath(file);
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(filePath(file));
        // Stops at the first catalogue that cannot be copied; the catalogues copied before it stay
        // in place.
        if (!QFile::copy(source, filePath(file))) {
            return false;
        }
    }
    return true;
}

bool AppFolderFixture::installDescriptions() const
{
    const QDir installed(QStringLiteral(KARVEL_SOURCE_DIR "/deploy/xml"));
    const QStringList descriptions = installed.entryList({QStringLiteral("*.xml")}, QDir::Files);
    // Finding no description files counts as failure, so a wrong source path does not pass
    // silently.
    if (descriptions.isEmpty()) {
        return false;
    }
    for (const QString &file : descriptions) {
        QFile source(installed.filePath(file));
        if (!source.open(QIODevice::ReadOnly) ||
            !writeFile(QStringLiteral("xml/") + file, source.readAll())) {
            return false;
        }
    }
    return true;
}

QString AppFolderFixture::sql(const QString &statement, bool *ok) const
{
    QProcess sqlite;
    // The statement goes in as one argument, so sqlite3 runs it and prints any result rows to
    // standard output.
    sqlite.start(QStringLiteral("sqlite3"), {filePath(QStringLiteral("data.db3")), statement});
    const bool done = sqlite.waitForFinished(30000) && sqlite.exitCode() == 0;
    // ok is true only when sqlite3 finished within 30 s with exit code 0. The output is returned
    // either way.
    if (ok) {
        *ok = done;
    }
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

bool AppFolderFixture::setStoredLanguage(const QString &code) const
{
    bool ok = false;
    QString quoted = code;
    // Doubles single quotes as the SQL literal requires. For example, it's becomes it''s.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    sql(QStringLiteral("UPDATE config SET code_v='%1' WHERE code='LANGUAGE';").arg(quoted), &ok);
    return ok;
}

QString AppFolderFixture::storedLanguage() const
{
    // Gives an empty string when there is no LANGUAGE row or sqlite3 fails.
    return sql(QStringLiteral("SELECT code_v FROM config WHERE code='LANGUAGE';"));
}

bool AppFolderFixture::clearConfiguration() const
{
    bool ok = false;
    sql(QStringLiteral("DELETE FROM config;"), &ok);
    return ok;
}

void clearQuitRequest()
{
    // QCoreApplication::exec() forgets an earlier quit() when it starts and ends.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}
