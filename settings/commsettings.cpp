#include "commsettings.h"

#include "serialrules.h"
#include "xmlconfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

const char kCommSettings[] = "communication";

// What the file was when it was last read: a change of any of these is a new file.
struct Stamp
{
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    QDateTime changed;

    bool operator==(const Stamp &other) const
    {
        return exists == other.exists && size == other.size && modified == other.modified &&
               changed == other.changed;
    }
};

Stamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    Stamp stamp;
    stamp.exists = info.exists();
    if (stamp.exists) {
        stamp.size = info.size();
        stamp.modified = info.lastModified();
        stamp.changed = info.metadataChangeTime();
    }
    return stamp;
}

// A file system keeps a file's times to a clock tick of a few milliseconds: a file written
// again within the tick it was read in keeps its time, and the size may stay too. What was
// read so soon after the file's last change is read once more before it is trusted.
constexpr qint64 SettledMs = 100;

struct Cache
{
    QMutex mutex;
    bool valid = false;
    // Read long enough after the file's last change that a later change shows in its time.
    bool settled = false;
    QString path;
    Stamp stamp;
    std::shared_ptr<const QVariantMap> settings;
    QString failure;
};

Cache &cache()
{
    static Cache shared;
    return shared;
}

std::atomic_int reads{0};

QString tr(const char *text)
{
    return QCoreApplication::translate("CommSettings", text);
}

} // namespace

QString CommSettings::filePath()
{
    return XmlConfig::filePath(QLatin1String(kCommSettings));
}

int CommSettings::fileReads()
{
    return reads.load();
}

std::shared_ptr<const QVariantMap> CommSettings::current(QString *failure)
{
    Cache &shared = cache();
    QMutexLocker locker(&shared.mutex);
    const QString path = filePath();
    const Stamp stamp = stampOf(path);
    if (!shared.valid || !shared.settled || shared.path != path || !(shared.stamp == stamp)) {
        shared.valid = true;
        shared.settled =
            !stamp.exists || stamp.modified.msecsTo(QDateTime::currentDateTime()) > SettledMs;
        shared.path = path;
        shared.stamp = stamp;
        shared.settings.reset();
        shared.failure.clear();
        const QString shown = QDir::toNativeSeparators(path);
        if (!stamp.exists) {
            // Missing: said by the caller, as an unreadable file is.
        } else if (stamp.size > MaxFileBytes) {
            shared.failure = tr("The serial settings file %1 is larger than %2 KB, far larger "
                                "than serial settings are: it is not read.")
                                 .arg(shown)
                                 .arg(MaxFileBytes / 1024);
        } else {
            ++reads;
            std::unique_ptr<QVariantMap> read = XmlConfig().readXml(QLatin1String(kCommSettings));
            shared.settings = std::move(read);
        }
    }
    if (failure) {
        *failure = shared.failure;
    }
    return shared.settings;
}

QString CommSettings::problem(const QVariantMap &settings)
{
    QString told;
    SerialRules::read(settings, &told);
    return told;
}
