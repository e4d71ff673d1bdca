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
// The line found the reply's answer owed to an earlier request, or likely so: from now on it
// answers nothing, and its requester hears it failed.
void markAnswersAnother(QModbusReply &reply);
// What the traffic page says of a reply that answers another request.
QString notAnAnswerText();

// Turns each finished reply into what the facade tells its receivers: the result signal with
// the registers or the write's outcome, the traffic-log line, and the error report. Checks that
// a reply answers its own request first, since a late reply to another may arrive in its place.
// Runs in the GUI thread, called from the facade's reply slots with the reply that finished.

class ModBusReplies
{
public:
    using ResultSignal = void (ModBus::*)(int, int, QVariant);

    explicit ModBusReplies(ModBus &bus);

    void registerReply(QModbusReply *finished, bool reportsError, ResultSignal result);
    void faultHistoryReply(QModbusReply *finished);
    void writeReply(QModbusReply *finished, ResultSignal result);
    void probeReply(QModbusReply *finished);
    void searchReply(QModbusReply *finished);

private:
    // The reply that finished, or none once the link is closing: what still finishes then
    // is no one's to hear.
    QModbusReply *finishedReply(QModbusReply *finished) const;

    ModBus &m_bus;
};
