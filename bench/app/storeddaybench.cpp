// A stored day on screen: from the click on a unit in the device tree until each chart has
// painted the last of that unit's stored samples, in the window built as main builds it,
// beside the sqlite3 tool running the reload's query on the same file.
//
//   QT_QPA_PLATFORM=offscreen bench_stored_day [clicks]
//
// Two units answer on the simulated line, each with 23 hours of its curves in data.db3 (one
// sample of each curve of the installed curve.xml every 5 s). The clicks go to one unit and
// the other in turn, so each reloads a whole day into cleared charts.
#include "appfolder.h"
#include "curvepanel.h"
#include "datetimevaluecurvepanel.h"
#include "home.h"
#include "karvelresources.h"
#include "linebench.h"
#include "logreader.h"
#include "simulatedline.h"
#include "sqlitetool.h"
#include "storedcurves.h"
#include "treeitem.h"
#include "windowwait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kStoredHours = 23;
constexpr double kGoal = 1.5;
const QList<int> kUnits = {1, 2};

using WindowWait::entryOf;
using WindowWait::runFor;
using WindowWait::selectedAddress;
using WindowWait::waitUntil;

// User and system time of every thread of the process, in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double windowThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Notes when each chart has painted with every stored sample of its curves merged.
class DrawnWatch : public QObject
{
public:
    DrawnWatch(const CurvePanel &panel, int rowsPerCurve)
        : m_panel(panel)
        , m_rowsPerCurve(rowsPerCurve)
    {
        qApp->installEventFilter(this);
    }
    ~DrawnWatch() override { qApp->removeEventFilter(this); }

    void start(int unit)
    {
        m_unit = unit;
        m_drawn.clear();
        m_clock.start();
        m_lastMs = 0;
        m_cpuStart = processCpuMs();
        m_windowStart = windowThreadCpuMs();
    }
    bool done() const { return m_drawn.size() == m_panel.charts().size(); }
    double lastMs() const { return m_lastMs; }
    // The process's CPU from the click until the last chart painted, all threads.
    double cpuMs() const { return m_cpuMs; }
    double windowCpuMs() const { return m_windowMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_unit == 0) {
            return false;
        }
        auto *chart = qobject_cast<DateTimeValueCurvePanel *>(watched);
        if (!chart || m_drawn.contains(chart) || m_panel.chartServer() != m_unit) {
            return false;
        }
        // The paint about to happen draws the points of the last pass: every stored sample
        // of each curve of this chart merged, nothing of them queued.
        for (const int address : m_panel.trackedAddresses) {
            if (m_panel.chartOf(address) != chart) {
                continue;
            }
            if (chart->queuedStored(address) > 0 ||
                chart->valuesOf(address).size() < m_rowsPerCurve) {
                return false;
            }
        }
        m_drawn.insert(chart);
        m_lastMs = m_clock.nsecsElapsed() / 1e6;
        m_cpuMs = processCpuMs() - m_cpuStart;
        m_windowMs = windowThreadCpuMs() - m_windowStart;
        return false;
    }

private:
    const CurvePanel &m_panel;
    int m_rowsPerCurve;
    int m_unit = 0;
    QSet<QObject *> m_drawn;
    QElapsedTimer m_clock;
    double m_lastMs = 0;
    double m_cpuStart = 0;
    double m_cpuMs = 0;
    double m_windowStart = 0;
    double m_windowMs = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

int run(int clicks)
{
    QTemporaryDir dir;
    const QString app = QDir(dir.path()).filePath(QStringLiteral("app"));
    const QString laidOut = dir.isValid() ? StoredCurves::layOutFolder(app, {}) : QString();
    if (!dir.isValid() || !laidOut.isEmpty()) {
        std::fprintf(stderr, "the application folder could not be laid out %s\n",
                     qPrintable(laidOut));
        return 1;
    }
    const QString database = app + QStringLiteral("/data.db3");
    int rows = 0;
    StoredCurves::History last;
    {
        LogReader reader;
        for (const int unit : kUnits) {
            reader.saveDevice(unit, 'G', 0, QString());
        }
    }
    for (const int unit : kUnits) {
        const StoredCurves::History history = StoredCurves::write(database, unit, kStoredHours);
        if (history.rows <= 0) {
            return 1;
        }
        rows = history.rows;
        last = history;
    }
    const int curves = StoredCurves::itemAddresses().size();
    const int rowsPerCurve = rows / std::max(1, curves);

    // The reload's statements, as bench_curve_panel runs them, for the last unit.
    const QStringList commands = StoredCurves::reloadCommands(kUnits.last(), last);
    SqliteTool::runMs(database, commands);
    double cliBest = 0;
    for (int r = 0; r < 3; ++r) {
        const double ms = SqliteTool::runMs(database, commands);
        cliBest = r == 0 ? ms : std::min(cliBest, ms);
    }

    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(line, app, kUnits.size())) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    LineBench::Window window;
    Home &home = window.home;
    if (!LineBench::openPort()) {
        return 1;
    }
    if (!waitUntil([&]() { return entryOf(home, 1) && entryOf(home, 2); }, 20000)) {
        std::fprintf(stderr, "the units are not in the tree\n");
        return 1;
    }
    auto *panel = home.findChild<CurvePanel *>();
    if (!panel) {
        std::fprintf(stderr, "no curve panel\n");
        return 1;
    }
    // The first unit to answer the online probe is selected by itself; its day comes first.
    runFor(5000);

    DrawnWatch watch(*panel, rowsPerCurve);
    QList<double> times;
    for (int c = 0; c < clicks; ++c) {
        const int unit = selectedAddress() == kUnits.first() ? kUnits.last() : kUnits.first();
        TreeItem *entry = entryOf(home, unit);
        if (!entry) {
            std::fprintf(stderr, "unit %d left the tree\n", unit);
            return 1;
        }
        watch.start(unit);
        WindowWait::click(entry);
        if (!waitUntil([&]() { return watch.done(); }, 120000)) {
            std::fprintf(stderr, "the stored day of unit %d was not drawn\n", unit);
            return 1;
        }
        times << watch.lastMs();
        std::printf("click on unit %d: stored day drawn after %.0f ms (CPU: all threads %.0f ms, "
                    "window thread %.0f ms)\n",
                    unit, watch.lastMs(), watch.cpuMs(), watch.windowCpuMs());
        // The page settles into its read cycle before the next click.
        runFor(2000);
    }
    const double ratio = median(times) / cliBest;
    std::printf("stored day: %d rows a unit (%d curves, %d h); click to drawn median %.0f ms, "
                "worst %.0f ms of %d clicks\n",
                rows, curves, kStoredHours, median(times),
                *std::max_element(times.cbegin(), times.cend()), clicks);
    std::printf("sqlite3 tool, the reload's query on the same file: %.0f ms (best of 3)\n",
                cliBest);
    std::printf("ratio %.2f (goal at most %.1f: %s)\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return WindowWait::benchmarkMain(argc, argv, 6, run);
}
