#pragma once

#include <QDateTime>
#include <QString>

// The one "now" of the store: log time stamps, the day's log file, insertion
// times and every retention cut-off. Tests and benchmarks pin it so that
// boundaries can be hit to the second; the program never sets it.
class StoreClock
{
public:
    static QDateTime now();
    // now() as milliseconds since the epoch, without a local time behind it.
    static qint64 nowMSecs();

    // Pins now() to the given local time; an invalid value returns to the real clock.
    static void setNow(const QDateTime &fixed);

    // An instant as the store writes it: its local time, "yyyyMMddhhmmss". Asking the C
    // library for the local time rereads the zone settings every time, and a curve worker
    // stamps every sample it takes; so each thread keeps the zone's offset for a second of
    // the clock, and a second whose end lies in another offset (a daylight-saving change)
    // is converted sample by sample. A zone the user picks anew shows within that second.
    static QString stamp(qint64 msecsSinceEpoch);
    static QString nowStamp() { return stamp(nowMSecs()); }

    // Milliseconds on a clock that only moves forward, whatever the user or the network
    // does to the wall clock: for spacing samples, never for a stored time.
    static qint64 monotonicMs();

    // A time stamped further than this ahead of now() came from a clock that was set wrong:
    // it is kept, but never taken for the newest time.
    static constexpr int AheadSeconds = 60;
};
