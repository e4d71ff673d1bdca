#include "modbusthread.h"

#include "crc16.h"
#include "linescheduler.h"
#include "modbus.h"
#include "xmlconfig.h"

#include <QFileInfo>
#include <QModbusRtuSerialMaster>
#include <QRegularExpression>
#include <QSerialPort>

#include <algorithm>

namespace {

constexpr int kInterFrameDelayUs = 20000;
constexpr int kDefaultProbeRegister = 0xE201;
constexpr int kLowestServer = 1;
constexpr int kHighestServer = 247;
const char kCommSettings[] = "communication";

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

void appendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

} // namespace

// How one kind of holding-register read behaves: its class on the line, the traffic log and
// the failures that happen before a reply exists, as a set of traits, each named for what the
// user sees of it.
struct ModBusThread::ReadRule
{
    enum Trait : unsigned {
        // Marks the link busy until its reply arrives.
        Exclusive = 0x02,
        // Its request line reaches the traffic log even when the port is closed.
        LoggedBeforePortCheck = 0x04,
        // A closed port writes "Comm is closed." to the traffic log.
        SaysCommClosed = 0x08,
        // A closed port answers the requester at once with an invalid value.
        InvalidWhenClosed = 0x10,
        // A request that never went out answers with an invalid value.
        InvalidWithoutReply = 0x20,
    };

    LineScheduler::Class cls;
    int kind;
    unsigned traits;
    void (ModBus::*replySlot)();
    void (ModBus::*resultSignal)(int, int, QVariant);

    bool has(Trait trait) const { return (traits & trait) != 0; }
};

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
    m_scheduler->watchInput(m_master->findChild<QSerialPort *>());
    ModBus *bus = ModBus::instance();
    m_scheduler->setStatePublisher([bus](const LineState &state) { bus->publishLineState(state); });
    connect(m_scheduler, &LineScheduler::unitFailing, this, &ModBusThread::probeFailingUnit);
    connect(m_scheduler, &LineScheduler::idle, bus, &ModBus::lineIdle, Qt::QueuedConnection);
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
    const LinkTiming timing = LinkTiming::current();
    m_master->setTimeout(timing.replyTimeoutMs);
    m_master->setNumberOfRetries(timing.retries);
    m_scheduler->setTiming(timing);

    const auto settings = XmlConfig().readXml(QLatin1String(kCommSettings));
    if (!settings) {
        emit reconnectDeviceFinished(false);
        return false;
    }

    m_master->setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                     settings->value(QStringLiteral("commPort")).toString());
    m_master->setConnectionParameter(
        QModbusDevice::SerialBaudRateParameter,
        settings->value(QStringLiteral("commBaudRate")).toString().toUInt());
    m_master->setConnectionParameter(
        QModbusDevice::SerialDataBitsParameter,
        settings->value(QStringLiteral("commDataBits")).toString().toUInt());

    const QString parity = settings->value(QStringLiteral("commParity")).toString();
    switch (parity.isEmpty() ? 0 : parity.at(0).unicode()) {
    case 'N':
        m_master->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                         QSerialPort::NoParity);
        break;
    case 'E':
        m_master->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                         QSerialPort::EvenParity);
        break;
    case 'O':
        m_master->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                         QSerialPort::OddParity);
        break;
    case 'M':
        m_master->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                         QSerialPort::MarkParity);
        break;
    case 'S':
        // The communication page offers space parity; ignoring it would leave the
        // line on the previous parity without a word.
        m_master->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                         QSerialPort::SpaceParity);
        break;
    default:
        break;
    }

    const QString stopBits = settings->value(QStringLiteral("commStopBit")).toString();
    if (stopBits == QLatin1String("1")) {
        m_master->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                         QSerialPort::OneStop);
    } else if (stopBits == QLatin1String("1.5")) {
#ifdef Q_OS_WIN
        m_master->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                         QSerialPort::OneAndHalfStop);
#else
        // The termios driver has no one-and-a-half stop bits and Qt would quietly
        // use one; a line that cannot be set up as asked is not opened.
        emit reconnectDeviceFinished(false);
        return false;
#endif
    } else if (stopBits == QLatin1String("2")) {
        m_master->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                         QSerialPort::TwoStop);
    }

    m_master->setInterFrameDelay(kInterFrameDelayUs);

    const bool opened = m_master->connectDevice() && isOpen();
    if (opened) {
        m_scheduler->reset();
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
    failOutstandingReplies(reason);
    m_scheduler->refuseAll(reason.isEmpty() ? tr("Connection lost.") : reason);
    bus->connected = isOpen();
    emit bus->deviceConnChanged();
}

QString ModBusThread::deviceNode(const QString &portName)
{
#ifdef Q_OS_WIN
    Q_UNUSED(portName)
    return QString();
#else
    // "COM3", or "\\.\COM10" as ports above 9 are written.
    static const QRegularExpression windowsName(QStringLiteral(R"(^(COM\d+|\\\\\.\\.*)$)"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (portName.isEmpty() || windowsName.match(portName).hasMatch()) {
        return QString();
    }
    return portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
#endif
}

bool ModBusThread::portPresent() const
{
    const QString node = deviceNode(
        m_master->connectionParameter(QModbusDevice::SerialPortNameParameter).toString());
    // Without a node there is nothing to see vanish; the port's own errors must tell.
    return node.isEmpty() || QFileInfo::exists(node);
}

void ModBusThread::holdBusy(QModbusReply *reply)
{
    ModBus *bus = ModBus::instance();
    bus->busy = true;
    // Cleared here, in the device thread, as the exchange ends and before the line takes the
    // next one: the facade's reply slot runs later in the GUI thread and would clear the flag
    // of an exclusive exchange that has started since.
    connect(reply, &QModbusReply::finished, this, [bus] { bus->busy = false; });
}

void ModBusThread::track(QModbusReply *reply)
{
    m_outstanding.erase(std::remove_if(m_outstanding.begin(), m_outstanding.end(),
                                       [](const QPointer<QModbusReply> &r) {
                                           return r.isNull() || r->isFinished();
                                       }),
                        m_outstanding.end());
    m_outstanding.append(reply);
}

QModbusReply *ModBusThread::sendNow(const QModbusDataUnit &unit, int server)
{
    // The port may have closed while the request waited for the line; the master would
    // report that as a lost connection of its own.
    return isOpen() ? m_master->sendReadRequest(unit, server) : nullptr;
}

QModbusReply *ModBusThread::sendRawNow(const QModbusRequest &request, int server)
{
    return isOpen() ? m_master->sendRawRequest(request, server) : nullptr;
}

void ModBusThread::inOrder(std::function<void(ModBus *)> emitter)
{
    // The failure of a request that never went out takes the road of the replies of those
    // that did, so receivers see every outcome in the order of the requests.
    // Once quitting is confirmed nobody listens, as with the replies.
    ModBus *bus = ModBus::instance();
    if (bus->closing) {
        return;
    }
    QMetaObject::invokeMethod(
        bus,
        [bus, emitter = std::move(emitter)]() {
            if (!bus->closing) {
                emitter(bus);
            }
        },
        Qt::QueuedConnection);
}

void ModBusThread::failOutstandingReplies(const QString &reason)
{
    const auto outstanding = m_outstanding;
    m_outstanding.clear();
    for (const QPointer<QModbusReply> &reply : outstanding) {
        if (reply && !reply->isFinished()) {
            reply->setError(QModbusDevice::ConnectionError,
                            reason.isEmpty() ? tr("Connection lost.") : reason);
        }
    }
}

void ModBusThread::reportCommClosed(int deviceId, int addr)
{
    ModBus::instance()->logText(deviceId, addr, tr("Comm is closed."));
}

void ModBusThread::sendRead(const ReadRule &rule, int deviceId, int addr, int len)
{
    ModBus *bus = ModBus::instance();
    if (bus->closing) {
        return;
    }
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, addr, quint16(len));
    if (!isOpen()) {
        if (rule.has(ReadRule::LoggedBeforePortCheck)) {
            bus->logReadRequest(deviceId, addr, unit);
        }
        if (rule.has(ReadRule::SaysCommClosed)) {
            reportCommClosed(deviceId, addr);
        }
        if (rule.has(ReadRule::InvalidWhenClosed)) {
            emit(bus->*rule.resultSignal)(deviceId, addr, QVariant());
        }
        return;
    }
    LineScheduler::Request request;
    request.cls = rule.cls;
    request.server = deviceId;
    request.kind = rule.kind;
    request.reg = addr;
    request.count = len;
    // The main page's reads keep their pace beside the other pages and the curve polling: a
    // cycle of them, the unit on screen, goes nearly whole before another requester's next
    // read; paced by its own timer, it cannot hold the others back for long.
    request.share = rule.kind == KindRegister ? 16 : 1;
    request.refuse = [rule, deviceId, addr](const QString &why, LineScheduler::Refusal) {
        if (rule.cls == LineScheduler::Class::Command) {
            // A person asked for it: the page ends its run and the traffic page says why.
            inOrder([rule, deviceId, addr, why](ModBus *b) {
                b->logText(deviceId, addr, why);
                emit(b->*rule.resultSignal)(deviceId, -1, QVariant(QVariantList()));
                emit b->reportError(deviceId, addr, why);
            });
        } else if (rule.has(ReadRule::InvalidWithoutReply)) {
            inOrder([rule, deviceId, addr](ModBus *b) {
                emit(b->*rule.resultSignal)(deviceId, addr, QVariant());
            });
        }
    };
    request.send = [this, bus, rule, deviceId, addr, unit]() -> QModbusReply * {
        if (bus->closing) {
            return nullptr;
        }
        // Logged as it goes on the wire, so its reply follows it on the traffic page.
        bus->logReadRequest(deviceId, addr, unit);
        QModbusReply *reply = sendNow(unit, deviceId);
        if (!reply) {
            return nullptr;
        }
        if (reply->isFinished()) {
            delete reply;
            return nullptr;
        }
        if (rule.has(ReadRule::Exclusive)) {
            holdBusy(reply);
        }
        reply->setProperty("address", addr);
        reply->setProperty("count", int(unit.valueCount()));
        connect(reply, &QModbusReply::finished, bus, rule.replySlot);
        track(reply);
        return reply;
    };
    m_scheduler->submit(std::move(request));
}

void ModBusThread::readRegisterValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, KindRegister, 0,
                               &ModBus::readRegisterValueReply, &ModBus::readRegisterValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readLogValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, KindLog,
                               ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed |
                                   ReadRule::InvalidWithoutReply,
                               &ModBus::readLogValueReply, &ModBus::readLogValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readCurveValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Periodic, KindCurve,
                               ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed |
                                   ReadRule::InvalidWhenClosed | ReadRule::InvalidWithoutReply,
                               &ModBus::readCurveValueReply, &ModBus::readCurveValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readRegisterOfParmValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Command, KindParameter,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readRegisterOfParmValueReply, &ModBus::readRegisterOfParmValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readDeviceInfoValue(int deviceId, int addr, int len)
{
    // The information dialog reads at every new selection, shown or not: nobody waits for
    // these, and a person's write clicked meanwhile must not wait behind them.
    static const ReadRule rule{
        LineScheduler::Class::Periodic, KindDeviceInfo,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed,
        &ModBus::readDeviceInfoValueReply, &ModBus::readDeviceInfoValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readStatisticTotalValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Periodic, KindStatisticTotal,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed |
            ReadRule::InvalidWhenClosed | ReadRule::InvalidWithoutReply,
        &ModBus::readStatisticTotalValueReply, &ModBus::readStatisticTotalValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readStatisticHisWeekValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Periodic, KindStatisticWeek,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed |
            ReadRule::InvalidWhenClosed | ReadRule::InvalidWithoutReply,
        &ModBus::readStatisticHisWeekValueReply, &ModBus::readStatisticHisWeekValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readStatisticHisDayValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{
        LineScheduler::Class::Periodic, KindStatisticDay,
        ReadRule::Exclusive | ReadRule::LoggedBeforePortCheck | ReadRule::SaysCommClosed |
            ReadRule::InvalidWhenClosed | ReadRule::InvalidWithoutReply,
        &ModBus::readStatisticHisDayValueReply, &ModBus::readStatisticHisDayValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::readFaultHisValue(int deviceId, int addr, int len)
{
    static const ReadRule rule{LineScheduler::Class::Command, KindFaultHistory,
                               ReadRule::Exclusive | ReadRule::SaysCommClosed |
                                   ReadRule::InvalidWhenClosed | ReadRule::InvalidWithoutReply,
                               &ModBus::readFaultHisValueReply, &ModBus::readFaultHisValueResult};
    sendRead(rule, deviceId, addr, len);
}

void ModBusThread::writeMultipleRegisterValue(int deviceId, int addr, QVariantList dataList)
{
    QVector<quint16> values;
    values.reserve(dataList.size());
    for (const QVariant &value : dataList) {
        values.append(quint16(value.toUInt() & 0xFFFF));
    }
    sendWrite(deviceId, addr, values, false);
}

void ModBusThread::writeControlDeviceValue(int deviceId, int addr, ushort value)
{
    sendWrite(deviceId, addr, {quint16(value)}, true);
}

void ModBusThread::sendWrite(int deviceId, int addr, const QVector<quint16> &values, bool isControl)
{
    ModBus *bus = ModBus::instance();
    if (bus->closing) {
        return;
    }
    // The data carry a CRC of their own over server, function and data; the
    // master then adds its CRC over all of it, which comes out as 00 00.
    QByteArray data;
    appendWord(data, quint16(addr));
    appendWord(data, quint16(values.size()));
    data.append(char(quint8(values.size() * 2)));
    for (const quint16 value : values) {
        appendWord(data, value);
    }
    QByteArray crcInput;
    crcInput.append(char(deviceId & 0xFF));
    crcInput.append(char(QModbusPdu::WriteMultipleRegisters));
    crcInput.append(data);
    const quint16 crc = crc16(crcInput);
    data.append(char(crc & 0xFF));
    data.append(char(crc >> 8));

    const QModbusRequest request(QModbusPdu::WriteMultipleRegisters, data);
    if (!isOpen()) {
        bus->logPdu(deviceId, addr, false, request);
        reportCommClosed(deviceId, addr);
        return;
    }
    if (!isControl && values.isEmpty()) {
        bus->logPdu(deviceId, addr, false, request);
        return;
    }
    const int count = values.size();
    LineScheduler::Request line;
    line.cls = LineScheduler::Class::Command;
    line.server = deviceId;
    line.kind = isControl ? KindControl : KindWrite;
    line.reg = addr;
    line.count = count;
    line.refuse = [deviceId, addr, isControl](const QString &why, LineScheduler::Refusal reason) {
        const int code = reason == LineScheduler::Refusal::UnitSilent ? ModBus::WriteNotSentSilent
                                                                      : ModBus::WriteNotSent;
        // Said once, and final: the write is out of the queue and never goes on the wire.
        inOrder([deviceId, addr, isControl, why, code](ModBus *b) {
            b->logText(deviceId, addr, why);
            if (isControl) {
                emit b->writeControlDeviceValueResult(deviceId, addr, QVariant(code));
            } else {
                emit b->writeMultipleRegisterValueResult(deviceId, addr, QVariant(code));
            }
            emit b->reportError(deviceId, addr, why);
        });
    };
    line.send = [this, bus, request, deviceId, addr, count, isControl]() -> QModbusReply * {
        if (bus->closing) {
            return nullptr;
        }
        bus->logPdu(deviceId, addr, false, request);
        QModbusReply *reply = sendRawNow(request, deviceId);
        if (!reply) {
            return nullptr;
        }
        if (reply->isFinished()) {
            delete reply;
            return nullptr;
        }
        holdBusy(reply);
        reply->setProperty("address", addr);
        reply->setProperty("count", count);
        connect(reply, &QModbusReply::finished, bus,
                isControl ? &ModBus::writeControlDeviceValueReply
                          : &ModBus::writeMultipleRegisterValueReply);
        track(reply);
        return reply;
    };
    m_scheduler->submit(std::move(line));
}

LineScheduler::Request ModBusThread::probeRequest(int server, int reg, bool search)
{
    ModBus *bus = ModBus::instance();
    LineScheduler::Request request;
    request.cls = LineScheduler::Class::Probe;
    request.probe = true;
    request.server = server;
    request.kind = search ? KindSearch : KindProbe;
    request.reg = reg;
    request.count = 1;
    request.refuse = [server, search](const QString &, LineScheduler::Refusal) {
        inOrder([server, search](ModBus *b) {
            if (search) {
                emit b->searchDeviceResult(server, -1);
                emit b->searchProgress(server);
            } else {
                emit b->checkDeviceOnlineResult(server, false);
            }
        });
    };
    request.send = [this, bus, server, reg, search]() -> QModbusReply * {
        if (bus->closing) {
            return nullptr;
        }
        const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, reg, 1);
        bus->logReadRequest(server, reg, unit);
        QModbusReply *reply = sendNow(unit, server);
        if (!reply) {
            return nullptr;
        }
        if (reply->isFinished()) {
            delete reply;
            return nullptr;
        }
        if (search) {
            reply->setProperty("address", reg);
        }
        reply->setProperty("count", 1);
        connect(reply, &QModbusReply::finished, bus,
                search ? &ModBus::searchDeviceReply : &ModBus::checkDeviceOnlineReply);
        track(reply);
        return reply;
    };
    return request;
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
        emit bus->checkDeviceOnlineResult(deviceId, false);
        emit bus->readWriteDataLog(
            ModBus::searchLogLine(deviceId, tr("Not Connected."), QString::number(addr)));
        return;
    }
    m_probeRegister = addr;
    m_scheduler->submit(probeRequest(deviceId, addr, false));
}

void ModBusThread::probeFailingUnit(int server)
{
    if (ModBus::instance()->closing || !isOpen()) {
        return;
    }
    // Two failed requests in a row: the probe settles at once whether the unit is gone,
    // rather than after its turn in the next round of the tree.
    LineScheduler::Request request = probeRequest(server, m_probeRegister, false);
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

    const auto settings = XmlConfig().readXml(QLatin1String(kCommSettings));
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
        return probeRequest(server, probeRegister, true);
    });
}
