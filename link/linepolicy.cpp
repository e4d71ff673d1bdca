#include "linepolicy.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Shares of the line's time when every kind waits: commands, probes, pages, curve samples.
constexpr double kWeights[LinePolicy::Classes] = {4.0, 2.0, 1.0, 1.0};
constexpr int kSamples = int(LinePolicy::Class::Sample);
// How long a kind counts as at work after its last request ended: the pages read every second
// or two, and between their reads the line must not go wholly to the samples.
constexpr qint64 kAtWorkMs = 3000;
// What an exchange is charged when it goes out; the rest of its time when it ends.
constexpr double kEstimateMs = 50.0;
// Where Held counts the time the line spent waiting for other units' late answers.
constexpr int kWaitingForOthers = 3;

int classIndex(LinePolicy::Class cls)
{
    return int(cls);
}

bool sameRead(const LinePolicy::Request &a, const LinePolicy::Request &b)
{
    return a.server == b.server && a.kind == b.kind && a.reg == b.reg && a.count == b.count;
}

QString unitList(const QSet<int> &units)
{
    QList<int> sorted = units.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (const int unit : sorted) {
        texts.append(QString::number(unit));
    }
    return texts.join(QStringLiteral(", "));
}

} // namespace

LinePolicy::LinePolicy()
    : m_owed(m_timing)
{
}

int LinePolicy::waitingNow() const
{
    int waiting = int(m_searches.size());
    for (const auto &queue : m_queues) {
        waiting += int(queue.size());
    }
    return waiting;
}

LinePolicy::Refusals LinePolicy::submit(Request request, qint64 now)
{
    account(now);
    Refusals refused;
    request.queuedAt = now;
    auto &queue = m_queues[classIndex(request.cls)];
    if (isPeriodic(request.cls)) {
        // A unit the probe found silent gets its probe, not reads that would each cost the
        // line two timeouts; so does one stored as answering that was not heard since.
        if (m_silent.contains(request.server) ||
            (request.cls == Class::Sample && !m_heard.contains(request.server))) {
            refused.push_back({std::move(request), tr("Not sent: the device does not answer."),
                               Refusal::UnitSilent});
            return refused;
        }
        Class waitingIn = request.cls;
        const int position = sameReadWaiting(request, &waitingIn);
        if (position != NoRead) {
            // The one answer serves both, in the turn of the one that waits.
            if (position >= 0) {
                Request &waiting = m_queues[classIndex(waitingIn)][size_t(position)];
                waiting.sample = waiting.sample || request.sample;
            }
            return refused;
        }
    }
    if (request.probe) {
        // One probe of a unit at a time: its one answer is every asker's, by unit. A second
        // one queued beside it would be taken for the next asker's, and that asker's own would
        // then wait in the queue, one probe behind, for as long as the unit is asked.
        const auto sameProbe = [&request](const Request &r) {
            return r.probe && r.server == request.server && r.kind == request.kind;
        };
        if (m_out && sameProbe(m_current)) {
            return refused;
        }
        const auto waiting = std::find_if(queue.begin(), queue.end(), sameProbe);
        if (waiting != queue.end() && !request.urgent) {
            return refused;
        }
        if (waiting != queue.end()) {
            // The unit's probe already waits, in its turn behind the others: its answer is the
            // one wanted, and it is wanted now.
            Request probe = std::move(*waiting);
            queue.erase(waiting);
            probe.urgent = true;
            queue.push_front(std::move(probe));
            return refused;
        }
    }
    if (!makeRoom(request.cls, &refused)) {
        if (request.cls == Class::Command) {
            ++m_commandsNotSent;
        }
        refused.push_back({std::move(request), tr("Not sent: too many requests wait for the line."),
                           Refusal::LineBusy});
        return refused;
    }
    if (queue.empty()) {
        // A class that was idle comes in at the current turn, with no credit saved up.
        m_pass[classIndex(request.cls)] = std::max(m_pass[classIndex(request.cls)], m_virtualTime);
    }
    if (request.cls == Class::Command && !m_held.contains(request.server)) {
        m_held.insert(request.server, Held());
    }
    if (request.urgent) {
        queue.push_front(std::move(request));
    } else {
        queue.push_back(std::move(request));
    }
    m_longestQueue = std::max(m_longestQueue, waitingNow());
    return refused;
}

bool LinePolicy::makeRoom(Class cls, Refusals *refused)
{
    const int waiting = waitingNow();
    const int room = cls == Class::Command ? MaxWaiting - ProbeReserve : MaxWaiting;
    if (waiting < room) {
        return true;
    }
    if (cls == Class::Periodic) {
        return false;
    }
    // A command or a probe takes the place of the newest curve sample or periodic read: that
    // one comes round again with its recorder's next pass or its page's next cycle.
    auto &periodic =
        m_queues[kSamples].empty() ? m_queues[classIndex(Class::Periodic)] : m_queues[kSamples];
    if (periodic.empty()) {
        return false;
    }
    refused->push_back(
        {std::move(periodic.back()), tr("Not sent: the line was busy."), Refusal::LineBusy});
    periodic.pop_back();
    return true;
}

int LinePolicy::sameReadWaiting(const Request &request, Class *cls) const
{
    if (m_out && isPeriodic(m_current.cls) && sameRead(m_current, request)) {
        *cls = m_current.cls;
        return ReadOut;
    }
    for (const Class c : {Class::Periodic, Class::Sample}) {
        const auto &queue = m_queues[classIndex(c)];
        const auto waiting = std::find_if(queue.begin(), queue.end(), [&request](const Request &r) {
            return sameRead(r, request);
        });
        if (waiting != queue.end()) {
            *cls = c;
            return int(waiting - queue.begin());
        }
    }
    return NoRead;
}

void LinePolicy::submitSearch(int first, int last, SearchStep step, qint64 now)
{
    account(now);
    if (first > last || !step) {
        return;
    }
    if (m_searches.empty()) {
        m_pass[classIndex(Class::Probe)] =
            std::max(m_pass[classIndex(Class::Probe)], m_virtualTime);
    }
    m_searches.push_back({first, last, std::move(step), now});
    m_longestQueue = std::max(m_longestQueue, waitingNow());
}

void LinePolicy::dropPeriodic()
{
    m_queues[classIndex(Class::Periodic)].clear();
    m_queues[kSamples].clear();
}

void LinePolicy::reset(qint64 now)
{
    account(now);
    // Owed answers stay: their waits end by themselves, and answers to exchanges the closing
    // cut short may still come on a port opened again at once.
    m_suspect.clear();
    m_failures.clear();
    m_silent.clear();
    m_heard.clear();
    m_probing.clear();
    m_promptFailedAt.clear();
    m_kindPass.clear();
    m_kindClock = 0;
    m_longestQueue = 0;
    m_longestCommandWaitMs = 0;
    m_longestCommandHeldMs = 0;
    m_commandsNotSent = 0;
    m_sent = 0;
    m_owed.forgetDelays();
}

LinePolicy::Refusals LinePolicy::refuseAll(const QString &why, qint64 now)
{
    account(now);
    Refusals refused;
    for (auto &queue : m_queues) {
        for (Request &request : queue) {
            refused.push_back({std::move(request), why, Refusal::PortClosed});
        }
        queue.clear();
    }
    for (Search &search : m_searches) {
        for (int server = search.next; server <= search.last; ++server) {
            refused.push_back({search.step(server), why, Refusal::PortClosed});
        }
    }
    m_searches.clear();
    m_probing.clear();
    m_promptFailedAt.clear();
    m_held.clear();
    m_ownWorkWentLast.clear();
    m_commandWentLast.clear();
    return refused;
}

LinePolicy::Refusals LinePolicy::withdraw(int server, const QSet<int> &kinds, qint64 now)
{
    account(now);
    Refusals refused;
    auto &commands = m_queues[classIndex(Class::Command)];
    for (auto it = commands.begin(); it != commands.end();) {
        if (it->server == server && kinds.contains(it->kind)) {
            refused.push_back({std::move(*it), QString(), Refusal::Withdrawn});
            it = commands.erase(it);
        } else {
            ++it;
        }
    }
    const bool more = std::any_of(commands.begin(), commands.end(),
                                  [server](const Request &r) { return r.server == server; });
    if (!more) {
        m_held.remove(server);
    }
    return refused;
}

LinePolicy::Refusals LinePolicy::withdrawPages(int selected, qint64 now)
{
    account(now);
    Refusals refused;
    auto &pages = m_queues[classIndex(Class::Periodic)];
    for (auto it = pages.begin(); it != pages.end();) {
        if (it->server != selected && !it->sample) {
            refused.push_back({std::move(*it), QString(), Refusal::Withdrawn});
            it = pages.erase(it);
        } else {
            ++it;
        }
    }
    return refused;
}

bool LinePolicy::waitsForQuiet(int server, qint64 now) const
{
    return m_owed.quietRemaining(server, now) > 0;
}

qint64 LinePolicy::probeQuietRemaining(int server, qint64 now) const
{
    const qint64 quiet = m_owed.quietRemaining(server, now);
    const auto failed = m_promptFailedAt.constFind(server);
    // Once one of its owed answers came, the unit is late, not silent: the rest are waited for.
    if (failed == m_promptFailedAt.cend() || m_owed.owedAnswerHeard(server)) {
        return quiet;
    }
    return std::min(quiet, std::max<qint64>(0, *failed + m_timing.slowestAnswerMs() - now));
}

bool LinePolicy::commandsTurn(Class cls, int server) const
{
    return isPeriodic(cls) && m_ownWorkWentLast.contains(server) && m_held.contains(server);
}

bool LinePolicy::samplesTurn(Class cls, int server) const
{
    if (cls != Class::Command || !m_commandWentLast.contains(server)) {
        return false;
    }
    const auto waits = [server](const Request &r) { return r.sample && r.server == server; };
    const auto &pages = m_queues[classIndex(Class::Periodic)];
    const auto &samples = m_queues[kSamples];
    return std::any_of(pages.begin(), pages.end(), waits) ||
           std::any_of(samples.begin(), samples.end(), waits);
}

void LinePolicy::account(qint64 now)
{
    const qint64 elapsed = now - m_accountedAt;
    m_accountedAt = now;
    // What waited or was out since the last look was at work all the while.
    noteWork(now);
    if (elapsed <= 0) {
        return;
    }
    // The samples earn their share of the time the others were at work; with nobody else at
    // work the line is theirs, and nothing owed or saved carries over.
    if (othersAtWork(now)) {
        // Saved up, it would let samples go back to back; earned while one is out, it pays
        // for that one.
        const double earned = m_sampleCredit + double(elapsed) * sampleShare(now);
        const bool sampleOut = m_out && m_current.cls == Class::Sample;
        m_sampleCredit = sampleOut ? earned : std::min(kEstimateMs, earned);
    } else {
        m_sampleCredit = 0;
    }
    for (auto held = m_held.begin(); held != m_held.end(); ++held) {
        const int server = held.key();
        int by = kWaitingForOthers;
        if (m_out) {
            // The unit's own run on the line is no other work.
            if (m_current.cls == Class::Command && m_current.server == server) {
                continue;
            }
            by = classIndex(m_current.cls);
            held->units[by].insert(m_current.server);
        } else if (waitsForQuiet(server, now)) {
            // Nor the answers the unit itself still owes.
            continue;
        }
        held->ms += elapsed;
        held->byClass[by] += elapsed;
    }
}

QString LinePolicy::heldText(const Held &held) const
{
    QList<int> order = {0, 1, 2, kWaitingForOthers};
    std::stable_sort(order.begin(), order.end(),
                     [&held](int a, int b) { return held.byClass[a] > held.byClass[b]; });
    QStringList parts;
    for (const int by : order) {
        if (held.byClass[by] <= 0) {
            continue;
        }
        const QString units = unitList(held.units[by]);
        switch (by) {
        case 0:
            parts.append(tr("commands to unit %1").arg(units));
            break;
        case 1:
            parts.append(tr("probes of unit %1").arg(units));
            break;
        case 2:
            parts.append(tr("periodic reads of unit %1").arg(units));
            break;
        default:
            parts.append(tr("late answers of other units"));
            break;
        }
    }
    return tr("Not sent: for %1 s the line carried other work: %2.")
        .arg(QString::number(double(held.ms) / 1000.0, 'g', 3), parts.join(QStringLiteral("; ")));
}

LinePolicy::Refusals LinePolicy::expireDeadlines()
{
    Refusals refused;
    for (auto held = m_held.begin(); held != m_held.end();) {
        if (held->ms < m_timing.commandDeadlineMs()) {
            ++held;
            continue;
        }
        // Other work kept the unit's commands off the line: the run that waits for them ends,
        // and the user is told what held the line.
        const int server = held.key();
        const QString why = heldText(*held);
        auto &commands = m_queues[classIndex(Class::Command)];
        for (auto it = commands.begin(); it != commands.end();) {
            if (it->server == server) {
                ++m_commandsNotSent;
                refused.push_back({std::move(*it), why, Refusal::LineBusy});
                it = commands.erase(it);
            } else {
                ++it;
            }
        }
        held = m_held.erase(held);
    }
    return refused;
}

int LinePolicy::eligible(Class cls, qint64 now) const
{
    const auto &queue = m_queues[classIndex(cls)];
    int best = -1;
    double bestPass = 0;
    for (int i = 0; i < int(queue.size()); ++i) {
        const Request &request = queue[size_t(i)];
        if (waitsForQuiet(request.server, now) || commandsTurn(cls, request.server) ||
            samplesTurn(cls, request.server)) {
            continue;
        }
        if (cls != Class::Periodic) {
            return i;
        }
        const double pass = kindPass(request.kind);
        if (best < 0 || pass < bestPass) {
            best = i;
            bestPass = pass;
        }
    }
    return best;
}

bool LinePolicy::suspectRequest(qint64 now, Class *cls, int *position) const
{
    if (m_suspect.isEmpty()) {
        return false;
    }
    // Not a sample: the recorder asks one after another, and a failing unit's samples would
    // take the line from every other kind's share.
    for (int c = 0; c < Classes; ++c) {
        if (c == kSamples) {
            continue;
        }
        const auto &queue = m_queues[c];
        for (int i = 0; i < int(queue.size()); ++i) {
            const int server = queue[size_t(i)].server;
            if (m_suspect.contains(server) && !waitsForQuiet(server, now)) {
                *cls = Class(c);
                *position = i;
                return true;
            }
        }
    }
    return false;
}

bool LinePolicy::searchEligible(qint64 now) const
{
    return !m_searches.empty() && !waitsForQuiet(m_searches.front().next, now);
}

void LinePolicy::noteWork(qint64 now)
{
    for (int c = 0; c < Classes; ++c) {
        if (!m_queues[c].empty()) {
            m_workAt[c] = now;
        }
    }
    if (!m_searches.empty()) {
        m_workAt[classIndex(Class::Probe)] = now;
    }
    if (m_out) {
        m_workAt[classIndex(m_current.cls)] = now;
    }
}

bool LinePolicy::othersAtWork(qint64 now) const
{
    for (int c = 0; c < Classes; ++c) {
        if (c != kSamples && m_workAt[c] >= 0 && now - m_workAt[c] <= kAtWorkMs) {
            return true;
        }
    }
    return false;
}

double LinePolicy::sampleShare(qint64 now) const
{
    double weights = kWeights[kSamples];
    for (int c = 0; c < Classes; ++c) {
        if (c != kSamples && m_workAt[c] >= 0 && now - m_workAt[c] <= kAtWorkMs) {
            weights += kWeights[c];
        }
    }
    return kWeights[kSamples] / weights;
}

bool LinePolicy::samplesMayGo(qint64 now, qint64 *holdMs) const
{
    if (!othersAtWork(now)) {
        return true;
    }
    qint64 hold = 0;
    const qint64 pagesAt = m_workAt[classIndex(Class::Periodic)];
    if (m_sampleCredit < 0) {
        // Until they earned their next turn.
        hold = qint64(std::ceil(-m_sampleCredit / sampleShare(now)));
    } else if (pagesAt >= 0 && now - pagesAt <= kAtWorkMs &&
               (m_lastEnded != Class::Periodic || now - m_lastEndedAt > kEstimateMs)) {
        // Right behind a page's read: the page's next read, a second or so later, then waits
        // for the rest of one sample at most, and none of its reads is skipped for one.
        hold = pagesAt + kAtWorkMs + 1 - now;
    } else {
        return true;
    }
    // Or until the others' work is over.
    qint64 othersDone = 0;
    for (int c = 0; c < Classes; ++c) {
        if (c != kSamples && m_workAt[c] >= 0) {
            othersDone = std::max(othersDone, m_workAt[c] + kAtWorkMs + 1 - now);
        }
    }
    *holdMs = std::max<qint64>(1, std::min(hold, othersDone));
    return false;
}

void LinePolicy::take(Class cls, int position, Request *out)
{
    auto &queue = m_queues[classIndex(cls)];
    *out = std::move(queue[size_t(position)]);
    queue.erase(queue.begin() + position);
    if (cls != Class::Command && m_held.contains(out->server)) {
        m_ownWorkWentLast.insert(out->server);
    }
    if (cls != Class::Command) {
        m_commandWentLast.remove(out->server);
    }
    if (cls == Class::Periodic) {
        const double pass = kindPass(out->kind);
        m_kindClock = pass;
        m_kindPass.insert(out->kind, pass + 1.0 / std::max(1, out->share));
    }
    if (cls == Class::Command) {
        m_ownWorkWentLast.remove(out->server);
        m_commandWentLast.insert(out->server);
        m_longestCommandHeldMs = std::max(m_longestCommandHeldMs, m_held.value(out->server).ms);
        commandLeft(out->server);
    }
}

void LinePolicy::commandLeft(int server)
{
    const auto &commands = m_queues[classIndex(Class::Command)];
    const bool more = std::any_of(commands.begin(), commands.end(),
                                  [server](const Request &r) { return r.server == server; });
    if (more) {
        // The next of the unit's commands counts from here.
        m_held.insert(server, Held());
    } else {
        m_held.remove(server);
    }
}

LinePolicy::Step LinePolicy::next(qint64 now, Refusals *refused)
{
    account(now);
    Refusals expired = expireDeadlines();
    std::move(expired.begin(), expired.end(), std::back_inserter(*refused));
    Step step;
    if (m_out) {
        step.kind = Step::Busy;
        return step;
    }
    // A unit is still sending a late answer: a request now would go over it.
    const qint64 talking = m_owed.talkingRemaining(now);
    if (talking > 0 && waitingNow() > 0) {
        step.kind = Step::Wait;
        step.waitMs = talking;
        return step;
    }

    Request next;
    bool found = false;
    qint64 samplesHeld = 0;
    const bool samplesGo = samplesMayGo(now, &samplesHeld);
    // An urgent probe goes before everything else that may go.
    auto &probes = m_queues[classIndex(Class::Probe)];
    if (!probes.empty() && probes.front().urgent &&
        probeQuietRemaining(probes.front().server, now) <= 0) {
        take(Class::Probe, 0, &next);
        found = true;
    }
    if (!found) {
        Class cls = Class::Command;
        int position = -1;
        if (suspectRequest(now, &cls, &position)) {
            take(cls, position, &next);
            found = true;
        }
    }
    if (!found) {
        int best = -1;
        int bestPosition = -1;
        bool othersWait = false;
        // A unit's probe that its failed requests brought forward waits for the answers the
        // unit may still send: no sample, two seconds to a late unit, goes meanwhile to hold it
        // up further. The others' work is short, or theirs by share.
        const bool probeWaits = !probes.empty() && probes.front().urgent;
        for (int c = 0; c < Classes; ++c) {
            if (c == kSamples && probeWaits) {
                continue;
            }
            int position = eligible(Class(c), now);
            if (c == classIndex(Class::Probe) && position < 0 && searchEligible(now)) {
                position = std::numeric_limits<int>::max();
            }
            if (position < 0) {
                continue;
            }
            othersWait = othersWait || c != kSamples;
            // Ties go to the more important class.
            if (best < 0 || m_pass[c] < m_pass[best]) {
                best = c;
                bestPosition = position;
            }
        }
        // Beside other waiting work the samples' pass gives them their turns; alone on a line
        // the others were using lately, they keep to their share of it.
        if (best == kSamples && !othersWait && !samplesGo &&
            !m_commandWentLast.contains(m_queues[kSamples][size_t(bestPosition)].server)) {
            best = -1;
        }
        if (best >= 0) {
            if (bestPosition == std::numeric_limits<int>::max()) {
                Search &search = m_searches.front();
                next = search.step(search.next);
                next.queuedAt = search.queuedAt;
                if (++search.next > search.last) {
                    m_searches.pop_front();
                }
            } else {
                take(Class(best), bestPosition, &next);
            }
            m_virtualTime = m_pass[best];
            m_pass[best] += kEstimateMs / kWeights[best];
            found = true;
        }
    }

    if (!found) {
        // Whatever still waits waits for a unit's owed answers.
        qint64 soonest = std::numeric_limits<qint64>::max();
        const auto consider = [this, now, &soonest](int server) {
            const qint64 remaining = m_owed.quietRemaining(server, now);
            if (remaining > 0) {
                soonest = std::min(soonest, remaining);
            }
        };
        for (const auto &queue : m_queues) {
            for (const Request &request : queue) {
                consider(request.server);
            }
        }
        if (!probes.empty() && probes.front().urgent) {
            const qint64 remaining = probeQuietRemaining(probes.front().server, now);
            if (remaining > 0) {
                soonest = std::min(soonest, remaining);
            }
        }
        if (!m_searches.empty()) {
            consider(m_searches.front().next);
        }
        if (!samplesGo && eligible(Class::Sample, now) >= 0) {
            soonest = std::min(soonest, samplesHeld);
        }
        if (soonest != std::numeric_limits<qint64>::max()) {
            step.kind = Step::Wait;
            step.waitMs = soonest;
        }
        return step;
    }

    if (next.cls == Class::Command) {
        m_longestCommandWaitMs = std::max(m_longestCommandWaitMs, now - next.queuedAt);
    }
    m_out = true;
    m_current = next;
    m_sentAt = now;
    m_owed.exchangeStarted();
    ++m_sent;
    step.kind = Step::Send;
    step.request = std::move(next);
    return step;
}

void LinePolicy::setSilent(int server, bool silent, Refusals *refused)
{
    if (!silent) {
        m_silent.remove(server);
        return;
    }
    m_silent.insert(server);
    // What waits for a silent unit would only come out in a burst when it answers again.
    refuseWaiting(Class::Periodic, server, refused);
    refuseWaiting(Class::Sample, server, refused);
}

void LinePolicy::refuseWaiting(Class cls, int server, Refusals *refused)
{
    auto &queue = m_queues[classIndex(cls)];
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->server == server) {
            refused->push_back(
                {std::move(*it), tr("Not sent: the device does not answer."), Refusal::UnitSilent});
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    if (cls == Class::Command) {
        m_held.remove(server);
    }
}

bool LinePolicy::heardWhileIdle(qint64 now)
{
    account(now);
    return m_owed.heardWhileIdle(now);
}

LinePolicy::Finished LinePolicy::finished(qint64 now, Ending ending)
{
    account(now);
    Finished result;
    if (!m_out) {
        return result;
    }
    const Request request = std::move(m_current);
    m_out = false;
    m_current = Request();
    const int server = request.server;
    if (ending == Ending::NotSent) {
        --m_sent;
        m_probing.remove(server);
        return result;
    }
    const qint64 took = now - m_sentAt;

    // The class pays for the line time the exchange really took.
    m_pass[classIndex(request.cls)] +=
        (double(took) - kEstimateMs) / kWeights[classIndex(request.cls)];
    if (request.cls == Class::Sample) {
        m_sampleCredit -= double(took);
    }
    m_lastEnded = request.cls;
    m_lastEndedAt = now;

    // The answers the unit may still send: one for every request of the exchange it did not
    // answer. Requests go out one reply timeout apart.
    const int timeout = std::max(1, m_timing.replyTimeoutMs);
    const int maxSends = m_timing.retries + 1;
    const int sendsSoFar = int(std::min<qint64>(maxSends, 1 + took / timeout));
    const bool answered =
        ending == Ending::Answered || ending == Ending::Exception || ending == Ending::OutOfStep;
    if (answered) {
        m_heard.insert(server);
    }
    int sends = sendsSoFar;
    if (answered) {
        sends = took > timeout ? sendsSoFar : 1;
    } else if (ending == Ending::Timeout) {
        sends = maxSends;
    }
    // Aborted, lost or failed: opened again soon, the line may still bring the answers.
    // A read's answer carries two bytes a register beside address, function, count and CRC; a
    // write's echoes address and count in eight.
    const int answerBytes = std::max(8, 5 + 2 * request.count);
    // An answer that says it answers another request, or a late unit's that comes far sooner
    // than it answers, was owed to an earlier request: the unit's answers and the line's
    // requests are out of step, and its next request waits until it can owe nothing more.
    // Taken as this one's, every answer after it would be taken by the request after its own.
    OwedAnswers::Step step = OwedAnswers::Step::InStep;
    if (ending == Ending::OutOfStep) {
        step = OwedAnswers::Step::OutOfStep;
    } else if (answered && m_owed.farSooner(server, took)) {
        step = OwedAnswers::Step::InDoubt;
    }
    // A unit that answers inside the timeout has nothing of its own to wait through: a page
    // read of it gone unanswered, request and retry, is its silence. A late unit's read can fail
    // behind the answers it still works through, and so can its probe. (Taken before the
    // exchange's end forgets the delay a total failure belies.)
    const bool prompt =
        m_heard.contains(server) && m_owed.longestDelay(server) < m_timing.replyTimeoutMs;
    m_owed.exchangeEnded(server, m_sentAt, now, sends, answered, answerBytes, step);
    // An answer in doubt is no value of this read: it goes again once the unit can owe nothing
    // more, first of its kind, and ends failed if it is in doubt again. One of another length
    // says itself that it answers another request, which its requester sees. A write's echo
    // names its register and count, which its requester checks, and a probe asks only whether
    // the unit answers, which any answer says.
    if (step == OwedAnswers::Step::InDoubt && request.repeatable) {
        if (!request.repeated) {
            result.answer = Answer::AskedAgain;
            Request again = request;
            again.repeated = true;
            if (again.cls == Class::Command && !m_held.contains(server)) {
                m_held.insert(server, Held());
            }
            m_queues[classIndex(again.cls)].push_front(std::move(again));
        } else {
            result.answer = Answer::NotOwn;
        }
    }

    const bool cutShort = ending == Ending::Aborted || ending == Ending::PortLost;
    if (request.probe) {
        m_probing.remove(server);
        m_promptFailedAt.remove(server);
        if (!cutShort) {
            m_failures.remove(server);
            m_suspect.remove(server);
            setSilent(server, ending != Ending::Answered && ending != Ending::OutOfStep,
                      &result.refused);
        }
        // The unit's waiting commands would each cost the line a timeout and its retry to
        // learn what the probe just learned. A command asked for after this goes out: the
        // person may know the unit is back.
        if (ending == Ending::Timeout) {
            refuseWaiting(Class::Command, server, &result.refused);
        }
    } else if (answered) {
        m_failures.remove(server);
        m_suspect.remove(server);
        setSilent(server, false, &result.refused);
    } else if (!cutShort) {
        m_suspect.insert(server);
        const int failures = ++m_failures[server];
        const int enough = request.cls == Class::Periodic && prompt ? PageFailuresBeforeProbe
                                                                    : FailuresBeforeProbe;
        if (failures >= enough && !m_probing.contains(server)) {
            m_failures.remove(server);
            m_probing.insert(server);
            if (enough == PageFailuresBeforeProbe) {
                m_promptFailedAt.insert(server, m_sentAt);
            }
            result.failingUnit = server;
        }
    }
    return result;
}

LineState LinePolicy::state(qint64 now) const
{
    LineState state;
    state.waitingCommands = int(m_queues[classIndex(Class::Command)].size());
    state.waitingProbes = int(m_queues[classIndex(Class::Probe)].size() + m_searches.size());
    state.waitingPeriodic =
        int(m_queues[classIndex(Class::Periodic)].size() + m_queues[kSamples].size());
    qint64 oldest = 0;
    for (const auto &queue : m_queues) {
        for (const Request &request : queue) {
            oldest = std::max(oldest, now - request.queuedAt);
        }
    }
    for (const Search &search : m_searches) {
        oldest = std::max(oldest, now - search.queuedAt);
    }
    state.oldestWaitMs = oldest;
    state.longestQueue = std::max(m_longestQueue, state.waiting());
    state.longestCommandWaitMs = m_longestCommandWaitMs;
    state.longestCommandHeldMs = m_longestCommandHeldMs;
    state.commandsNotSent = m_commandsNotSent;
    state.sent = m_sent;
    state.lateUnits = m_owed.waitingUnits(now);
    std::sort(state.lateUnits.begin(), state.lateUnits.end());
    state.owingUnits = m_owed.owingUnits(now);
    std::sort(state.owingUnits.begin(), state.owingUnits.end());
    state.silentUnits = m_silent.values();
    std::sort(state.silentUnits.begin(), state.silentUnits.end());
    state.exchangeOut = m_out;
    return state;
}
