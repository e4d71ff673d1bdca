#include "linescheduler.h"

#include <QIODevice>
#include <QModbusReply>

#include <algorithm>
#include <limits>

namespace {

// Shares of the line's time when every class waits: commands, probes, periodic reads.
constexpr double kWeights[3] = {4.0, 2.0, 1.0};
// What an exchange is charged when it goes out; the rest of its time when it ends.
constexpr double kEstimateMs = 50.0;

int index(LineScheduler::Class cls)
{
    return int(cls);
}

bool sameRead(const LineScheduler::Request &a, const LineScheduler::Request &b)
{
    return a.server == b.server && a.kind == b.kind && a.reg == b.reg && a.count == b.count;
}

} // namespace

LineScheduler::LineScheduler(QObject *parent)
    : QObject(parent)
    , m_late(m_timing)
{
    m_clock.start();
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &LineScheduler::sendNext);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        expireDeadlines();
        sendNext();
    });
}

void LineScheduler::watchInput(QIODevice *input)
{
    if (input) {
        connect(input, &QIODevice::readyRead, this, &LineScheduler::inputArrived);
    }
}

void LineScheduler::setStatePublisher(std::function<void(const LineState &)> publisher)
{
    m_publish = std::move(publisher);
    publish();
}

bool LineScheduler::lineBusy() const
{
    return m_current && !m_current->isFinished();
}

void LineScheduler::submit(Request request)
{
    request.queuedAt = now();
    auto &queue = m_queues[index(request.cls)];
    if (request.cls == Class::Periodic) {
        // A unit the probe found silent gets its probe, not reads that would each cost the
        // line two timeouts.
        if (m_silent.contains(request.server)) {
            if (request.refuse) {
                request.refuse(tr("Not sent: the device does not answer."), Refusal::UnitSilent);
            }
            return;
        }
        const bool merged = (lineBusy() && m_currentRequest.cls == Class::Periodic &&
                             sameRead(m_currentRequest, request)) ||
                            std::any_of(queue.begin(), queue.end(), [&request](const Request &r) {
                                return sameRead(r, request);
                            });
        if (merged) {
            return;
        }
    }
    if (request.urgent) {
        const auto waiting = std::find_if(queue.begin(), queue.end(), [&request](const Request &r) {
            return r.probe && r.server == request.server;
        });
        if (waiting != queue.end()) {
            // The unit's probe already waits, in its turn behind the others: its answer is the
            // one wanted, and it is wanted now.
            Request probe = std::move(*waiting);
            queue.erase(waiting);
            probe.urgent = true;
            queue.push_front(std::move(probe));
            sendNext();
            publish();
            return;
        }
    }
    if (!makeRoom(request.cls)) {
        if (request.cls == Class::Command) {
            ++m_state.commandsNotSent;
        }
        if (request.refuse) {
            request.refuse(tr("Not sent: too many requests wait for the line."), Refusal::LineBusy);
        }
        publish();
        return;
    }
    if (queue.empty()) {
        // A class that was idle comes in at the current turn, with no credit saved up.
        m_pass[index(request.cls)] = std::max(m_pass[index(request.cls)], m_virtualTime);
    }
    if (request.urgent) {
        queue.push_front(std::move(request));
    } else {
        queue.push_back(std::move(request));
    }
    m_state.longestQueue = std::max(m_state.longestQueue, waitingNow());
    sendNext();
    publish();
}

int LineScheduler::waitingNow() const
{
    int waiting = int(m_searches.size());
    for (const auto &queue : m_queues) {
        waiting += int(queue.size());
    }
    return waiting;
}

bool LineScheduler::makeRoom(Class cls)
{
    const int waiting = waitingNow();
    const int room = cls == Class::Command ? MaxWaiting - ProbeReserve : MaxWaiting;
    if (waiting < room) {
        return true;
    }
    if (cls == Class::Periodic) {
        return false;
    }
    // A command or a probe takes the place of the newest periodic read: that one comes round
    // again with its page's next cycle.
    auto &periodic = m_queues[index(Class::Periodic)];
    if (periodic.empty()) {
        return false;
    }
    Request dropped = std::move(periodic.back());
    periodic.pop_back();
    if (dropped.refuse) {
        dropped.refuse(tr("Not sent: the line was busy."), Refusal::LineBusy);
    }
    return true;
}

void LineScheduler::submitSearch(int first, int last, SearchStep step)
{
    if (first > last || !step) {
        return;
    }
    if (m_searches.empty()) {
        m_pass[index(Class::Probe)] = std::max(m_pass[index(Class::Probe)], m_virtualTime);
    }
    m_searches.push_back({first, last, std::move(step), now()});
    m_state.longestQueue = std::max(m_state.longestQueue, waitingNow());
    sendNext();
    publish();
}

void LineScheduler::dropPeriodic()
{
    m_queues[index(Class::Periodic)].clear();
    publish();
}

void LineScheduler::reset()
{
    // Late units stay: their waits end by themselves, and answers to exchanges the closing
    // cut short may still come on a port opened again at once.
    m_suspect.clear();
    m_failures.clear();
    m_silent.clear();
    m_probing.clear();
    m_kindPass.clear();
    m_kindClock = 0;
    m_state.longestQueue = 0;
    m_state.longestCommandWaitMs = 0;
    m_state.commandsNotSent = 0;
    m_state.sent = 0;
    publish();
}

void LineScheduler::refuseAll(const QString &why)
{
    m_wait.stop();
    m_deadline.stop();
    // Taken out first: a refusal may queue something new, which then waits for the next
    // request of the line rather than being refused here without end.
    std::deque<Request> queues[3];
    for (int i = 0; i < 3; ++i) {
        queues[i].swap(m_queues[i]);
    }
    std::deque<Search> searches;
    searches.swap(m_searches);
    for (auto &queue : queues) {
        for (Request &request : queue) {
            if (request.refuse) {
                request.refuse(why, Refusal::PortClosed);
            }
        }
    }
    for (Search &search : searches) {
        for (int server = search.next; server <= search.last; ++server) {
            Request request = search.step(server);
            if (request.refuse) {
                request.refuse(why, Refusal::PortClosed);
            }
        }
    }
    m_probing.clear();
    publish();
}

qint64 LineScheduler::quietRemaining(int server) const
{
    return m_late.quietRemaining(server, now());
}

bool LineScheduler::waitsForQuiet(int server) const
{
    return quietRemaining(server) > 0;
}

int LineScheduler::eligible(Class cls) const
{
    const auto &queue = m_queues[index(cls)];
    int best = -1;
    double bestPass = 0;
    for (int i = 0; i < int(queue.size()); ++i) {
        const Request &request = queue[size_t(i)];
        if (waitsForQuiet(request.server)) {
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

bool LineScheduler::suspectRequest(Class *cls, int *position) const
{
    if (m_suspect.isEmpty()) {
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        const auto &queue = m_queues[c];
        for (int i = 0; i < int(queue.size()); ++i) {
            const int server = queue[size_t(i)].server;
            if (m_suspect.contains(server) && !waitsForQuiet(server)) {
                *cls = Class(c);
                *position = i;
                return true;
            }
        }
    }
    return false;
}

bool LineScheduler::holdForSuspect() const
{
    // A suspect unit's next request waits only for a short quiet after its timeout; another
    // unit's exchange put in meanwhile could hold it up for two timeouts. A unit heard talking
    // late is not held for: its strays lengthen its quiet, and the line would idle for it.
    for (const auto &queue : m_queues) {
        for (const Request &request : queue) {
            if (m_suspect.contains(request.server) && m_late.lateUnheard(request.server)) {
                const qint64 remaining = quietRemaining(request.server);
                if (remaining > 0 && remaining <= m_timing.timeoutQuietMs()) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool LineScheduler::searchEligible() const
{
    return !m_searches.empty() && !waitsForQuiet(m_searches.front().next);
}

void LineScheduler::take(Class cls, int position, Request *out)
{
    auto &queue = m_queues[index(cls)];
    *out = std::move(queue[size_t(position)]);
    queue.erase(queue.begin() + position);
    if (cls == Class::Periodic) {
        const double pass = kindPass(out->kind);
        m_kindClock = pass;
        m_kindPass.insert(out->kind, pass + 1.0 / std::max(1, out->share));
    }
}

void LineScheduler::expireDeadlines()
{
    auto &commands = m_queues[index(Class::Command)];
    const qint64 t = now();
    std::deque<Request> expired;
    for (auto it = commands.begin(); it != commands.end();) {
        if (t - it->queuedAt >= m_timing.commandDeadlineMs()) {
            expired.push_back(std::move(*it));
            it = commands.erase(it);
        } else {
            ++it;
        }
    }
    for (Request &request : expired) {
        ++m_state.commandsNotSent;
        if (request.refuse) {
            request.refuse(tr("Not sent: the line stayed busy for %1 s.")
                               .arg(m_timing.commandDeadlineMs() / 1000),
                           Refusal::LineBusy);
        }
    }
    m_deadline.stop();
    if (!commands.empty()) {
        qint64 first = std::numeric_limits<qint64>::max();
        for (const Request &request : commands) {
            first = std::min(first, request.queuedAt);
        }
        m_deadline.start(int(std::max<qint64>(0, first + m_timing.commandDeadlineMs() - t)));
    }
    if (!expired.empty()) {
        publish();
    }
}

void LineScheduler::sendNext()
{
    m_answerInput = false;
    expireDeadlines();
    // A unit is still sending a late answer: a request now would go over it.
    if (!lineBusy() && m_late.talkingRemaining(now()) > 0) {
        m_wait.start(int(std::max<qint64>(1, m_late.talkingRemaining(now()))));
        publish();
        return;
    }
    while (!lineBusy()) {
        // An urgent probe goes before everything else that may go.
        auto &probes = m_queues[index(Class::Probe)];
        Request next;
        bool found = false;
        if (!probes.empty() && probes.front().urgent && !waitsForQuiet(probes.front().server)) {
            take(Class::Probe, 0, &next);
            found = true;
        }
        if (!found && holdForSuspect()) {
            break;
        }
        if (!found) {
            Class cls = Class::Command;
            int position = -1;
            if (suspectRequest(&cls, &position)) {
                take(cls, position, &next);
                found = true;
            }
        }
        if (!found) {
            int best = -1;
            int bestPosition = -1;
            for (int c = 0; c < 3; ++c) {
                int position = eligible(Class(c));
                if (c == index(Class::Probe) && position < 0 && searchEligible()) {
                    position = std::numeric_limits<int>::max();
                }
                if (position < 0) {
                    continue;
                }
                // Ties go to the more important class.
                if (best < 0 || m_pass[c] < m_pass[best]) {
                    best = c;
                    bestPosition = position;
                }
            }
            if (best < 0) {
                break;
            }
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
        }

        const qint64 waited = now() - next.queuedAt;
        if (next.cls == Class::Command) {
            m_state.longestCommandWaitMs = std::max(m_state.longestCommandWaitMs, waited);
        }
        QModbusReply *reply = next.send ? next.send() : nullptr;
        if (!reply) {
            if (next.probe) {
                m_probing.remove(next.server);
            }
            if (next.refuse) {
                next.refuse(tr("Comm is closed."), Refusal::PortClosed);
            }
            continue;
        }
        ++m_state.sent;
        m_current = reply;
        m_currentRequest = std::move(next);
        m_currentSentAt = now();
        connect(reply, &QModbusReply::finished, this, [this, reply] { replyFinished(reply); });
        // A reply deleted without finishing must not hold the line for good.
        connect(reply, &QObject::destroyed, this, &LineScheduler::sendNextLater);
        break;
    }

    if (!lineBusy()) {
        // Whatever still waits waits for a late unit's quiet line.
        qint64 soonest = std::numeric_limits<qint64>::max();
        const auto consider = [this, &soonest](int server) {
            const qint64 remaining = quietRemaining(server);
            if (remaining > 0) {
                soonest = std::min(soonest, remaining);
            }
        };
        for (const auto &queue : m_queues) {
            for (const Request &request : queue) {
                consider(request.server);
            }
        }
        if (!m_searches.empty()) {
            consider(m_searches.front().next);
        }
        if (soonest != std::numeric_limits<qint64>::max()) {
            m_wait.start(int(std::max<qint64>(1, soonest)));
        } else {
            m_wait.stop();
        }
    }
    publish();
    if (!lineBusy() && m_state.waiting() == 0) {
        emit idle();
    }
}

void LineScheduler::sendNextLater()
{
    // The master is still inside its own handling when a reply finishes.
    QMetaObject::invokeMethod(this, &LineScheduler::sendNext, Qt::QueuedConnection);
}

void LineScheduler::setSilent(int server, bool silent)
{
    if (!silent) {
        m_silent.remove(server);
        return;
    }
    m_silent.insert(server);
    // What waits for a silent unit would only come out in a burst when it answers again.
    refuseWaiting(Class::Periodic, server);
}

bool LineScheduler::refuseWaiting(Class cls, int server)
{
    // Taken out first: a refusal may queue something new.
    auto &queue = m_queues[index(cls)];
    std::deque<Request> refused;
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->server == server) {
            refused.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    for (Request &request : refused) {
        if (request.refuse) {
            request.refuse(tr("Not sent: the device does not answer."), Refusal::UnitSilent);
        }
    }
    return !refused.empty();
}

void LineScheduler::replyFinished(QModbusReply *reply)
{
    if (reply != m_current) {
        return;
    }
    // The line is free before anything below may put the next request on it.
    const Request request = std::move(m_currentRequest);
    m_current.clear();
    m_currentRequest = Request();
    m_answerInput = true;

    const int server = request.server;
    const qint64 took = now() - m_currentSentAt;
    const QModbusDevice::Error error = reply->error();
    const bool answered = error == QModbusDevice::NoError || error == QModbusDevice::ProtocolError;

    // The class pays for the line time the exchange really took.
    m_pass[index(request.cls)] += (double(took) - kEstimateMs) / kWeights[index(request.cls)];

    if (error == QModbusDevice::TimeoutError) {
        m_late.markLate(server, now(), m_timing.timeoutQuietMs(), 2);
    } else if (error == QModbusDevice::ReplyAbortedError) {
        // The port closed under the exchange. Opened again soon, the line may still bring the
        // answer, which would pass for the answer to the next request of the same length.
        m_late.markLate(server, now(), m_timing.timeoutQuietMs(),
                        took > m_timing.replyTimeoutMs ? 2 : 1);
    } else if (took > m_timing.replyTimeoutMs) {
        // Answered, but only to the retry or after the timeout: the other answer may follow.
        m_late.markLate(server, now(), m_timing.lateQuietMs(), 1);
    } else if (answered) {
        m_late.remove(server);
    }

    bool failing = false;
    if (request.probe) {
        m_probing.remove(server);
        m_failures.remove(server);
        m_suspect.remove(server);
        setSilent(server, error != QModbusDevice::NoError);
        // The unit's waiting commands would each cost the line a timeout and its retry to
        // learn what the probe just learned, and a run of them would reach their deadline
        // behind one another, told as a busy line. A command asked for after this goes out:
        // the person may know the unit is back.
        if (error == QModbusDevice::TimeoutError && refuseWaiting(Class::Command, server)) {
            expireDeadlines();
        }
    } else if (answered) {
        m_failures.remove(server);
        m_suspect.remove(server);
        setSilent(server, false);
    } else if (error != QModbusDevice::ConnectionError) {
        m_suspect.insert(server);
        const int failures = ++m_failures[server];
        if (failures >= FailuresBeforeProbe && !m_probing.contains(server)) {
            m_failures.remove(server);
            m_probing.insert(server);
            failing = true;
        }
    }
    if (failing) {
        emit unitFailing(server);
    }
    sendNextLater();
}

void LineScheduler::inputArrived()
{
    if (m_answerInput) {
        m_answerInput = false;
        return;
    }
    if (lineBusy()) {
        return;
    }
    // Nothing is out, so this is a late unit talking; which one, the bytes do not say.
    m_late.inputArrived(now());
    // What waits goes once the frame is over, or after the quiet that follows from it.
    m_wait.start(LateUnits::FrameGapMs);
}

void LineScheduler::publish()
{
    m_state.waitingCommands = int(m_queues[index(Class::Command)].size());
    m_state.waitingProbes = int(m_queues[index(Class::Probe)].size() + m_searches.size());
    m_state.waitingPeriodic = int(m_queues[index(Class::Periodic)].size());
    const qint64 t = now();
    qint64 oldest = 0;
    for (const auto &queue : m_queues) {
        for (const Request &request : queue) {
            oldest = std::max(oldest, t - request.queuedAt);
        }
    }
    for (const Search &search : m_searches) {
        oldest = std::max(oldest, t - search.queuedAt);
    }
    m_state.oldestWaitMs = oldest;
    m_state.longestQueue = std::max(m_state.longestQueue, m_state.waiting());
    m_state.lateUnits.clear();
    for (const int server : m_late.units()) {
        if (quietRemaining(server) > 0) {
            m_state.lateUnits.append(server);
        }
    }
    std::sort(m_state.lateUnits.begin(), m_state.lateUnits.end());
    m_state.silentUnits = m_silent.values();
    std::sort(m_state.silentUnits.begin(), m_state.silentUnits.end());
    m_state.exchangeOut = lineBusy();
    if (m_publish) {
        m_publish(m_state);
    }
}
