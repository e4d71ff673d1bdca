#include "lineinput.h"

#include "owedanswers.h"

#include <QEvent>
#include <QIODevice>
#include <QSerialPort>
#include <QSocketNotifier>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace {

// The shortest answer a unit sends: its address, the function, the exception code and the CRC.
constexpr int kShortestAnswer = 5;
// Beyond the bytes' own time: a timer's wake-up comes a little late or early.
constexpr int kLookSlackMs = 2;
// Bytes that sat this long without more coming are a frame that fell short.
constexpr int kFellShortMs = 25;
// How long before the master's reply timeout an answer that came is read at the latest.
constexpr int kBeforeTimeoutMs = 15;

} // namespace

LineInput::LineInput(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

void LineInput::watch(QIODevice *input)
{
    m_input = input;
    m_port = qobject_cast<QSerialPort *>(input);
    if (!input) {
        return;
    }
    connect(input, &QIODevice::readyRead, this, [this] { ++m_reads; });
    // The master empties its input as it sends: what it read before the request went out is
    // no part of the answer.
    connect(input, &QIODevice::bytesWritten, this, [this] {
        m_read = 0;
        // The master's wait for this request's answer starts now; its answer's first bytes
        // are heard as they come.
        m_writtenAt = m_clock.elapsed();
        gather(false);
    });
}

int LineInput::queued() const
{
#ifdef Q_OS_UNIX
    if (m_port && m_port->handle() >= 0) {
        int count = 0;
        if (::ioctl(m_port->handle(), FIONREAD, &count) == 0) {
            return count;
        }
    }
#endif
    return 0;
}

qint64 LineInput::pending() const
{
    return m_input ? m_input->bytesAvailable() + queued() : 0;
}

bool LineInput::findNotifier()
{
#ifdef Q_OS_UNIX
    if (!m_port || m_port->handle() < 0) {
        return false;
    }
    if (m_notifier && m_notifier->socket() == m_port->handle()) {
        return true;
    }
    // Each opening of the port makes its own.
    const auto notifiers =
        m_port->findChildren<QSocketNotifier *>(QString(), Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read && notifier->isEnabled() &&
            notifier->socket() == m_port->handle()) {
            if (m_notifier) {
                m_notifier->removeEventFilter(this);
            }
            m_notifier = notifier;
            notifier->installEventFilter(this);
            return true;
        }
    }
#endif
    return false;
}

bool LineInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_notifier && event->type() == QEvent::SockAct) {
        // The port is about to read all that waits; counted now, as the master keeps it.
        m_read += queued();
    }
    return false;
}

void LineInput::gather(bool on)
{
    m_gathering = on && m_notifier;
    if (m_notifier) {
        m_notifier->setEnabled(!m_gathering);
    }
}

void LineInput::heardEachByte()
{
    m_answerBytes = 0;
    if (m_gathering) {
        gather(false);
    }
}

void LineInput::exchangeOut(int answerBytes, int byteTimeUs, int replyTimeoutMs)
{
    heardEachByte();
    m_read = 0;
    m_seen = 0;
    m_replyTimeoutMs = replyTimeoutMs;
    m_writtenAt = m_clock.elapsed();
    // Bytes come no faster than ten bits each, start, eight data bits and stop: none sooner.
    m_byteTimeUs = byteTimeUs * 10 / 11;
    // Only where what the master reads can be counted: the bytes still missing follow from it.
    m_answerBytes = answerBytes > 0 && findNotifier() ? answerBytes : 0;
}

int LineInput::readDuringExchange()
{
    if (m_answerBytes <= 0) {
        return 0;
    }
    const int rest = m_answerBytes - m_read;
    if (rest <= 0) {
        // More came than the answer: not it, or not it alone. Heard as it comes from here on.
        heardEachByte();
        return 0;
    }
    // A refusal is whole at the shortest answer's length; the master sees then which it is.
    m_wanted = m_read < kShortestAnswer ? std::min(rest, kShortestAnswer - m_read) : rest;
    m_seen = queued();
    m_grewAt = m_clock.elapsed();
    const int in = lookIn();
    if (m_seen >= m_wanted || in <= 0) {
        // Already there, or too close to the master's timeout to leave them waiting: the port
        // reads them as they come.
        gather(false);
        return 0;
    }
    gather(true);
    return in;
}

int LineInput::lookIn() const
{
    const int in = int((qint64(m_wanted - m_seen) * m_byteTimeUs + 999) / 1000) + kLookSlackMs;
    // An answer that has come must be read before the master gives up on it.
    const qint64 left = m_writtenAt + m_replyTimeoutMs - kBeforeTimeoutMs - m_clock.elapsed();
    return int(std::min<qint64>(in, left));
}

LineInput::Look LineInput::look()
{
    if (!m_gathering) {
        return pending() > 0 ? Look::Unread : Look::Quiet;
    }
    const int waiting = queued();
    if (waiting >= m_wanted || lookIn() <= 0) {
        // As many as the master needs next, or its timeout near: it reads them now.
        gather(false);
        return Look::Unread;
    }
    if (waiting > m_seen) {
        m_seen = waiting;
        m_grewAt = m_clock.elapsed();
        return Look::Gathered;
    }
    if (waiting > 0) {
        // A loaded machine holds a unit's bytes back now and then; only a longer quiet tells
        // that the frame fell short of what the master needs, or was another unit's. Then the
        // master reads what came, and hears the rest as it comes.
        if (m_clock.elapsed() - m_grewAt < kFellShortMs) {
            return Look::Held;
        }
        heardEachByte();
        return Look::Unread;
    }
    // Nothing came since the last read: the port wakes the thread for the next frame's first
    // bytes again.
    gather(false);
    return Look::Quiet;
}

void LineInput::exchangeEnded()
{
    heardEachByte();
    m_read = 0;
    m_seen = 0;
}
