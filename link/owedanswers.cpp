#include "owedanswers.h"

#include <algorithm>
#include <cmath>

OwedAnswers::OwedAnswers(const LinkTiming &timing)
    : m_timing(timing)
{
}

bool OwedAnswers::startsFrame() const
{
    return m_lastInput < 0 || m_quietSeen - m_lastInput >= FrameGapMs;
}

bool OwedAnswers::frameOpen() const
{
    return !startsFrame();
}

void OwedAnswers::lineQuiet(qint64 t)
{
    m_quietSeen = std::max(m_quietSeen, t);
}

bool OwedAnswers::noteByte(qint64 t)
{
    const bool starts = startsFrame();
    if (starts) {
        m_burstStart = t;
        m_burstTold = false;
    }
    m_lastInput = t;
    return starts;
}

void OwedAnswers::exchangeStarted()
{
    m_duringExchange.clear();
}

void OwedAnswers::heardDuringExchange(qint64 t)
{
    m_duringExchange.push_back({t, noteByte(t)});
}

bool OwedAnswers::heardWhileIdle(qint64 t)
{
    // Going on with bytes heard before, during the exchange that ended meanwhile: the frame
    // was sorted with that exchange.
    if (noteByte(t)) {
        stray(t, false);
    }
    // A burst that began during an exchange and goes on after it answered no request either.
    const bool untold = !m_burstTold;
    m_burstTold = true;
    return untold;
}

bool OwedAnswers::farSooner(int server, qint64 took) const
{
    const auto d = m_delays.constFind(server);
    return d != m_delays.cend() && !d->recent.empty() && d->mean >= m_timing.replyTimeoutMs / 2 &&
           // Sooner than its delays have strayed: an answer it owed that came after the wait for
           // it ended is no further off its delay than that, and taken as this request's, the
           // unit's own answer to it goes to the next.
           double(took) < d->mean - 2 * spread(*d);
}

void OwedAnswers::exchangeEnded(int server, qint64 sentAt, qint64 endedAt, int sends, bool answered,
                                int answerBytes, Step step)
{
    // An answer held in doubt that no other answer followed: the unit got quicker.
    const auto before = m_owed.constFind(server);
    if (before != m_owed.cend() && before->soonerDelay >= 0 && before->answers < before->sends) {
        m_delays.remove(server);
        learn(server, before->soonerDelay);
    }

    // The frames heard while the exchange was out, told apart by the silence seen between
    // them. Bytes going on with a frame begun before the exchange went out were sorted then.
    std::vector<std::pair<qint64, qint64>> frames;
    bool goesOn = false;
    for (const Heard &heard : m_duringExchange) {
        if (frames.empty()) {
            goesOn = !heard.startsFrame;
        }
        if (frames.empty() || heard.startsFrame) {
            frames.emplace_back(heard.t, heard.t);
        } else {
            frames.back().second = heard.t;
        }
    }
    m_duringExchange.clear();
    // The answer that ended the exchange was heard a few bytes at a time before the master had
    // all of it: its first bytes are the last frame. A frame that began earlier than the answer
    // and the silence before it could have is a late unit's with the answer right behind it,
    // which, missed, would have its unit taken for silent while its other answers are still to
    // come. An adapter that hands bytes on in chunks makes answers look longer than they are:
    // the waits then only last longer.
    qint64 gluedBefore = -1;
    const qint64 answerMs =
        (qint64(answerBytes + FrameSilenceBytes) * m_timing.byteTimeUs + 999) / 1000;
    if (answered && !frames.empty() && !startsFrame()) {
        if (endedAt - frames.back().first > answerMs) {
            gluedBefore = frames.back().first;
        }
        frames.pop_back();
        goesOn = goesOn && !frames.empty();
        // Nobody talks any more: the answer was the last thing on the line.
        m_lastInput = -1;
    }
    if (goesOn) {
        frames.erase(frames.begin());
    }
    // Once one of its requests went unanswered, any frame may have been the exchange's own
    // answer that the master threw away (a failed CRC, a reply cut short, one a moment too
    // late). With no other unit owing, it was; beside one that owes, it says nothing of either.
    // Answered at once, the unit sent nothing else.
    const bool mayBeOwn = !answered || sends > 1;
    std::vector<qint64> own;
    std::vector<qint64> eitherOne;
    for (const auto &frame : frames) {
        if (mayBeOwn && owingAt(frame.first).isEmpty()) {
            own.push_back(frame.first);
        } else {
            stray(frame.first, mayBeOwn);
            if (mayBeOwn) {
                eitherOne.push_back(frame.first);
            }
        }
    }
    if (gluedBefore >= 0) {
        stray(gluedBefore, true);
    }

    if (step != Step::InStep) {
        // What was learnt of its delay let the link fall out of step with it: the answers it
        // owes are waited for as a new unit's, and the next of them tells its delay afresh.
        m_delays.remove(server);
    }
    if (answered) {
        Delays &d = m_delays[server];
        d.answerMs = std::max(d.answerMs, answerMs);
    }
    // The unit reads its requests in turn: the answers heard, spoiled or taken, were to the
    // first of them.
    if (!own.empty()) {
        learn(server, own.front() - sentAt);
    } else if (answered && step == Step::InStep) {
        learn(server, endedAt - sentAt);
    } else if (longestDelay(server) < endedAt - sentAt) {
        // None of its answers came in all that time: whatever its earlier answers told of its
        // delay no longer holds (it turned slow, or silent), and would end the wait for the
        // answers it owes too soon.
        m_delays.remove(server);
    }
    // Out of step, the answer heard was owed before the exchange: it answered none of the
    // exchange's requests, which are all still owed, the first read once it was through.
    const int answers = int(own.size()) + (answered && step == Step::InStep ? 1 : 0);
    if (answers >= sends) {
        m_owed.remove(server);
        return;
    }
    Owed owed;
    owed.sentAt = sentAt;
    owed.sends = std::max(1, sends);
    if (step == Step::InDoubt && answered && own.empty()) {
        owed.soonerDelay = endedAt - sentAt;
    }
    owed.answers = answers;
    owed.lastAnswer = answered ? endedAt : (own.empty() ? sentAt : own.back());
    for (const qint64 t : eitherOne) {
        mayHaveAnswered(server, owed, t);
    }
    m_owed.insert(server, owed);
}

void OwedAnswers::mayHaveAnswered(int server, Owed &owed, qint64 t)
{
    // It waits as long as it would had the frame been its answer, and as long as it would had
    // it not.
    const int rest = owed.sends - owed.answers - 1;
    qint64 delay = longestDelay(server);
    if (m_delays.value(server).recent.empty()) {
        // Its first answer would tell its delay, learnt afresh.
        delay = std::min(delay, 3 * std::max<qint64>(0, t - nextReadAt(owed)));
    }
    owed.mayBeUntil = std::max(owed.mayBeUntil, t + rest * delay + FrameGapMs);
}

QList<int> OwedAnswers::owingAt(qint64 t) const
{
    QList<int> units;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (owing(it.key(), *it, t)) {
            units.append(it.key());
        }
    }
    return units;
}

double OwedAnswers::spread(const Delays &d)
{
    // Learnt from steady answers alone, the spread shrinks toward nothing, and an answer a
    // fifth later than usual would come after the wait for it ended, to be taken by the unit's
    // next request. Nor is it ever less than an answer's length: a delay is measured from the
    // answer's first bytes or from its last.
    return std::max({d.deviation, d.mean / SpreadShareOfDelay, double(d.answerMs)});
}

void OwedAnswers::learn(int server, qint64 delay)
{
    delay = std::max<qint64>(0, delay);
    Delays &d = m_delays[server];
    const double error = double(delay) - d.mean;
    if (d.recent.empty() || error > 4 * spread(d)) {
        // The first delay heard, or one the unit's past did not foresee: it is no longer the
        // unit it was, and nothing learnt before tells its spread.
        d.mean = double(delay);
        d.deviation = double(delay) / 2;
        d.recent.clear();
    } else {
        d.mean += error / 8;
        d.deviation += (std::abs(error) - d.deviation) / 4;
    }
    d.recent.push_back(delay);
    if (int(d.recent.size()) > RecentDelays) {
        d.recent.pop_front();
    }
}

qint64 OwedAnswers::longestDelay(int server) const
{
    const qint64 slowest = m_timing.slowestAnswerMs();
    const auto d = m_delays.constFind(server);
    if (d == m_delays.cend() || d->recent.empty()) {
        return slowest;
    }
    // Four times the spread beyond the mean; and as the mean and spread follow the delays only
    // slowly, never less than the longest of the latest delays and one spread.
    const qint64 longestRecent = *std::max_element(d->recent.begin(), d->recent.end());
    const double bound = std::max(d->mean + 4 * spread(*d), double(longestRecent) + spread(*d));
    return std::min(slowest, qint64(std::ceil(bound)));
}

qint64 OwedAnswers::nextReadAt(const Owed &owed) const
{
    // A request that came while the unit was answering the one before waited for it.
    return std::max(owed.lastAnswer, owed.sentAt + qint64(owed.answers) * m_timing.replyTimeoutMs);
}

qint64 OwedAnswers::quietUntil(int server, const Owed &owed) const
{
    if (owed.settledAt >= 0) {
        return owed.settledAt;
    }
    qint64 until = 0;
    if (owed.answers == 0 && owed.lastAnswer <= owed.sentAt) {
        // Nothing heard yet: a slow unit's first answer comes by then, or the unit is silent.
        until = owed.sentAt + m_timing.slowestAnswerMs();
        // A unit known to answer late may have answered unheard (taken in by the client with
        // another answer and thrown away with it): its answers still come in turn, each a delay
        // after the one before.
        if (!m_delays.value(server).recent.empty()) {
            until = std::max(until,
                             owed.sentAt + qint64(owed.sends) * longestDelay(server) + FrameGapMs);
        }
    } else {
        // One request at a time: each owed answer comes at most one delay after the unit
        // finished the one before, or after the request came, if that was later.
        const qint64 delay = longestDelay(server);
        qint64 t = owed.lastAnswer;
        for (int k = owed.answers; k < owed.sends; ++k) {
            t = std::max(t, owed.sentAt + qint64(k) * m_timing.replyTimeoutMs) + delay;
        }
        until = t + FrameGapMs;
    }
    until = std::max(until, owed.mayBeUntil);
    return std::min(until, owed.sentAt + m_timing.maxLateWaitMs() + FrameGapMs);
}

bool OwedAnswers::owing(int server, const Owed &owed, qint64 now) const
{
    return owed.answers < owed.sends && owed.settledAt < 0 && quietUntil(server, owed) > now;
}

void OwedAnswers::stray(qint64 t, bool mayBeOwn)
{
    const QList<int> owingNow = owingAt(t);
    if (owingNow.size() == 1 && !mayBeOwn) {
        // The one unit that owes: one of its answers, which tells its delay.
        const int server = owingNow.first();
        Owed &owed = m_owed[server];
        // After a frame that may have been its answer, which answer this is is not sure.
        if (owed.mayBeUntil == 0) {
            learn(server, t - nextReadAt(owed));
        }
        owed.lastAnswer = t;
        if (++owed.answers >= owed.sends) {
            owed.settledAt = t + SettleMs;
        }
        return;
    }
    // Any of them may have sent it.
    for (const int server : owingNow) {
        mayHaveAnswered(server, m_owed[server], t);
    }
}

qint64 OwedAnswers::quietRemaining(int server, qint64 now) const
{
    const auto owed = m_owed.constFind(server);
    if (owed == m_owed.cend()) {
        return 0;
    }
    return std::max<qint64>(0, quietUntil(server, *owed) - now);
}

bool OwedAnswers::owedAnswerHeard(int server) const
{
    const auto owed = m_owed.constFind(server);
    return owed != m_owed.cend() && owed->answers > 0;
}

QList<int> OwedAnswers::waitingUnits(qint64 now) const
{
    QList<int> units;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (quietUntil(it.key(), *it) > now) {
            units.append(it.key());
        }
    }
    return units;
}

QList<int> OwedAnswers::owingUnits(qint64 now) const
{
    return owingAt(now);
}

qint64 OwedAnswers::soonestQuietEnd(qint64 now) const
{
    qint64 soonest = 0;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        const qint64 remaining = quietUntil(it.key(), *it) - now;
        if (remaining > 0 && (soonest == 0 || remaining < soonest)) {
            soonest = remaining;
        }
    }
    return soonest;
}

qint64 OwedAnswers::talkingRemaining(qint64 now) const
{
    if (m_lastInput < 0) {
        return 0;
    }
    // No answer the master could take lasts longer than its reply timeout.
    if (now - m_burstStart >= m_timing.replyTimeoutMs) {
        return 0;
    }
    return std::max<qint64>(frameOpen() ? 1 : 0, m_lastInput + FrameGapMs - now);
}
