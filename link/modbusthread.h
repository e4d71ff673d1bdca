#pragma once

#include "linescheduler.h"

#include <QModbusDevice>
#include <QThread>
#include <QVariantList>

#include <memory>

class LineRequests;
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
    void readCurveSample(int deviceId, int addr, int len);
    void recordCurveSample(int deviceId, int addr, int len);
    void withdrawParameterRequests(int deviceId);
    void pagesShow(int deviceId);
    void readLogValue(int deviceId, int addr, int len);
    void readStatisticTotalValue(int deviceId, int addr, int len);
    void readStatisticHisWeekValue(int deviceId, int addr, int len);
    void readStatisticHisDayValue(int deviceId, int addr, int len);
    void writeControlDeviceValue(int deviceId, int addr, ushort value);
    void checkDeviceOnline(int deviceId, int addr);
    void probeFailingUnit(int server);
    void rtuErrorOccurred(QModbusDevice::Error error);

private:
    void init();
    bool isOpen() const;
    bool portPresent() const;

    QModbusRtuSerialMaster *m_master = nullptr;
    // Every request goes onto the line through the scheduler, one at a time.
    LineScheduler *m_scheduler = nullptr;
    // Builds each request for the scheduler and keeps the replies that are out.
    std::unique_ptr<LineRequests> m_requests;
    int m_probeRegister = 0xE201;
};
