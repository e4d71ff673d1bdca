#pragma once

#include "linestate.h"
#include "linktiming.h"
#include "owedanswers.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

class QModbusReply;

// The choice of what goes on the line next, and when. It holds the waiting requests, the request
// that is out and what the line knows of the units (the answers they owe, which are silent,
// which failed), and is told the time by its caller at every step: it sends nothing, signals
// nothing and reads no clock, so every rule can be tried at a made-up time. LineScheduler puts
// its choices on the wire.
//
// Four kinds of work share the line:
// - user commands (writes, control, reads a person started) go in their order, are never merged
//   and are given up, and said so, only when other work kept them off the line past their
//   deadline; the time their own unit's earlier commands take does not count;
// - probes and the running search, of which every address goes out;
// - the pages' periodic reads of the selected unit, at most one per unit, kind, register and
//   length; a repeat merges into the one that waits or is out, whose answer reaches every
//   listener anyway. Their requesters take turns by share, each kind's reads in their order;
// - curve samples of the recorded units, merged as the pages' reads are, and only of units
//   heard since the port opened: one never heard answers its probe first.
// They share the line's time by weight (4 : 2 : 1 : 1), counted in the time each exchange took,
// so a silent unit's request and its retry count for the two timeouts they hold the line. No
// kind takes another's share while that one has work: a kind that waits goes before one that
// has had more than its share. Curve samples, which the recorder would go on asking for as long
// as the line carries them, also keep to their share while another kind has been at work
// lately, even when the line is free for a moment: a sample to a late unit holds it for two
// seconds, and the page's next read would wait behind it each time. A probe of a unit whose
// requests just failed goes before all of them, and a unit whose last request failed has its
// next command, probe or page read go first, so a unit that went quiet is found out soon.
//
class LinePolicy
{
    // Its texts reach the user as the scheduler's.
    Q_DECLARE_TR_FUNCTIONS(LineScheduler)

public:
    // Periodic: the pages' reads; Sample: the curve samples.
    enum class Class { Command = 0, Probe = 1, Periodic = 2, Sample = 3 };
    static constexpr int Classes = 4;

    // Puts the request on the wire; null when it could not, which is then told as a refusal.
    using Send = std::function<QModbusReply *()>;
    // Whose the answer that ended an exchange was, as far as its requester is concerned.
    enum class Answer {
        Own,        // its own as far as the line can tell, or none came: heard as it came
        AskedAgain, // owed to an earlier request, or likely so: the request goes again, and its
                    // requester hears nothing of this answer
        NotOwn,     // the same, but the request does not go again: its requester hears it failed
    };
    // Hands the reply of an exchange that went out to its requester, once the line has judged
    // whose answer ended it.
    using Deliver = std::function<void(QModbusReply *reply, Answer answer)>;
    // Why a request never went out.
    enum class Refusal {
        LineBusy,   // other work kept it off the line, or it found no room
        UnitSilent, // its unit did not answer the probe, or was not heard since the port opened
        PortClosed,
        Withdrawn, // its requester took it back before it went out
    };
    // The request never went out; `why` is the text for the user.
    using Refuse = std::function<void(const QString &why, Refusal reason)>;

    struct Request
    {
        Class cls = Class::Periodic;
        int server = 0;
        int kind = 0;
        int reg = 0;
        int count = 0;
        // A probe of a unit whose requests just failed: it goes before every other waiting one.
        bool urgent = false;
        // Whether an answer means the unit answers, and a failure that it is silent.
        bool probe = false;
        // A periodic requester's share of the periodic reads' turns against the others'.
        int share = 1;
        // Its answer makes a curve sample: a command to its unit that went while it waited lets
        // it go before the unit's next command.
        bool sample = false;
        // Asking it again changes nothing at the unit (a read): an answer owed to an earlier
        // request in place of its own has it asked again, once.
        bool repeatable = false;
        bool repeated = false;
        Send send;
        Refuse refuse;
        Deliver deliver;
        qint64 queuedAt = 0;
    };
    using SearchStep = std::function<Request(int server)>;

    // A request taken out of the line's queues unsent, with what its requester is told.
    struct Refused
    {
        Request request;
        QString why;
        Refusal reason = Refusal::LineBusy;
    };
    using Refusals = std::vector<Refused>;

    // What the line does now.
    struct Step
    {
        enum Kind {
            Send, // put `request` on the wire; it is out from now on
            Wait, // look again in `waitMs`, or at the next event
            Idle, // nothing waits that could go: look again at the next event
            Busy, // an exchange is out
        };
        Kind kind = Idle;
        Request request;
        qint64 waitMs = 0;
    };

    // How the exchange that was out ended, as far as the line is concerned.
    enum class Ending {
        Answered,  // the unit answered
        Exception, // the unit answered with an exception
        OutOfStep, // the unit answered another request: a read's answer of another length, a
                   // write's echo of another register or count
        Timeout,   // no answer to the request nor to its retries
        Aborted,   // the port closed under it
        PortLost,  // the port went away under it
        Failed,    // another failure: nothing can be said of the unit's answers
        NotSent,   // it never went on the wire after all
    };

    struct Finished
    {
        // The unit whose requests failed FailuresBeforeProbe times in a row: its probe should go
        // next; 0 for none.
        int failingUnit = 0;
        Refusals refused;
        Answer answer = Answer::Own;
    };

    // Large enough for a page's run of commands beside one cycle of periodic reads of a few
    // units; small enough that nothing waits more than a few seconds at 9600 baud.
    static constexpr int MaxWaiting = 64;
    // Room kept for probes, so a page's commands can never keep a unit's probe out.
    static constexpr int ProbeReserve = 8;
    // Failures of a unit's reads or commands in a row that bring its probe forward. A page's
    // read is the selected unit's, whose silence the user waits to see: of a unit heard
    // answering inside the timeout, one of those, gone unanswered through its request and its
    // retry, is enough.
    static constexpr int FailuresBeforeProbe = 2;
    static constexpr int PageFailuresBeforeProbe = 1;

    LinePolicy();
    LinePolicy(const LinePolicy &) = delete;
    LinePolicy &operator=(const LinePolicy &) = delete;

    // The timeout, and the waits that follow from it, of the port opened next.
    void setTiming(const LinkTiming &timing) { m_timing = timing; }
    const LinkTiming &timing() const { return m_timing; }

    // Queues the request, or refuses it (with a periodic read it displaced, if any).
    Refusals submit(Request request, qint64 now);
    // Probes server after server from first to last, one waiting at a time.
    void submitSearch(int first, int last, SearchStep step, qint64 now);
    // The next thing to do; deadlines that passed on the way are refused into `refused`.
    Step next(qint64 now, Refusals *refused);
    // The exchange that was out ended.
    Finished finished(qint64 now, Ending ending);
    // Bytes arrived while no exchange was out; true for the first of their burst heard so.
    bool heardWhileIdle(qint64 now);
    // Bytes arrived while an exchange was out: its answer, or a late unit talking, which the
    // exchange's end sorts out.
    void heardDuringExchange(qint64 now) { m_owed.heardDuringExchange(now); }
    // The line was looked at and nothing had come since the bytes heard last; only a silence
    // seen so ends their frame.
    void lineQuiet(qint64 now) { m_owed.lineQuiet(now); }
    // Bytes were heard whose frame may still go on: the line should be looked at again.
    bool frameOpen() const { return m_owed.frameOpen(); }
    // The port is closed or gone: every waiting request, and the rest of the search.
    Refusals refuseAll(const QString &why, qint64 now);
    // A requester takes back the commands of these kinds to server that wait for the line;
    // the one that is out ends as it would. Their requester names them itself.
    Refusals withdraw(int server, const QSet<int> &kinds, qint64 now);
    // The pages show `selected` now (0: none): their reads of other units that wait for the
    // line are taken back, as their requesters would; the one that is out ends as it would.
    // A read that makes a curve sample stays: the recorder still wants its answer.
    Refusals withdrawPages(int selected, qint64 now);
    // A search replaces the tree: periodic reads queued for the old one go without a word.
    void dropPeriodic();
    // A fresh port: nothing is known of the units yet but the answers they may still owe.
    void reset(qint64 now);

    bool isSilent(int server) const { return m_silent.contains(server); }
    bool exchangeOut() const { return m_out; }
    int waitingNow() const;
    // The state as tests, benchmarks and the rest of the program see it.
    LineState state(qint64 now) const;
    // When the state changes by time alone: the first unit's wait for owed answers ends.
    qint64 stateChangesIn(qint64 now) const { return m_owed.soonestQuietEnd(now); }

private:
    struct Search
    {
        int next = 0;
        int last = -1;
        SearchStep step;
        qint64 queuedAt = 0;
    };

    // What kept a unit's waiting commands off the line since the last of them went out.
    struct Held
    {
        qint64 ms = 0;
        // Line time by the class that held it (the last entry: waits for other units' answers).
        qint64 byClass[4] = {0, 0, 0, 0};
        QSet<int> units[4];
    };

    void account(qint64 now);
    Refusals expireDeadlines();
    QString heldText(const Held &held) const;
    bool waitsForQuiet(int server, qint64 now) const;
    // How long the unit's probe brought forward must still wait for the answers it may owe.
    qint64 probeQuietRemaining(int server, qint64 now) const;
    int eligible(Class cls, qint64 now) const;
    bool suspectRequest(qint64 now, Class *cls, int *position) const;
    // Whether the unit's own periodic reads of class `cls` let a waiting command to it go
    // first: its own work went last, and a unit that answers late lets one request through
    // every few seconds, which its samples, due again by then, would otherwise take turn after
    // turn. Its probe is left to the classes' shares: the probe round asks one unit at a time,
    // and held at the unit while a person reads on it would hold every other unit's.
    bool commandsTurn(Class cls, int server) const;
    // The other way round: a command to a unit that went while the unit's curve sample waited
    // lets that sample go before the unit's next command, so a person reading a late unit one
    // value after another does not keep its curve from being recorded.
    bool samplesTurn(Class cls, int server) const;
    bool searchEligible(qint64 now) const;
    // Whether another kind than the samples had work lately, and the samples' share beside
    // the kinds that had.
    bool othersAtWork(qint64 now) const;
    double sampleShare(qint64 now) const;
    // Whether the samples may have the line now; if not, how long until they may.
    bool samplesMayGo(qint64 now, qint64 *holdMs) const;
    void noteWork(qint64 now);
    bool isPeriodic(Class cls) const { return cls == Class::Periodic || cls == Class::Sample; }
    // Where the periodic read that answers `request` too waits, in its class `cls`: its
    // position, ReadOut when it is on the line, NoRead when there is none.
    static constexpr int ReadOut = -1;
    static constexpr int NoRead = -2;
    int sameReadWaiting(const Request &request, Class *cls) const;
    bool makeRoom(Class cls, Refusals *refused);
    void take(Class cls, int index, Request *out);
    void commandLeft(int server);
    void setSilent(int server, bool silent, Refusals *refused);
    void refuseWaiting(Class cls, int server, Refusals *refused);
    double kindPass(int kind) const { return std::max(m_kindPass.value(kind, 0), m_kindClock); }

    LinkTiming m_timing;
    std::deque<Request> m_queues[Classes];
    double m_pass[Classes] = {0, 0, 0, 0};
    // When each kind last had work waiting or on the line.
    qint64 m_workAt[Classes] = {-1, -1, -1, -1};
    // The line time the samples may still take before the others had their share; below 0
    // they had more.
    double m_sampleCredit = 0;
    // The kind of the exchange that ended last.
    Class m_lastEnded = Class::Command;
    qint64 m_lastEndedAt = 0;
    double m_virtualTime = 0;
    std::deque<Search> m_searches;

    bool m_out = false;
    Request m_current;
    qint64 m_sentAt = 0;

    OwedAnswers m_owed;
    // Per unit with waiting commands.
    QHash<int, Held> m_held;
    qint64 m_accountedAt = 0;

    // Periodic requesters (by kind) take turns by share: the one furthest behind goes first, so
    // one that queues many reads at once (the curve polling, a page's bars) does not hold the
    // others back. A kind that had nothing waiting comes in at the current turn.
    QHash<int, double> m_kindPass;
    double m_kindClock = 0;
    QHash<int, int> m_failures;
    QSet<int> m_silent;
    QSet<int> m_probing;
    // Units heard answering inside the timeout whose page read then went unanswered, with when
    // that read went out. While none of the answers they owe is heard, their probe waits until
    // a first answer to that read could have come, the slowest a unit answers, and no longer:
    // bytes of other units that might have been theirs do not hold it, and the person waits to
    // see the unit's silence.
    QHash<int, qint64> m_promptFailedAt;
    // Units whose last request failed: their next one goes before the other units'.
    QSet<int> m_suspect;
    // Units with waiting commands whose last exchange was one of their own periodic reads or
    // probes.
    QSet<int> m_ownWorkWentLast;
    // Units whose last exchange was a command.
    QSet<int> m_commandWentLast;
    // Units that answered since the port opened: only these are sampled.
    QSet<int> m_heard;

    int m_longestQueue = 0;
    qint64 m_longestCommandWaitMs = 0;
    qint64 m_longestCommandHeldMs = 0;
    int m_commandsNotSent = 0;
    int m_sent = 0;
};
