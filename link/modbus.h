#pragma once

#include "linestate.h"

#include <QModbusDataUnit>
#include <QModbusPdu>
#include <QMutex>
#include <QObject>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <memory>

class QModbusReply;
class QThread;
class ModBusReplies;
class ModBusThread;

// The one road to the inverters. Lives in the GUI thread; every request is queued
// to the worker in the device thread, and every answer comes back as a result
// signal that reaches all receivers, so a receiver keeps a result only when the
// server and register match what it asked for.
class ModBus : public QObject
{
    Q_OBJECT

public:
    // Creates the facade on the first call; callable from any thread afterwards.
    static ModBus *instance(QObject *parent = nullptr);

    explicit ModBus(QObject *parent = nullptr);
    ~ModBus() override;

    // The result of a write or control write: 0 the unit took it, 1..254 its exception code,
    // or one of these.
    static constexpr int WriteNoValidAnswer = 255;
    static constexpr int WriteNotSent = 256;
    // Not sent either: its unit had just failed to answer its probe.
    static constexpr int WriteNotSentSilent = 257;
    // Not sent: the port was closed or closing when it reached the line.
    static constexpr int WriteNotSentPortClosed = 258;
    // Not sent: the page that asked for it took it back (another unit was selected).
    static constexpr int WriteWithdrawn = 259;

    // Read by every part of the program; the link keeps `connected`, the main window sets
    // `closing` once the person confirmed quitting.
    std::atomic_bool connected{false};
    std::atomic_bool closing{false};
    // An exclusive exchange (a page's read that must not share the line) is out. Only the
    // link sets it.
    bool isBusy() const { return busy; }

    void readRegisterValue(int deviceId, int addr, int len);
    void readLogValue(int deviceId, int addr, int len);
    void readCurveValue(int deviceId, int addr, int len);
    // The main page's read of live values whose answer makes a curve sample, answered as
    // readRegisterValue: in the pages' share of the line, but a person's run to the unit lets
    // it take turns with the run's requests, so the unit on screen keeps its curve.
    void readCurveSample(int deviceId, int addr, int len);
    // The curve recorder's read of a unit's live values, answered as readRegisterValue: it
    // takes the curve samples' share of the line, and goes only to units heard since the port
    // opened.
    void recordCurveSample(int deviceId, int addr, int len);
    void readRegisterOfParmValue(int deviceId, int addr, int len);
    void readDeviceInfoValue(int deviceId, int addr, int len);
    void readFaultHisValue(int deviceId, int addr, int len);
    void readStatisticTotalValue(int deviceId, int addr, int len);
    void readStatisticHisWeekValue(int deviceId, int addr, int len);
    void readStatisticHisDayValue(int deviceId, int addr, int len);
    void writeMultipleRegisterValue(int deviceId, int addr, const QVector<quint16> &values);
    void writeControlDeviceValue(int deviceId, int addr, ushort value);
    void checkDeviceOnline(int deviceId, int addr);
    // Takes back the parameter reads and writes to deviceId that have not gone on the wire
    // yet: each ends at once with its result (a failed read, WriteWithdrawn); the one on the
    // wire ends as it would.
    void withdrawParameterRequests(int deviceId);
    // The pages show deviceId now (0: no unit): their reads of other units that have not gone
    // on the wire yet are taken back, each ending at once as a failed read; the one on the wire
    // ends as it would. Curve samples stay.
    void pagesShow(int deviceId);
    void searchDevice(int startAddr = 0, int endAddr = 0, int modBusAddr = 0);

    // Traffic-log lines; called from the GUI thread and from the device thread.
    void logPdu(int server, int address, bool isReply, const QModbusPdu &pdu);
    void logText(int server, int address, const QString &text);
    void logReadRequest(int server, int address, const QModbusDataUnit &unit);
    // A burst of bytes that answered no request began: told to the traffic log, as a line of
    // no unit, and to the file log.
    void logStrayBytes();
    // The server of traffic-log lines that belong to no unit.
    static constexpr int NoUnit = 0;

    // What the line is doing now: queue lengths per class, the oldest wait, late units.
    LineState lineState() const;
    // Called by the device thread whenever that changes.
    void publishLineState(const LineState &state);

    // The data-log line of a search or probe: "[time] Search device n. Result: r from f."
    static QString searchLogLine(int server, const QString &result, const QString &from);

    // Each takes a finished reply to its requesters, in this object's thread, once the line
    // has judged whose answer it carries.
    void searchDeviceReply(QModbusReply *reply);
    void readRegisterValueReply(QModbusReply *reply);
    void writeMultipleRegisterValueReply(QModbusReply *reply);
    void readRegisterOfParmValueReply(QModbusReply *reply);
    void readDeviceInfoValueReply(QModbusReply *reply);
    void readFaultHisValueReply(QModbusReply *reply);
    void readCurveValueReply(QModbusReply *reply);
    void readLogValueReply(QModbusReply *reply);
    void readStatisticHisWeekValueReply(QModbusReply *reply);
    void readStatisticTotalValueReply(QModbusReply *reply);
    void readStatisticHisDayValueReply(QModbusReply *reply);
    void writeControlDeviceValueReply(QModbusReply *reply);
    void checkDeviceOnlineReply(QModbusReply *reply);

public slots:
    bool reconnectDevice();
    void disconnectDevice();
    void reconnectDeviceFinished(bool connOK);

signals:
    void reconnectDeviceFinishedSignal(bool connOK);
    void deviceConnChanged();
    void searchProgress(int value);
    void searchDeviceResult(int addr, int result);
    void readRegisterValueResult(int deviceId, int addr, QVariant result);
    void readRegisterOfParmValueResult(int deviceId, int addr, QVariant result);
    void writeMultipleRegisterValueResult(int server, int addr, QVariant result);
    void readWriteDataLog(QString text);
    void reportError(int server, int addr, QString text);
    void readDeviceInfoValueResult(int server, int addr, QVariant result);
    // The unit answered the read of addr with an exception: comes just before the read's
    // failed result, so a page can tell a refusal from a read that got no answer.
    void readRefused(int server, int addr, int exceptionCode);
    void readFaultHisValueResult(int server, int addr, QVariant result);
    // The unit answered the fault-history read of addr with an exception: it is there, but
    // keeps that record from us. The failed result of the read follows.
    void readFaultHisValueRefused(int server, int addr, int exceptionCode);
    void readCurveValueResult(int server, int addr, QVariant result);
    void readLogValueResult(int server, int addr, QVariant result);
    void readStatisticHisWeekValueResult(int server, int addr, QVariant result);
    void readStatisticTotalValueResult(int server, int addr, QVariant result);
    void readStatisticHisDayValueResult(int server, int addr, QVariant result);
    void writeControlDeviceValueResult(int server, int addr, QVariant result);
    void readWriteLog(bool isReply, int server, int address, QByteArray data);
    void checkDeviceOnlineResult(int server, bool isOnline);
    // The probe of server ended without a word of the unit: the port closed under it or
    // before it went out. What was last heard of the unit still holds.
    void checkDeviceOnlineCancelled(int server);
    // Nothing waits for the line and nothing is on it.
    void lineIdle();
    // A burst of bytes that answered no request began.
    void strayBytesHeard(QString text);

    void reconnectDeviceSignal();
    void disconnectDeviceSignal();
    void searchDeviceSignal(int startAddr = 0, int endAddr = 0, int modBusAddr = 0);
    void readRegisterValueSignal(int deviceId, int addr, int len);
    void writeMultipleRegisterValueSignal(int deviceId, int addr, QVariantList data);
    void readRegisterOfParmValueSignal(int deviceId, int addr, int len);
    void readDeviceInfoValueSignal(int deviceId, int addr, int len);
    void readFaultHisValueSignal(int deviceId, int addr, int len);
    void readCurveValueSignal(int deviceId, int addr, int len);
    void readCurveSampleSignal(int deviceId, int addr, int len);
    void recordCurveSampleSignal(int deviceId, int addr, int len);
    void withdrawParameterRequestsSignal(int deviceId);
    void pagesShowSignal(int deviceId);
    void readLogValueSignal(int deviceId, int addr, int len);
    void readStatisticTotalValueSignal(int deviceId, int addr, int len);
    void readStatisticHisWeekValueSignal(int deviceId, int addr, int len);
    void readStatisticHisDayValueSignal(int deviceId, int addr, int len);
    void writeControlDeviceValueSignal(int deviceId, int addr, ushort value);
    void checkDeviceOnlineSignal(int deviceId, int addr);

private:
    friend class LineRequests;
    std::atomic_bool busy{false};

    // Whether anything receives the traffic log: its texts are built only then.
    bool trafficHeard() const;

    // Turns the finished replies into results; the reply slots hand it theirs.
    std::unique_ptr<ModBusReplies> m_replies;
    QThread *m_deviceThread = nullptr;
    mutable QMutex m_stateMutex;
    LineState m_lineState;
};
