/*
 * Reports the usable screen height, with a height pinned for tests taking precedence over the real
 * one, and counts 999 pixels or fewer as small.
 */
#include "screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <atomic>

namespace {

std::atomic_int g_pinnedHeight{0};

} // namespace

namespace Screen {

int availableHeight(const QWidget *widget)
{
    const int pinned = g_pinnedHeight.load();
    if (pinned > 0) {
        return pinned;
    }
    QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    // With no screen at all this gives 0, which isSmall counts as small.
    return screen ? screen->availableGeometry().height() : 0;
}

void setAvailableHeightForTesting(int height)
{
    g_pinnedHeight = height > 0 ? height : 0;
}

bool isSmall(const QWidget *widget)
{
    return availableHeight(widget) <= 999;
}

} // namespace Screen
