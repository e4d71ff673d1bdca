#include "modbusreplies.h"

#include <QDataStream>
#include <QDebug>
#include <QModbusReply>

QByteArray pduBytes(const QModbusPdu &pdu)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pdu;
    return bytes;
}

namespace {

// The function code byte of a reply. Qt keeps the code of an exception reply as a
// negative number in its enum, which is no value of that enum, so the code is read from
// the bytes rather than through functionCode() or isException().
quint8 functionByte(const QModbusPdu &pdu)
{
    const QByteArray bytes = pduBytes(pdu);
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

QVariantList registerList(const QModbusDataUnit &unit)
{
    QVariantList list;
    if (unit.registerType() == QModbusDataUnit::Invalid || unit.startAddress() == -1 ||
        unit.valueCount() == 0) {
        return list;
    }
    for (uint i = 0; i < unit.valueCount(); ++i) {
        list.append(int(unit.value(int(i))));
    }
    return list;
}

QModbusDataUnit emptyUnit()
{
    QModbusDataUnit unit;
    unit.setStartAddress(-1);
    return unit;
}

// Qt ships no Chinese catalogue for its Modbus client. The error texts it gives replies reach
// the traffic log unchanged, so the program's own catalogue translates them in Qt's context;
// listed here so the catalogue tools keep them.
[[maybe_unused]] const char *const kClientErrorTexts[] = {
    QT_TRANSLATE_NOOP("QModbusClient", "An invalid response has been received."),
    QT_TRANSLATE_NOOP("QModbusClient", "Device not connected."),
    QT_TRANSLATE_NOOP("QModbusClient", "Invalid Modbus request."),
    QT_TRANSLATE_NOOP("QModbusClient", "Modbus Exception Response."),
    QT_TRANSLATE_NOOP("QModbusClient", "Reply aborted due to connection closure."),
    QT_TRANSLATE_NOOP("QModbusClient", "Request timeout."),
};

const char *const kAnswersAnother = "answersAnother";

// A register read is answered only by exactly the registers it asked for. A reply of
// another length is no answer to it: most likely a late reply to an earlier request.
bool answersRequest(const QModbusReply &reply)
{
    if (reply.property(kAnswersAnother).toBool()) {
        return false;
    }
    const QVariant asked = reply.property("count");
    if (!asked.isValid()) {
        return true;
    }
    const QByteArray data = reply.rawResult().data();
    const int count = asked.toInt();
    return data.size() == 1 + 2 * count && quint8(data.at(0)) == 2 * count;
}

// Why a reply is no answer: the client's error, or none and still not an answer to its request.
QString failureText(const QModbusReply &reply)
{
    return reply.error() == QModbusDevice::NoError ? notAnAnswerText() : reply.errorString();
}

// A write is answered by the echo of its first register and count; anything else is the late
// answer to another request.
bool echoesWrite(const QModbusReply &reply)
{
    if (reply.property(kAnswersAnother).toBool()) {
        return false;
    }
    const QByteArray data = reply.rawResult().data();
    const int address = reply.property("address").toInt();
    const int count = reply.property("count").toInt();
    return data.size() == 4 && quint8(data.at(0)) == ((address >> 8) & 0xFF) &&
           quint8(data.at(1)) == (address & 0xFF) && quint8(data.at(2)) == ((count >> 8) & 0xFF) &&
           quint8(data.at(3)) == (count & 0xFF);
}

// The exception code of a reply that is the unit's exception answer, else 0.
int exceptionCode(const QModbusReply &reply)
{
    if (reply.error() == QModbusDevice::NoError) {
        return 0;
    }
    const QModbusResponse raw = reply.rawResult();
    if ((functionByte(raw) & QModbusPdu::ExceptionByte) && !raw.data().isEmpty()) {
        const int code = quint8(raw.data().at(0));
        return code >= 1 && code < ModBus::WriteNoValidAnswer ? code : 0;
    }
    return 0;
}

int writeCode(const QModbusReply &reply, bool echoed)
{
    if (reply.error() == QModbusDevice::NoError) {
        return echoed ? 0 : ModBus::WriteNoValidAnswer;
    }
    const int code = exceptionCode(reply);
    return code > 0 ? code : ModBus::WriteNoValidAnswer;
}

} // namespace

QString notAnAnswerText()
{
    return ModBus::tr("The reply does not answer the request.");
}

void markAnswersAnother(QModbusReply &reply)
{
    reply.setProperty(kAnswersAnother, true);
}

bool answersItsRequest(const QModbusReply &reply)
{
    if (reply.type() == QModbusReply::Raw) {
        return !reply.property("address").isValid() || echoesWrite(reply);
    }
    return answersRequest(reply);
}

ModBusReplies::ModBusReplies(ModBus &bus)
    : m_bus(bus)
{
}

QModbusReply *ModBusReplies::finishedReply(QModbusReply *finished) const
{
    return m_bus.closing ? nullptr : finished;
}

void ModBusReplies::registerReply(QModbusReply *finished, bool reportsError, ResultSignal result)
{
    QModbusReply *reply = finishedReply(finished);
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int address = reply->property("address").toInt();
    QModbusDataUnit unit = emptyUnit();
    if (reply->error() == QModbusDevice::NoError && answersRequest(*reply)) {
        m_bus.logPdu(server, address, true, reply->rawResult());
        unit = reply->result();
    } else {
        const QString text = failureText(*reply);
        m_bus.logText(server, address, text);
        if (reportsError) {
            emit m_bus.reportError(server, 0, text);
        }
        const int code = exceptionCode(*reply);
        if (code > 0) {
            emit m_bus.readRefused(server, address, code);
        }
    }
    reply->deleteLater();
    emit(m_bus.*result)(server, unit.startAddress(), QVariant(registerList(unit)));
}

void ModBusReplies::faultHistoryReply(QModbusReply *finished)
{
    QModbusReply *reply = finishedReply(finished);
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int address = reply->property("address").toInt();
    if (reply->error() != QModbusDevice::NoError || !answersRequest(*reply)) {
        const QString text = failureText(*reply);
        m_bus.logText(server, address, text);
        emit m_bus.reportError(server, 0, text);
        const int refusal = exceptionCode(*reply);
        reply->deleteLater();
        if (refusal != 0) {
            emit m_bus.readFaultHisValueRefused(server, address, refusal);
        }
        emit m_bus.readFaultHisValueResult(server, -1, QVariant(QVariantList()));
        return;
    }
    const QModbusResponse raw = reply->rawResult();
    m_bus.logPdu(server, address, true, raw);
    const QModbusDataUnit unit = reply->result();
    const bool validPdu = functionByte(raw) >= 1 && raw.data().size() < 253;
    reply->deleteLater();
    if (!validPdu) {
        emit m_bus.readFaultHisValueResult(server, unit.startAddress(),
                                           QVariant(registerList(unit)));
        return;
    }
    // Registers straight from the response bytes: byte count, then big-endian words.
    QByteArray text = raw.data().toHex();
    QVariantList list;
    if (text.size() >= 2) {
        const int count = text.left(2).toInt(nullptr, 16);
        text.remove(0, 2);
        while (!text.isEmpty() && list.size() < count) {
            list.append(text.left(4).toInt(nullptr, 16));
            text.remove(0, 4);
        }
    }
    emit m_bus.readFaultHisValueResult(server, address, QVariant(list));
}

void ModBusReplies::writeReply(QModbusReply *finished, ResultSignal result)
{
    QModbusReply *reply = finishedReply(finished);
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int address = reply->property("address").toInt();
    const QModbusResponse raw = reply->rawResult();
    const bool echoed = reply->error() == QModbusDevice::NoError && echoesWrite(*reply);
    const int code = writeCode(*reply, echoed);
    QString errorText;
    if (reply->error() != QModbusDevice::NoError) {
        errorText = reply->errorString();
    } else if (!echoed) {
        errorText = notAnAnswerText();
    }
    // An exception reply is no valid PDU to Qt, yet it is what the unit sent.
    if (reply->error() == QModbusDevice::NoError ||
        reply->error() == QModbusDevice::ProtocolError) {
        m_bus.logPdu(server, address, true, raw);
    }
    if (reply->error() != QModbusDevice::ProtocolError && !errorText.isEmpty()) {
        m_bus.logText(server, address, errorText);
    }
    reply->deleteLater();
    // Every write ends with its result, so a page never waits for one that will not come.
    emit(m_bus.*result)(server, address, QVariant(code));
    if (!errorText.isEmpty()) {
        emit m_bus.reportError(server, address, errorText);
    }
}

void ModBusReplies::probeReply(QModbusReply *finished)
{
    QModbusReply *reply = finishedReply(finished);
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    if (reply->error() == QModbusDevice::ReplyAbortedError ||
        reply->error() == QModbusDevice::ConnectionError) {
        // The port closed or went under it: that says nothing of the unit, and the window may
        // hear of it before it hears that the port is gone. The probe still ends, so the
        // round that sent it does not wait for an answer that cannot come.
        reply->deleteLater();
        emit m_bus.checkDeviceOnlineCancelled(server);
        return;
    }
    // Any answer says the unit is there, one of another length too: a late unit's answer owed
    // to another request may take the probe's place.
    if (reply->error() == QModbusDevice::NoError) {
        emit m_bus.checkDeviceOnlineResult(server, true);
    } else {
        qDebug() << "ModBus::checkDeviceOnlineReply:" << failureText(*reply);
        emit m_bus.checkDeviceOnlineResult(server, false);
    }
    reply->deleteLater();
}

void ModBusReplies::searchReply(QModbusReply *finished)
{
    QModbusReply *reply = finishedReply(finished);
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int probeRegister = reply->property("address").toInt();
    emit m_bus.searchProgress(server);
    QModbusDataUnit unit = emptyUnit();
    const bool ok = reply->error() == QModbusDevice::NoError && answersRequest(*reply);
    const QString errorText = failureText(*reply);
    if (ok) {
        m_bus.logPdu(server, probeRegister, true, reply->rawResult());
        unit = reply->result();
    } else {
        m_bus.logText(server, probeRegister, errorText);
    }
    reply->deleteLater();

    const QVariantList values = registerList(unit);
    if (!values.isEmpty()) {
        const int value = values.first().toInt();
        emit m_bus.searchDeviceResult(server, value);
        emit m_bus.readWriteDataLog(
            ModBus::searchLogLine(server, QString::number(value), QString::number(probeRegister)));
    } else {
        emit m_bus.searchDeviceResult(server, -1);
        emit m_bus.readWriteDataLog(
            ModBus::searchLogLine(server, errorText, QString::number(probeRegister)));
    }
}
