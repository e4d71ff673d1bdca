#include "safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

#ifdef Q_OS_WIN
qint64 writeSome(int fd, const char *data, qint64 size)
{
    return ::_write(fd, data, static_cast<unsigned>(qMin<qint64>(size, 1 << 30)));
}

int syncHandle(int fd)
{
    return ::_commit(fd);
}

bool replace(const QString &from, const QString &to, QString *cause)
{
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    *cause = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("rename failed");
    LocalFree(text);
    return false;
}

void syncFolder(const QString &) {}
#else
qint64 writeSome(int fd, const char *data, qint64 size)
{
    return ::write(fd, data, size_t(size));
}

int syncHandle(int fd)
{
    return ::fsync(fd);
}

bool replace(const QString &from, const QString &to, QString *cause)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        return true;
    }
    *cause = errnoText(errno);
    return false;
}

// The rename itself lives in the folder; without this a power cut can still bring back
// the old name.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

} // namespace

namespace SafeFile {

QString write(const QString &path, const QByteArray &data)
{
    const QFileInfo target(path);
    // Beside the target, so the rename never crosses a file system.
    QTemporaryFile temporary(
        target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!temporary.open()) {
        return temporary.errorString();
    }
    // Written past Qt's buffer, so a full disk is told by the write that met it rather than
    // lost in a flush at close.
    const int fd = temporary.handle();
    for (qint64 done = 0; done < data.size();) {
        const qint64 written = writeSome(fd, data.constData() + done, data.size() - done);
        if (written < 0 && errno != EINTR) {
            return errnoText(errno);
        }
        done += qMax<qint64>(written, 0);
    }
    if (syncHandle(fd) != 0) {
        return errnoText(errno);
    }
    // Keeps the file the user had made readable by others readable after the swap.
    if (target.exists()) {
        temporary.setPermissions(QFile(path).permissions());
    } else {
        temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    temporary.close();
    QString cause;
    if (!replace(temporary.fileName(), target.absoluteFilePath(), &cause)) {
        return cause;
    }
    temporary.setAutoRemove(false);
    syncFolder(target.absolutePath());
    return QString();
}

QString failure(const QString &path, const QString &cause)
{
    return QCoreApplication::translate("SafeFile", "Cannot save %1: %2")
        .arg(QDir::toNativeSeparators(path), cause);
}

} // namespace SafeFile
