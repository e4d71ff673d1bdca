#include "owedanswers.h"

#include <algorithm>

OwedAnswers::OwedAnswers(const LinkTiming &timing)
    : m_timing(timing)
{
}

void OwedAnswers::exchangeEnded(int server, qint64 sentAt, qint64 endedAt, int sends, int answers)
{
    if (answers >= sends) {
        m_owed.remove(server);
        return;
    }
    Owed owed;
    owed.sentAt = sentAt;
    owed.endedAt = endedAt;
    owed.sends = std::max(1, sends);
    owed.answers = std::max(0, answers);
    // Answered only after the timeout: the unit is slow, and that is its delay.
    if (answers > 0) {
        owed.delay = endedAt - sentAt;
    }
    m_owed.insert(server, owed);
}

qint64 OwedAnswers::quietUntil(const Owed &owed) const
{
    if (owed.settledAt >= 0) {
        return owed.settledAt;
    }
    qint64 until = 0;
    if (owed.delay < 0) {
        // Nothing heard yet: a slow unit's first answer comes by then, or the unit is silent.
        until = owed.sentAt + m_timing.slowestAnswerMs() + m_timing.answerMarginMs();
    } else {
        // One request at a time, each answered a delay after it was read: the last owed answer
        // comes about one delay per request after the first went out.
        until = owed.sentAt + owed.sends * owed.delay + m_timing.answerMarginMs();
    }
    until = std::max(until, owed.strayUntil);
    return std::min(until, owed.endedAt + m_timing.maxLateWaitMs());
}

bool OwedAnswers::owing(const Owed &owed, qint64 now) const
{
    return owed.answers < owed.sends && owed.settledAt < 0 && quietUntil(owed) > now;
}

qint64 OwedAnswers::quietRemaining(int server, qint64 now) const
{
    const auto owed = m_owed.constFind(server);
    if (owed == m_owed.cend()) {
        return 0;
    }
    return std::max<qint64>(0, quietUntil(*owed) - now);
}

QList<int> OwedAnswers::waitingUnits(qint64 now) const
{
    QList<int> units;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (quietUntil(*it) > now) {
            units.append(it.key());
        }
    }
    return units;
}

QList<int> OwedAnswers::owingUnits(qint64 now) const
{
    QList<int> units;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (owing(*it, now)) {
            units.append(it.key());
        }
    }
    return units;
}

qint64 OwedAnswers::soonestQuietEnd(qint64 now) const
{
    qint64 soonest = 0;
    for (const Owed &owed : m_owed) {
        const qint64 remaining = quietUntil(owed) - now;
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
    return std::max<qint64>(0, m_lastInput + FrameGapMs - now);
}

void OwedAnswers::heard(qint64 t)
{
    const bool sameFrame = m_lastInput >= 0 && t - m_lastInput < FrameGapMs;
    m_lastInput = t;
    if (sameFrame) {
        return;
    }
    Owed *only = nullptr;
    int owingUnits = 0;
    for (Owed &owed : m_owed) {
        if (owing(owed, t)) {
            only = &owed;
            ++owingUnits;
        }
    }
    if (owingUnits == 1) {
        // The one unit that owes: one of its answers.
        if (only->delay < 0) {
            only->delay = t - only->sentAt;
        }
        if (++only->answers >= only->sends) {
            only->settledAt = t + SettleMs;
        }
        return;
    }
    maybeHeard(t);
}

void OwedAnswers::maybeHeard(qint64 t)
{
    // Any of them may have sent it: each waits as if it were its own first answer.
    for (Owed &owed : m_owed) {
        if (owing(owed, t) && owed.delay < 0) {
            owed.strayUntil = std::max(owed.strayUntil, t + (t - owed.sentAt) * (owed.sends - 1) +
                                                            m_timing.answerMarginMs());
        }
    }
}
