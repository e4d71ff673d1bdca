/*
 * Writes timestamped, level-tagged lines to one file under a single mutex shared by every thread.
 * init() stores the options and opens the day's file in append mode. log() drops a line below the
 * minimum level or when no file is open, formats the printf arguments and flushes each line at
 * once. logText() routes any text through the fixed format "%s", so a '%' in it is printed as it
 * stands.
 */
#include "clog.h"

#include "appfolder.h"
#include "storeclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct LogState
{
    QMutex mutex;
    QFile file;
    CLog::CLOG_LEVEL minLevel = CLog::RINFO;
    bool fileOpen = false;
    bool toFile = true;
};

LogState &state()
{
    static LogState s;
    return s;
}

QString formatText(const char *format, va_list args)
{
    if (format == nullptr) {
        return QString();
    }
    va_list measure;
    // A vsnprintf call uses up a va_list, so the measuring pass works on a copy and the writing
    // pass on the original.
    va_copy(measure, args);
    // With a null buffer and size zero, vsnprintf returns the length it would write: "%d" of 12345
    // gives 5, so the buffer gets 6 bytes including the terminator.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An empty result and a format error (a negative length) both give an empty string.
    if (length <= 0) {
        return QString();
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return QString::fromUtf8(buffer.data());
}

} // namespace

bool CLog::init(const CLogOptions &options)
{
    LogState &s = state();
    QMutexLocker locker(&s.mutex);
    s.toFile = options.toFile;
    s.minLevel = options.minLevel;
    if (s.file.isOpen()) {
        s.file.close();
    }
    s.fileOpen = false;

    const QString folder = AppFolder::path() + QStringLiteral("/../logs");
    if (ensureDir(folder)) {
        const QString day = StoreClock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
        s.file.setFileName(folder + QDir::separator() + day + QStringLiteral(".log"));
        s.fileOpen = s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
    return s.fileOpen;
}

void CLog::log(CLOG_LEVEL level, const char *file, const char *function, int line,
               const char *format, ...)
{
    Q_UNUSED(file)
    Q_UNUSED(function)
    Q_UNUSED(line)

    LogState &s = state();
    QMutexLocker locker(&s.mutex);
    // Checked under the lock, so init() cannot close or swap the file in the middle of a line.
    if (!s.fileOpen || static_cast<int>(level) < static_cast<int>(s.minLevel)) {
        return;
    }

    QString text = QStringLiteral("[%1]").arg(
        StoreClock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")));
    text += levelTag(level);
    va_list args;
    va_start(args, format);
    text += formatText(format, args);
    va_end(args);
    text += QLatin1Char('\n');

    if (s.toFile) {
        s.file.write(text.toLocal8Bit());
        s.file.flush();
    }
}

void CLog::logText(CLOG_LEVEL level, const char *file, const char *function, int line,
                   const QString &text)
{
    log(level, file, function, line, "%s", text.toUtf8().constData());
}

QString CLog::levelTag(CLOG_LEVEL level)
{
    // Looked up once; valueToKey() gives the enumerator's name, so RWARNING becomes "[RWARNING]".
    static const QMetaEnum levels =
        staticMetaObject.enumerator(staticMetaObject.indexOfEnumerator("CLOG_LEVEL"));
    return QStringLiteral("[%1]").arg(QString::fromLatin1(levels.valueToKey(level)));
}

bool CLog::ensureDir(const QString &path)
{
    return QFileInfo::exists(path) || QDir().mkpath(path);
}
