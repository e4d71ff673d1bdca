// Round trips of register reads through the device link to the simulated line.
// Prints, per exchange, the time spent above the master's inter-frame delay, and
// the program's CPU time.
#include "appfolder.h"
#include "linestate.h"
#include "modbus.h"
#include "simulatedline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

// Subtracted from every round trip, so each sample is the time an exchange took beyond this fixed
// delay; a sample under zero means the answer came back sooner than that.
constexpr double kInterFrameDelayMs = 20.0;

// std::clock counts the processor time of the whole process rather than wall time, so the figure
// includes the link's own threads; it is scaled here to milliseconds.
double cpuMs()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

// The vector is taken by value, so sorting leaves the caller's order alone; the rank is rounded to
// the nearest index, e.g. 200 samples at p 0.95 give 0.95 * 199 + 0.5 = 189.55, index 189, and p
// 1.0 gives the largest.
double percentile(QVector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const int index = std::clamp(int(p * (values.size() - 1) + 0.5), 0, values.size() - 1);
    return values.at(index);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int length = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 40;
    QTextStream out(stdout);

    QTemporaryDir folder;
    // The communication settings written below go into this temporary folder, which is removed
    // when it goes out of scope.
    AppFolder::setPath(folder.path());
    SimulatedLine line;
    // The line must be running and its port written into the folder's settings before the link
    // reconnects, since the link opens the port named there.
    if (!line.start({QStringLiteral("--units"), QStringLiteral("1:0")}) ||
        !SimulatedLine::writeCommunicationXml(folder.path(), line.masterPort())) {
        out << "could not start the simulated line\n";
        return 1;
    }

    ModBus *bus = ModBus::instance();
    QVector<double> above;
    above.reserve(count);
    QElapsedTimer exchange;
    double cpuStart = 0;
    int failures = 0;

    // The timer restarts just before each request, so a sample covers one exchange and none of the
    // work after the previous answer.
    const auto sendNext = [&] {
        exchange.start();
        bus->readRegisterValue(1, 0x0100, length);
    };
    // Each answer adds one sample and, from inside the handler, either sends the next request or
    // quits, so only one request is ever outstanding; a negative address counts as failed but is
    // still timed.
    QObject::connect(bus, &ModBus::readRegisterValueResult, &app,
                     [&](int, int addr, const QVariant &) {
                         above.append(exchange.nsecsElapsed() / 1e6 - kInterFrameDelayMs);
                         failures += addr < 0 ? 1 : 0;
                         if (above.size() < count) {
                             sendNext();
                         } else {
                             app.quit();
                         }
                     });
    // The reads start only once the port is open, and the CPU clock is taken here, so the start of
    // the line and of the port is not counted.
    QObject::connect(bus, &ModBus::reconnectDeviceFinishedSignal, &app, [&](bool ok) {
        if (!ok) {
            out << "could not open " << line.masterPort() << "\n";
            app.exit(1);
            return;
        }
        cpuStart = cpuMs();
        sendNext();
    });
    bus->reconnectDevice();
    const int rc = app.exec();
    const double cpu = cpuMs() - cpuStart;
    // Read before the bus is deleted, since the count is held by the bus.
    const int reads = bus->lineState().inputReads;
    delete bus;
    // An exit code from the event loop passes through unchanged; a run that gathered no samples
    // exits with 1.
    if (rc != 0 || above.isEmpty()) {
        return rc ? rc : 1;
    }

    double sum = 0;
    for (double v : above) {
        sum += v;
    }
    out << "reads of " << length << " registers: " << above.size() << " (" << failures
        << " failed)\n";
    out << "time above the " << kInterFrameDelayMs << " ms inter-frame delay, per exchange (ms):"
        << " mean " << QString::number(sum / above.size(), 'f', 2) << ", median "
        << QString::number(percentile(above, 0.5), 'f', 2) << ", p95 "
        << QString::number(percentile(above, 0.95), 'f', 2) << ", max "
        << QString::number(percentile(above, 1.0), 'f', 2) << "\n";
    out << "program CPU time: " << QString::number(cpu, 'f', 1) << " ms in all, "
        << QString::number(cpu / above.size(), 'f', 3) << " ms per exchange\n";
    out << "the link's thread read the line " << reads << " times, "
        << QString::number(double(reads) / above.size(), 'f', 1) << " per answer\n";
    return 0;
}
