#pragma once

#include <QDateTime>

// The one "now" of the store: log time stamps, the day's log file, insertion
// times and every retention cut-off. Tests and benchmarks pin it so that
// boundaries can be hit to the second; the program never sets it.
class StoreClock
{
public:
    static QDateTime now();

    // Pins now() to the given local time; an invalid value returns to the real clock.
    static void setNow(const QDateTime &fixed);

    // Milliseconds on a clock that only moves forward, whatever the user or the network
    // does to the wall clock: for spacing samples, never for a stored time.
    static qint64 monotonicMs();

    // A time stamped further than this ahead of now() came from a clock that was set wrong:
    // it is kept, but never taken for the newest time.
    static constexpr int AheadSeconds = 60;
};
