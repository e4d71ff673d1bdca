/*
 * Takes write access to a folder away for the object's lifetime and gives it back on destruction.
 * The constructor first drops the owner's write permission. Only when a probe file can still be
 * made, as for root, does it lay a read-only bind mount over the folder. Success is proved by
 * trying to write, not assumed.
 */
#include "readonlyfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

bool runMount(const QStringList &arguments, QString *error)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), arguments);
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0) {
        *error = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &path)
    : m_path(path)
    , m_before(QFile::permissions(path))
{
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
    if (!writable()) {
        m_valid = true;
        return;
    }
    QString error;
    // Binds the folder onto itself first, because the read-only remount needs a bind mount already
    // in place.
    if (!runMount({QStringLiteral("--bind"), m_path, m_path}, &error)) {
        m_refusal = QStringLiteral("cannot bind-mount %1: %2").arg(m_path, error);
        return;
    }
    // Set before the remount, so the destructor unmounts even when making it read-only fails.
    m_mounted = true;
    if (!runMount({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), m_path}, &error)) {
        m_refusal = QStringLiteral("cannot make %1 read-only: %2").arg(m_path, error);
        return;
    }
    m_valid = !writable();
    if (!m_valid) {
        m_refusal = QStringLiteral("%1 still takes new files").arg(m_path);
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_mounted) {
        QProcess umount;
        // A lazy unmount detaches even while something still uses the folder.
        umount.start(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
        umount.waitForFinished(10000);
    }
    QFile::setPermissions(m_path, m_before);
}

bool ReadOnlyFolder::writable() const
{
    QFile probe(QDir(m_path).filePath(QStringLiteral(".karvel-write-probe")));
    if (!probe.open(QIODevice::WriteOnly)) {
        return false;
    }
    probe.close();
    probe.remove();
    return true;
}
