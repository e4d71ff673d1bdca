#pragma once

#include "appfolder.h"
#include "home.h"
#include "karvelresources.h"
#include "treeitem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>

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

// Selects the entry's unit as a click in the tree does.
inline void click(TreeItem *entry)
{
    const QPointF centre = QRectF(entry->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(entry, &event);
    }
}

// The address of the selected unit, or 0.
inline int selectedAddress()
{
    const QObject *device = qApp->property("device").value<QObject *>();
    return device ? device->property("address").toInt() : 0;
}

// Runs the benchmark's body in the application as main makes it, with the numbers it
// prints coming out line by line, and leaves the application folder as it found it.
template<typename Run>
int benchmarkMain(int argc, char **argv, int defaultCount, Run run)
{
    QApplication application(argc, argv);
    initKarvelResources();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList arguments = QCoreApplication::arguments();
    const int count = arguments.size() > 1 ? std::max(1, arguments.at(1).toInt()) : defaultCount;
    const int result = run(count);
    AppFolder::setPath(QString());
    return result;
}

} // namespace WindowWait
