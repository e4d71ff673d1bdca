#include "linepolicy.h"

#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

// The line's choices at a made-up clock: a small line of units that read one request at a time
// and answer each a delay after reading it, varying from answer to answer as real units do, and a
// master that asks again after each reply timeout, as the program's serial master does. Answers
// come in pieces: their first bytes are heard before the master has the whole of them. Every
// answer carries the request it belongs to, so an answer taken for another request is seen,
// which on the real wire looks like a right answer.
namespace {

// The installed second.
constexpr int kTimeout = 1000;
// The short timeout of the line tests on the wire.
constexpr int kShortTimeout = 300;
// How long before its end an answer's first bytes are heard: a few bytes at 9600 baud.
constexpr int kPieceLeadMs = 5;
// One byte at 9600 baud, in microseconds.
constexpr int kByteTimeUs = 1146;
constexpr int kFrameSilenceMs = 4;
// How often the master looks at the line while a frame may go on.
constexpr int kLookMs = 10;
// A request of eight bytes on the wire at 9600 baud.
constexpr int kRequestWireMs = 9;

enum class Reply {
    Right,
    // The unit's answers fail their CRC: heard whole, never taken.
    BadCrc,
    // The unit's answers stop after their first bytes: the master waits for the rest in vain.
    Short,
};

struct Unit
{
    // How long after reading a request the unit answers; -1 never.
    qint64 delay = 0;
    // How far each answer's delay strays from `delay` at random, in per cent either way.
    int spread = 0;
    Reply reply = Reply::Right;
    qint64 freeAt = 0;
    int missEvery = 0;
    int answers = 0;
    // Every `busyEvery`-th answer comes `busyPercent` per cent later than the unit's delay.
    int busyEvery = 0;
    int busyPercent = 0;
    int read = 0;
};

struct Outcome
{
    int id = 0;
    int server = 0;
    LinePolicy::Class cls = LinePolicy::Class::Command;
    qint64 queuedAt = 0;
    qint64 sentAt = -1;
    qint64 endedAt = -1;
    bool answered = false;
    bool refused = false;
    LinePolicy::Refusal reason = LinePolicy::Refusal::LineBusy;
    QString why;
    // The request whose answer ended it, when the master took one.
    int answeredBy = 0;
    // Registers it reads.
    int count = 1;
    // The answer that ended it named another request's length: the master took it for none.
    bool outOfStep = false;
    // The line held the answer that ended it to be another request's: its requester heard it
    // failed.
    bool notOwn = false;
    // How often the line asked it again in place of taking an answer.
    int askedAgain = 0;
};

// One exchange on the wire: the request, and the request whose answer ended it (0 for none).
struct Exchanged
{
    int id = 0;
    int answeredBy = 0;
    bool outOfStep = false;
};

class FakeLine
{
public:
    explicit FakeLine(int timeout = kTimeout, unsigned seed = 1)
        : m_timeout(timeout)
        , m_random(seed)
    {
        LinkTiming timing;
        timing.replyTimeoutMs = timeout;
        timing.retries = 1;
        m_policy.setTiming(timing);
    }

    // From `at` on the unit answers each request it reads `delay` late.
    void changeUnitAt(qint64 at, int server, qint64 delay, int spread)
    {
        schedule(at, [this, server, delay, spread] {
            m_units[server].delay = delay;
            m_units[server].spread = spread;
        });
    }

    void addUnit(int server, qint64 delay, int spread = 0, Reply reply = Reply::Right)
    {
        m_units[server].delay = delay;
        m_units[server].spread = spread;
        m_units[server].reply = reply;
    }

    // A byte every `every` ms from `from` until `to` that answers nothing: a second master, a
    // unit stuck talking, a line without bias. An answer that meets it is spoiled.
    void chatter(qint64 from, qint64 to, qint64 every)
    {
        m_chatterFrom = from;
        m_chatterTo = to;
        for (qint64 t = from; t < to; t += every) {
            scheduleBytes(t, [this] { bytesHeard(); });
        }
    }

    // The master's thread is held up (a loaded machine) for `length` ms in the middle of every
    // `every`-th answer: the rest of that answer, and all else the master would do meanwhile,
    // comes to it only at the end, long after the answer's first bytes.
    void stallInAnswers(int every, qint64 length)
    {
        m_stallEvery = every;
        m_stallLength = length;
    }

    // The master never hears every `every`-th answer of the unit: the client took it in with
    // another unit's answer right before it and emptied its input for the next request.
    void missAnswers(int server, int every) { m_units[server].missEvery = every; }

    // A unit steady but for a busy moment now and then: every `every`-th request it reads is
    // answered `percent` per cent later than its delay.
    void busyMoments(int server, int every, int percent)
    {
        m_units[server].busyEvery = every;
        m_units[server].busyPercent = percent;
    }

    // Queues a request at time `at`; its number in outcomes().
    int submitAt(qint64 at, LinePolicy::Class cls, int server, int reg = 0x0100, bool probe = false,
                 int count = 1)
    {
        const int id = newOutcome(at, cls, server, count);
        schedule(at, [this, id, cls, server, reg, probe, count] {
            submit(id, cls, server, reg, probe, count);
        });
        return id;
    }

    void searchAt(qint64 at, int first, int last)
    {
        schedule(at, [this, first, last] {
            m_policy.submitSearch(
                first, last,
                [this](int server) {
                    const int id = int(m_outcomes.size()) + 1;
                    Outcome outcome;
                    outcome.id = id;
                    outcome.server = server;
                    outcome.cls = LinePolicy::Class::Probe;
                    outcome.queuedAt = m_now;
                    m_outcomes.push_back(outcome);
                    LinePolicy::Request request;
                    request.cls = LinePolicy::Class::Probe;
                    request.server = server;
                    request.probe = true;
                    request.kind = id;
                    request.refuse = refuser(id);
                    return request;
                },
                m_now);
        });
    }

    // Runs `action` at `at`, as a requester's timer does.
    void at(qint64 at, std::function<void()> action) { schedule(at, std::move(action)); }

    // A curve sample of the unit, asked at `at`.
    int sampleAt(qint64 at, int server, int reg = 0x0200)
    {
        return submitAt(at, LinePolicy::Class::Sample, server, reg);
    }

    // Once request `id` has ended, answered or not, or was refused: as a requester that asks
    // again only after its last request ended (a person reading one value after another, the
    // curve poller, the probe round).
    void whenEnded(int id, std::function<void()> then) { m_whenEnded[id] = std::move(then); }

    // A requester takes back the waiting commands of `kinds` (here: request numbers) to server.
    void withdrawAt(qint64 at, int server, const QSet<int> &kinds)
    {
        schedule(at, [this, server, kinds] { handle(m_policy.withdraw(server, kinds, m_now)); });
    }

    void closeAt(qint64 at)
    {
        schedule(at, [this] { handle(m_policy.refuseAll(QStringLiteral("closed"), m_now)); });
    }

    // Runs until nothing happens any more, or until `until`.
    void run(qint64 until = 600000)
    {
        step();
        while (!m_events.empty() && m_events.begin()->first <= until) {
            auto event = m_events.begin();
            m_now = event->first;
            auto action = std::move(event->second);
            m_events.erase(event);
            action();
            step();
        }
    }

    const std::vector<Outcome> &outcomes() const { return m_outcomes; }
    const Outcome &outcome(int id) const { return m_outcomes[size_t(id - 1)]; }
    // The ids in the order they went on the wire.
    const std::vector<int> &sendOrder() const { return m_sendOrder; }
    const std::vector<Exchanged> &exchanges() const { return m_exchanges; }
    LinePolicy &policy() { return m_policy; }
    qint64 now() const { return m_now; }
    int timeout() const { return m_timeout; }

private:
    struct Exchange
    {
        int id = 0;
        int server = 0;
        int sends = 0;
        int serial = 0;
    };

    int newOutcome(qint64 at, LinePolicy::Class cls, int server, int count = 1)
    {
        const int id = int(m_outcomes.size()) + 1;
        Outcome outcome;
        outcome.id = id;
        outcome.server = server;
        outcome.cls = cls;
        outcome.queuedAt = at;
        outcome.count = count;
        m_outcomes.push_back(outcome);
        return id;
    }

    void submit(int id, LinePolicy::Class cls, int server, int reg, bool probe, int count,
                bool urgent = false)
    {
        LinePolicy::Request request;
        request.cls = cls;
        request.server = server;
        // Each request is its own requester: the test's requests never merge, and the policy
        // hands the kind back with the request it chose.
        request.kind = id;
        request.reg = reg;
        request.count = count;
        request.probe = probe;
        // The test's requests other than probes are reads.
        request.repeatable = !probe;
        request.sample = cls == LinePolicy::Class::Sample;
        request.urgent = urgent;
        request.refuse = refuser(id);
        handle(m_policy.submit(std::move(request), m_now));
    }

    // What a request is told when it never goes out goes into its outcome.
    LinePolicy::Refuse refuser(int id)
    {
        return [this, id](const QString &why, LinePolicy::Refusal reason) {
            Outcome &o = m_outcomes[size_t(id - 1)];
            o.refused = true;
            o.reason = reason;
            o.why = why;
            o.endedAt = m_now;
            ended(id);
        };
    }

    void ended(int id)
    {
        const auto then = m_whenEnded.find(id);
        if (then != m_whenEnded.end()) {
            schedule(m_now, std::move(then->second));
            m_whenEnded.erase(then);
        }
    }

    void schedule(qint64 at, std::function<void()> action)
    {
        at = std::max(at, m_now);
        // What falls into a stall happens at its end.
        for (const auto &stall : m_stalls) {
            if (at >= stall.first && at < stall.second) {
                at = stall.second;
            }
        }
        m_events.emplace(at, std::move(action));
    }

    void handle(LinePolicy::Refusals refused)
    {
        for (LinePolicy::Refused &r : refused) {
            if (r.request.refuse) {
                r.request.refuse(r.why, r.reason);
            }
        }
    }

    void transmit()
    {
        // The unit reads requests one at a time: one that came while it was busy is read once
        // it has answered the one before.
        const int server = m_exchange.server;
        auto unit = m_units.find(server);
        ++m_exchange.sends;
        if (unit == m_units.end() || unit->second.delay < 0) {
            return;
        }
        // The pair is half-duplex: a request put on it while an answer is coming garbles both.
        const qint64 requestEnds = m_now + kRequestWireMs;
        for (size_t i = 0; i < m_onLine.size(); ++i) {
            if (m_onLine[i].first <= requestEnds && m_onLine[i].second > m_now) {
                m_garbled.insert(i);
                return;
            }
        }
        const qint64 readAt = std::max(m_now, unit->second.freeAt);
        qint64 delay = unit->second.delay;
        if (unit->second.spread > 0) {
            std::uniform_int_distribution<int> perMille(-10 * unit->second.spread,
                                                        10 * unit->second.spread);
            delay += delay * perMille(m_random) / 1000;
        }
        if (unit->second.busyEvery > 0 && ++unit->second.read % unit->second.busyEvery == 0) {
            delay += delay * unit->second.busyPercent / 100;
        }
        // An answer's first bytes are heard as long before its end as it takes on the wire.
        const qint64 lead =
            std::max<qint64>(kPieceLeadMs, (5 + 2 * m_outcomes[size_t(m_exchange.id - 1)].count) *
                                               kByteTimeUs / 1000);
        const qint64 answerAt = readAt + std::max<qint64>(lead + 1, delay);
        unit->second.freeAt = answerAt;
        const int id = m_exchange.id;
        const Reply reply = unit->second.reply;
        const size_t window = m_onLine.size();
        m_onLine.emplace_back(answerAt - lead, answerAt);
        if (m_stallEvery > 0 && ++m_answersSent % m_stallEvery == 0) {
            m_stalls.emplace_back(answerAt - lead + 1, answerAt - lead + 1 + m_stallLength);
        }
        if (unit->second.missEvery > 0 && ++unit->second.answers % unit->second.missEvery == 0) {
            return;
        }
        // The first bytes, then the rest once the whole answer is through.
        scheduleBytes(answerAt - lead, [this] { bytesHeard(); });
        if (reply != Reply::Short) {
            scheduleBytes(answerAt, [this, server, id, reply, window] {
                answerArrives(server, id, reply, window);
            });
        }
    }

    // Bytes that come on the line at `at`; the master gets to them then, or at the end of a
    // stall it is in.
    void scheduleBytes(qint64 at, std::function<void()> action)
    {
        const auto came = m_unread.insert(std::max(at, m_now));
        schedule(at, [this, came, action = std::move(action)] {
            m_unread.erase(came);
            action();
        });
    }

    // As the master does while the frame of the bytes it heard last may go on: it looks at the
    // line every few milliseconds, and a look that finds nothing come is a silence seen.
    void lookAtTheLine()
    {
        if (m_looking) {
            return;
        }
        m_looking = true;
        schedule(m_now + kLookMs, [this] {
            m_looking = false;
            if (m_unread.empty() || *m_unread.begin() > m_now) {
                m_policy.lineQuiet(m_now);
            }
            if (m_policy.frameOpen()) {
                lookAtTheLine();
            }
        });
    }

    // Two units talking at once on the pair garble each other, and so do frames closer than the
    // silence that ends a frame (3.5 characters, 4 ms at 9600 baud): the master reads them as one.
    bool collides(size_t window) const
    {
        const auto &mine = m_onLine[window];
        for (size_t i = 0; i < m_onLine.size(); ++i) {
            if (i != window && m_onLine[i].first <= mine.second + kFrameSilenceMs &&
                m_onLine[i].second + kFrameSilenceMs >= mine.first) {
                return true;
            }
        }
        return false;
    }

    // Bytes that are not, or not yet, an answer the master takes.
    void bytesHeard()
    {
        if (m_out) {
            m_policy.heardDuringExchange(m_now);
        } else {
            m_policy.heardWhileIdle(m_now);
        }
        lookAtTheLine();
    }

    void answerArrives(int server, int id, Reply reply, size_t window)
    {
        const bool spoiled = reply != Reply::Right || collides(window) || m_garbled.count(window) ||
                             (m_now >= m_chatterFrom && m_now < m_chatterTo);
        if (m_out && m_exchange.server == server && !spoiled &&
            m_outcomes[size_t(id - 1)].count != m_outcomes[size_t(m_exchange.id - 1)].count) {
            // An answer of another length than the one asked for answers another request.
            Outcome &o = m_outcomes[size_t(m_exchange.id - 1)];
            o.outOfStep = true;
            o.endedAt = m_now;
            finish(LinePolicy::Ending::OutOfStep);
        } else if (m_out && m_exchange.server == server && !spoiled) {
            // The master takes any answer of the unit it asked for the answer of its length.
            Outcome &o = m_outcomes[size_t(m_exchange.id - 1)];
            o.answered = true;
            o.answeredBy = id;
            o.endedAt = m_now;
            finish(LinePolicy::Ending::Answered);
        } else {
            bytesHeard();
        }
    }

    void timeoutAt(qint64 at, int serial)
    {
        schedule(at, [this, serial] {
            if (!m_out || m_exchange.serial != serial) {
                return;
            }
            if (m_exchange.sends < m_policy.timing().retries + 1) {
                transmit();
                timeoutAt(m_now + m_timeout, serial);
                return;
            }
            Outcome &o = m_outcomes[size_t(m_exchange.id - 1)];
            o.endedAt = m_now;
            finish(LinePolicy::Ending::Timeout);
        });
    }

    void finish(LinePolicy::Ending ending)
    {
        m_out = false;
        const LinePolicy::Finished finished = m_policy.finished(m_now, ending);
        Outcome &o = m_outcomes[size_t(m_exchange.id - 1)];
        m_exchanges.push_back({o.id, o.answered ? o.answeredBy : 0, o.outOfStep});
        // What its requester hears.
        if (finished.answer != LinePolicy::Answer::Own) {
            o.answered = false;
            o.answeredBy = 0;
            o.outOfStep = false;
        }
        if (finished.answer == LinePolicy::Answer::AskedAgain) {
            ++o.askedAgain;
        } else {
            o.notOwn = finished.answer == LinePolicy::Answer::NotOwn;
            ended(o.id);
        }
        handle(finished.refused);
        if (finished.failingUnit != 0) {
            // As the device thread does, before the line's next choice: the failing unit's probe
            // goes next.
            const int unit = finished.failingUnit;
            submit(newOutcome(m_now, LinePolicy::Class::Probe, unit), LinePolicy::Class::Probe,
                   unit, 0xE201, true, 1, true);
        }
    }

    void step()
    {
        while (!m_out) {
            LinePolicy::Refusals refused;
            LinePolicy::Step next = m_policy.next(m_now, &refused);
            handle(std::move(refused));
            if (next.kind == LinePolicy::Step::Wait) {
                schedule(m_now + next.waitMs, [] {});
                return;
            }
            if (next.kind != LinePolicy::Step::Send) {
                return;
            }
            const int realId = next.request.kind;
            Outcome &o = m_outcomes[size_t(realId - 1)];
            o.sentAt = m_now;
            m_sendOrder.push_back(realId);
            m_out = true;
            m_exchange = {realId, next.request.server, 0, ++m_serial};
            transmit();
            timeoutAt(m_now + m_timeout, m_exchange.serial);
        }
    }

    int m_timeout = kTimeout;
    std::mt19937 m_random;
    qint64 m_chatterFrom = -1;
    qint64 m_chatterTo = -1;
    LinePolicy m_policy;
    qint64 m_now = 0;
    std::multimap<qint64, std::function<void()>> m_events;
    std::map<int, Unit> m_units;
    std::vector<Outcome> m_outcomes;
    std::vector<int> m_sendOrder;
    std::vector<Exchanged> m_exchanges;
    std::map<int, std::function<void()>> m_whenEnded;
    // When each answer was on the line, from its first byte to its last.
    std::vector<std::pair<qint64, qint64>> m_onLine;
    // The answers a request put on the line garbled.
    std::set<size_t> m_garbled;
    bool m_out = false;
    Exchange m_exchange;
    int m_serial = 0;
    int m_stallEvery = 0;
    qint64 m_stallLength = 0;
    int m_answersSent = 0;
    std::vector<std::pair<qint64, qint64>> m_stalls;
    // When the bytes came that the master has not got to yet.
    std::multiset<qint64> m_unread;
    bool m_looking = false;
};

// The first request that took another's answer, told; empty when every answer went to its own.
QString answerTakenForAnother(const FakeLine &line)
{
    for (const Outcome &o : line.outcomes()) {
        if (o.answered && o.answeredBy != o.id) {
            return QStringLiteral("request %1 to unit %2 took the answer to %3 at %4 ms")
                .arg(o.id)
                .arg(o.server)
                .arg(o.answeredBy)
                .arg(o.endedAt);
        }
    }
    return QString();
}

// A person reading `count` values of the unit one after another, each asked as the one before
// ends, from `from` on; the ids of the reads, filled in as they are asked.
void readOneAfterAnother(FakeLine &line, int server, int count, qint64 from,
                         std::shared_ptr<std::vector<int>> reads, bool lengthsVary = false)
{
    line.at(from, [&line, server, count, reads, lengthsVary] {
        const int registers = lengthsVary ? 1 + int(reads->size()) % 8 : 1;
        const int id = line.submitAt(line.now(), LinePolicy::Class::Command, server,
                                     0x3000 + int(reads->size()), false, registers);
        reads->push_back(id);
        if (int(reads->size()) < count) {
            line.whenEnded(id, [&line, server, count, reads, lengthsVary] {
                readOneAfterAnother(line, server, count, line.now(), reads, lengthsVary);
            });
        }
    });
}

// The unit's exchanges that took another request's answer, or were ended by one, by their place
// among its exchanges.
std::vector<int> wrongExchanges(const FakeLine &line, int server)
{
    std::vector<int> wrong;
    int place = 0;
    for (const Exchanged &exchange : line.exchanges()) {
        if (line.outcome(exchange.id).server != server) {
            continue;
        }
        if ((exchange.answeredBy != 0 && exchange.answeredBy != exchange.id) ||
            exchange.outOfStep) {
            wrong.push_back(place);
        }
        ++place;
    }
    return wrong;
}

} // namespace

Q_DECLARE_METATYPE(Reply)

class TestLinePolicy : public QObject
{
    Q_OBJECT

private slots:
    void aRunToASlowUnitCompletes_data();
    void aRunToASlowUnitCompletes();
    void otherWorkHoldingTheLineIsTold();
    void owedAnswersAreNeverTakenForAnother_data();
    void owedAnswersAreNeverTakenForAnother();
    void aSilentUnitOwesNothingForLong();
    void anAnswerNeverHeardIsStillWaitedFor();
    void aUnitTurningLateOwesAsALateUnit_data();
    void aUnitTurningLateOwesAsALateUnit();
    void aSteadyLateUnitsBusyMomentIsWaitedFor_data();
    void aSteadyLateUnitsBusyMomentIsWaitedFor();
    void aLateUnitsProbeAnswerNeverReachesARead_data();
    void aLateUnitsProbeAnswerNeverReachesARead();
    void theLinkIsRightAgainWithinTwoExchanges_data();
    void theLinkIsRightAgainWithinTwoExchanges();
    void oneUnitsQuietNeverHoldsAnother();
    void aFailingUnitsProbeGoesFirst();
    void classesShareTheLineByWeight();
    void aSearchGetsEveryAddressOnTheLine();
    void aClosingRefusesEverythingWaiting();
    void aProbeCutShortSaysNothingOfItsUnit();
    void everyRequestEndsOnANoisyLine_data();
    void everyRequestEndsOnANoisyLine();
    void aSampleKeepsItsShareBesideARun();
    void aLateUnitsReadsTakeTurnsWithItsOwnWork_data();
    void aLateUnitsReadsTakeTurnsWithItsOwnWork();
    void aWithdrawnRunLeavesTheLine();
    void aFailedPageReadBringsTheProbeForward();
    void everyKindGetsItsShare_data();
    void everyKindGetsItsShare();
};

// A person's run (Get all, Import) sends one request every 100 ms without waiting for the
// answers; a unit that answers inside the timeout, however slowly, gets every one of them.
void TestLinePolicy::aRunToASlowUnitCompletes_data()
{
    QTest::addColumn<int>("delay");
    QTest::newRow("300 ms") << 300;
    QTest::newRow("800 ms") << 800;
    QTest::newRow("900 ms") << 900;
}

void TestLinePolicy::aRunToASlowUnitCompletes()
{
    QFETCH(int, delay);
    FakeLine line;
    line.addUnit(1, delay);
    line.addUnit(2, 20);
    // A Get all of 45 reads, then an Import of 45 writes once it ended; another page's
    // periodic reads of another unit share the line meanwhile.
    for (int run = 0; run < 2; ++run) {
        const qint64 start = run * 45 * (delay + 200);
        for (int i = 0; i < 45; ++i) {
            line.submitAt(start + i * 100, LinePolicy::Class::Command, 1, 0x0300 + i);
            if (i % 5 == 0) {
                line.submitAt(start + i * 100, LinePolicy::Class::Periodic, 2, 0x0200 + i);
            }
        }
    }
    line.run();
    for (const Outcome &o : line.outcomes()) {
        if (o.server == 1) {
            QVERIFY2(!o.refused, qPrintable(QStringLiteral("request %1: %2").arg(o.id).arg(o.why)));
            QVERIFY2(o.answered, qPrintable(QStringLiteral("request %1 unanswered").arg(o.id)));
            QCOMPARE(o.answeredBy, o.id);
        }
    }
    QCOMPARE(line.policy().state(line.now()).commandsNotSent, 0);
}

// What keeps a command off the line is another unit's run, not its own: given up at the
// deadline, it is told with what held the line.
void TestLinePolicy::otherWorkHoldingTheLineIsTold()
{
    FakeLine line;
    line.addUnit(1, 20);
    line.addUnit(2, 900);
    for (int i = 0; i < 20; ++i) {
        line.submitAt(0, LinePolicy::Class::Command, 2, 0x0300 + i);
    }
    const int waiting = line.submitAt(50, LinePolicy::Class::Command, 1, 0x0300);
    line.run();
    const Outcome &o = line.outcome(waiting);
    QVERIFY(o.refused);
    QCOMPARE(o.reason, LinePolicy::Refusal::LineBusy);
    QVERIFY2(o.why.contains(QStringLiteral("commands to unit 2")), qPrintable(o.why));
    // Given up once the other run held the line for the deadline, not later.
    QVERIFY(o.endedAt - o.queuedAt >= 10 * kTimeout);
    QVERIFY(o.endedAt - o.queuedAt < 12 * kTimeout);
    QCOMPARE(o.sentAt, qint64(-1));
}

// A unit reading one request at a time and answering each late answers the request and its
// retry about one delay apart, each delay its own; its next request waits until both came or
// cannot come. Whatever else talks meanwhile (another late unit, a neighbour whose answers are
// spoiled, a prompt unit's answer in pieces) never ends that wait early.
void TestLinePolicy::owedAnswersAreNeverTakenForAnother_data()
{
    QTest::addColumn<int>("timeout");
    // Unit 1's delay, in thousandths of the timeout, and how far each answer's strays from it.
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("spread");
    // Another unit's reads every tenth of the timeout, so the late answers come during its
    // exchanges too, and how that unit answers.
    QTest::addColumn<bool>("beside");
    QTest::addColumn<Reply>("neighbour");
    // A second unit late at once, with as many requests as unit 1; 0 for none.
    QTest::addColumn<int>("secondLate");
    // Every how many answers the master's thread is held up in the middle of one; 0 never.
    QTest::addColumn<int>("stallEvery");
    for (const int late : {1300, 1600, 1900, 2500, 3000}) {
        const QString name = QStringLiteral("%1 s").arg(late / 1000.0);
        QTest::newRow(qPrintable(name)) << kTimeout << late << 0 << false << Reply::Right << 0 << 0;
        QTest::newRow(qPrintable(name + QStringLiteral(", beside a fast unit")))
            << kTimeout << late << 0 << true << Reply::Right << 0 << 0;
    }
    const struct
    {
        int late;
        int spread;
    } varying[] = {{1300, 25}, {1900, 20}, {2500, 10}, {3000, 25}};
    for (const auto &v : varying) {
        const QString name =
            QStringLiteral("%1 timeouts, ±%2 %").arg(v.late / 1000.0).arg(v.spread);
        QTest::newRow(qPrintable(name))
            << kShortTimeout << v.late << v.spread << false << Reply::Right << 0 << 0;
        QTest::newRow(qPrintable(name + QStringLiteral(", beside a fast unit")))
            << kShortTimeout << v.late << v.spread << true << Reply::Right << 0 << 0;
    }
    QTest::newRow("1.9 s, ±20 %, beside a fast unit, installed")
        << kTimeout << 1900 << 20 << true << Reply::Right << 0 << 0;
    QTest::newRow("two late units, ±20 %")
        << kShortTimeout << 1600 << 20 << false << Reply::Right << 2300 << 0;
    QTest::newRow("two late units, ±20 %, beside a fast unit")
        << kShortTimeout << 1300 << 20 << true << Reply::Right << 2500 << 0;
    QTest::newRow("two late units, ±20 %, installed")
        << kTimeout << 1600 << 20 << false << Reply::Right << 2300 << 0;
    QTest::newRow("beside a neighbour failing its CRC")
        << kShortTimeout << 2300 << 10 << true << Reply::BadCrc << 0 << 0;
    QTest::newRow("beside a neighbour answering short")
        << kShortTimeout << 2300 << 10 << true << Reply::Short << 0 << 0;
    QTest::newRow("beside a neighbour failing its CRC, installed")
        << kTimeout << 2300 << 10 << true << Reply::BadCrc << 0 << 0;
    // A thread held up longer than the silence between two frames makes one answer look like
    // two: neither may count for two of the late unit's answers, nor a prompt unit's first
    // bytes for one.
    QTest::newRow("1.9 s, ±20 %, beside a fast unit, installed, the master held up")
        << kTimeout << 1900 << 20 << true << Reply::Right << 0 << 3;
    QTest::newRow("1.9 timeouts, ±20 %, the master held up")
        << kShortTimeout << 1900 << 20 << false << Reply::Right << 0 << 2;
    QTest::newRow("two late units, ±20 %, beside a fast unit, the master held up")
        << kShortTimeout << 1300 << 20 << true << Reply::Right << 2500 << 3;
}

void TestLinePolicy::owedAnswersAreNeverTakenForAnother()
{
    QFETCH(int, timeout);
    QFETCH(int, late);
    QFETCH(int, spread);
    QFETCH(bool, beside);
    QFETCH(Reply, neighbour);
    QFETCH(int, secondLate);
    QFETCH(int, stallEvery);
    const auto share = [timeout](int perMille) { return qint64(timeout) * perMille / 1000; };
    // Each seed draws other delays; a fixed delay draws the same every time.
    const unsigned seeds = spread > 0 ? 8 : 1;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        FakeLine line(timeout, seed);
        line.addUnit(1, share(late), spread);
        line.addUnit(2, 20, 0, neighbour);
        // Longer than the silence that ends a frame, shorter than a timeout.
        line.stallInAnswers(stallEvery, 80);
        for (int i = 0; beside && i < 300; ++i) {
            line.submitAt(share(i * 100), LinePolicy::Class::Periodic, 2, 0x0200);
        }
        QList<int> lateUnits{1};
        if (secondLate > 0) {
            line.addUnit(3, share(secondLate), spread);
            lateUnits.append(3);
        }
        for (const int server : lateUnits) {
            for (int i = 0; i < 6; ++i) {
                line.submitAt(share(i * 100), LinePolicy::Class::Command, server, 0x0300 + i);
                line.submitAt(share(i * 100), LinePolicy::Class::Periodic, server, 0x0200 + i);
            }
        }
        line.run();
        const QString taken = answerTakenForAnother(line);
        QVERIFY2(taken.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(taken)));
        for (const Outcome &o : line.outcomes()) {
            QVERIFY(o.answered || o.refused || o.endedAt >= 0);
        }
        // Alone on the line, every answer a unit owed was heard as its own. Beside others, an
        // answer that may have been another's counts for none: its unit waits longer instead.
        if (!beside && secondLate == 0) {
            QVERIFY(line.policy().state(line.now()).owingUnits.isEmpty());
        }
    }
}

// A unit that answers nothing is silent, not slow: its next request waits only until a slow
// unit's first answer would have come.
void TestLinePolicy::aSilentUnitOwesNothingForLong()
{
    FakeLine line;
    line.addUnit(1, -1);
    const int first = line.submitAt(0, LinePolicy::Class::Command, 1, 0x0300);
    const int second = line.submitAt(0, LinePolicy::Class::Command, 1, 0x0301);
    line.run();
    QCOMPARE(line.outcome(first).endedAt, qint64(2 * kTimeout));
    const qint64 quiet = line.outcome(second).sentAt - line.outcome(first).endedAt;
    QVERIFY2(quiet > 0 && quiet <= 2 * kTimeout, qPrintable(QString::number(quiet)));
}

// An answer of a late unit the master never heard (taken in with the answer before it and
// thrown away with it) leaves the unit's next answers where they were: a unit known to answer
// late, of which nothing was heard over a whole exchange, still owes each of its answers in turn.
void TestLinePolicy::anAnswerNeverHeardIsStillWaitedFor()
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        FakeLine line(kTimeout, seed);
        line.addUnit(1, 1900, 20);
        line.addUnit(2, 20);
        line.missAnswers(1, 5);
        for (qint64 t = 0; t < 60 * kTimeout; t += kTimeout / 10) {
            line.submitAt(t, LinePolicy::Class::Periodic, 2, 0x0200);
        }
        for (int i = 0; i < 20; ++i) {
            line.submitAt(i * 100, LinePolicy::Class::Command, 1, 0x0300 + i);
        }
        line.run();
        const QString taken = answerTakenForAnother(line);
        QVERIFY2(taken.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(taken)));
    }
}

// A unit that answered at once for a while and then answers late (busy, or set so) is no longer
// the unit its quick answers told of: once its requests go unanswered, what was learnt of its
// delay no longer bounds the answers it owes.
void TestLinePolicy::aUnitTurningLateOwesAsALateUnit_data()
{
    QTest::addColumn<int>("timeout");
    QTest::newRow("short timeout") << kShortTimeout;
    QTest::newRow("installed") << kTimeout;
}

void TestLinePolicy::aUnitTurningLateOwesAsALateUnit()
{
    QFETCH(int, timeout);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        FakeLine line(timeout, seed);
        line.addUnit(1, 20);
        line.addUnit(2, 20);
        const qint64 turnsAt = 10 * timeout;
        const qint64 until = 60 * timeout;
        // The page of unit 2 reads it every tenth of a timeout; unit 1 is probed and read in
        // between, as the tree and the curves do.
        for (qint64 t = 0; t < until; t += timeout / 10) {
            line.submitAt(t, LinePolicy::Class::Periodic, 2, 0x0200);
        }
        for (qint64 t = 0; t < until; t += timeout) {
            line.submitAt(t, LinePolicy::Class::Periodic, 1, 0x0210);
            line.submitAt(t + timeout / 2, LinePolicy::Class::Probe, 1, 0xE201, true);
        }
        line.changeUnitAt(turnsAt, 1, timeout * 19 / 10, 20);
        for (int i = 0; i < 8; ++i) {
            line.submitAt(turnsAt + i * timeout, LinePolicy::Class::Command, 1, 0x0300 + i);
        }
        line.run(until + 20 * timeout);
        const QString taken = answerTakenForAnother(line);
        QVERIFY2(taken.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(taken)));
    }
}

// A unit that answers late at a steady delay and now and then takes a good deal longer (busy a
// moment): a person reading its values one after another gets each its own value, beside a prompt
// unit whose answers the late ones come close to as well.
void TestLinePolicy::aSteadyLateUnitsBusyMomentIsWaitedFor_data()
{
    QTest::addColumn<int>("timeout");
    // The unit's delay in thousandths of the timeout.
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("busyEvery");
    QTest::addColumn<int>("busyPercent");
    QTest::addColumn<bool>("beside");
    for (const int timeout : {kShortTimeout, kTimeout}) {
        for (const int late : {1300, 1700, 2100}) {
            for (const bool beside : {false, true}) {
                const QString name =
                    QStringLiteral("%1 timeouts late, %2%3")
                        .arg(late / 1000.0)
                        .arg(timeout == kTimeout ? QStringLiteral("installed")
                                                 : QStringLiteral("short"))
                        .arg(beside ? QStringLiteral(", beside a prompt unit") : QString());
                QTest::newRow(qPrintable(name + QStringLiteral(", every 9th 20 % later")))
                    << timeout << late << 9 << 20 << beside;
                QTest::newRow(qPrintable(name + QStringLiteral(", every 5th 40 % later")))
                    << timeout << late << 5 << 40 << beside;
            }
        }
    }
}

void TestLinePolicy::aSteadyLateUnitsBusyMomentIsWaitedFor()
{
    QFETCH(int, timeout);
    QFETCH(int, late);
    QFETCH(int, busyEvery);
    QFETCH(int, busyPercent);
    QFETCH(bool, beside);
    // Beside the prompt unit each run moves the late answers a few milliseconds against its
    // answers, so some end just before one of them.
    const int runs = beside ? 8 : 1;
    for (int run = 0; run < runs; ++run) {
        FakeLine line(timeout);
        line.addUnit(1, qint64(timeout) * late / 1000 + 3 * run);
        line.busyMoments(1, busyEvery, busyPercent);
        line.addUnit(2, 20);
        const qint64 until = 400 * qint64(timeout);
        for (qint64 t = 0; beside && t < until; t += timeout / 10) {
            line.submitAt(t, LinePolicy::Class::Periodic, 2, 0x0200);
        }
        auto reads = std::make_shared<std::vector<int>>();
        readOneAfterAnother(line, 1, 30, 0, reads);
        line.run(until);
        const QString taken = answerTakenForAnother(line);
        QVERIFY2(taken.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(taken)));
        QCOMPARE(int(reads->size()), 30);
        if (qint64(late) * (100 + busyPercent) / 100 < 1900) {
            // Each answer comes inside the request's two timeouts: every read is answered.
            for (const int id : *reads) {
                QVERIFY2(line.outcome(id).answered,
                         qPrintable(QStringLiteral("run %1: read %2 unanswered").arg(run).arg(id)));
            }
        }
    }
}

// The probe round asks a late unit whether it answers between a person's reads of it; its
// answer is one register, as long as a read's. Steady but for a busy moment now and then, the
// unit's probe may take an answer it owed, and its own answer then comes while the next read is
// out: that read must not show it as the register's value.
void TestLinePolicy::aLateUnitsProbeAnswerNeverReachesARead_data()
{
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("busyEvery");
    QTest::addColumn<int>("busyPercent");
    QTest::addColumn<int>("probeEvery");
    // The master held up (a loaded machine) this long in every 7th answer; 0 for never.
    QTest::addColumn<int>("stall");
    for (const int stall : {0, 150, 400, 700}) {
        for (const int probeEvery : {5000, 8000}) {
            for (const int busyEvery : {5, 9}) {
                QTest::newRow(qPrintable(QStringLiteral("1.7 timeouts, every %1th 20 % later, "
                                                        "probed every %2 ms, stalls of %3 ms")
                                             .arg(busyEvery)
                                             .arg(probeEvery)
                                             .arg(stall)))
                    << 1700 << busyEvery << 20 << probeEvery << stall;
            }
        }
    }
    // A moment later than any wait allows, its answer coming while the probe is out, sooner
    // than the unit answers but not far sooner.
    for (const int busyPercent : {95, 100, 105, 110}) {
        QTest::newRow(
            qPrintable(QStringLiteral("1.7 timeouts, every 9th %1 % later, probed every 5000 ms")
                           .arg(busyPercent)))
            << 1700 << 9 << busyPercent << 5000 << 0;
    }
}

void TestLinePolicy::aLateUnitsProbeAnswerNeverReachesARead()
{
    QFETCH(int, late);
    QFETCH(int, busyEvery);
    QFETCH(int, busyPercent);
    QFETCH(int, probeEvery);
    QFETCH(int, stall);
    for (int run = 0; run < 8; ++run) {
        FakeLine line(kTimeout);
        if (stall > 0) {
            line.stallInAnswers(7, stall);
        }
        line.addUnit(1, qint64(kTimeout) * late / 1000 + 3 * run);
        line.busyMoments(1, busyEvery, busyPercent);
        line.addUnit(2, 20);
        const qint64 until = 400 * qint64(kTimeout);
        for (qint64 t = 0; t < until; t += kTimeout / 10) {
            line.submitAt(t, LinePolicy::Class::Periodic, 2, 0x0200);
        }
        // The probe round: the unit's next probe once its last one ended.
        std::function<void()> probe = [&line, &probe, probeEvery, until] {
            if (line.now() < until) {
                const int id = line.submitAt(line.now(), LinePolicy::Class::Probe, 1, 0xE201, true);
                line.whenEnded(
                    id, [&line, &probe, probeEvery] { line.at(line.now() + probeEvery, probe); });
            }
        };
        line.at(1000 + 7 * run, probe);
        auto reads = std::make_shared<std::vector<int>>();
        readOneAfterAnother(line, 1, 60, 0, reads);
        line.run(until);
        for (const int id : *reads) {
            const Outcome &o = line.outcome(id);
            if (!o.answered || o.answeredBy == id) {
                continue;
            }
            QVERIFY2(
                false,
                qPrintable(QStringLiteral("run %1: read %2 took the answer to %3 (%4) at %5 ms")
                               .arg(run)
                               .arg(id)
                               .arg(o.answeredBy)
                               .arg(line.outcome(o.answeredBy).cls == LinePolicy::Class::Probe
                                        ? QStringLiteral("a probe")
                                        : QStringLiteral("a read"))
                               .arg(o.endedAt)));
        }
    }
}

// Whatever put the link one answer behind (a unit's delay jumping far past all it showed, a busy
// moment longer than any wait allows for), another request's answer ends at most two of the
// unit's exchanges, and the link is right from then on. Its answers tell: one far sooner than the
// unit answers, or, reading values of different lengths, one of another length than asked for.
void TestLinePolicy::theLinkIsRightAgainWithinTwoExchanges_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("late");
    // The delay it jumps to, in thousandths of the timeout; 0 for none.
    QTest::addColumn<int>("jumpTo");
    // Once, an answer this many per cent later than the unit's delay; 0 for none.
    QTest::addColumn<int>("busyPercent");
    // The person reads values of one to eight registers in turn, not all of one.
    QTest::addColumn<bool>("lengthsVary");
    for (const int timeout : {kShortTimeout, kTimeout}) {
        for (const bool vary : {false, true}) {
            const QString which =
                QString(timeout == kTimeout ? QStringLiteral(", installed") : QString()) +
                (vary ? QStringLiteral(", values of 1 to 8 registers") : QString());
            QTest::newRow(qPrintable(QStringLiteral("1.3 to 2.5 timeouts late") + which))
                << timeout << 1300 << 2500 << 0 << vary;
            QTest::newRow(qPrintable(QStringLiteral("1.3 to 1.9 timeouts late") + which))
                << timeout << 1300 << 1900 << 0 << vary;
            QTest::newRow(
                qPrintable(QStringLiteral("1.2 timeouts, one answer twice as late") + which))
                << timeout << 1200 << 0 << 100 << vary;
            // Its next answer then comes as late after the request as any: only its length
            // tells it answers another.
            if (vary) {
                QTest::newRow(
                    qPrintable(QStringLiteral("1.5 timeouts, one answer 2.5 times late") + which))
                    << timeout << 1500 << 0 << 150 << vary;
            }
        }
    }
}

void TestLinePolicy::theLinkIsRightAgainWithinTwoExchanges()
{
    QFETCH(int, timeout);
    QFETCH(int, late);
    QFETCH(int, jumpTo);
    QFETCH(int, busyPercent);
    QFETCH(bool, lengthsVary);
    FakeLine line(timeout);
    line.addUnit(1, qint64(timeout) * late / 1000);
    if (jumpTo > 0) {
        line.changeUnitAt(30 * qint64(timeout), 1, qint64(timeout) * jumpTo / 1000, 0);
    }
    if (busyPercent > 0) {
        // The twelfth request the unit reads, once.
        line.busyMoments(1, 12, busyPercent);
        line.at(40 * qint64(timeout), [&line] { line.busyMoments(1, 0, 0); });
    }
    auto reads = std::make_shared<std::vector<int>>();
    readOneAfterAnother(line, 1, 40, 0, reads, lengthsVary);
    line.run(200 * qint64(timeout));
    QCOMPARE(int(reads->size()), 40);
    const std::vector<int> wrong = wrongExchanges(line, 1);
    QStringList places;
    for (const int place : wrong) {
        places << QString::number(place);
    }
    // Never more than two of the unit's exchanges in a row.
    int longestRun = 0;
    for (size_t i = 0, run = 0; i < wrong.size(); ++i) {
        run = i > 0 && wrong[i] == wrong[i - 1] + 1 ? run + 1 : 1;
        longestRun = std::max(longestRun, int(run));
    }
    QVERIFY2(longestRun <= 2,
             qPrintable(QStringLiteral("exchanges of the unit another request's answer ended: %1")
                            .arg(places.join(QLatin1Char(' ')))));
    // Nor did a person see another request's answer as the value read: the one far sooner
    // than the unit answers, or of another length, is asked again.
    const QString taken = answerTakenForAnother(line);
    QVERIFY2(taken.isEmpty(), qPrintable(taken));
}

// The answers one unit owes hold only that unit's requests.
void TestLinePolicy::oneUnitsQuietNeverHoldsAnother()
{
    FakeLine line;
    line.addUnit(1, 2500);
    line.addUnit(2, 20);
    const int slow = line.submitAt(0, LinePolicy::Class::Command, 1, 0x0300);
    const int slowNext = line.submitAt(0, LinePolicy::Class::Command, 1, 0x0301);
    std::vector<int> fast;
    for (int i = 0; i < 5; ++i) {
        fast.push_back(line.submitAt(2100, LinePolicy::Class::Command, 2, 0x0300 + i));
    }
    line.run();
    const qint64 slowQuietEnds = line.outcome(slowNext).sentAt;
    QVERIFY(slowQuietEnds > line.outcome(slow).endedAt);
    for (const int id : fast) {
        QVERIFY(line.outcome(id).answered);
        QVERIFY2(
            line.outcome(id).sentAt < slowQuietEnds,
            qPrintable(QStringLiteral("%1 >= %2").arg(line.outcome(id).sentAt).arg(slowQuietEnds)));
    }
    for (const Outcome &o : line.outcomes()) {
        QVERIFY(!o.answered || o.answeredBy == o.id);
    }
}

// Two failures in a row bring the unit's probe forward, before the waiting commands of others.
void TestLinePolicy::aFailingUnitsProbeGoesFirst()
{
    FakeLine line;
    line.addUnit(1, 200);
    line.addUnit(3, -1);
    line.submitAt(0, LinePolicy::Class::Periodic, 3, 0x0300);
    line.submitAt(0, LinePolicy::Class::Periodic, 3, 0x0301);
    std::vector<int> others;
    for (int i = 0; i < 50; ++i) {
        others.push_back(line.submitAt(0, LinePolicy::Class::Command, 1, 0x0400 + i));
    }
    line.run();
    // The probe goes once unit 3's owed answers can no longer come, ahead of the commands
    // still waiting then.
    int probe = 0;
    for (const Outcome &o : line.outcomes()) {
        if (o.server == 3 && o.cls == LinePolicy::Class::Probe) {
            probe = o.id;
        }
    }
    QVERIFY(probe != 0);
    QVERIFY(line.outcome(probe).sentAt >= 0);
    int commandsAfter = 0;
    for (const int id : others) {
        if (line.outcome(id).queuedAt <= line.outcome(probe).queuedAt &&
            line.outcome(id).sentAt > line.outcome(probe).sentAt) {
            ++commandsAfter;
        }
    }
    QVERIFY(commandsAfter > 0);
    QVERIFY(line.policy().isSilent(3));
}

// With every class waiting, commands, probes and periodic reads share the line 4 : 2 : 1.
void TestLinePolicy::classesShareTheLineByWeight()
{
    FakeLine line;
    line.addUnit(1, 50);
    for (int i = 0; i < 18; ++i) {
        line.submitAt(0, LinePolicy::Class::Command, 1, 0x0300 + i);
        line.submitAt(0, LinePolicy::Class::Probe, 1, 0x0400 + i, true);
        line.submitAt(0, LinePolicy::Class::Periodic, 1, 0x0500 + i);
    }
    line.run();
    int counts[3] = {0, 0, 0};
    const std::vector<int> &order = line.sendOrder();
    QCOMPARE(order.size(), size_t(54));
    // While all three still wait.
    for (size_t i = 0; i < 21; ++i) {
        ++counts[int(line.outcome(order[i]).cls)];
    }
    QVERIFY2(
        qAbs(counts[0] - 12) <= 1 && qAbs(counts[1] - 6) <= 1 && qAbs(counts[2] - 3) <= 1,
        qPrintable(QStringLiteral("%1 : %2 : %3").arg(counts[0]).arg(counts[1]).arg(counts[2])));
}

// Every address of a search goes on the line, silent ones too, while a person's commands
// still go in their turn.
void TestLinePolicy::aSearchGetsEveryAddressOnTheLine()
{
    FakeLine line;
    line.addUnit(2, 20);
    line.addUnit(5, 1300);
    line.searchAt(0, 1, 8);
    const int command = line.submitAt(500, LinePolicy::Class::Command, 2, 0x0300);
    line.run();
    QSet<int> searched;
    for (const Outcome &o : line.outcomes()) {
        if (o.cls == LinePolicy::Class::Probe && o.sentAt >= 0) {
            searched.insert(o.server);
        }
        QVERIFY(!o.answered || o.answeredBy == o.id);
    }
    QCOMPARE(searched, QSet<int>({1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(line.outcome(command).answered);
    // The command did not wait for the rest of the search.
    QVERIFY(line.outcome(command).sentAt < 6 * kTimeout);
}

void TestLinePolicy::aClosingRefusesEverythingWaiting()
{
    FakeLine line;
    line.addUnit(1, 500);
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(line.submitAt(0, LinePolicy::Class::Command, 1, 0x0300 + i));
        ids.push_back(line.submitAt(0, LinePolicy::Class::Periodic, 1, 0x0200 + i));
    }
    line.searchAt(0, 10, 12);
    line.closeAt(100);
    line.run(100);
    int refused = 0;
    for (const Outcome &o : line.outcomes()) {
        if (o.sentAt < 0) {
            QVERIFY(o.refused);
            QCOMPARE(o.reason, LinePolicy::Refusal::PortClosed);
            QCOMPARE(o.endedAt, qint64(100));
            ++refused;
        }
    }
    // All but the one on the wire, and the three addresses of the search.
    QCOMPARE(refused, int(ids.size()) - 1 + 3);
    QCOMPARE(line.policy().waitingNow(), 0);
}

void TestLinePolicy::aProbeCutShortSaysNothingOfItsUnit()
{
    LinePolicy policy;
    LinePolicy::Request probe;
    probe.cls = LinePolicy::Class::Probe;
    probe.probe = true;
    probe.server = 4;
    policy.submit(probe, 0);
    LinePolicy::Refusals refused;
    QCOMPARE(policy.next(0, &refused).kind, LinePolicy::Step::Send);
    policy.finished(300, LinePolicy::Ending::Aborted);
    QVERIFY(!policy.isSilent(4));
    // The answer it may still send holds the unit's next request for a while, no longer.
    policy.submit(probe, 300);
    QCOMPARE(policy.next(300, &refused).kind, LinePolicy::Step::Wait);
    QCOMPARE(policy.next(10000, &refused).kind, LinePolicy::Step::Send);
    policy.finished(10100, LinePolicy::Ending::Timeout);
    QVERIFY(policy.isSilent(4));
}

// A byte every 40 ms that answers nothing, for thirty timeouts: a person's command, a probe and
// a periodic read each go on the line into the noise once it has lasted longer than any answer,
// and each ends, answered by nothing, long before the noise stops; the command within its
// deadline.
void TestLinePolicy::everyRequestEndsOnANoisyLine_data()
{
    QTest::addColumn<int>("timeout");
    QTest::newRow("short timeout") << kShortTimeout;
    QTest::newRow("installed") << kTimeout;
}

void TestLinePolicy::everyRequestEndsOnANoisyLine()
{
    QFETCH(int, timeout);
    FakeLine line(timeout);
    line.addUnit(1, 20);
    line.addUnit(2, 20);
    const qint64 noiseEnds = 30 * qint64(timeout);
    line.chatter(0, noiseEnds, 40);
    const int command = line.submitAt(timeout, LinePolicy::Class::Command, 1, 0x0300);
    const int probe = line.submitAt(timeout, LinePolicy::Class::Probe, 2, 0xE201, true);
    const int periodic = line.submitAt(timeout, LinePolicy::Class::Periodic, 1, 0x0210);
    line.run();
    for (const int id : {command, probe, periodic}) {
        const Outcome &o = line.outcome(id);
        const QString what = QStringLiteral("request %1, sent at %2, ended at %3: %4")
                                 .arg(id)
                                 .arg(o.sentAt)
                                 .arg(o.endedAt)
                                 .arg(o.why);
        QVERIFY2(o.sentAt >= 0 && o.endedAt >= 0 && o.endedAt < noiseEnds, qPrintable(what));
        QVERIFY2(!o.answered && !o.refused, qPrintable(what));
    }
    const Outcome &o = line.outcome(command);
    QVERIFY2(o.endedAt - o.queuedAt <= line.policy().timing().commandDeadlineMs(),
             qPrintable(QString::number(o.endedAt - o.queuedAt)));
}

// However many of a person's commands to a unit answering 800 ms late wait, the curve samples of
// that unit and of a prompt one keep their share: each goes within one pass of the recorder (5
// s), so neither curve has a hole longer than two passes, and the run keeps going too.
void TestLinePolicy::aSampleKeepsItsShareBesideARun()
{
    constexpr qint64 late = 800;
    constexpr qint64 pass = 5000;
    FakeLine line;
    line.addUnit(2, late);
    line.addUnit(3, 20);
    // Both were heard since the port opened.
    line.submitAt(0, LinePolicy::Class::Probe, 2, 0xE201, true);
    line.submitAt(0, LinePolicy::Class::Probe, 3, 0xE201, true);
    std::vector<int> commands;
    for (int i = 0; i < 30; ++i) {
        commands.push_back(line.submitAt(0, LinePolicy::Class::Command, 2, 0x0500 + i));
    }
    std::vector<int> samples;
    // The recorder's first pass comes once the probe round heard both.
    for (qint64 at = pass; at < 30000; at += pass) {
        samples.push_back(line.sampleAt(at, 3));
        samples.push_back(line.sampleAt(at + 10, 2));
    }
    line.run();
    for (const int id : samples) {
        const Outcome &sample = line.outcome(id);
        QVERIFY(sample.answered);
        QVERIFY2(sample.sentAt - sample.queuedAt < pass,
                 qPrintable(QStringLiteral("sample %1 of unit %2 waited %3 ms")
                                .arg(id)
                                .arg(sample.server)
                                .arg(sample.sentAt - sample.queuedAt)));
    }
    for (const int id : commands) {
        QVERIFY(line.outcome(id).answered);
    }
}

// A person reads a late unit's values one after another while the program goes on with its own
// work beside: the selected unit's page, every unit's curve samples and the probe round. Each
// exchange with the late unit holds it for its answers to the request and the retry, so the
// unit lets one request through every few seconds: the person's reads take every other turn
// with its samples, and its probe comes in between once a round; none waits until it is given
// up, and the samples and the probe round, which asks one unit at a time, still get their
// turns.
void TestLinePolicy::aLateUnitsReadsTakeTurnsWithItsOwnWork_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("spread");
    // How often the page reads the selected unit, in thousandths of the timeout.
    QTest::addColumn<int>("pageEvery");
    QTest::newRow("short timeout") << kShortTimeout << 0 << 1000;
    QTest::newRow("installed") << kTimeout << 0 << 1000;
    QTest::newRow("installed, a fifth either way") << kTimeout << 20 << 1000;
    QTest::newRow("installed, a busy page beside") << kTimeout << 0 << 100;
}

void TestLinePolicy::aLateUnitsReadsTakeTurnsWithItsOwnWork()
{
    QFETCH(int, timeout);
    QFETCH(int, spread);
    QFETCH(int, pageEvery);
    constexpr int kLate = 3;
    constexpr int kReads = 30;
    const qint64 late = timeout * 19 / 10;
    // A turn at the late unit: the request and the retry answered in turn, a delay apart.
    const qint64 turn = 2 * late + timeout / 2;
    const unsigned seeds = spread > 0 ? 4 : 1;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        FakeLine line(timeout, seed);
        line.addUnit(1, 20);
        line.addUnit(2, 20);
        line.addUnit(kLate, late, spread);
        bool reading = true;
        std::vector<int> ownWork;
        // Each stream asks again `every` after its request ended.
        std::function<void(LinePolicy::Class, int, qint64, bool, qint64)> stream =
            [&](LinePolicy::Class cls, int server, qint64 every, bool due, qint64 at) {
                if (!reading) {
                    return;
                }
                const bool probe = cls == LinePolicy::Class::Probe;
                const int id = line.submitAt(at, due ? LinePolicy::Class::Sample : cls, server,
                                             probe ? 0xE201 : 0x0215, probe);
                if (server == kLate) {
                    ownWork.push_back(id);
                }
                line.whenEnded(id, [&stream, &line, cls, server, every, due] {
                    stream(cls, server, every, due, line.now() + every);
                });
            };
        stream(LinePolicy::Class::Periodic, 1, qint64(timeout) * pageEvery / 1000, false, 0);
        for (int server = 1; server <= kLate; ++server) {
            // The recorder samples the units the probe round heard.
            stream(LinePolicy::Class::Periodic, server, 5 * timeout, true, 5 * timeout);
            stream(LinePolicy::Class::Probe, server, 10 * timeout, false, 0);
        }
        std::vector<int> reads;
        std::function<void()> readNext = [&] {
            if (int(reads.size()) == kReads) {
                reading = false;
                return;
            }
            reads.push_back(line.submitAt(line.now(), LinePolicy::Class::Command, kLate,
                                          0x0300 + int(reads.size())));
            line.whenEnded(reads.back(), readNext);
        };
        readNext();
        line.run(400 * timeout);
        QVERIFY2(
            !reading,
            qPrintable(QStringLiteral("seed %1: %2 reads ended").arg(seed).arg(reads.size() - 1)));
        const QString taken = answerTakenForAnother(line);
        QVERIFY2(taken.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(taken)));
        for (const int id : reads) {
            const Outcome &o = line.outcome(id);
            const QString what = QStringLiteral("seed %1: read %2 after %3 ms: %4")
                                     .arg(seed)
                                     .arg(id)
                                     .arg(o.endedAt - o.queuedAt)
                                     .arg(o.refused ? o.why : QStringLiteral("sent"));
            QVERIFY2(!o.refused || o.reason != LinePolicy::Refusal::LineBusy, qPrintable(what));
            if (spread > 0) {
                // Answers a fifth later than the unit's usual come after the retry's timeout:
                // its probe then finds it silent, and its waiting read is told so.
                continue;
            }
            QVERIFY2(o.answered, qPrintable(what));
            // One turn of the unit's samples at most before it, and its probe once a round.
            QVERIFY2(o.sentAt - o.queuedAt <= 3 * turn, qPrintable(what));
        }
        // The unit's samples and probes take turns between the reads, the probe when the
        // probes' share of the line gives it one: none waits for more than a few of the unit's
        // turns, however long the person goes on.
        const qint64 lastRead = line.outcome(reads.back()).endedAt;
        for (const int id : ownWork) {
            const Outcome &o = line.outcome(id);
            if (spread > 0 || o.queuedAt + 6 * turn > lastRead) {
                continue;
            }
            QVERIFY2(o.sentAt >= 0 && o.sentAt - o.queuedAt <= 6 * turn,
                     qPrintable(QStringLiteral("%1 %2 queued at %3 ms sent at %4 ms")
                                    .arg(o.cls == LinePolicy::Class::Probe ? "probe" : "sample")
                                    .arg(id)
                                    .arg(o.queuedAt)
                                    .arg(o.sentAt)));
        }
    }
}

// A page takes its run back: the request on the wire ends with its answer, the run's other
// requests to that unit are told at once and never go, and nobody else's request is touched.
void TestLinePolicy::aWithdrawnRunLeavesTheLine()
{
    FakeLine line;
    line.addUnit(2, 500);
    line.addUnit(3, 0);
    std::vector<int> run;
    for (int i = 0; i < 5; ++i) {
        run.push_back(line.submitAt(0, LinePolicy::Class::Command, 2, 0x0500 + i));
    }
    const int otherKind = line.submitAt(0, LinePolicy::Class::Command, 2, 0x0600);
    const int otherUnit = line.submitAt(0, LinePolicy::Class::Command, 3, 0x0500);
    QSet<int> kinds(run.begin(), run.end());
    kinds.insert(otherUnit);
    // The second of the run is on the wire by then.
    line.withdrawAt(600, 2, kinds);
    line.run();
    QVERIFY(line.outcome(run[0]).answered);
    QVERIFY(line.outcome(run[1]).answered);
    QCOMPARE(line.outcome(run[1]).endedAt, qint64(1000));
    for (size_t i = 2; i < run.size(); ++i) {
        const Outcome &taken = line.outcome(run[i]);
        QVERIFY(taken.refused);
        QCOMPARE(taken.reason, LinePolicy::Refusal::Withdrawn);
        QCOMPARE(taken.endedAt, qint64(600));
        QCOMPARE(taken.sentAt, qint64(-1));
    }
    QVERIFY(line.outcome(otherKind).answered);
    QVERIFY(line.outcome(otherUnit).answered);
    QCOMPARE(line.policy().state(line.now()).waitingCommands, 0);
}

// The selected unit falls silent while its page reads it every second beside four units whose
// samples take two seconds each: its first failed read brings its probe forward, and the probe
// tells it silent within 10 s.
void TestLinePolicy::aFailedPageReadBringsTheProbeForward()
{
    static constexpr qint64 kSilentAt = 20000;
    FakeLine line;
    line.addUnit(1, 20);
    for (int server = 2; server <= 5; ++server) {
        line.addUnit(server, 1900);
        line.submitAt(0, LinePolicy::Class::Probe, server, 0xE201, true);
    }
    line.changeUnitAt(kSilentAt, 1, -1, 0);
    std::function<void(qint64)> page = [&](qint64 at) {
        if (at < 60000) {
            line.submitAt(at, LinePolicy::Class::Periodic, 1, 0x0210);
            line.at(at + 1000, [&page, at] { page(at + 1000); });
        }
    };
    page(0);
    std::function<void(int)> sample = [&](int server) {
        if (line.now() < 60000) {
            line.whenEnded(line.sampleAt(line.now(), server),
                           [&sample, server] { sample(server % 4 + 2); });
        }
    };
    line.at(5000, [&sample] { sample(2); });
    line.run(60000);
    qint64 seen = -1;
    for (const Outcome &o : line.outcomes()) {
        if (o.server == 1 && o.cls == LinePolicy::Class::Probe && o.endedAt > kSilentAt &&
            !o.answered) {
            seen = o.endedAt - kSilentAt;
            break;
        }
    }
    QVERIFY2(seen > 0 && seen <= 10000, qPrintable(QString::number(seen)));
    QVERIFY(line.policy().isSilent(1));
}

// Slow, late or absent units recorded beside the selected unit's page, a probe and a search: the
// samples take their share of the line's time, never the whole of it, and every other kind is
// served in its own. The page reads its unit every second (a read still waiting takes the next
// second's place, as the link merges them); the recorder asks each unit's sample once its last
// one ended, a pass every five seconds at most, or all of a pass's samples at once. Three
// seconds in the page's unit is probed and three absent addresses are searched.
void TestLinePolicy::everyKindGetsItsShare_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("delay");
    // The recorder asks a whole pass at once instead of one sample after another.
    QTest::addColumn<bool>("allAtOnce");
    QTest::newRow("four units 1.9 s late") << 4 << 1900 << false;
    QTest::newRow("six units answering in 900 ms") << 6 << 900 << false;
    QTest::newRow("four units 1.9 s late, a pass asked at once") << 4 << 1900 << true;
    QTest::newRow("six units answering in 900 ms, a pass asked at once") << 6 << 900 << true;
}

void TestLinePolicy::everyKindGetsItsShare()
{
    QFETCH(int, units);
    QFETCH(int, delay);
    QFETCH(bool, allAtOnce);
    static constexpr int kPageUnit = 9;
    static constexpr qint64 kPass = 5000;
    static constexpr qint64 kMinute = 60000;
    FakeLine line;
    for (int server = 1; server <= units; ++server) {
        line.addUnit(server, delay);
        // The first round of probes after the port opened hears it.
        line.submitAt(0, LinePolicy::Class::Probe, server, 0xE201, true);
    }
    line.addUnit(kPageUnit, 20);

    std::vector<int> pageReads;
    bool pageWaiting = false;
    std::function<void(qint64)> pageTick = [&](qint64 at) {
        if (at >= kMinute) {
            return;
        }
        if (!pageWaiting) {
            pageWaiting = true;
            pageReads.push_back(line.submitAt(at, LinePolicy::Class::Periodic, kPageUnit, 0x0210));
            line.whenEnded(pageReads.back(), [&pageWaiting] { pageWaiting = false; });
        }
        line.at(at + 1000, [&pageTick, at] { pageTick(at + 1000); });
    };
    pageTick(0);

    std::map<int, std::vector<int>> samples;
    std::function<void(qint64)> pass;
    std::function<void(int, qint64)> sampleFrom = [&](int server, qint64 passStart) {
        if (server > units) {
            line.at(std::max(line.now(), passStart + kPass), [&pass, &line] { pass(line.now()); });
            return;
        }
        const int id = line.sampleAt(line.now(), server);
        samples[server].push_back(id);
        line.whenEnded(id, [&sampleFrom, server, passStart] { sampleFrom(server + 1, passStart); });
    };
    pass = [&](qint64 start) {
        if (start >= kMinute) {
            return;
        }
        if (!allAtOnce) {
            sampleFrom(1, start);
            return;
        }
        for (int server = 1; server <= units; ++server) {
            samples[server].push_back(line.sampleAt(start, server));
        }
        line.at(start + kPass, [&pass, start] { pass(start + kPass); });
    };
    line.at(0, [&pass] { pass(0); });

    const int probe = line.submitAt(3000, LinePolicy::Class::Probe, kPageUnit, 0xE201, true);
    line.searchAt(3000, 10, 12);
    line.run(kMinute);

    int pageAnswers = 0;
    for (const int id : pageReads) {
        pageAnswers += line.outcome(id).answered && line.outcome(id).endedAt <= kMinute;
    }
    QStringList sampled;
    for (int server = 1; server <= units; ++server) {
        int answered = 0;
        for (const int id : samples[server]) {
            answered += line.outcome(id).answered && line.outcome(id).endedAt <= kMinute;
        }
        sampled << QString::number(answered);
    }
    QSet<int> searched;
    for (const Outcome &o : line.outcomes()) {
        if (o.cls == LinePolicy::Class::Probe && o.server >= 10 && o.endedAt >= 0) {
            searched.insert(o.server);
        }
    }
    const QString shown =
        QStringLiteral("in a minute: %1 page answers, samples a unit %2, probe %3, search %4")
            .arg(pageAnswers)
            .arg(sampled.join(QLatin1Char(' ')))
            .arg(
                line.outcome(probe).answered
                    ? QStringLiteral("answered after %1 ms").arg(line.outcome(probe).endedAt - 3000)
                    : QStringLiteral("unanswered"))
            .arg(searched.size() == 3 ? QStringLiteral("done") : QStringLiteral("not done"));
    qInfo("%s", qPrintable(shown));
    QVERIFY2(answerTakenForAnother(line).isEmpty(), qPrintable(answerTakenForAnother(line)));
    // The page answers at least two seconds in three.
    QVERIFY2(pageAnswers >= 40, qPrintable(shown));
    // Within the command deadline: the unit's silence would be seen as soon.
    QVERIFY2(line.outcome(probe).answered &&
                 line.outcome(probe).endedAt - line.outcome(probe).queuedAt <=
                     line.policy().timing().commandDeadlineMs(),
             qPrintable(shown));
    QVERIFY2(searched.size() == 3, qPrintable(shown));
    for (const QString &count : qAsConst(sampled)) {
        QVERIFY2(count.toInt() >= 2, qPrintable(shown));
    }
}

QTEST_GUILESS_MAIN(TestLinePolicy)
#include "tst_linepolicy.moc"
