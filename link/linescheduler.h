#pragma once

#include "lateunits.h"
#include "linestate.h"
#include "linktiming.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>

class QIODevice;
class QModbusReply;

// Owns the line's time. Every request waits here until the line is free, and exactly one is on
// the wire at a time. Three classes share the line:
// - user commands (writes, control, reads a person started) go in their order, are never merged
//   and are given up, and said so, only when they could not go out before their deadline;
// - probes and the running search, of which every address goes out;
// - periodic reads, at most one per unit, kind, register and length; a repeat merges into the
//   one that waits or is out, whose answer reaches every listener anyway. Their requesters take
//   turns by share, each kind's reads in their order.
// When more than one class waits, they share the line's time by weight (4 : 2 : 1), so none
// starves: a silent unit's probe, which costs two timeouts, counts for as much line time as it
// takes.
//
// A Modbus RTU reply names nothing of its request. A unit that answered late, or only to the
// retry, may still send the duplicate; its next request waits until the line has been quiet for
// it (a wait bounded in time, which other units' timeouts do not restart), and what arrives
// meanwhile finds no request and is dropped.
class LineScheduler : public QObject
{
    Q_OBJECT

public:
    enum class Class { Command = 0, Probe = 1, Periodic = 2 };

    // Puts the request on the wire; null when it could not, which is then told as a refusal.
    using Send = std::function<QModbusReply *()>;
    // Why a request never went out.
    enum class Refusal {
        LineBusy,   // it could not go out in time, or found no room
        UnitSilent, // its unit did not answer the probe: it would not answer this either
        PortClosed,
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
        Send send;
        Refuse refuse;
        qint64 queuedAt = 0;
    };
    using SearchStep = std::function<Request(int server)>;

    // Large enough for a page's run of commands beside one cycle of periodic reads of a few
    // units; small enough that nothing waits more than a few seconds at 9600 baud.
    static constexpr int MaxWaiting = 64;
    // Room kept for probes, so a page's commands can never keep a unit's probe out.
    static constexpr int ProbeReserve = 8;
    // Failures of a unit's reads or commands in a row that bring its probe forward.
    static constexpr int FailuresBeforeProbe = 2;

    explicit LineScheduler(QObject *parent = nullptr);

    // The timeout, and the waits that follow from it, of the port opened next.
    void setTiming(const LinkTiming &timing) { m_timing = timing; }
    // The line's input: bytes that arrive while nothing is out are a late unit talking.
    void watchInput(QIODevice *input);
    // Where the state goes each time it changes; called in this object's thread.
    void setStatePublisher(std::function<void(const LineState &)> publisher);

    void submit(Request request);
    // Probes server after server from first to last, one waiting at a time.
    void submitSearch(int first, int last, SearchStep step);
    // The port is closed or gone: every waiting request, and the rest of the search, is refused
    // now, each with `why`, instead of after the others' waits.
    void refuseAll(const QString &why);
    // A search replaces the tree: periodic reads queued for the old one go without a word, as
    // they would have gone unread.
    void dropPeriodic();
    // A fresh port: nothing is known of the units yet but the answers they may still owe.
    void reset();

    bool isSilent(int server) const { return m_silent.contains(server); }
    bool lineBusy() const;

signals:
    // A unit's requests failed FailuresBeforeProbe times in a row: its probe should go next.
    void unitFailing(int server);
    // Nothing waits and nothing is out.
    void idle();

private:
    void sendNext();
    void sendNextLater();
    void replyFinished(QModbusReply *reply);
    void inputArrived();
    void expireDeadlines();
    bool waitsForQuiet(int server) const;
    qint64 quietRemaining(int server) const;
    // The position of the first request of the class that may go now, or -1.
    int eligible(Class cls) const;
    // A waiting request to a suspect unit that may go now: class and position, or false.
    bool suspectRequest(Class *cls, int *position) const;
    bool holdForSuspect() const;
    bool searchEligible() const;
    bool makeRoom(Class cls);
    int waitingNow() const;
    void take(Class cls, int index, Request *out);
    void setSilent(int server, bool silent);
    // Refuses the class's waiting requests to a unit found silent; whether there were any.
    bool refuseWaiting(Class cls, int server);
    void publish();
    qint64 now() const { return m_clock.elapsed(); }

    std::deque<Request> m_queues[3];
    double m_pass[3] = {0, 0, 0};
    double m_virtualTime = 0;

    struct Search
    {
        int next = 0;
        int last = -1;
        SearchStep step;
        qint64 queuedAt = 0;
    };
    std::deque<Search> m_searches;

    QPointer<QModbusReply> m_current;
    Request m_currentRequest;
    qint64 m_currentSentAt = 0;

    LinkTiming m_timing;
    // Units that may still talk after their exchange, and the line's input while nothing is out.
    LateUnits m_late;
    // Set while the signal that brought an exchange's answer is still being delivered: the
    // bytes it announced were that answer, not a late unit talking.
    bool m_answerInput = false;
    // Periodic requesters (by kind) take turns by share: the one furthest behind goes first, so
    // one that queues many reads at once (the curve polling, a page's bars) does not hold the
    // others back. A kind that had nothing waiting comes in at the current turn.
    double kindPass(int kind) const { return std::max(m_kindPass.value(kind, 0), m_kindClock); }
    QHash<int, double> m_kindPass;
    double m_kindClock = 0;
    QHash<int, int> m_failures;
    QSet<int> m_silent;
    QSet<int> m_probing;
    // Units whose last request failed: their next one goes before the other units', so a unit
    // that went quiet is found out in a few exchanges, not after everyone else's turn.
    QSet<int> m_suspect;

    QElapsedTimer m_clock;
    QTimer m_wait;
    QTimer m_deadline;
    std::function<void(const LineState &)> m_publish;
    LineState m_state;
};
