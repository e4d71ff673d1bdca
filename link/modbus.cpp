#include "modbus.h"

#include "crc16.h"
#include "modbusthread.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>
#include <QModbusReply>
#include <QMutex>
#include <QThread>

namespace {

std::atomic<ModBus *> g_instance{nullptr};

// The PDU as it goes on the wire: function code, then data.
QByteArray pduBytes(const QModbusPdu &pdu)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pdu;
    return bytes;
}

// The function code byte of a reply. Qt keeps the code of an exception reply as a
// negative number in its enum, which is no value of that enum, so the code is read from
// the bytes rather than through functionCode() or isException().
quint8 functionByte(const QModbusPdu &pdu)
{
    const QByteArray bytes = pduBytes(pdu);
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

QMutex &creationMutex()
{
    static QMutex mutex;
    return mutex;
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

QModbusReply *replyOf(QObject *sender)
{
    return qobject_cast<QModbusReply *>(sender);
}

// A register read is answered only by exactly the registers it asked for. A reply of
// another length is no answer to it: most likely a late reply to an earlier request.
bool answersRequest(const QModbusReply &reply)
{
    const QVariant asked = reply.property("count");
    if (!asked.isValid()) {
        return true;
    }
    const QByteArray data = reply.rawResult().data();
    const int count = asked.toInt();
    return data.size() == 1 + 2 * count && quint8(data.at(0)) == 2 * count;
}

QString notAnAnswerText()
{
    return ModBus::tr("The reply does not answer the request.");
}

// A write is answered by the echo of its first register and count; anything else is the late
// answer to another request.
bool echoesWrite(const QModbusReply &reply)
{
    const QByteArray data = reply.rawResult().data();
    const int address = reply.property("address").toInt();
    const int count = reply.property("count").toInt();
    return data.size() == 4 && quint8(data.at(0)) == ((address >> 8) & 0xFF) &&
           quint8(data.at(1)) == (address & 0xFF) && quint8(data.at(2)) == ((count >> 8) & 0xFF) &&
           quint8(data.at(3)) == (count & 0xFF);
}

int writeCode(const QModbusReply &reply, bool echoed)
{
    if (reply.error() == QModbusDevice::NoError) {
        return echoed ? 0 : ModBus::WriteNoValidAnswer;
    }
    const QModbusResponse raw = reply.rawResult();
    if ((functionByte(raw) & QModbusPdu::ExceptionByte) && !raw.data().isEmpty()) {
        const int code = quint8(raw.data().at(0));
        return code >= 1 && code < ModBus::WriteNoValidAnswer ? code : ModBus::WriteNoValidAnswer;
    }
    return ModBus::WriteNoValidAnswer;
}

} // namespace

ModBus *ModBus::instance(QObject *parent)
{
    if (ModBus *bus = g_instance.load()) {
        return bus;
    }
    QMutexLocker locker(&creationMutex());
    if (ModBus *bus = g_instance.load()) {
        return bus;
    }
    // The constructor publishes itself before its device thread starts.
    return new ModBus(parent);
}

ModBus::ModBus(QObject *parent)
    : QObject(parent)
{
    ModBus *expected = nullptr;
    g_instance.compare_exchange_strong(expected, this);
    qRegisterMetaType<LineState>();

    m_deviceThread = new QThread(this);
    m_deviceThread->setObjectName(QStringLiteral("ModBusDeviceThread"));
    auto *worker = new ModBusThread;
    worker->connectRequests(this);
    worker->moveToThread(m_deviceThread);
    connect(m_deviceThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(m_deviceThread, &QThread::started, worker, &ModBusThread::doWork);
    m_deviceThread->start(QThread::InheritPriority);
}

ModBus::~ModBus()
{
    if (m_deviceThread->isRunning()) {
        m_deviceThread->exit(0);
        // Destroying a running thread aborts the process; the worker has to end
        // however long the port takes to close.
        if (!m_deviceThread->wait(1000)) {
            m_deviceThread->wait();
        }
    }
    ModBus *expected = this;
    g_instance.compare_exchange_strong(expected, nullptr);
}

void ModBus::readRegisterValue(int deviceId, int addr, int len)
{
    // Periodic reads are no longer dropped while an exclusive exchange is out: they wait
    // behind it on the line, merged with their own repeats.
    if (closing || !connected) {
        return;
    }
    emit readRegisterValueSignal(deviceId, addr, len);
}

void ModBus::readLogValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readLogValueSignal(deviceId, addr, len);
}

void ModBus::readCurveValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readCurveValueSignal(deviceId, addr, len);
}

void ModBus::readRegisterOfParmValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readRegisterOfParmValueSignal(deviceId, addr, len);
}

void ModBus::readDeviceInfoValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readDeviceInfoValueSignal(deviceId, addr, len);
}

void ModBus::readFaultHisValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readFaultHisValueSignal(deviceId, addr, len);
}

void ModBus::readStatisticTotalValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readStatisticTotalValueSignal(deviceId, addr, len);
}

void ModBus::readStatisticHisWeekValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readStatisticHisWeekValueSignal(deviceId, addr, len);
}

void ModBus::readStatisticHisDayValue(int deviceId, int addr, int len)
{
    if (closing) {
        return;
    }
    emit readStatisticHisDayValueSignal(deviceId, addr, len);
}

void ModBus::writeMultipleRegisterValue(int deviceId, int addr, const QVector<quint16> &values)
{
    if (closing) {
        return;
    }
    QVariantList data;
    data.reserve(values.size());
    for (const quint16 value : values) {
        data.append(int(value));
    }
    emit writeMultipleRegisterValueSignal(deviceId, addr, data);
}

void ModBus::writeControlDeviceValue(int deviceId, int addr, ushort value)
{
    if (closing) {
        return;
    }
    emit writeControlDeviceValueSignal(deviceId, addr, value);
}

void ModBus::checkDeviceOnline(int deviceId, int addr)
{
    if (closing) {
        return;
    }
    emit checkDeviceOnlineSignal(deviceId, addr);
}

void ModBus::searchDevice(int startAddr, int endAddr, int modBusAddr)
{
    if (closing) {
        return;
    }
    emit searchDeviceSignal(startAddr, endAddr, modBusAddr);
}

bool ModBus::reconnectDevice()
{
    if (closing) {
        return false;
    }
    emit reconnectDeviceSignal();
    return true;
}

void ModBus::disconnectDevice()
{
    emit disconnectDeviceSignal();
    connected = false;
}

void ModBus::reconnectDeviceFinished(bool connOK)
{
    connected = connOK;
    emit reconnectDeviceFinishedSignal(connOK);
}

bool ModBus::trafficHeard() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&ModBus::readWriteLog);
    return isSignalConnected(signal);
}

void ModBus::logPdu(int server, int address, bool isReply, const QModbusPdu &pdu)
{
    if (!trafficHeard()) {
        return;
    }
    emit readWriteLog(isReply, server, address, pduBytes(pdu).toHex(' '));
}

void ModBus::logText(int server, int address, const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    // UTF-8, so translated error texts survive on their way to the traffic page.
    emit readWriteLog(true, server, address, text.toUtf8());
}

void ModBus::logReadRequest(int server, int address, const QModbusDataUnit &unit)
{
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters || !trafficHeard()) {
        return;
    }
    QByteArray data;
    const quint16 reg = quint16(address);
    const quint16 count = quint16(unit.valueCount() % 65536);
    data.append(char(reg >> 8));
    data.append(char(reg & 0xFF));
    data.append(char(count >> 8));
    data.append(char(count & 0xFF));

    QByteArray crcInput;
    crcInput.append(char(server & 0xFF));
    crcInput.append(char(QModbusPdu::ReadHoldingRegisters));
    crcInput.append(data);
    const quint16 crc = crc16(crcInput);
    data.append(char(crc & 0xFF));
    data.append(char(crc >> 8));

    logPdu(server, address, false, QModbusRequest(QModbusPdu::ReadHoldingRegisters, data));
}

LineState ModBus::lineState() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_lineState;
}

void ModBus::publishLineState(const LineState &state)
{
    QMutexLocker locker(&m_stateMutex);
    m_lineState = state;
}

QString ModBus::searchLogLine(int server, const QString &result, const QString &from)
{
    return QStringLiteral("[%1] Search device %2. Result: %3 from %4.")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(server)
        .arg(result, from);
}

void ModBus::handleRegisterReply(bool reportsError, ResultSignal result)
{
    if (closing) {
        return;
    }
    QModbusReply *reply = replyOf(sender());
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int address = reply->property("address").toInt();
    QModbusDataUnit unit = emptyUnit();
    if (reply->error() == QModbusDevice::NoError && answersRequest(*reply)) {
        logPdu(server, address, true, reply->rawResult());
        unit = reply->result();
    } else {
        const QString text =
            reply->error() == QModbusDevice::NoError ? notAnAnswerText() : reply->errorString();
        logText(server, address, text);
        if (reportsError) {
            emit reportError(server, 0, text);
        }
    }
    reply->deleteLater();
    emit(this->*result)(server, unit.startAddress(), QVariant(registerList(unit)));
}

void ModBus::readRegisterValueReply()
{
    handleRegisterReply(false, &ModBus::readRegisterValueResult);
}

void ModBus::readLogValueReply()
{
    handleRegisterReply(false, &ModBus::readLogValueResult);
}

void ModBus::readCurveValueReply()
{
    handleRegisterReply(true, &ModBus::readCurveValueResult);
}

void ModBus::readRegisterOfParmValueReply()
{
    handleRegisterReply(false, &ModBus::readRegisterOfParmValueResult);
}

void ModBus::readDeviceInfoValueReply()
{
    handleRegisterReply(false, &ModBus::readDeviceInfoValueResult);
}

void ModBus::readStatisticTotalValueReply()
{
    handleRegisterReply(true, &ModBus::readStatisticTotalValueResult);
}

void ModBus::readStatisticHisWeekValueReply()
{
    handleRegisterReply(true, &ModBus::readStatisticHisWeekValueResult);
}

void ModBus::readStatisticHisDayValueReply()
{
    handleRegisterReply(true, &ModBus::readStatisticHisDayValueResult);
}

void ModBus::readFaultHisValueReply()
{
    if (closing) {
        return;
    }
    QModbusReply *reply = replyOf(sender());
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int address = reply->property("address").toInt();
    if (reply->error() != QModbusDevice::NoError || !answersRequest(*reply)) {
        const QString text =
            reply->error() == QModbusDevice::NoError ? notAnAnswerText() : reply->errorString();
        logText(server, address, text);
        emit reportError(server, 0, text);
        reply->deleteLater();
        emit readFaultHisValueResult(server, -1, QVariant(QVariantList()));
        return;
    }
    const QModbusResponse raw = reply->rawResult();
    logPdu(server, address, true, raw);
    const QModbusDataUnit unit = reply->result();
    const bool validPdu = functionByte(raw) >= 1 && raw.data().size() < 253;
    reply->deleteLater();
    if (!validPdu) {
        emit readFaultHisValueResult(server, unit.startAddress(), QVariant(registerList(unit)));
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
    emit readFaultHisValueResult(server, address, QVariant(list));
}

void ModBus::writeMultipleRegisterValueReply()
{
    handleWriteReply(&ModBus::writeMultipleRegisterValueResult);
}

void ModBus::writeControlDeviceValueReply()
{
    handleWriteReply(&ModBus::writeControlDeviceValueResult);
}

void ModBus::handleWriteReply(ResultSignal result)
{
    if (closing) {
        return;
    }
    QModbusReply *reply = replyOf(sender());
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
        logPdu(server, address, true, raw);
    }
    if (reply->error() != QModbusDevice::ProtocolError && !errorText.isEmpty()) {
        logText(server, address, errorText);
    }
    reply->deleteLater();
    // Every write ends with its result, so a page never waits for one that will not come.
    emit(this->*result)(server, address, QVariant(code));
    if (!errorText.isEmpty()) {
        emit reportError(server, address, errorText);
    }
}

void ModBus::checkDeviceOnlineReply()
{
    if (closing) {
        return;
    }
    QModbusReply *reply = replyOf(sender());
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    if (reply->error() == QModbusDevice::ReplyAbortedError) {
        // The client closed the port under it (the adapter went): that says nothing of the
        // unit, and the window may hear of it before it hears that the port is gone.
        reply->deleteLater();
        return;
    }
    if (reply->error() == QModbusDevice::NoError && answersRequest(*reply)) {
        emit checkDeviceOnlineResult(server, true);
    } else {
        qDebug() << "ModBus::checkDeviceOnlineReply:"
                 << (reply->error() == QModbusDevice::NoError ? notAnAnswerText()
                                                              : reply->errorString());
        emit checkDeviceOnlineResult(server, false);
    }
    reply->deleteLater();
}

void ModBus::searchDeviceReply()
{
    if (closing) {
        return;
    }
    QModbusReply *reply = replyOf(sender());
    if (!reply) {
        return;
    }
    const int server = reply->serverAddress();
    const int probeRegister = reply->property("address").toInt();
    emit searchProgress(server);
    QModbusDataUnit unit = emptyUnit();
    const bool ok = reply->error() == QModbusDevice::NoError && answersRequest(*reply);
    const QString errorText =
        reply->error() == QModbusDevice::NoError ? notAnAnswerText() : reply->errorString();
    if (ok) {
        logPdu(server, probeRegister, true, reply->rawResult());
        unit = reply->result();
    } else {
        logText(server, probeRegister, errorText);
    }
    reply->deleteLater();

    const QVariantList values = registerList(unit);
    if (!values.isEmpty()) {
        const int value = values.first().toInt();
        emit searchDeviceResult(server, value);
        emit readWriteDataLog(
            searchLogLine(server, QString::number(value), QString::number(probeRegister)));
    } else {
        emit searchDeviceResult(server, -1);
        emit readWriteDataLog(searchLogLine(server, errorText, QString::number(probeRegister)));
    }
}
