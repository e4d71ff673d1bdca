/*
 * Front end of the link in the caller's thread. Each request method checks the closing flag, and
 * for some the connected flag too, then emits a signal for a ModBusThread worker that runs on its
 * own device thread and is handed this object through connectRequests. The Reply methods pass each
 * finished reply to ModBusReplies together with the result member it should report through. One
 * instance is published through an atomic pointer. The line state is kept under a mutex so it can
 * be read from any thread.
 */
#include "modbus.h"

#include "crc16.h"
#include "modbusreplies.h"
#include "modbusthread.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMutex>
#include <QThread>

namespace {

// The published ModBus, or null; the constructor sets it only if it is empty, and the destructor
// clears it only if it still points at itself.
std::atomic<ModBus *> g_instance{nullptr};

// A function-local static, so the mutex exists by the first instance() call whatever the order of
// static initialisation.
QMutex &creationMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// Double-checked: once a bus exists the lock-free load answers every call, and the second load
// under the mutex stops two threads that both saw null from building two buses. parent is used
// only by the call that creates the bus.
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

// If a bus is already published, compare_exchange leaves it there, so a second ModBus built
// directly does not replace it. LineState is registered so it can travel in queued signals.
ModBus::ModBus(QObject *parent)
    : QObject(parent)
    , m_replies(std::make_unique<ModBusReplies>(*this))
{
    ModBus *expected = nullptr;
    g_instance.compare_exchange_strong(expected, this);
    qRegisterMetaType<LineState>();

    m_deviceThread = new QThread(this);
    m_deviceThread->setObjectName(QStringLiteral("ModBusDeviceThread"));
    // No parent, so it can be moved to the device thread; it is deleted there when the thread
    // finishes, and doWork runs once the thread has started.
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
    // Only the published bus clears the pointer, so destroying another one leaves it reachable.
    ModBus *expected = this;
    g_instance.compare_exchange_strong(expected, nullptr);
}

// Dropped while not connected as well as while closing; most other requests check closing only.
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

// Like readRegisterValue, curve samples are also dropped while not connected.
void ModBus::readCurveSample(int deviceId, int addr, int len)
{
    if (closing || !connected) {
        return;
    }
    emit readCurveSampleSignal(deviceId, addr, len);
}

void ModBus::recordCurveSample(int deviceId, int addr, int len)
{
    if (closing || !connected) {
        return;
    }
    emit recordCurveSampleSignal(deviceId, addr, len);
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
    // Widened to int so the values fit in a QVariantList; 0xFFFF becomes 65535, never -1.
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

void ModBus::pagesShow(int deviceId)
{
    if (closing) {
        return;
    }
    // Queued behind the reads it takes back, so none of them slips past it.
    emit pagesShowSignal(deviceId);
}

void ModBus::withdrawParameterRequests(int deviceId)
{
    if (closing) {
        return;
    }
    // Queued behind the requests it takes back, so none of them slips past it.
    emit withdrawParameterRequestsSignal(deviceId);
}

void ModBus::searchDevice(int startAddr, int endAddr, int modBusAddr)
{
    if (closing) {
        return;
    }
    emit searchDeviceSignal(startAddr, endAddr, modBusAddr);
}

// True says only that the request was emitted, not that the port opened; connected changes in
// reconnectDeviceFinished.
bool ModBus::reconnectDevice()
{
    if (closing) {
        return false;
    }
    emit reconnectDeviceSignal();
    return true;
}

// Emitted even while closing; connected is cleared at once, without waiting for the worker, so the
// reads that check it stop from here on.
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

// Asked before any log text is built, so with nothing connected to readWriteLog the hex and CRC
// work is skipped; the QMetaMethod is looked up once.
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

// Unlike logPdu it emits without asking trafficHeard; empty text is dropped.
void ModBus::logText(int server, int address, const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    // UTF-8, so translated error texts survive on their way to the traffic page.
    emit readWriteLog(true, server, address, text.toUtf8());
}

// Rebuilds, for the traffic log only, the request bytes of a holding-register read: address and
// count big-endian, then what appendOwnCrc appends. For example, address 0x0102 and 3 registers
// give 01 02 00 03 before the CRC; other register types are not logged.
void ModBus::logReadRequest(int server, int address, const QModbusDataUnit &unit)
{
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters || !trafficHeard()) {
        return;
    }
    QByteArray data;
    const quint16 reg = quint16(address);
    // A count of 65536 wraps to 0 in its two bytes.
    const quint16 count = quint16(unit.valueCount() % 65536);
    data.append(char(reg >> 8));
    data.append(char(reg & 0xFF));
    data.append(char(count >> 8));
    data.append(char(count & 0xFF));

    appendOwnCrc(server, QModbusPdu::ReadHoldingRegisters, &data);

    logPdu(server, address, false, QModbusRequest(QModbusPdu::ReadHoldingRegisters, data));
}

// strayBytesHeard always goes out; the traffic line goes only to a listener, under NoUnit since no
// unit is known.
void ModBus::logStrayBytes()
{
    const QString text = tr("Bytes came that answered no request.");
    emit strayBytesHeard(text);
    if (trafficHeard()) {
        emit readWriteLog(true, NoUnit, 0, text.toUtf8());
    }
}

// Copied under the same mutex that publishLineState takes, so a reader never sees a half-written
// state.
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

// The timestamp is local time, year first and down to the second.
QString ModBus::searchLogLine(int server, const QString &result, const QString &from)
{
    return QStringLiteral("[%1] Search device %2. Result: %3 from %4.")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(server)
        .arg(result, from);
}

void ModBus::readRegisterValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, false, &ModBus::readRegisterValueResult);
}

void ModBus::readLogValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, false, &ModBus::readLogValueResult);
}

// Curve and statistics replies pass true, the other plain reads false.
void ModBus::readCurveValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, true, &ModBus::readCurveValueResult);
}

void ModBus::readRegisterOfParmValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, false, &ModBus::readRegisterOfParmValueResult);
}

void ModBus::readDeviceInfoValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, false, &ModBus::readDeviceInfoValueResult);
}

void ModBus::readStatisticTotalValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, true, &ModBus::readStatisticTotalValueResult);
}

void ModBus::readStatisticHisWeekValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, true, &ModBus::readStatisticHisWeekValueResult);
}

void ModBus::readStatisticHisDayValueReply(QModbusReply *reply)
{
    m_replies->registerReply(reply, true, &ModBus::readStatisticHisDayValueResult);
}

// Fault history, probes and searches each have their own handling in ModBusReplies instead of a
// result member.
void ModBus::readFaultHisValueReply(QModbusReply *reply)
{
    m_replies->faultHistoryReply(reply);
}

// Both writes go through writeReply with the result member each reports through.
void ModBus::writeMultipleRegisterValueReply(QModbusReply *reply)
{
    m_replies->writeReply(reply, &ModBus::writeMultipleRegisterValueResult);
}

void ModBus::writeControlDeviceValueReply(QModbusReply *reply)
{
    m_replies->writeReply(reply, &ModBus::writeControlDeviceValueResult);
}

void ModBus::checkDeviceOnlineReply(QModbusReply *reply)
{
    m_replies->probeReply(reply);
}

void ModBus::searchDeviceReply(QModbusReply *reply)
{
    m_replies->searchReply(reply);
}
