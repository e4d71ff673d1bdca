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

} // namespace

LineInput::LineInput(QObject *parent)
    : QObject(parent)
{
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
    connect(input, &QIODevice::bytesWritten, this, [this] { m_read = 0; });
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

void LineInput::exchangeOut(int answerBytes, int byteTimeUs)
{
    heardEachByte();
    m_read = 0;
    m_seen = 0;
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
    if (m_seen >= m_wanted) {
        // Already there: the port reads them at once.
        gather(false);
        return 0;
    }
    gather(true);
    return lookIn();
}

int LineInput::lookIn() const
{
    return int((qint64(m_wanted - m_seen) * m_byteTimeUs + 999) / 1000) + kLookSlackMs;
}

LineInput::Look LineInput::look()
{
    if (!m_gathering) {
        return pending() > 0 ? Look::Unread : Look::Quiet;
    }
    const int waiting = queued();
    if (waiting >= m_wanted) {
        // As many as the master needs next: it reads them now.
        gather(false);
        return Look::Unread;
    }
    if (waiting > m_seen) {
        m_seen = waiting;
        return Look::Gathered;
    }
    // The line went quiet short of what the master needs: a frame that fell short, or another
    // unit's. The master reads what came, and hears the rest as it comes.
    if (waiting > 0) {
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
