#include "linescheduler.h"

#include "modbusreplies.h"

#include <QIODevice>
#include <QModbusReply>

#include <algorithm>

namespace {

LinePolicy::Ending endingOf(QModbusDevice::Error error)
{
    switch (error) {
    case QModbusDevice::NoError:
        return LinePolicy::Ending::Answered;
    case QModbusDevice::ProtocolError:
        return LinePolicy::Ending::Exception;
    case QModbusDevice::TimeoutError:
        return LinePolicy::Ending::Timeout;
    case QModbusDevice::ReplyAbortedError:
        return LinePolicy::Ending::Aborted;
    case QModbusDevice::ConnectionError:
        return LinePolicy::Ending::PortLost;
    default:
        return LinePolicy::Ending::Failed;
    }
}

// Stray bytes this long after the last ones begin another burst of noise; closer together they
// are one (a second master, a unit stuck talking), told once.
constexpr qint64 kStrayQuietMs = 3000;
// How often the line is looked at while the frame of the bytes heard last may go on: well
// inside the silence that ends a frame.
constexpr int kLookMs = 10;

// The answer to the exchange that went out: a read's header, its registers and the CRC; the
// program's raw requests are its writes, whose answer echoes their address and count.
int answerBytesOf(const QModbusReply &reply, int registers)
{
    return reply.type() == QModbusReply::Raw ? 8 : 5 + 2 * registers;
}

} // namespace

LineScheduler::LineScheduler(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &LineScheduler::sendNext);
    m_republish.setSingleShot(true);
    connect(&m_republish, &QTimer::timeout, this, &LineScheduler::publish);
    m_look.setInterval(kLookMs);
    connect(&m_look, &QTimer::timeout, this, &LineScheduler::lookAtLine);
}

void LineScheduler::watchInput(QIODevice *input)
{
    m_input.watch(input);
    if (input) {
        connect(input, &QIODevice::readyRead, this, &LineScheduler::inputArrived);
    }
}

void LineScheduler::lookAtLine()
{
    // Looked at again at the pace of a frame that may go on, whatever brought this look.
    if (m_look.interval() != kLookMs) {
        m_look.start(kLookMs);
    }
    switch (m_input.look()) {
    case LineInput::Look::Unread:
    case LineInput::Look::Held:
        // Bytes came that the master has not got to yet: no silence so far.
        return;
    case LineInput::Look::Gathered:
        // Bytes of the exchange's frame came since the last look and wait to be read whole.
        m_policy.heardDuringExchange(now());
        return;
    case LineInput::Look::Quiet:
        break;
    }
    m_policy.lineQuiet(now());
    if (m_policy.frameOpen()) {
        return;
    }
    m_look.stop();
    if (!lineBusy() && m_policy.waitingNow() > 0) {
        sendNext();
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

void LineScheduler::refuse(LinePolicy::Refusals refused)
{
    // The policy has let go of them first: a refusal may queue something new.
    for (LinePolicy::Refused &r : refused) {
        if (r.request.refuse) {
            r.request.refuse(r.why, r.reason);
        }
    }
}

void LineScheduler::submit(Request request)
{
    refuse(m_policy.submit(std::move(request), now()));
    sendNext();
}

void LineScheduler::submitSearch(int first, int last, SearchStep step)
{
    m_policy.submitSearch(first, last, std::move(step), now());
    sendNext();
}

void LineScheduler::withdraw(int server, const QSet<int> &kinds)
{
    refuse(m_policy.withdraw(server, kinds, now()));
    sendNext();
}

void LineScheduler::withdrawPages(int selected)
{
    refuse(m_policy.withdrawPages(selected, now()));
    sendNext();
}

void LineScheduler::dropPeriodic()
{
    m_policy.dropPeriodic();
    publish();
}

void LineScheduler::reset()
{
    m_policy.reset(now());
    // A port opened anew: noise on it is told as it begins.
    m_strayHeardAt = -1;
    publish();
}

void LineScheduler::refuseAll(const QString &why)
{
    m_wait.stop();
    refuse(m_policy.refuseAll(why, now()));
    publish();
}

void LineScheduler::sendNext()
{
    m_answerInput = false;
    while (!lineBusy()) {
        if (m_policy.exchangeOut()) {
            // The reply went without finishing (deleted): the line is free again.
            refuse(m_policy.finished(now(), LinePolicy::Ending::Failed).refused);
        }
        LinePolicy::Refusals refused;
        LinePolicy::Step step = m_policy.next(now(), &refused);
        refuse(std::move(refused));
        if (step.kind == LinePolicy::Step::Wait) {
            m_wait.start(int(std::max<qint64>(1, step.waitMs)));
            break;
        }
        if (step.kind != LinePolicy::Step::Send) {
            m_wait.stop();
            break;
        }
        QModbusReply *reply = step.request.send ? step.request.send() : nullptr;
        if (!reply) {
            refuse(m_policy.finished(now(), LinePolicy::Ending::NotSent).refused);
            if (step.request.refuse) {
                step.request.refuse(tr("Comm is closed."), Refusal::PortClosed);
            }
            continue;
        }
        m_wait.stop();
        m_current = reply;
        m_exchangeFrom = now();
        m_heardInExchange = false;
        // While a unit may still send an answer it owes, or the bytes heard last may go on,
        // every byte is heard as it comes: where one frame ends and the next begins, seen in
        // the silence between them, is what tells whose answer a frame was.
        const LineState line = m_policy.state(now());
        const bool othersMayTalk =
            !line.owingUnits.isEmpty() || !line.lateUnits.isEmpty() || m_policy.frameOpen();
        m_input.exchangeOut(othersMayTalk ? 0 : answerBytesOf(*reply, step.request.count),
                            m_policy.timing().byteTimeUs, m_policy.timing().replyTimeoutMs);
        connect(reply, &QModbusReply::finished, this,
                [this, reply, deliver = step.request.deliver] { replyFinished(reply, deliver); });
        // A reply deleted without finishing must not hold the line for good.
        connect(reply, &QObject::destroyed, this, &LineScheduler::sendNextLater);
        break;
    }
    publish();
    if (!lineBusy() && m_policy.waitingNow() == 0) {
        emit idle();
    }
}

void LineScheduler::sendNextLater()
{
    // The master is still inside its own handling when a reply finishes.
    QMetaObject::invokeMethod(this, &LineScheduler::sendNext, Qt::QueuedConnection);
}

void LineScheduler::replyFinished(QModbusReply *reply, const LinePolicy::Deliver &deliver)
{
    if (reply != m_current) {
        if (deliver) {
            deliver(reply, LinePolicy::Answer::Own);
        }
        return;
    }
    // The line is free before anything below may put the next request on it.
    m_current.clear();
    m_answerInput = true;
    m_input.exchangeEnded();
    // The master empties the line's input as it goes on to its next request: bytes that came
    // and were not read yet would go unheard, and a late answer that came just as the exchange
    // gave up would not be counted among the answers its unit owes.
    const bool unread = m_input.pending() > 0;
    LinePolicy::Ending ending = endingOf(reply->error());
    if (ending == LinePolicy::Ending::Answered && !answersItsRequest(*reply)) {
        ending = LinePolicy::Ending::OutOfStep;
    }
    const bool answered = ending == LinePolicy::Ending::Answered ||
                          ending == LinePolicy::Ending::Exception ||
                          ending == LinePolicy::Ending::OutOfStep;
    if (unread && !answered) {
        m_policy.heardDuringExchange(now());
    }
    if (!answered && (unread || m_heardInExchange)) {
        noiseGoesOn();
    }
    const LinePolicy::Finished finished = m_policy.finished(now(), ending);
    // Only now does its requester hear it: an answer the line found to be another request's
    // never reaches a page as a value.
    if (deliver) {
        deliver(reply, finished.answer);
    }
    if (unread && answered) {
        // They came after the answer.
        heardWhileIdle();
    }
    if (unread && !m_look.isActive()) {
        m_look.start(kLookMs);
    } else if (answered && !unread) {
        // The answer was the last thing on the line: no frame is left to see end.
        m_look.stop();
    }
    refuse(finished.refused);
    if (finished.failingUnit != 0) {
        emit unitFailing(finished.failingUnit);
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
        m_policy.heardDuringExchange(now());
        m_heardInExchange = true;
        // While the answer's bytes gather, the line is looked at once the rest should have
        // come; until then the port wakes the thread when they have.
        const int lookIn = m_input.readDuringExchange();
        if (lookIn > 0) {
            m_look.start(lookIn);
        } else if (!m_look.isActive()) {
            m_look.start(kLookMs);
        }
        return;
    }
    if (!m_look.isActive()) {
        m_look.start(kLookMs);
    }
    heardWhileIdle();
    if (m_policy.waitingNow() == 0) {
        publish();
        return;
    }
    // Asked at every byte: what waits goes once the frame is over, or once it has gone on
    // longer than any answer, and a command past its deadline is told so meanwhile.
    sendNext();
}

void LineScheduler::heardWhileIdle()
{
    // Nothing is out, so this is a late unit talking, or noise; which, the bytes do not say.
    const qint64 at = now();
    m_policy.heardWhileIdle(at);
    // Noise goes on for as long as it does: the traffic log and the file log say it when it
    // begins, not again for every frame of it.
    const bool begins = m_strayHeardAt < 0 || at - m_strayHeardAt >= kStrayQuietMs;
    m_strayHeardAt = at;
    if (begins) {
        emit strayBytes();
    }
}

void LineScheduler::noiseGoesOn()
{
    // Bytes that made no answer of an exchange, heard while noise was going on, are more of it:
    // an exchange garbled by it is not the quiet that ends a burst, however long it took.
    if (m_strayHeardAt >= 0 && m_exchangeFrom - m_strayHeardAt < kStrayQuietMs) {
        m_strayHeardAt = now();
    }
}

void LineScheduler::publish()
{
    if (!m_publish) {
        return;
    }
    // One reading of the clock for both: a wait that ended between two readings would be
    // published as still running, with no timer left to publish its end.
    const qint64 at = now();
    LineState state = m_policy.state(at);
    state.inputReads = m_input.reads();
    m_publish(state);
    const qint64 changesIn = m_policy.stateChangesIn(at);
    if (changesIn > 0) {
        m_republish.start(int(changesIn) + 1);
    } else {
        m_republish.stop();
    }
}
