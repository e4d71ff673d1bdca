/*
 * Tracks when each late unit's next request may go: markLate opens an entry, inputArrived pushes
 * its quiet later as stray bytes arrive, or settles it once a lone owed answer is through, and
 * quietRemaining reads the wait, never past the cap.
 */
#include "lateunits.h"

#include <algorithm>

LateUnits::LateUnits(const LinkTiming &timing)
    : m_timing(timing)
{
}

void LateUnits::markLate(int server, qint64 t, qint64 quietMs, int strays)
{
    m_late.insert(server, {t + quietMs, t + m_timing.maxLateWaitMs(), strays});
}

qint64 LateUnits::quietRemaining(int server, qint64 now) const
{
    const auto late = m_late.constFind(server);
    if (late == m_late.cend()) {
        return 0;
    }
    // Marked at 1000 with quietMs 500, this gives 300 at 1200 and 0 at 1600; a cap earlier than
    // quietUntil wins.
    return std::max<qint64>(0, std::min(late->quietUntil, late->cap) - now);
}

bool LateUnits::lateUnheard(int server) const
{
    const auto late = m_late.constFind(server);
    return late != m_late.cend() && !late->heard;
}

qint64 LateUnits::talkingRemaining(qint64 now) const
{
    if (m_lastInput < 0) {
        return 0;
    }
    return std::max<qint64>(0, m_lastInput + FrameGapMs - now);
}

void LateUnits::inputArrived(qint64 t)
{
    // Bytes within 50 ms of the previous ones belong to the same answer and use up one stray, not
    // several.
    const bool sameFrame = m_lastInput >= 0 && t - m_lastInput < FrameGapMs;
    m_lastInput = t;
    if (m_late.isEmpty()) {
        return;
    }
    Late *owing = nullptr;
    int owingUnits = 0;
    // Only entries still quiet and still owing could have sent these bytes; with exactly one, they
    // are taken as its.
    for (Late &late : m_late) {
        if (late.quietUntil > t && late.strays > 0) {
            owing = &late;
            ++owingUnits;
        }
    }
    if (owingUnits == 1) {
        owing->heard = true;
    }
    if (owingUnits == 1 && !sameFrame) {
        // The answer the one late unit still owed: once it is through, the line is quiet.
        --owing->strays;
        if (owing->strays == 0) {
            owing->quietUntil = t + SettleMs;
            return;
        }
    }
    for (Late &late : m_late) {
        if (late.quietUntil <= t) {
            continue;
        }
        const qint64 wait = late.strays == 0 && sameFrame ? SettleMs : m_timing.strayQuietMs();
        // max only pushes later, never earlier.
        late.quietUntil = std::max(late.quietUntil, t + wait);
    }
}
