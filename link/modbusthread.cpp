#include "modbusthread.h"

#include "commsettings.h"
#include "linerequests.h"
#include "linescheduler.h"
#include "modbus.h"
#include "portsetup.h"

#include <QFileInfo>
#include <QModbusRtuSerialMaster>
#include <QSerialPort>

namespace {

constexpr int kInterFrameDelayUs = 20000;
constexpr int kDefaultProbeRegister = 0xE201;
constexpr int kLowestServer = 1;
constexpr int kHighestServer = 247;

using ReadRule = LineRequests::ReadRule;

} // namespace

ModBusThread::ModBusThread()
    : QThread(nullptr)
{
}

ModBusThread::~ModBusThread() = default;

void ModBusThread::doWork()
{
    // The device thread's own event loop serves the slots from here on.
    init();
}

void ModBusThread::connectRequests(ModBus *bus)
{
    connect(this, &ModBusThread::reconnectDeviceFinished, bus, &ModBus::reconnectDeviceFinished);

    connect(bus, &ModBus::reconnectDeviceSignal, this, &ModBusThread::reconnectDevice);
    connect(bus, &ModBus::disconnectDeviceSignal, this, &ModBusThread::disconnectDevice);
    connect(bus, &ModBus::searchDeviceSignal, this, &ModBusThread::searchDevice);
    connect(bus, &ModBus::readRegisterValueSignal, this, &ModBusThread::readRegisterValue);
    connect(bus, &ModBus::writeMultipleRegisterValueSignal, this,
            &ModBusThread::writeMultipleRegisterValue);
    connect(bus, &ModBus::readRegisterOfParmValueSignal, this,
            &ModBusThread::readRegisterOfParmValue);
    connect(bus, &ModBus::readDeviceInfoValueSignal, this, &ModBusThread::readDeviceInfoValue);
    connect(bus, &ModBus::readFaultHisValueSignal, this, &ModBusThread::readFaultHisValue);
    connect(bus, &ModBus::readCurveValueSignal, this, &ModBusThread::readCurveValue);
    connect(bus, &ModBus::readCurveSampleSignal, this, &ModBusThread::readCurveSample);
    connect(bus, &ModBus::recordCurveSampleSignal, this, &ModBusThread::recordCurveSample);
    connect(bus, &ModBus::withdrawParameterRequestsSignal, this,
            &ModBusThread::withdrawParameterRequests);
    connect(bus, &ModBus::pagesShowSignal, this, &ModBusThread::pagesShow);
    connect(bus, &ModBus::readLogValueSignal, this, &ModBusThread::readLogValue);
    connect(bus, &ModBus::readStatisticTotalValueSignal, this,
            &ModBusThread::readStatisticTotalValue);
    connect(bus, &ModBus::readStatisticHisWeekValueSignal, this,
            &ModBusThread::readStatisticHisWeekValue);
    connect(bus, &ModBus::readStatisticHisDayValueSignal, this,
            &ModBusThread::readStatisticHisDayValue);
    connect(bus, &ModBus::writeControlDeviceValueSignal, this,
            &ModBusThread::writeControlDeviceValue);
    connect(bus, &ModBus::checkDeviceOnlineSignal, this, &ModBusThread::checkDeviceOnline);
}

void ModBusThread::init()
{
    if (m_master) {
        return;
    }
    m_master = new QModbusRtuSerialMaster(this);
    connect(m_master, &QModbusDevice::errorOccurred, this, &ModBusThread::rtuErrorOccurred);
    m_scheduler = new LineScheduler(this);
    m_requests = std::make_unique<LineRequests>(this, m_master, m_scheduler);
    m_scheduler->watchInput(m_master->findChild<QSerialPort *>());
    ModBus *bus = ModBus::instance();
    m_scheduler->setStatePublisher([bus](const LineState &state) { bus->publishLineState(state); });
    connect(m_scheduler, &LineScheduler::unitFailing, this, &ModBusThread::probeFailingUnit);
    connect(m_scheduler, &LineScheduler::idle, bus, &ModBus::lineIdle, Qt::QueuedConnection);
    connect(m_scheduler, &LineScheduler::strayBytes, bus, &ModBus::logStrayBytes);
}

bool ModBusThread::isOpen() const
{
    return m_master && m_master->state() == QModbusDevice::ConnectedState;
}

bool ModBusThread::reconnectDevice()
{
    ModBus *bus = ModBus::instance();
    if (isOpen()) {
        m_master->disconnectDevice();
        bus->connected = false;
        m_scheduler->refuseAll(tr("Comm is closed."));
    }
    LinkTiming timing = LinkTiming::current();
    m_master->setTimeout(timing.replyTimeoutMs);
    m_master->setNumberOfRetries(timing.retries);

    // Read once per change of the file, shared with the window, which tells the user of a
    // value no line takes before asking for this.
    const std::shared_ptr<const QVariantMap> settings = CommSettings::current();
    if (!settings) {
        emit reconnectDeviceFinished(false);
        return false;
    }

    if (!applySerialSettings(*m_master, *settings)) {
        emit reconnectDeviceFinished(false);
        return false;
    }
    const int baud = m_master->connectionParameter(QModbusDevice::SerialBaudRateParameter).toInt();
    if (baud > 0) {
        timing.byteTimeUs = 11 * 1000000 / baud;
    }
    m_scheduler->setTiming(timing);

    m_master->setInterFrameDelay(kInterFrameDelayUs);

    const bool opened = m_master->connectDevice() && isOpen();
    if (opened) {
        m_scheduler->reset();
        noteOpenedLine(*m_master);
    }
    bus->connected = opened;
    emit reconnectDeviceFinished(opened);
    return opened;
}

void ModBusThread::disconnectDevice()
{
    if (m_master) {
        m_master->disconnectDevice();
        // What still waits for the line fails now, not after the waits of those before it.
        m_scheduler->refuseAll(tr("Comm is closed."));
    }
    ModBus::instance()->connected = false;
}

void ModBusThread::rtuErrorOccurred(QModbusDevice::Error error)
{
    // A vanished port (adapter unplugged, the far end of a virtual pair gone) does
    // not always arrive as a connection error: the serial port may instead report
    // read errors without end while the device node is gone.
    const bool lost = error == QModbusDevice::ConnectionError ||
                      (error == QModbusDevice::ReadError && isOpen() && !portPresent());
    if (!lost) {
        return;
    }
    const QString reason = m_master->errorString();
    ModBus *bus = ModBus::instance();
    // Cleared before any exchange is ended, so a requester that gets one of those
    // failures already sees that the port is gone, not a unit that kept silent.
    bus->connected = false;
    m_master->disconnectDevice();
    // The master does not always end the exchange that was on the line when the
    // port went away; without this its requester would wait for good.
    m_requests->failOutstandingReplies(reason);
    m_scheduler->refuseAll(reason.isEmpty() ? tr("Connection lost.") : reason);
    bus->connected = isOpen();
    emit bus->deviceConnChanged();
}

QString ModBusThread::deviceNode(const QString &portName)
{
    return serialDeviceNode(portName);
}

bool ModBusThread::portPresent() const
{
    const QString node = deviceNode(
        m_master->connectionParameter(QModbusDevice::SerialPortNameParameter).toString());
    // Without a node there is nothing to see vanish; the port's own errors must tell.
    return node.isEmpty() || QFileInfo::exists(node);
}

void ModBusThread::readRegisterValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, LineRequests::KindRegister, 0,
                               &ModBus::readRegisterValueReply, &ModBus::readRegisterValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readCurveSample(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, LineRequests::KindRegister,
                               ReadRule::MakesSample, &ModBus::readRegisterValueReply,
                               &ModBus::readRegisterValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::recordCurveSample(int deviceId, int addr, int len)
{
    // The main page's kind: a sample of a unit a page reads too merges with the page's read of
    // the same registers, and its answer reaches the page as well.
    static const ReadRule rule{LineScheduler::Class::Sample, LineRequests::KindRegister,
                               ReadRule::MakesSample, &ModBus::readRegisterValueReply,
                               &ModBus::readRegisterValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::withdrawParameterRequests(int deviceId)
{
    if (!m_scheduler) {
        return;
    }
    m_scheduler->withdraw(deviceId, {LineRequests::KindParameter, LineRequests::KindWrite});
}

void ModBusThread::pagesShow(int deviceId)
{
    if (!m_scheduler) {
        return;
    }
    m_scheduler->withdrawPages(deviceId);
}

void ModBusThread::readLogValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, LineRequests::KindLog,
                               ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
                               &ModBus::readLogValueReply, &ModBus::readLogValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readCurveValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, LineRequests::KindCurve,
                               ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
                               &ModBus::readCurveValueReply, &ModBus::readCurveValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readRegisterOfParmValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Command, LineRequests::KindParameter,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readRegisterOfParmValueReply, &ModBus::readRegisterOfParmValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readDeviceInfoValue(int deviceId, int addr, int len)
{
    // The information dialog reads at every new selection, shown or not: nobody waits for
    // these, and a person's write clicked meanwhile must not wait behind them.
    static const ReadRule rule{
        LineScheduler::Class::Periodic, LineRequests::KindDeviceInfo,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readDeviceInfoValueReply, &ModBus::readDeviceInfoValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readStatisticTotalValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Periodic, LineRequests::KindStatisticTotal,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readStatisticTotalValueReply, &ModBus::readStatisticTotalValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readStatisticHisWeekValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Periodic, LineRequests::KindStatisticWeek,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readStatisticHisWeekValueReply, &ModBus::readStatisticHisWeekValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readStatisticHisDayValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Periodic, LineRequests::KindStatisticDay,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readStatisticHisDayValueReply, &ModBus::readStatisticHisDayValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readFaultHisValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Command, LineRequests::KindFaultHistory,
                               ReadRule::Exclusive | ReadRule::SaysCommClosed,
                               &ModBus::readFaultHisValueReply, &ModBus::readFaultHisValueResult};
    m_requests->sendRead(rule, deviceId, addr, len);
}

void ModBusThread::writeMultipleRegisterValue(int deviceId, int addr, QVariantList dataList)
{
    QVector<quint16> values;
    values.reserve(dataList.size());
    for (const QVariant &value : dataList) {
        values.append(quint16(value.toUInt() & 0xFFFF));
    }
    m_requests->sendWrite(deviceId, addr, values, false);
}

void ModBusThread::writeControlDeviceValue(int deviceId, int addr, ushort value)
{
    m_requests->sendWrite(deviceId, addr, {quint16(value)}, true);
}

void ModBusThread::checkDeviceOnline(int deviceId, int addr)
{
    ModBus *bus = ModBus::instance();
    if (bus->closing) {
        return;
    }
    if (addr < 1) {
        addr = kDefaultProbeRegister;
    }
    if (!isOpen()) {
        emit bus->checkDeviceOnlineCancelled(deviceId);
        emit bus->readWriteDataLog(
            ModBus::searchLogLine(deviceId, tr("Not Connected."), QString::number(addr)));
        return;
    }
    m_probeRegister = addr;
    m_scheduler->submit(m_requests->probeRequest(deviceId, addr, false));
}

void ModBusThread::probeFailingUnit(int server)
{
    if (ModBus::instance()->closing || !isOpen()) {
        return;
    }
    // Two failed requests in a row: the probe settles at once whether the unit is gone,
    // rather than after its turn in the next round of the tree.
    LineScheduler::Request request = m_requests->probeRequest(server, m_probeRegister, false);
    request.urgent = true;
    m_scheduler->submit(std::move(request));
}

void ModBusThread::searchDevice(int startAddr, int endAddr, int modBusAddr)
{
    ModBus *bus = ModBus::instance();
    const bool givenRangeValid =
        kLowestServer <= startAddr && startAddr <= endAddr && endAddr <= kHighestServer;

    // Whoever started the search counts results up to its last address; a search
    // that cannot go out still answers every address, or they would wait for good.
    const auto reportUnanswered = [bus](int first, int last) {
        for (int server = first; server <= last; ++server) {
            emit bus->searchDeviceResult(server, -1);
            emit bus->searchProgress(server);
        }
    };

    const std::shared_ptr<const QVariantMap> settings = CommSettings::current();
    if (!settings) {
        if (givenRangeValid) {
            reportUnanswered(startAddr, endAddr);
        }
        return;
    }
    const QString commAddress = settings->value(QStringLiteral("commAddress")).toString();
    int start = startAddr;
    int end = endAddr;
    if (!givenRangeValid) {
        start = settings->value(QStringLiteral("commStartAddress")).toString().toInt();
        end = settings->value(QStringLiteral("commEndAddress")).toString().toInt();
    }
    const int probeRegister = modBusAddr > 0 ? modBusAddr : kDefaultProbeRegister;

    if (!isOpen()) {
        reportUnanswered(start, end);
        emit bus->readWriteDataLog(ModBus::searchLogLine(start, tr("Not Connected."), commAddress));
        return;
    }
    m_probeRegister = probeRegister;
    // The search replaces the tree: reads queued for the old one are not made any more.
    m_scheduler->dropPeriodic();
    m_scheduler->submitSearch(start, end, [this, probeRegister](int server) {
        return m_requests->probeRequest(server, probeRegister, true);
    });
}
