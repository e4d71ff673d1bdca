#pragma once

#include "home.h"
#include "treeitem.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

// Waiting on the program's window in a benchmark: its event loop keeps turning meanwhile.
namespace WindowWait {

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        runFor(20);
    }
    return true;
}

// The device tree's entry of a unit, or null.
inline TreeItem *entryOf(Home &home, int address)
{
    const QList<TreeItem *> entries = home.findChildren<TreeItem *>();
    for (TreeItem *entry : entries) {
        if (entry->isDevice() && entry->address() == address) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace WindowWait
