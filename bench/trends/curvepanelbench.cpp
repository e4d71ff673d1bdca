// The curve panel with a stored day of the selected unit's curves:
//  1. the reload, from the selection until the last row is drawn, beside the sqlite3 tool
//     running the reload's query on the same file;
//  2. the window thread's CPU time of one chart pass (a new sample in each series, the
//     three charts' passes and their repaints) with the day in the charts.
//
//   QT_QPA_PLATFORM=offscreen bench_curve_panel [--hours 24] [--passes 20]
//
// The nine curves of the installed curve.xml, one sample each every 5 s.

#include "appfolder.h"
#include "curvepanel.h"
#include "datetimevaluecurvepanel.h"
#include "karvelresources.h"
#include "selectionpublisher.h"
#include "sqlitetool.h"
#include "storeclock.h"
#include "storedcurves.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

const int device = 1;
const int sampleSecs = 5;
const QList<int> addresses = {0x215, 0x218, 0x219, 0x21C, 0x21A, 0x21B, 0x21E, 0x21F, 0x21D};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int queuedStored(const CurvePanel &panel)
{
    int queued = 0;
    for (const int address : addresses) {
        if (DateTimeValueCurvePanel *chart = panel.chartOf(address)) {
            queued += chart->queuedStored(address);
        }
    }
    return queued;
}

int held(const CurvePanel &panel)
{
    int samples = 0;
    for (const int address : addresses) {
        if (DateTimeValueCurvePanel *chart = panel.chartOf(address)) {
            samples += chart->valuesOf(address).size();
        }
    }
    return samples;
}

// The reload and the passes, with the panel gone before the folder is.
void runPanel(int passes, double cliBest)
{
    CurvePanel panel;
    panel.resize(1142, 528);

    panel.show();
    QCoreApplication::processEvents();

    QObject entry;
    entry.setProperty("address", device);
    entry.setProperty("itemType", QVariant::fromValue('G'));
    SelectionPublisher::publish(QVariant::fromValue<QObject *>(&entry));

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    panel.readDeviceCurveFromDb();
    // Before the first live sample the reload's is the panel's only thread; its batches are
    // queued before it finishes.
    const QThread *reload = panel.findChild<QThread *>();
    while (reload && !reload->isFinished() && timer.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QCoreApplication::processEvents();
    // The end of the reload merges the day at once; what is not merged yet is queued.
    const int taken = queuedStored(panel) + held(panel);
    const double takenMs = timer.nsecsElapsed() / 1e6;
    const double takenCpu = threadCpuMs() - cpuStart;
    // The main page's first live sample of each curve opens its series; then the passes
    // run back to back instead of one per refresh interval.
    for (const int address : addresses) {
        panel.appendValue(device, address, 1.0);
    }
    while (queuedStored(panel) > 0) {
        for (DateTimeValueCurvePanel *chart : panel.charts()) {
            chart->showCurve();
        }
        if (timer.elapsed() > 300000) {
            break;
        }
    }
    for (DateTimeValueCurvePanel *chart : panel.charts()) {
        chart->repaint();
    }
    const double drawnMs = timer.nsecsElapsed() / 1e6;
    const double drawnCpu = threadCpuMs() - cpuStart;
    std::printf("reload: %d rows taken in %.1f ms (window thread CPU %.1f ms); merged and drawn "
                "after %.1f ms (CPU %.1f ms); %d samples held\n",
                taken, takenMs, takenCpu, drawnMs, drawnCpu, held(panel));
    std::printf("sqlite3 tool, same query on the same file: %.1f ms (best of 3)\n", cliBest);
    std::printf("ratio until taken / sqlite3 tool: %.2f; until drawn: %.2f\n", takenMs / cliBest,
                drawnMs / cliBest);

    // One pass as the refresh timer makes it: a new sample in each series, then each
    // chart's pass and its repaint, timed on the window thread.
    QList<double> passCpu;
    QList<double> paintCpu;
    QDateTime at = QDateTime::currentDateTime();
    for (int p = 0; p < passes; ++p) {
        at = at.addSecs(sampleSecs);
        // The clock goes with the samples, as it does while the program runs: a chart draws
        // no sample before its time.
        StoreClock::setNow(at);
        for (const int address : addresses) {
            panel.chartOf(address)->appendValue(address, at, double(p % 3000));
        }
        const double before = threadCpuMs();
        for (DateTimeValueCurvePanel *chart : panel.charts()) {
            chart->showCurve();
        }
        const double between = threadCpuMs();
        for (DateTimeValueCurvePanel *chart : panel.charts()) {
            chart->repaint();
        }
        passCpu.append(between - before);
        paintCpu.append(threadCpuMs() - between);
    }
    std::sort(passCpu.begin(), passCpu.end());
    std::sort(paintCpu.begin(), paintCpu.end());
    std::printf("chart pass with %d samples held in the three charts: median %.2f ms, worst %.2f "
                "ms window thread CPU; its repaint: median %.2f ms, worst %.2f ms (%d passes)\n",
                held(panel), passCpu.at(passCpu.size() / 2), passCpu.last(),
                paintCpu.at(paintCpu.size() / 2), paintCpu.last(), passes);

    StoreClock::setNow(QDateTime());
    SelectionPublisher::publish(QVariant());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initKarvelResources();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("hours"), QStringLiteral("Hours of stored samples."),
                      QStringLiteral("H"), QStringLiteral("24")});
    parser.addOption({QStringLiteral("passes"), QStringLiteral("Chart passes to time."),
                      QStringLiteral("N"), QStringLiteral("20")});
    parser.process(app);
    const int hours = qBound(1, parser.value(QStringLiteral("hours")).toInt(), 24);
    const int passes = std::max(1, parser.value(QStringLiteral("passes")).toInt());

    QTemporaryDir dir;
    const QString failure = StoredCurves::layOutFolder(dir.path());
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    const QString database = QDir(dir.path()).filePath(QStringLiteral("data.db3"));

    const StoredCurves::History history = StoredCurves::write(database, device, hours, sampleSecs);
    if (history.rows < 0) {
        return 1;
    }
    const QStringList commands = StoredCurves::reloadCommands(device, history);
    // Warm the file's pages as the program's own first read would find them.
    SqliteTool::runMs(database, commands);
    double cliBest = 0;
    for (int r = 0; r < 3; ++r) {
        const double ms = SqliteTool::runMs(database, commands);
        cliBest = r == 0 ? ms : std::min(cliBest, ms);
    }

    runPanel(passes, cliBest);
    AppFolder::setPath(QString());
    return 0;
}
