#pragma once

#include "modbus.h"

#include <QByteArray>

class QModbusPdu;

// The PDU as it goes on the wire: function code, then data.
QByteArray pduBytes(const QModbusPdu &pdu);

class QModbusReply;

// Whether a reply the unit sent without an error answers its own request: a read's registers
// are as many as it asked for, a write's echo names its register and count. Anything else is
// the unit's answer to an earlier request.
bool answersItsRequest(const QModbusReply &reply);

// Turns each finished reply into what the facade tells its receivers: the result signal with
// the registers or the write's outcome, the traffic-log line, and the error report. Checks that
// a reply answers its own request first, since a late reply to another may arrive in its place.
// Runs in the GUI thread, called from the facade's reply slots with the reply that finished.

class ModBusReplies
{
public:
    using ResultSignal = void (ModBus::*)(int, int, QVariant);

    explicit ModBusReplies(ModBus &bus);

    void registerReply(QObject *sender, bool reportsError, ResultSignal result);
    void faultHistoryReply(QObject *sender);
    void writeReply(QObject *sender, ResultSignal result);
    void probeReply(QObject *sender);
    void searchReply(QObject *sender);

private:
    // The reply that finished, or none once the link is closing: what still finishes then
    // is no one's to hear.
    QModbusReply *finishedReply(QObject *sender) const;

    ModBus &m_bus;
};
