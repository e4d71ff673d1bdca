#include "linerequests.h"

#include "crc16.h"
#include "modbusreplies.h"

#include <QModbusClient>
#include <QModbusDataUnit>
#include <QModbusPdu>

#include <algorithm>

namespace {

void appendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

} // namespace

LineRequests::LineRequests(QObject *worker, QModbusClient *master, LineScheduler *scheduler)
    : m_worker(worker)
    , m_master(master)
    , m_scheduler(scheduler)
{
}

bool LineRequests::isOpen() const
{
    return m_master->state() == QModbusDevice::ConnectedState;
}

void LineRequests::holdBusy(QModbusReply *reply)
{
    ModBus *bus = ModBus::instance();
    bus->busy = true;
    // Cleared here, in the device thread, as the exchange ends and before the line takes the
    // next one: the facade's reply slot runs later in the GUI thread and would clear the flag
    // of an exclusive exchange that has started since.
    QObject::connect(reply, &QModbusReply::finished, m_worker, [bus] { bus->busy = false; });
}

void LineRequests::track(QModbusReply *reply)
{
    m_outstanding.erase(std::remove_if(m_outstanding.begin(), m_outstanding.end(),
                                       [](const QPointer<QModbusReply> &r) {
                                           return r.isNull() || r->isFinished();
                                       }),
                        m_outstanding.end());
    m_outstanding.append(reply);
}

QModbusReply *LineRequests::sendNow(const QModbusDataUnit &unit, int server)
{
    // The port may have closed while the request waited for the line; the master would
    // report that as a lost connection of its own.
    return isOpen() ? m_master->sendReadRequest(unit, server) : nullptr;
}

QModbusReply *LineRequests::sendRawNow(const QModbusRequest &request, int server)
{
    return isOpen() ? m_master->sendRawRequest(request, server) : nullptr;
}

void LineRequests::inOrder(std::function<void(ModBus *)> emitter)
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

LinePolicy::Deliver LineRequests::handOver(void (ModBus::*slot)(QModbusReply *))
{
    return [slot](QModbusReply *reply, LinePolicy::Answer answer) {
        ModBus *bus = ModBus::instance();
        if (answer == LinePolicy::Answer::AskedAgain) {
            // Its requester waits for the request asked again; the traffic page shows what
            // came in its place.
            const int address = reply->property("address").toInt();
            bus->logPdu(reply->serverAddress(), address, true, reply->rawResult());
            bus->logText(reply->serverAddress(), address, notAnAnswerText());
            reply->deleteLater();
            return;
        }
        if (answer == LinePolicy::Answer::NotOwn) {
            markAnswersAnother(*reply);
        }
        const QPointer<QModbusReply> finished(reply);
        QMetaObject::invokeMethod(
            bus,
            [bus, finished, slot]() {
                if (finished) {
                    (bus->*slot)(finished);
                }
            },
            Qt::QueuedConnection);
    };
}

void LineRequests::failOutstandingReplies(const QString &reason)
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

void LineRequests::reportCommClosed(int deviceId, int addr)
{
    ModBus::instance()->logText(deviceId, addr, tr("Comm is closed."));
}

void LineRequests::sendRead(const ReadRule &rule, int deviceId, int addr, int len)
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
        // Every read ends, so no page waits for an answer the closed port will never bring.
        if (rule.cls == LineScheduler::Class::Command) {
            emit(bus->*rule.resultSignal)(deviceId, -1, QVariant(QVariantList()));
        } else {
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
    request.sample = rule.has(ReadRule::MakesSample);
    request.repeatable = true;
    request.deliver = handOver(rule.replySlot);
    request.refuse = [rule, deviceId, addr](const QString &why, LineScheduler::Refusal reason) {
        if (reason == LineScheduler::Refusal::Withdrawn) {
            // Its page took it back and names it itself; the wire never saw it.
            inOrder([rule, deviceId](ModBus *b) {
                emit(b->*rule.resultSignal)(deviceId, -1, QVariant(QVariantList()));
            });
        } else if (rule.cls == LineScheduler::Class::Command) {
            // A person asked for it: the page ends its run and the traffic page says why.
            inOrder([rule, deviceId, addr, why](ModBus *b) {
                b->logText(deviceId, addr, why);
                emit(b->*rule.resultSignal)(deviceId, -1, QVariant(QVariantList()));
                emit b->reportError(deviceId, addr, why);
            });
        } else {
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
        track(reply);
        return reply;
    };
    m_scheduler->submit(std::move(request));
}

void LineRequests::sendWrite(int deviceId, int addr, const QVector<quint16> &values, bool isControl)
{
    ModBus *bus = ModBus::instance();
    if (bus->closing) {
        return;
    }
    QByteArray data;
    appendWord(data, quint16(addr));
    appendWord(data, quint16(values.size()));
    data.append(char(quint8(values.size() * 2)));
    for (const quint16 value : values) {
        appendWord(data, value);
    }
    appendOwnCrc(deviceId, QModbusPdu::WriteMultipleRegisters, &data);

    const QModbusRequest request(QModbusPdu::WriteMultipleRegisters, data);
    if (!isOpen()) {
        bus->logPdu(deviceId, addr, false, request);
        reportCommClosed(deviceId, addr);
        // Said at once, so the page that sent it ends its run and gives its buttons back.
        const QVariant code(ModBus::WriteNotSentPortClosed);
        if (isControl) {
            emit bus->writeControlDeviceValueResult(deviceId, addr, code);
        } else {
            emit bus->writeMultipleRegisterValueResult(deviceId, addr, code);
        }
        emit bus->reportError(deviceId, addr, tr("Comm is closed."));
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
    line.deliver = handOver(isControl ? &ModBus::writeControlDeviceValueReply
                                      : &ModBus::writeMultipleRegisterValueReply);
    line.refuse = [deviceId, addr, isControl](const QString &why, LineScheduler::Refusal reason) {
        if (reason == LineScheduler::Refusal::Withdrawn) {
            // Its page took it back and names it itself; the wire never saw it.
            inOrder([deviceId, addr, isControl](ModBus *b) {
                const QVariant code(ModBus::WriteWithdrawn);
                if (isControl) {
                    emit b->writeControlDeviceValueResult(deviceId, addr, code);
                } else {
                    emit b->writeMultipleRegisterValueResult(deviceId, addr, code);
                }
            });
            return;
        }
        const int code = reason == LineScheduler::Refusal::UnitSilent ? ModBus::WriteNotSentSilent
                         : reason == LineScheduler::Refusal::PortClosed
                             ? ModBus::WriteNotSentPortClosed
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
        track(reply);
        return reply;
    };
    m_scheduler->submit(std::move(line));
}

LineScheduler::Request LineRequests::probeRequest(int server, int reg, bool search)
{
    ModBus *bus = ModBus::instance();
    LineScheduler::Request request;
    request.cls = LineScheduler::Class::Probe;
    request.probe = true;
    request.server = server;
    request.kind = search ? KindSearch : KindProbe;
    request.reg = reg;
    request.count = 1;
    // What a search finds there is the value it reads; a probe asks only whether the unit
    // answers.
    request.repeatable = search;
    request.deliver =
        handOver(search ? &ModBus::searchDeviceReply : &ModBus::checkDeviceOnlineReply);
    request.refuse = [server, search](const QString &, LineScheduler::Refusal reason) {
        inOrder([server, search, reason](ModBus *b) {
            if (search) {
                emit b->searchDeviceResult(server, -1);
                emit b->searchProgress(server);
            } else if (reason == LineScheduler::Refusal::PortClosed) {
                // The closing kept it off the line: that says nothing of the unit.
                emit b->checkDeviceOnlineCancelled(server);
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
        track(reply);
        return reply;
    };
    return request;
}
