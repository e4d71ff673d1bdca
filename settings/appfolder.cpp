/*
 * Keeps an optional override of the application folder in a function-local static behind a
 * read-write lock, so any thread may read it; setPath stores it absolute and cleaned, and path
 * falls back to the executable's directory while it is empty.
 */
#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace {

QReadWriteLock &overrideLock()
{
    static QReadWriteLock lock;
    return lock;
}

QString &overridePath()
{
    static QString path;
    return path;
}

} // namespace

namespace AppFolder {

QString path()
{
    {
        QReadLocker locker(&overrideLock());
        if (!overridePath().isEmpty()) {
            return overridePath();
        }
    }
    return QCoreApplication::applicationDirPath();
}

QString filePath(const QString &relative)
{
    return QDir(path()).filePath(relative);
}

void setPath(const QString &folder)
{
    QWriteLocker locker(&overrideLock());
    overridePath() = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace AppFolder
