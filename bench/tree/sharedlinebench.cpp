// The selected unit's main-page reads while the device tree probes its other entries.
// Runs the program's window beside the simulated line with 6 answering units and a number
// of stored entries that never answer, selects unit 1, and prints the interval between
// successive answers to the main page's first read of a cycle (median, maximum) over the
// measured time, which starts once the online probe's first round is over: that round asks
// every stored entry once, silent or not, and is reported on its own (its length, and the
// median and longest interval during it). Without arguments it runs itself twice, with 24
// silent entries and with none, and prints both beside the ratio of the medians;
// `bench_shared_line SECONDS SILENT` runs once with SILENT entries and prints the bare figures.
#include "appfolder.h"
#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "linebench.h"
#include "logreader.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "simulatedline.h"
#include "testdatabase.h"
#include "treeitem.h"
#include "windowwait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kAnswering = 6;

using WindowWait::entryOf;
using WindowWait::runFor;
using WindowWait::waitUntil;

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// One measurement in this process; prints "intervals median max".
int measure(int silent, int seconds, QTextStream &out)
{
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("xml"))) {
        out << "no temporary folder\n";
        return 1;
    }
    AppFolder::setPath(folder.path());
    const QString built = TestDatabase::build(folder.path());
    if (!built.isEmpty()) {
        out << built << '\n';
        return 1;
    }
    for (const char *file : {"xml/app.xml", "xml/information.xml"}) {
        if (!QFile::copy(QStringLiteral(KARVEL_SOURCE_DIR "/deploy/") + QLatin1String(file),
                         AppFolder::filePath(QLatin1String(file)))) {
            out << "cannot copy " << file << '\n';
            return 1;
        }
    }
    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(line, folder.path(), kAnswering)) {
        out << "could not start the simulated line\n";
        return 1;
    }
    LineBench::storeEarlierSearch(kAnswering, silent);

    qApp->setProperty("language", QStringLiteral("en"));
    AppPages pages;
    auto *home = new Home(pages);
    home->show();
    ModBus *bus = ModBus::instance();
    bus->reconnectDevice();
    if (!waitUntil([bus]() { return bool(bus->connected); }, 10000)) {
        out << "the port did not open\n";
        return 1;
    }

    int marker = -1;
    LineBench::watchMainPageCycles(home, 1, &marker);
    QElapsedTimer clock;
    QVector<qint64> answers;
    QObject::connect(bus, &ModBus::readRegisterValueResult, home,
                     [&](int server, int address, const QVariant &registers) {
                         if (server == 1 && address == marker && marker >= 0 &&
                             !registers.toList().isEmpty()) {
                             answers.append(clock.elapsed());
                         }
                     });

    qint64 firstRoundOverAt = -1;
    if (!LineBench::watchFirstProbeRound(*home, clock, &firstRoundOverAt)) {
        out << "the window has no online probe\n";
        return 1;
    }

    // The user clicks unit 1.
    TreeItem *unit = entryOf(*home, 1);
    if (!unit) {
        out << "unit 1 is not in the tree\n";
        return 1;
    }
    const QPointF centre = QRectF(unit->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(unit, &press);
    clock.start();
    if (!waitUntil([&firstRoundOverAt] { return firstRoundOverAt >= 0; }, 300000)) {
        out << "the online probe's first round did not end\n";
        return 1;
    }
    const double firstRoundSeconds = double(clock.elapsed()) / 1000.0;
    const int measuredFrom = std::max(0, int(answers.size()) - 1);
    runFor(seconds * 1000);

    const auto intervalsOf = [&answers](int from, int to) {
        QVector<double> intervals;
        for (int i = from + 1; i < to; ++i) {
            intervals.append(double(answers.at(i) - answers.at(i - 1)) / 1000.0);
        }
        return intervals;
    };
    const QVector<double> firstRound = intervalsOf(0, measuredFrom + 1);
    const QVector<double> intervals = intervalsOf(measuredFrom, int(answers.size()));
    const auto longestOf = [](const QVector<double> &values) {
        return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
    };
    out << intervals.size() << ' ' << median(intervals) << ' ' << longestOf(intervals) << ' '
        << firstRoundSeconds << ' ' << median(firstRound) << ' ' << longestOf(firstRound) << '\n';
    out.flush();
    delete home;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initKarvelResources();
    QTextStream out(stdout);
    const QStringList arguments = QCoreApplication::arguments();
    const int seconds = arguments.size() > 1 ? arguments.at(1).toInt() : 60;
    if (arguments.size() > 2) {
        return measure(arguments.at(2).toInt(), seconds, out);
    }

    out << "Main-page reads of the selected unit over " << seconds << " s, " << kAnswering
        << " answering units\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(QStringLiteral("silent entries"), -16)
               .arg(QStringLiteral("reads"), 6)
               .arg(QStringLiteral("median s"), 9)
               .arg(QStringLiteral("max s"), 7)
               .arg(QStringLiteral("first round s"), 14)
               .arg(QStringLiteral("its median s"), 13)
               .arg(QStringLiteral("its max s"), 10);
    QVector<double> medians;
    for (int silent : {24, 0}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(),
                  {QString::number(seconds), QString::number(silent)});
        if (!run.waitForFinished(seconds * 1000 + 420000) || run.exitCode() != 0) {
            out << "the run with " << silent
                << " silent entries failed: " << run.readAllStandardOutput();
            return 1;
        }
        const QStringList figures =
            QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        if (figures.size() != 6) {
            out << "unexpected output: " << figures.join(QLatin1Char(' ')) << '\n';
            return 1;
        }
        medians.append(figures.at(1).toDouble());
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(silent, -16)
                   .arg(figures.at(0), 6)
                   .arg(figures.at(1).toDouble(), 9, 'f', 2)
                   .arg(figures.at(2).toDouble(), 7, 'f', 2)
                   .arg(figures.at(3).toDouble(), 14, 'f', 1)
                   .arg(figures.at(4).toDouble(), 13, 'f', 2)
                   .arg(figures.at(5).toDouble(), 10, 'f', 2);
    }
    const double ratio = medians.at(1) > 0 ? medians.at(0) / medians.at(1) : 0;
    out << "median with silent entries / without: " << QString::number(ratio, 'f', 2)
        << " (goal at most 1.50)\n";
    return 0;
}
