#pragma once

#include "linktiming.h"

#include <QHash>
#include <QList>

// The units that may still talk after their exchange ended, and the quiet the line keeps for
// each before its next request. A Modbus RTU reply names nothing of its request, so bytes that
// arrive while nothing is out are taken as a late unit talking and put the late units off.
// Times are on the scheduler's clock, which every call passes in.
class LateUnits
{
public:
    // Bytes that arrive while nothing is out put off the late units (LinkTiming)...
    // ...unless they are the one answer the only late unit still owed: then the line needs only
    // to settle after it.
    static constexpr int SettleMs = 100;
    // Bytes closer together than this are one frame.
    static constexpr int FrameGapMs = 50;

    // The waits follow from `timing`, which belongs to the scheduler and outlives this.
    explicit LateUnits(const LinkTiming &timing);

    // The unit's exchange ended late or unanswered: `strays` answers may still come, and its next
    // request waits `quietMs`, however much strays in meanwhile no longer than the cap.
    void markLate(int server, qint64 t, qint64 quietMs, int strays);
    // The unit answered in time: nothing more is owed.
    void remove(int server) { m_late.remove(server); }
    void clear() { m_late.clear(); }

    qint64 quietRemaining(int server, qint64 now) const;
    // Late and not heard talking since: it may be silent rather than slow.
    bool lateUnheard(int server) const;
    QList<int> units() const { return m_late.keys(); }

    // Time left until bytes that arrived while nothing was out have ended their frame.
    qint64 talkingRemaining(qint64 now) const;
    // Bytes arrived while nothing was out.
    void inputArrived(qint64 t);

private:
    struct Late
    {
        qint64 quietUntil = 0;
        qint64 cap = 0;
        // Answers that may still come: one after an exchange that needed its retry, two after
        // one that got none.
        int strays = 0;
        // Bytes came while it was waiting: the unit is late, not silent.
        bool heard = false;
    };

    const LinkTiming &m_timing;
    QHash<int, Late> m_late;
    qint64 m_lastInput = -1;
};
