#pragma once

#include "home.h"
#include "treeitem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QMouseEvent>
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

} // namespace WindowWait
