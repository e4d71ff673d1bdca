#pragma once

#include "lineinput.h"
#include "linepolicy.h"
#include "linestate.h"
#include "linktiming.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QIODevice;
class QModbusReply;

// Owns the line's time: puts on the wire what LinePolicy chooses, exactly one request at a
// time, tells the requesters of what it refused, and tells the policy how each exchange ended
// and when bytes came that no exchange asked for. The rules of the choice are the policy's.
class LineScheduler : public QObject
{
    Q_OBJECT

public:
    using Class = LinePolicy::Class;
    using Send = LinePolicy::Send;
    using Refusal = LinePolicy::Refusal;
    using Refuse = LinePolicy::Refuse;
    using Request = LinePolicy::Request;
    using SearchStep = LinePolicy::SearchStep;

    static constexpr int MaxWaiting = LinePolicy::MaxWaiting;

    explicit LineScheduler(QObject *parent = nullptr);

    // The timeout, and the waits that follow from it, of the port opened next.
    void setTiming(const LinkTiming &timing) { m_policy.setTiming(timing); }
    // The line's input: bytes that are no exchange's answer are a late unit talking.
    void watchInput(QIODevice *input);
    // Where the state goes each time it changes; called in this object's thread.
    void setStatePublisher(std::function<void(const LineState &)> publisher);
    // The clock the line's times are read on, in milliseconds; a monotonic clock of its own
    // unless a test gives one.
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

    void submit(Request request);
    // Probes server after server from first to last, one waiting at a time.
    void submitSearch(int first, int last, SearchStep step);
    // The port is closed or gone: every waiting request, and the rest of the search, is refused
    // now, each with `why`, instead of after the others' waits.
    void refuseAll(const QString &why);
    // A requester takes back its commands of these kinds to server that have not gone on the
    // wire; each is told now, and the exchange that is out ends as it would.
    void withdraw(int server, const QSet<int> &kinds);
    // The pages show `selected` now: their waiting reads of other units are taken back.
    void withdrawPages(int selected);
    // A search replaces the tree: periodic reads queued for the old one go without a word, as
    // they would have gone unread.
    void dropPeriodic();
    // A fresh port: nothing is known of the units yet but the answers they may still owe.
    void reset();

    bool isSilent(int server) const { return m_policy.isSilent(server); }
    bool lineBusy() const;

signals:
    // A unit's requests failed again and again: its probe should go next.
    void unitFailing(int server);
    // Nothing waits and nothing is out.
    void idle();
    // Bytes came that answered no request: said once a burst of noise, when it begins (a burst
    // ends after a few seconds without stray bytes).
    void strayBytes();

private:
    void sendNext();
    void sendNextLater();
    void replyFinished(QModbusReply *reply, const LinePolicy::Deliver &deliver);
    void inputArrived();
    // Bytes came while nothing was out.
    void heardWhileIdle();
    void noiseGoesOn();
    // Sees whether anything came since the bytes heard last, until a silence ends their frame.
    void lookAtLine();
    void refuse(LinePolicy::Refusals refused);
    void publish();
    qint64 now() const { return m_now ? m_now() : m_clock.elapsed(); }

    LinePolicy m_policy;
    QPointer<QModbusReply> m_current;
    // Set while the signal that brought an exchange's answer is still being delivered: the
    // bytes it announced were that answer, not a late unit talking.
    bool m_answerInput = false;

    LineInput m_input;
    QTimer m_look;

    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    QTimer m_wait;
    // Publishes the state again when a unit's wait ends with nothing else happening.
    QTimer m_republish;
    // When stray bytes were heard last on the idle line, or garbling an exchange while noise
    // went on; -1 before any.
    qint64 m_strayHeardAt = -1;
    // When the exchange out now went on the line, and whether bytes were heard since.
    qint64 m_exchangeFrom = -1;
    bool m_heardInExchange = false;
    std::function<void(const LineState &)> m_publish;
};
