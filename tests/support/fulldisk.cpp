/*
 * Mounts a tmpfs of the requested size over a temporary folder, so that a test can fill it to the
 * last byte and then free it again. The constructor records in m_refusal why the mount failed.
 * Only a successful mount sets m_mounted, which isValid() reports and the destructor checks before
 * it unmounts. fill() and release() both work on the same single filler file inside that folder,
 * so a test can fill, check, release and fill again.
 */
#include "fulldisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kFiller[] = ".filler";

} // namespace

FullDisk::FullDisk(int kilobytes)
{
    if (!m_dir.isValid()) {
        m_refusal = QStringLiteral("no temporary folder");
        return;
    }
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("karvel-full"),
                 m_dir.path()});
    // Each of these is a refusal: no finish within ten seconds, a crash, or a nonzero exit code.
    // mount's own error text then becomes the reason.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0) {
        m_refusal = QStringLiteral("cannot mount a tmpfs: %1")
                        .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
        return;
    }
    m_mounted = true;
}

FullDisk::~FullDisk()
{
    if (!m_mounted) {
        return;
    }
    QProcess umount;
    // The lazy unmount detaches the file system even while files on it are still open. The member
    // QTemporaryDir then removes the folder after this body.
    umount.start(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    umount.waitForFinished(10000);
}

QString FullDisk::filePath(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

bool FullDisk::fill()
{
    const QByteArray path = QFile::encodeName(filePath(QLatin1String(kFiller)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) {
        return false;
    }
    const QByteArray block(4096, '\0');
    bool full = false;
    for (;;) {
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        // Only a write refused for lack of space counts as full. Any other error except an
        // interrupted call ends the loop, and fill() then returns false.
        if (written < 0 && errno == ENOSPC) {
            full = true;
            break;
        }
        if (written < 0 && errno != EINTR) {
            break;
        }
        if (written >= 0 && written < block.size()) {
            // The last page went part-way; the next write meets the end.
            continue;
        }
    }
    ::close(fd);
    return full;
}

void FullDisk::release()
{
    QFile::remove(filePath(QLatin1String(kFiller)));
}
