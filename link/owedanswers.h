#pragma once

#include "linktiming.h"

#include <QHash>
#include <QList>

#include <deque>
#include <vector>

// The answers units may still send for exchanges that ended without taking them all, and what
// the line has heard that was no exchange's answer. A Modbus RTU reply names nothing of its
// request: a unit that got a request and its retry may answer both, and an answer that comes
// while the unit's next request is out passes for the answer to that one. So a unit's next
// request waits until every answer it owes has come, or until a quiet has passed in which none
// can still come.
//
// A slow unit reads one request at a time and answers each some delay after reading it; real
// units vary that delay from answer to answer. So the wait is learnt per unit, from the delays
// of the answers heard (their mean and how far they stray from it, as a retransmission timer
// learns a round trip), and every answer heard from the unit starts the wait for its next one
// afresh. Bytes that may have been the unit's answer but may as well have been another's (two
// units owe at once, a neighbour's answer that failed its CRC during its own exchange) never
// count as an answer come: they can only make the wait longer.
//
// Times are on the caller's clock, which every call passes in.
class OwedAnswers
{
public:
    // Once the last owed answer is through, the line settles for this long.
    static constexpr int SettleMs = 100;
    // Bytes closer together than this are one frame.
    static constexpr int FrameGapMs = 50;
    // How many of a unit's latest delays bound the next one, beside their mean and spread.
    static constexpr int RecentDelays = 8;
    // The least spread a unit's delay is given, as a share of its mean: a unit that answered
    // at the same delay many times over still has a busy moment now and then.
    static constexpr int SpreadShareOfDelay = 8;
    // The silence that ends a frame on the wire, in bytes (3.5 characters, rounded up).
    static constexpr int FrameSilenceBytes = 4;

    // The waits follow from `timing`, which belongs to the caller and outlives this.
    explicit OwedAnswers(const LinkTiming &timing);

    // An exchange went on the line: what is heard until it ends is sorted out at its end.
    void exchangeStarted();
    // Bytes came while an exchange was out: its own answer, whole or spoiled, or a unit talking
    // late.
    void heardDuringExchange(qint64 t);
    // Bytes came while no exchange was out: a unit talking late, or noise. True for the first
    // of them heard so in their burst, which may have begun while an exchange was out.
    bool heardWhileIdle(qint64 t);
    // The exchange with `server` that went out first at `sentAt` ended at `endedAt`, after
    // `sends` requests (the request and its retries), taken by an answer of `answerBytes` or not.
    // The answer, when there was one, answered the first request; the others are owed.
    // Whose the answer that ended an exchange was.
    enum class Step {
        InStep,    // its own, as far as the line can tell
        InDoubt,   // it came far sooner than its unit answers: owed to an earlier request, or
                   // the unit got quicker, which the next answer tells
        OutOfStep, // it says itself that it answers another request
    };
    // Out of step or in doubt, the answer was owed before the exchange, whose requests are all
    // still owed.
    void exchangeEnded(int server, qint64 sentAt, qint64 endedAt, int sends, bool answered,
                       int answerBytes, Step step = Step::InStep);
    // Whether an answer `took` ms after the request is far sooner than the unit, known to
    // answer late, answers: most likely the answer it owed to an earlier request.
    bool farSooner(int server, qint64 took) const;
    // The master looked at the line at `t` and found nothing come since the bytes it heard
    // last. Only a silence seen so ends a frame: the times bytes are heard at are the times the
    // master got to them, and a master held up by a loaded machine gets to the rest of one
    // answer long after its first bytes, which would look like two frames.
    void lineQuiet(qint64 t);
    // Bytes were heard and no silence that ends their frame has been seen since: the master
    // should look at the line again.
    bool frameOpen() const;
    // A fresh port: what was learnt of the units' delays may not hold on it.
    void forgetDelays() { m_delays.clear(); }

    // How long the unit's next request must still wait.
    qint64 quietRemaining(int server, qint64 now) const;
    // Whether one of the answers the unit owes was heard as its own.
    bool owedAnswerHeard(int server) const;
    // Units whose next request still waits.
    QList<int> waitingUnits(qint64 now) const;
    // Units that may still send an answer.
    QList<int> owingUnits(qint64 now) const;
    // The time until the first of the waits still running ends; 0 when none runs.
    qint64 soonestQuietEnd(qint64 now) const;
    // The longest the unit is expected to take over its next answer, as learnt so far.
    qint64 longestDelay(int server) const;

    // Time left until the bytes heard last, that no exchange took, have ended their frame; at
    // least 1 while the silence that ends it is not seen yet. A burst that goes on longer than
    // any answer the master could take is noise: it holds the line no more.
    qint64 talkingRemaining(qint64 now) const;

private:
    struct Owed
    {
        qint64 sentAt = 0;
        int sends = 1;
        // The owed answers heard, counting the one that ended the exchange.
        int answers = 0;
        // When the last of them came; the request sent first, while none did.
        qint64 lastAnswer = 0;
        // Bytes that may have been one of its answers keep it waiting until then.
        qint64 mayBeUntil = 0;
        // After the last owed answer: the line settles until then.
        qint64 settledAt = -1;
        // The answer that ended the exchange came far sooner than the unit's delay, this long
        // after the request: if no other answer follows, the unit got quicker; -1 otherwise.
        qint64 soonerDelay = -1;
    };

    struct Delays
    {
        double mean = 0;
        double deviation = 0;
        std::deque<qint64> recent;
        // How long the longest of its answers heard takes on the wire.
        qint64 answerMs = 0;
    };

    qint64 quietUntil(int server, const Owed &owed) const;
    bool owing(int server, const Owed &owed, qint64 now) const;
    QList<int> owingAt(qint64 t) const;
    // When the unit read the request its next answer belongs to.
    qint64 nextReadAt(const Owed &owed) const;
    void learn(int server, qint64 delay);
    // How far the unit's next delay may stray from its mean.
    static double spread(const Delays &d);
    // A frame at `t` may have been one of the unit's answers, or another's.
    void mayHaveAnswered(int server, Owed &owed, qint64 t);
    // A frame beginning at `t` that no exchange took; `mayBeOwn` when it may have been the
    // spoiled answer of the exchange it came during.
    void stray(qint64 t, bool mayBeOwn);
    // Notes bytes heard at `t`; true when they begin a frame.
    bool noteByte(qint64 t);
    // Bytes heard now would begin a frame: a silence that ends one was seen since the last.
    bool startsFrame() const;

    const LinkTiming &m_timing;
    QHash<int, Owed> m_owed;
    QHash<int, Delays> m_delays;
    struct Heard
    {
        qint64 t = 0;
        bool startsFrame = true;
    };
    std::vector<Heard> m_duringExchange;
    qint64 m_lastInput = -1;
    // The last time the master found nothing come since m_lastInput.
    qint64 m_quietSeen = -1;
    qint64 m_burstStart = -1;
    // The burst heard last was said to answer no request.
    bool m_burstTold = false;
};
