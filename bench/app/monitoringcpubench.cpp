// The program's CPU while it monitors one unit with a stored day of its curves in the
// charts, and while it sits idle with the port closed.
//
//   QT_QPA_PLATFORM=offscreen bench_monitoring_cpu [seconds] [--units N] [--paints-by-name]
//
// The offscreen screen is 800 x 600, where the power-flow panel's boxes lie over each other and
// repaint together; on an X server (Xvfb -screen 0 1920x1080x24) the window is laid out as a
// person sees it and its painting reaches a display.
//
// Builds the window as main does, with an application folder whose data.db3 holds 23 hours
// of unit 1's curves, beside the simulated line with that one unit. Opens the port, selects
// the unit as a click in the tree does, waits until the stored day is in the charts, then
// takes the process's CPU time (every thread of it) over the measured time. Then the switch
// of the search panel closes the port and the same is taken again. The simulator is a
// process of its own and is not counted.
//
// With --units N the line carries units 1 to N, all listed from an earlier search, each of
// the others with an hour of stored curves: unit 1 is watched as before while the curve
// worker polls and stores the others, and the CPU of that worker and of the link's thread
// is also given per sample of another unit (one answer to the worker's read of a unit). The
// exchanges on the line over the measured time are given with the times the link's thread read
// the line and its CPU for each.
//
// With --paints-by-name the widgets painted are also listed by class, name and the size of the
// area painted, with the moves and resizes, to find what repaints and why.
#include "appfolder.h"
#include "curvepanel.h"
#include "datetimevaluecurvepanel.h"
#include "devicemainpage.h"
#include "devicestatuspanel.h"
#include "home.h"
#include "karvelresources.h"
#include "linebench.h"
#include "logreader.h"
#include "modbus.h"
#include "simulatedline.h"
#include "storedcurves.h"
#include "treeitem.h"
#include "windowwait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kUnit = 1;
constexpr int kStoredHours = 23;
constexpr double kMonitoringGoal = 1.0;
constexpr double kIdleGoal = 0.3;
constexpr double kManyUnitsGoal = 2.0;
constexpr int kOtherHours = 1;

using WindowWait::click;
using WindowWait::entryOf;
using WindowWait::runFor;
using WindowWait::selectedAddress;
using WindowWait::waitUntil;

// User and system time of every thread of the process, in seconds.
double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of each thread by name, from /proc; threads of one name are added up.
QMap<QString, double> threadCpu()
{
    QMap<QString, double> byName;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const int open = line.indexOf(QLatin1Char('('));
        const int close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open) {
            continue;
        }
        // After the name: state, then fields 4.. ; utime and stime are fields 14 and 15.
        const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
        if (fields.size() < 13) {
            continue;
        }
        byName[line.mid(open + 1, close - open - 1)] +=
            (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick;
    }
    return byName;
}

// Where the window thread's time goes: the widgets painted and the timers that fired, by
// class (a timer by the class of the object that owns it).
class EventCensus : public QObject
{
public:
    QMap<QString, int> paints;
    QMap<QString, int> timers;
    // With --paints-by-name: the widgets painted by class and name, and the area painted.
    static inline bool byName = false;
    QMap<QString, int> named;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints[QLatin1String(watched->metaObject()->className())];
            if (byName) {
                const QRect area = static_cast<QPaintEvent *>(event)->rect();
                ++named[QStringLiteral("%1 %2 %3x%4")
                            .arg(QLatin1String(watched->metaObject()->className()),
                                 watched->objectName())
                            .arg(area.width())
                            .arg(area.height())];
            }
        } else if (byName && (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
                   watched->isWidgetType()) {
            ++named[QStringLiteral("%1 %2 %3")
                        .arg(QLatin1String(watched->metaObject()->className()),
                             watched->objectName(),
                             event->type() == QEvent::Resize ? QStringLiteral("resized")
                                                             : QStringLiteral("moved"))];
        } else if (event->type() == QEvent::Timer && qobject_cast<QTimer *>(watched)) {
            const QObject *owner = watched->parent() ? watched->parent() : watched;
            ++timers[QLatin1String(owner->metaObject()->className())];
        }
        return false;
    }
};

struct Sample
{
    double wall = 0;
    double cpu = 0;
    QMap<QString, double> threads;
    QMap<QString, int> paints;
    QMap<QString, int> timers;
    QMap<QString, int> named;
};

Sample measure(int seconds)
{
    QElapsedTimer clock;
    EventCensus census;
    qApp->installEventFilter(&census);
    const double cpuBefore = processCpu();
    const QMap<QString, double> before = threadCpu();
    clock.start();
    runFor(seconds * 1000);
    Sample sample;
    sample.wall = clock.nsecsElapsed() / 1e9;
    sample.cpu = processCpu() - cpuBefore;
    const QMap<QString, double> after = threadCpu();
    qApp->removeEventFilter(&census);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        sample.threads.insert(it.key(), it.value() - before.value(it.key()));
    }
    sample.paints = census.paints;
    sample.timers = census.timers;
    sample.named = census.named;
    return sample;
}

// "class count, ..." with the largest counts first.
QString census(const QMap<QString, int> &counts)
{
    QList<QPair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        sorted.append({it.value(), it.key()});
    }
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    QStringList parts;
    for (const auto &entry : sorted) {
        parts << QStringLiteral("%1 %2").arg(entry.second).arg(entry.first);
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

void print(const char *what, const Sample &sample, double goal)
{
    const double percent = sample.cpu / sample.wall * 100;
    std::printf("%-11s %6.2f %% of one core (%.2f s CPU in %.1f s; goal at most %.1f %%: %s)\n",
                what, percent, sample.cpu, sample.wall, goal, percent <= goal ? "met" : "MISSED");
    QList<QPair<double, QString>> busiest;
    for (auto it = sample.threads.cbegin(); it != sample.threads.cend(); ++it) {
        if (it.value() > 0) {
            busiest.append({it.value(), it.key()});
        }
    }
    std::sort(busiest.begin(), busiest.end(), std::greater<>());
    for (const auto &thread : busiest) {
        std::printf("            thread %-16s %.2f s\n", qPrintable(thread.second), thread.first);
    }
    std::printf("%s\n",
                qPrintable(QStringLiteral("            painted: ") + census(sample.paints)));
    std::printf("%s\n",
                qPrintable(QStringLiteral("            timers:  ") + census(sample.timers)));
    if (!sample.named.isEmpty()) {
        std::printf("%s\n", qPrintable(QStringLiteral("            painted, by name and area: ") +
                                       census(sample.named)));
    }
}

int samplesHeld(const CurvePanel &panel, int *queued)
{
    int held = 0;
    *queued = 0;
    for (const int address : panel.trackedAddresses) {
        if (DateTimeValueCurvePanel *chart = panel.chartOf(address)) {
            held += chart->valuesOf(address).size();
            *queued += chart->queuedStored(address);
        }
    }
    return held;
}

// The application folder as installed: the files of xml, a data.db3 made by the build, the
// unit known from an earlier search and a stored day of its curves.
bool prepareFolder(const QString &app, int units, int *rows)
{
    const QString laidOut = StoredCurves::layOutFolder(app, {});
    if (!laidOut.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(laidOut));
        return false;
    }
    {
        LogReader reader;
        for (int unit = kUnit; unit < kUnit + units; ++unit) {
            reader.saveDevice(unit, 'G', 0, QString());
        }
    }
    const QString database = app + QStringLiteral("/data.db3");
    for (int unit = kUnit + 1; unit < kUnit + units; ++unit) {
        if (StoredCurves::write(database, unit, kOtherHours).rows <= 0) {
            return false;
        }
    }
    *rows = StoredCurves::write(database, kUnit, kStoredHours).rows;
    return *rows > 0;
}

int run(int seconds, int units)
{
    QTemporaryDir dir;
    // The file log goes beside the application folder; both stay inside the temporary one.
    const QString app = QDir(dir.path()).filePath(QStringLiteral("app"));
    int rows = 0;
    if (!dir.isValid() || !prepareFolder(app, units, &rows)) {
        std::fprintf(stderr, "the application folder could not be laid out\n");
        return 1;
    }
    // Units 1 and up: unit 1 is the one watched.
    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(line, app, units)) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    LineBench::Window window;
    Home &home = window.home;
    ModBus *bus = ModBus::instance();
    if (!LineBench::openPort()) {
        return 1;
    }
    TreeItem *unit = nullptr;
    if (!waitUntil([&]() { return (unit = entryOf(home, kUnit)) != nullptr; }, 20000)) {
        std::fprintf(stderr, "unit %d is not in the tree\n", kUnit);
        return 1;
    }
    click(unit);
    auto *panel = home.findChild<CurvePanel *>();
    QElapsedTimer reload;
    reload.start();
    int queued = 0;
    if (!panel || !waitUntil(
                      [&]() {
                          return selectedAddress() == kUnit &&
                                 samplesHeld(*panel, &queued) >= rows && queued == 0;
                      },
                      300000)) {
        std::fprintf(stderr, "the stored day did not reach the charts\n");
        return 1;
    }
    const double reloadSecs = reload.nsecsElapsed() / 1e9;
    // The charts' first passes over the day, and the main page into its cycle.
    runFor(10000);

    int answers = 0;
    int otherAnswers = 0;
    QObject::connect(bus, &ModBus::readRegisterValueResult, &home,
                     [&answers, &otherAnswers](int server, int, const QVariant &registers) {
                         if (registers.toList().isEmpty()) {
                             return;
                         }
                         ++(server == kUnit ? answers : otherAnswers);
                     });
    std::printf("CPU of the program over %d s, the simulator (a process of its own) not "
                "counted\n",
                seconds);
    std::printf("stored day: %d rows of unit %d (%d h), all in the charts %.1f s after the "
                "selection (a pass merges at most %d stored samples of a series, a pass every "
                "%d ms)\n",
                rows, kUnit, kStoredHours, reloadSecs, DateTimeValueCurvePanel::StoredPerPass,
                panel->sampleSpacing());
    otherAnswers = 0;
    const LineState lineBefore = bus->lineState();
    const Sample monitoring = measure(seconds);
    const LineState lineAfter = bus->lineState();
    const FlowState flow = home.findChild<DeviceMainPage *>()->statusPanel()->flowState();
    std::printf("monitoring: %d answers of unit %d; power flow pv %d grid %d battery %d "
                "load %d; %d samples in the charts\n",
                answers, kUnit, flow.pv, flow.grid, flow.battery, flow.load,
                samplesHeld(*panel, &queued));
    print("monitoring", monitoring, units > 1 ? kManyUnitsGoal : kMonitoringGoal);
    // Every exchange on the line, the main page's and the curve worker's: what the link's
    // thread does its work for.
    const int exchanges = lineAfter.sent - lineBefore.sent;
    const int reads = lineAfter.inputReads - lineBefore.inputReads;
    std::printf("line: %d exchanges, %d reads of the line, %.1f an exchange; %.0f us in the "
                "link's thread an exchange\n",
                exchanges, reads, exchanges > 0 ? double(reads) / exchanges : 0.0,
                exchanges > 0
                    ? monitoring.threads.value(QStringLiteral("ModBusDeviceThr")) / exchanges * 1e6
                    : 0.0);
    if (units > 1) {
        const auto perSample = [&](const char *thread) {
            const double cpu = monitoring.threads.value(QLatin1String(thread));
            return otherAnswers > 0 ? cpu / otherAnswers * 1e6 : 0.0;
        };
        std::printf("other units: %d answers of units %d-%d; per answer %.0f us in the curve "
                    "worker, %.0f us in the link's thread, %.0f us in the whole program\n",
                    otherAnswers, kUnit + 1, kUnit + units - 1, perSample("ReadAddDeviceTh"),
                    perSample("ModBusDeviceThr"),
                    otherAnswers > 0 ? monitoring.cpu / otherAnswers * 1e6 : 0.0);
    }

    auto *open = home.findChild<QAbstractButton *>(QStringLiteral("btnOpenComm"));
    if (!open) {
        std::fprintf(stderr, "no port switch\n");
        return 1;
    }
    open->click();
    if (!waitUntil([bus]() { return !bus->connected; }, 10000)) {
        std::fprintf(stderr, "the port did not close\n");
        return 1;
    }
    runFor(10000);
    answers = 0;
    const Sample idle = measure(seconds);
    std::printf("idle: port closed, %d answers\n", answers);
    print("idle", idle, kIdleGoal);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    initKarvelResources();
    // Each line as it is known: the run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList arguments = QCoreApplication::arguments();
    int units = 1;
    const int unitsAt = arguments.indexOf(QStringLiteral("--units"));
    if (unitsAt > 0 && unitsAt + 1 < arguments.size()) {
        units = std::max(1, std::min(247 - kUnit, arguments.at(unitsAt + 1).toInt()));
        arguments.erase(arguments.begin() + unitsAt, arguments.begin() + unitsAt + 2);
    }
    EventCensus::byName = arguments.removeAll(QStringLiteral("--paints-by-name")) > 0;
    const int seconds = arguments.size() > 1 ? std::max(1, arguments.at(1).toInt()) : 60;
    const int result = run(seconds, units);
    AppFolder::setPath(QString());
    return result;
}
