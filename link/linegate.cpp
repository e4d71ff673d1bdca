#include "linegate.h"

#include <QIODevice>
#include <QModbusReply>

#include <algorithm>

LineGate::LineGate(QObject *parent)
    : QObject(parent)
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &LineGate::sendNext);
}

void LineGate::watchInput(QIODevice *input)
{
    if (input) {
        connect(input, &QIODevice::readyRead, this, &LineGate::inputArrived);
    }
}

void LineGate::submit(int server, Send send)
{
    m_pending.enqueue({server, std::move(send)});
    sendNext();
}

bool LineGate::lineBusy() const
{
    return m_current && !m_current->isFinished();
}

void LineGate::sendNext()
{
    while (!m_pending.isEmpty() && !lineBusy()) {
        if (!m_lateServers.isEmpty() && m_quiet.elapsed() >= QuietMs) {
            m_lateServers.clear();
        }
        // Requests to a unit that answered late wait; the other units' go ahead of them, each
        // unit's own requests keep their order.
        auto next = std::find_if(m_pending.begin(), m_pending.end(), [this](const Pending &p) {
            return !m_lateServers.contains(p.server);
        });
        if (next == m_pending.end()) {
            m_wait.start(int(QuietMs - m_quiet.elapsed()));
            return;
        }
        Pending request = std::move(*next);
        m_pending.erase(next);
        send(std::move(request));
    }
}

void LineGate::drain()
{
    m_wait.stop();
    while (!m_pending.isEmpty()) {
        send(m_pending.dequeue());
    }
}

void LineGate::send(Pending next)
{
    QModbusReply *reply = next.send();
    if (!reply) {
        return;
    }
    m_current = reply;
    const int server = next.server;
    connect(reply, &QModbusReply::finished, this,
            [this, reply, server]() { replyFinished(reply, server); });
    // A reply deleted without finishing must not hold the line for good.
    connect(reply, &QObject::destroyed, this, &LineGate::sendNextLater);
}

void LineGate::sendNextLater()
{
    // The master is still inside its own handling when a reply finishes.
    QMetaObject::invokeMethod(this, &LineGate::sendNext, Qt::QueuedConnection);
}

void LineGate::replyFinished(QModbusReply *reply, int server)
{
    if (reply != m_current) {
        return;
    }
    if (reply->error() == QModbusDevice::TimeoutError) {
        m_lateServers.insert(server);
        m_quiet.start();
    }
    m_current.clear();
    sendNextLater();
}

void LineGate::inputArrived()
{
    if (!lineBusy() && !m_lateServers.isEmpty()) {
        m_quiet.start();
    }
}
