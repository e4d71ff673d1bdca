#pragma once

#include "linescheduler.h"
#include "modbus.h"

#include <QCoreApplication>
#include <QModbusReply>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include <functional>

class QModbusClient;
class QModbusDataUnit;
class QModbusRequest;

// What the worker puts on the line: each kind of read, the raw writes and the probes, each
// handed to the scheduler with how it goes on the wire and what its requester hears when it
// never does. Keeps the replies that are out until they end, so a vanished port can end them.
// Lives in the device thread beside the worker that owns it.
class LineRequests
{
    // Its texts are the worker's, under the worker's own name.
    Q_DECLARE_TR_FUNCTIONS(ModBusThread)

public:
    // What a request is, for merging periodic reads and telling the classes apart.
    enum Kind {
        KindRegister = 1,
        KindLog,
        KindCurve,
        KindParameter,
        KindDeviceInfo,
        KindStatisticTotal,
        KindStatisticWeek,
        KindStatisticDay,
        KindFaultHistory,
        KindWrite,
        KindControl,
        KindProbe,
        KindSearch,
    };

    struct ReadRule;

    // `worker` is the receiver of the replies' connections made here; `master` and `scheduler`
    // are the worker's and outlive this.
    LineRequests(QObject *worker, QModbusClient *master, LineScheduler *scheduler);

    bool isOpen() const;
    void sendRead(const ReadRule &rule, int deviceId, int addr, int len);
    void sendWrite(int deviceId, int addr, const QVector<quint16> &values, bool isControl);
    LineScheduler::Request probeRequest(int server, int reg, bool search);
    void failOutstandingReplies(const QString &reason);

private:
    void reportCommClosed(int deviceId, int addr);
    // Keeps the reply until it finishes, so a vanished port can still end it.
    void track(QModbusReply *reply);
    // Sets ModBus::busy for as long as this exclusive exchange is on the line.
    void holdBusy(QModbusReply *reply);
    static void inOrder(std::function<void(ModBus *)> emitter);
    // Hands a finished reply to the facade's `slot`, in the facade's thread, as the line
    // judged it.
    static LinePolicy::Deliver handOver(void (ModBus::*slot)(QModbusReply *));
    QModbusReply *sendNow(const QModbusDataUnit &unit, int server);
    QModbusReply *sendRawNow(const QModbusRequest &request, int server);

    QObject *m_worker;
    QModbusClient *m_master;
    LineScheduler *m_scheduler;
    QVector<QPointer<QModbusReply>> m_outstanding;
};

// How one kind of holding-register read behaves: its class on the line, the traffic log and
// the failures that happen before a reply exists, as a set of traits, each named for what the
// user sees of it.
struct LineRequests::ReadRule
{
    enum Trait : unsigned {
        // Marks the link busy until its reply arrives.
        Exclusive = 0x02,
        // Its request line reaches the traffic log even when the port is closed.
        LoggedBeforePortCheck = 0x04,
        // A closed port writes "Comm is closed." to the traffic log.
        SaysCommClosed = 0x08,
        // Its answer makes a curve sample: a person's run to the unit takes turns with it.
        MakesSample = 0x10,
    };

    LineScheduler::Class cls;
    int kind;
    unsigned traits;
    void (ModBus::*replySlot)(QModbusReply *);
    void (ModBus::*resultSignal)(int, int, QVariant);

    bool has(Trait trait) const { return (traits & trait) != 0; }
};
