#pragma once

#include "linescheduler.h"

#include <QModbusDevice>
#include <QModbusReply>
#include <QPointer>
#include <QThread>
#include <QVariantList>
#include <QVector>

#include <functional>

class ModBus;
class QModbusRtuSerialMaster;

// The worker of the device link: owns the serial Modbus master in the device
// thread. It is moved into that thread like a plain worker object; its own thread
// is never started.
class ModBusThread : public QThread
{
    Q_OBJECT

public:
    ModBusThread();
    ~ModBusThread() override;

    // Wired by the facade before the device thread starts, so that a request made
    // right after the facade exists waits in the queue instead of being lost.
    void connectRequests(ModBus *bus);

    // The device node a serial port name stands for ("ttyUSB0" is /dev/ttyUSB0), or an
    // empty text where ports are no device paths ("COM3"): only a node can be seen to vanish.
    static QString deviceNode(const QString &portName);

public slots:
    void doWork();

signals:
    void reconnectDeviceFinished(bool isConn);

private slots:
    bool reconnectDevice();
    void disconnectDevice();
    void searchDevice(int startAddr = 0, int endAddr = 0, int modBusAddr = 0);
    void readRegisterValue(int deviceId, int addr, int len);
    void writeMultipleRegisterValue(int deviceId, int addr, QVariantList dataList);
    void readRegisterOfParmValue(int deviceId, int addr, int len);
    void readDeviceInfoValue(int deviceId, int addr, int len);
    void readFaultHisValue(int deviceId, int addr, int len);
    void readCurveValue(int deviceId, int addr, int len);
    void readLogValue(int deviceId, int addr, int len);
    void readStatisticTotalValue(int deviceId, int addr, int len);
    void readStatisticHisWeekValue(int deviceId, int addr, int len);
    void readStatisticHisDayValue(int deviceId, int addr, int len);
    void writeControlDeviceValue(int deviceId, int addr, ushort value);
    void checkDeviceOnline(int deviceId, int addr);
    void probeFailingUnit(int server);
    void rtuErrorOccurred(QModbusDevice::Error error);

private:
    struct ReadRule;

    void init();
    bool isOpen() const;
    bool portPresent() const;
    void sendRead(const ReadRule &rule, int deviceId, int addr, int len);
    void sendWrite(int deviceId, int addr, const QVector<quint16> &values, bool isControl);
    void reportCommClosed(int deviceId, int addr);
    // Keeps the reply until it finishes, so a vanished port can still end it.
    void track(QModbusReply *reply);
    // Sets ModBus::busy for as long as this exclusive exchange is on the line.
    void holdBusy(QModbusReply *reply);
    void failOutstandingReplies(const QString &reason);
    LineScheduler::Request probeRequest(int server, int reg, bool search);
    static void inOrder(std::function<void(ModBus *)> emitter);
    QModbusReply *sendNow(const QModbusDataUnit &unit, int server);
    QModbusReply *sendRawNow(const QModbusRequest &request, int server);

    QModbusRtuSerialMaster *m_master = nullptr;
    // Every request goes onto the line through the scheduler, one at a time.
    LineScheduler *m_scheduler = nullptr;
    int m_probeRegister = 0xE201;
    QVector<QPointer<QModbusReply>> m_outstanding;
};
