#pragma once

#include <QObject>
#include <QString>

#if defined(__GNUC__)
#define KARVEL_PRINTF_FORMAT(formatIndex, firstArgIndex)                                           \
    __attribute__((format(printf, formatIndex, firstArgIndex)))
#else
#define KARVEL_PRINTF_FORMAT(formatIndex, firstArgIndex)
#endif

struct CLogOptions;

// The process-wide file logger: one file per day the program was started, in
// the folder "logs" beside the application folder, one flushed line per call.
class CLog : public QObject
{
    Q_OBJECT
public:
    enum CLOG_LEVEL { RINFO = 0, RWARNING = 1, RERROR = 2 };
    Q_ENUM(CLOG_LEVEL)

    CLog() = delete;

    // Opens the file of the day; the result says whether lines can be written.
    // Called again (as tests do) it closes the previous file first.
    static bool init(const CLogOptions &options);

    // The format is a printf format producing UTF-8. Use it through CLOG(), which
    // only accepts a string literal: text from outside goes through CLOG_TEXT.
    static void log(CLOG_LEVEL level, const char *file, const char *function, int line,
                    const char *format, ...) KARVEL_PRINTF_FORMAT(5, 6);

    // Writes text as it stands, whatever '%' it contains.
    static void logText(CLOG_LEVEL level, const char *file, const char *function, int line,
                        const QString &text);

    static QString levelTag(CLOG_LEVEL level);
    static bool ensureDir(const QString &path);
};

struct CLogOptions
{
    bool toFile = true;
    CLog::CLOG_LEVEL minLevel = CLog::RINFO;
};

// Pasting "" in front of the format makes anything but a string literal a
// compile error, so a text from a device or a file can never become a format.
#define CLOG(level, format, ...)                                                                   \
    CLog::log((level), __FILE__, __func__, __LINE__, "" format, ##__VA_ARGS__)
#define CLOG_TEXT(level, text) CLog::logText((level), __FILE__, __func__, __LINE__, (text))
