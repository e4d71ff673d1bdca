#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QTimer>

#include <functional>

class QIODevice;
class QModbusReply;

// Lets one request at a time onto the line. A Modbus RTU reply carries nothing that names
// its request, so a unit that answers after its request timed out would have that answer
// taken for the next request to it. After a unit timed out, the requests to it wait until
// the line has been quiet for a while; what arrives meanwhile finds no request and is
// dropped. The other units' requests do not wait for it.
class LineGate : public QObject
{
    Q_OBJECT

public:
    // Sends one request and returns its reply, or null when none is outstanding.
    using Send = std::function<QModbusReply *()>;

    explicit LineGate(QObject *parent = nullptr);

    // The line's input: bytes that arrive while no request is out keep it from being quiet.
    void watchInput(QIODevice *input);
    void submit(int server, Send send);
    // Hands every waiting request over at once, quiet line or not: when the port is gone,
    // each fails straight away instead of after the others' waits.
    void drain();

    static constexpr int QuietMs = 1500;

private:
    struct Pending
    {
        int server;
        Send send;
    };

    void sendNext();
    void send(Pending next);
    void sendNextLater();
    void replyFinished(QModbusReply *reply, int server);
    void inputArrived();
    bool lineBusy() const;

    QQueue<Pending> m_pending;
    QPointer<QModbusReply> m_current;
    // Units whose requests timed out while the line has not been quiet since.
    QSet<int> m_lateServers;
    QElapsedTimer m_quiet;
    QTimer m_wait;
};
