// Start-up: from the start of the process until the window's first paint has ended, for the
// program's window built as main builds it and for a bare Qt window with one label
// (bench_hello_window), run in turn as processes of their own. Also the resident memory of
// each at that moment.
//
//   QT_QPA_PLATFORM=offscreen bench_startup [runs]
//
// The program's folder is a copy of the installed one (description files, data.db3, the
// translations) in a temporary folder, so its log and database are not the build's.
#include "appfolder.h"
#include "apppages.h"
#include "firstpaint.h"
#include "home.h"
#include "karvelresources.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kGoal = 1.5;

int runProgram(int argc, char **argv, const QString &folder)
{
    QApplication app(argc, argv);
    AppFolder::setPath(folder);
    initKarvelResources();
    Startup::prepareApplication();
    int exitCode = 0;
    {
        AppPages pages;
        Home home(pages);
        FirstPaint watch(&home);
        home.fillScreen();
        home.show();
        exitCode = app.exec();
    }
    return exitCode;
}

struct Run
{
    double ms = -1;
    double rssMb = 0;
    double cpuMs = 0;
    double threadCpuMs = 0;
};

Run timeChild(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double started = FirstPaint::monotonicMs();
    child.start(program, arguments);
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        return {};
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 5 && fields.at(0) == "painted") {
            return {fields.at(1).toDouble() - started, fields.at(2).toDouble(),
                    fields.at(3).toDouble(), fields.at(4).toDouble()};
        }
    }
    return {};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The installed folder as the build lays it out: xml, data.db3, translations, help.
bool copyInstalled(const QDir &from, const QDir &to)
{
    for (const QFileInfo &entry :
         from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!QDir().mkpath(target) || !copyInstalled(QDir(entry.filePath()), QDir(target))) {
                return false;
            }
        } else if (!entry.isExecutable() && !QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--program") == 0) {
        return runProgram(argc, argv, QString::fromLocal8Bit(argv[2]));
    }

    QCoreApplication app(argc, argv);
    // A program of its own that links Qt Widgets and nothing else.
    const QString helloProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_hello_window"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("app"));
    if (!dir.isValid() || !QDir().mkpath(folder) ||
        !copyInstalled(QDir(QStringLiteral(KARVEL_BIN_DIR)), QDir(folder))) {
        std::fprintf(stderr, "the program's folder could not be copied\n");
        return 1;
    }

    struct Runs
    {
        QList<double> ms;
        QList<double> rssMb;
        QList<double> cpuMs;
        QList<double> threadCpuMs;

        void add(const Run &run)
        {
            ms << run.ms;
            rssMb << run.rssMb;
            cpuMs << run.cpuMs;
            threadCpuMs << run.threadCpuMs;
        }
    } hello, program;
    // One of each in turn, so a change of the machine's load falls on both alike.
    for (int r = 0; r < runs + 1; ++r) {
        const Run h = timeChild(helloProgram, {});
        const Run p = timeChild(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--program"), folder});
        if (h.ms < 0 || p.ms < 0) {
            std::fprintf(stderr, "a window did not paint\n");
            return 1;
        }
        // The first of each warms the file cache.
        if (r == 0) {
            continue;
        }
        hello.add(h);
        program.add(p);
    }
    const double ratio = median(program.ms) / median(hello.ms);
    std::printf("start-up until the first paint has ended, median of %d runs each:\n", runs);
    std::printf("  bare Qt window: %.0f ms, %.0f MB resident; CPU %.0f ms, window thread %.0f ms\n",
                median(hello.ms), median(hello.rssMb), median(hello.cpuMs),
                median(hello.threadCpuMs));
    std::printf("  program window: %.0f ms, %.0f MB resident; CPU %.0f ms, window thread %.0f ms\n",
                median(program.ms), median(program.rssMb), median(program.cpuMs),
                median(program.threadCpuMs));
    std::printf("  ratio %.2f (goal at most %.1f: %s); memory ratio %.2f; CPU ratio %.2f, window "
                "thread %.2f\n",
                ratio, kGoal, ratio <= kGoal ? "met" : "MISSED",
                median(program.rssMb) / median(hello.rssMb),
                median(program.cpuMs) / median(hello.cpuMs),
                median(program.threadCpuMs) / median(hello.threadCpuMs));
    return 0;
}
