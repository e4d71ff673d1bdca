#pragma once

#include "apppages.h"
#include "home.h"
#include "logreader.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "simulatedline.h"
#include "startup.h"
#include "treeitem.h"
#include "windowwait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdio>

// What the benchmarks of the line lay out and watch alike: the simulated units, the tree an
// earlier search left, the window and its open port, the selected unit's main-page cycles and
// the online probe's first round.
namespace LineBench {

// The application prepared as main prepares it, before anything of the window is made.
struct PreparedApplication
{
    PreparedApplication() { Startup::prepareApplication(); }
};

// The window as main builds it over the application folder laid out before: its own page
// factory, the whole available area of the screen, shown. The port stays closed.
struct Window : private PreparedApplication
{
    Window()
    {
        home.fillScreen();
        home.show();
    }

    AppPages pages;
    Home home{pages};
};

// Opens the port named in the application folder's settings and waits until it is open; false,
// with a message, when it stayed closed.
inline bool openPort()
{
    ModBus *bus = ModBus::instance();
    bus->reconnectDevice();
    if (!WindowWait::waitUntil([bus]() { return bool(bus->connected); }, 10000)) {
        std::fprintf(stderr, "the port did not open\n");
        return false;
    }
    return true;
}

// Waits until the window has selected a unit after the port opened (the first to answer its
// online probe), then clicks `unit` in the tree when that was another, as a person who wanted
// it does; false, with a message, when none was selected or the tree has no entry for `unit`.
inline bool selectAfterOpening(Home &home, int unit)
{
    if (!WindowWait::waitUntil([]() { return WindowWait::selectedAddress() != 0; }, 30000)) {
        std::fprintf(stderr, "no unit was selected\n");
        return false;
    }
    if (WindowWait::selectedAddress() == unit) {
        return true;
    }
    TreeItem *entry = WindowWait::entryOf(home, unit);
    if (!entry) {
        std::fprintf(stderr, "unit %d is not in the tree\n", unit);
        return false;
    }
    WindowWait::click(entry);
    return true;
}

// Starts a line of `answering` stand-alone units at addresses 1 and up, with `extra` simulator
// options, and names its port in the application folder's settings.
inline bool startAnsweringUnits(SimulatedLine &line, const QString &appFolder, int answering,
                                const QStringList &extra = {})
{
    QStringList units;
    for (int address = 1; address <= answering; ++address) {
        units << QStringLiteral("%1:0").arg(address);
    }
    return line.start(QStringList{QStringLiteral("--units"), units.join(QLatin1Char(','))} +
                      extra) &&
           SimulatedLine::writeCommunicationXml(appFolder, line.masterPort());
}

// The entries of an earlier search: the answering units, then `silent` addresses after them.
inline void storeEarlierSearch(int answering, int silent)
{
    LogReader reader;
    for (int address = 1; address <= answering + silent; ++address) {
        reader.saveDevice(address, address <= answering ? 'G' : 'R', 0, QString());
    }
}

// The main page's reads of `unit`, told from the curve polling by the thread they come from:
// `marker` becomes the first register the page asks of it, which starts each of its cycles.
inline void watchMainPageCycles(QObject *context, int unit, int *marker)
{
    const auto asked = [unit, marker](int server, int address, int) {
        if (*marker < 0 && server == unit && QThread::currentThread() == qApp->thread()) {
            *marker = address;
        }
    };
    QObject::connect(ModBus::instance(), &ModBus::readRegisterValueSignal, context, asked,
                     Qt::DirectConnection);
    // A frame whose next value makes a curve sample is asked as one.
    QObject::connect(ModBus::instance(), &ModBus::readCurveSampleSignal, context, asked,
                     Qt::DirectConnection);
}

// `overAt` becomes the clock's time when the window's online probe ends its first round,
// which asks every stored entry once after the port opened; false when the window has no
// probe.
inline bool watchFirstProbeRound(Home &home, const QElapsedTimer &clock, qint64 *overAt)
{
    auto *probe = home.findChild<OnlineProbe *>();
    if (!probe) {
        return false;
    }
    *overAt = -1;
    QObject::connect(probe, &OnlineProbe::roundFinished, &home, [&clock, overAt] {
        if (*overAt < 0) {
            *overAt = clock.isValid() ? clock.elapsed() : 0;
        }
    });
    return true;
}

} // namespace LineBench
