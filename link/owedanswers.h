#pragma once

#include "linktiming.h"

#include <QHash>
#include <QList>

// The answers units may still send for exchanges that ended without taking them all. A Modbus
// RTU reply names nothing of its request: a unit that got a request and its retry may answer
// both, and an answer that comes while the unit's next request is out passes for the answer to
// that one. So a unit's next request waits until every answer it owes has come, or until a
// quiet has passed in which none can still come. A slow unit reads one request at a time and
// answers each about the same delay after reading it, so its answers come about one delay apart;
// how late its first answer came tells how long to wait for the others.
// Times are on the caller's clock, which every call passes in.
class OwedAnswers
{
public:
    // Once the last owed answer is through, the line settles for this long.
    static constexpr int SettleMs = 100;
    // Bytes closer together than this are one frame.
    static constexpr int FrameGapMs = 50;

    // The waits follow from `timing`, which belongs to the caller and outlives this.
    explicit OwedAnswers(const LinkTiming &timing);

    // An exchange with `server` went out first at `sentAt` and ended at `endedAt`, after
    // `sends` requests (the request and its retries) of which `answers` were answered (0 or 1).
    // `answers` short of `sends` are owed.
    void exchangeEnded(int server, qint64 sentAt, qint64 endedAt, int sends, int answers);
    void clear() { m_owed.clear(); }

    // How long the unit's next request must still wait.
    qint64 quietRemaining(int server, qint64 now) const;
    // Units whose next request still waits.
    QList<int> waitingUnits(qint64 now) const;
    // Units that may still send an answer.
    QList<int> owingUnits(qint64 now) const;
    // The time until the first of the waits still running ends; 0 when none runs.
    qint64 soonestQuietEnd(qint64 now) const;

    // Time left until bytes heard while no exchange of theirs was out have ended their frame.
    qint64 talkingRemaining(qint64 now) const;
    // Bytes came that were no answer to the exchange out, if any: a unit talking late.
    void heard(qint64 t);
    // Bytes came that may have been a unit talking late, or the answer of the exchange that
    // ended just after them: no owed answer is counted as come, but each unit that owes one
    // waits as if it had been its first.
    void maybeHeard(qint64 t);

private:
    struct Owed
    {
        qint64 sentAt = 0;
        qint64 endedAt = 0;
        int sends = 1;
        int answers = 0;
        // How long after its request the unit answered, once known; -1 until then.
        qint64 delay = -1;
        // After the last owed answer: the line settles until then.
        qint64 settledAt = -1;
        // Bytes of units that owe too, which may have been this unit's.
        qint64 strayUntil = 0;
    };

    qint64 quietUntil(const Owed &owed) const;
    bool owing(const Owed &owed, qint64 now) const;

    const LinkTiming &m_timing;
    QHash<int, Owed> m_owed;
    qint64 m_lastInput = -1;
};
