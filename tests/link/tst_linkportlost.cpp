#include "appfolder.h"
#include "linktiming.h"
#include "modbus.h"
#include "modbusthread.h"
#include "simulatedline.h"
#include "testmessages.h"
#include "testtime.h"

#include <QHash>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The serial adapter vanishing under the link: here the far end of the virtual
// pair goes away, as an unplugged USB adapter does.
class TestLinkPortLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void portVanishes_data();
    void portVanishes();
    void onlyDevicePathsCanVanish_data();
    void onlyDevicePathsCanVanish();
    void everyRequestEndsWithThePortClosed_data();
    void everyRequestEndsWithThePortClosed();

private:
    // A unit's delay over a request: two thirds of the reply timeout, late but in time.
    QString slowUnit() const { return QStringLiteral("1:%1").arg(m_timing.replyTimeoutMs * 2 / 3); }

    QTemporaryDir m_app;
    ModBus *m_bus = nullptr;
    LinkTiming m_timing;
};

void TestLinkPortLost::initTestCase()
{
    QVERIFY(m_app.isValid());
    AppFolder::setPath(m_app.path());
    // The short reply timeout of the line tests: what a request owes its unit after the port
    // closed under it then costs a fraction of the installed second.
    m_timing.replyTimeoutMs = TestTime::shortReplyTimeoutMs();
    LinkTiming::set(m_timing);
    m_bus = ModBus::instance();
}

void TestLinkPortLost::cleanupTestCase()
{
    delete m_bus;
    LinkTiming::set(LinkTiming());
    AppFolder::setPath(QString());
}

void TestLinkPortLost::portVanishes_data()
{
    QTest::addColumn<bool>("requestOutstanding");
    QTest::newRow("idle port") << false;
    QTest::newRow("request outstanding") << true;
}

void TestLinkPortLost::portVanishes()
{
    QFETCH(bool, requestOutstanding);

    SimulatedLine line;
    QVERIFY(line.start(
        {QStringLiteral("--units"), QStringLiteral("1:0"), QStringLiteral("--delay"), slowUnit()}));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), line.masterPort()));
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    m_bus->reconnectDevice();
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(opened.at(0).at(0).toBool());

    QSignalSpy lost(m_bus, &ModBus::deviceConnChanged);
    QSignalSpy results(m_bus, &ModBus::readRegisterOfParmValueResult);
    if (requestOutstanding) {
        m_bus->readRegisterOfParmValue(1, 0x0210, 1);
        QVERIFY(QTest::qWaitFor([&line] { return line.receivedFrames().size() == 1; }));
        QVERIFY(m_bus->isBusy());
    }
    line.stopSocat();

    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QVERIFY(!m_bus->connected);
    if (requestOutstanding) {
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
        QCOMPARE(results.at(0).at(0).toInt(), 1);
        QCOMPARE(results.at(0).at(1).toInt(), -1);
        QVERIFY(results.at(0).at(2).toList().isEmpty());
        QVERIFY(!m_bus->isBusy());
    }
    // Nothing more arrives later, not even the slow device's answer: by the time the link
    // holds that no answer the unit owes can still come, and on while a new line is opened.
    QCOMPARE(m_bus->lineState().lateUnits.contains(1), requestOutstanding);
    QTRY_VERIFY_WITH_TIMEOUT(m_bus->lineState().lateUnits.isEmpty(), 10000);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(results.count(), requestOutstanding ? 1 : 0);

    // A new line can be opened and used after the loss.
    SimulatedLine replacement;
    QVERIFY(replacement.start({QStringLiteral("--units"), QStringLiteral("1:0")}));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), replacement.masterPort()));
    m_bus->reconnectDevice();
    QTRY_COMPARE(opened.count(), 2);
    QVERIFY(opened.at(1).at(0).toBool());
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    m_bus->readRegisterValue(1, 0xE201, 1);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 5000);
    QCOMPARE(values.at(0).at(1).toInt(), 0xE201);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(results.count(), requestOutstanding ? 1 : 0);
    m_bus->disconnectDevice();
}

// A read error counts as a vanished port only when the port's device node is gone; a
// port name that is no device path has no node to look at and must never count as gone.
void TestLinkPortLost::onlyDevicePathsCanVanish_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("node");
    QTest::newRow("path") << "/tmp/line/master"
                          << "/tmp/line/master";
    QTest::newRow("name under /dev") << "ttyUSB0"
                                     << "/dev/ttyUSB0";
    QTest::newRow("Windows port") << "COM3" << QString();
    QTest::newRow("Windows port in lower case") << "com12" << QString();
    QTest::newRow("Windows device namespace") << "\\\\.\\COM10" << QString();
    QTest::newRow("no port") << "" << QString();
}

void TestLinkPortLost::onlyDevicePathsCanVanish()
{
    QFETCH(QString, port);
    QFETCH(QString, node);
    QCOMPARE(ModBusThread::deviceNode(port), node);
}

namespace {

// One request of every kind a page makes, and the result signal that must end it.
struct RequestKind
{
    std::function<void(ModBus *)> send;
    QByteArray resultSignal;
};

QHash<QString, RequestKind> requestKinds()
{
    const auto signalOf = [](auto member) {
        return QMetaMethod::fromSignal(member).methodSignature().prepend('2');
    };
    return {
        {"write",
         {[](ModBus *b) { b->writeMultipleRegisterValue(1, 0xE004, {1}); },
          signalOf(&ModBus::writeMultipleRegisterValueResult)}},
        {"control",
         {[](ModBus *b) { b->writeControlDeviceValue(1, 0xDF01, 1); },
          signalOf(&ModBus::writeControlDeviceValueResult)}},
        {"parameter read",
         {[](ModBus *b) { b->readRegisterOfParmValue(1, 0xE004, 1); },
          signalOf(&ModBus::readRegisterOfParmValueResult)}},
        {"main page read",
         {[](ModBus *b) { b->readRegisterValue(1, 0x0210, 1); },
          signalOf(&ModBus::readRegisterValueResult)}},
        {"information read",
         {[](ModBus *b) { b->readDeviceInfoValue(1, 0x0100, 1); },
          signalOf(&ModBus::readDeviceInfoValueResult)}},
        {"fault history read",
         {[](ModBus *b) { b->readFaultHisValue(1, 0x0800, 8); },
          signalOf(&ModBus::readFaultHisValueResult)}},
        {"curve read",
         {[](ModBus *b) { b->readCurveValue(1, 0x0210, 1); },
          signalOf(&ModBus::readCurveValueResult)}},
        {"log read",
         {[](ModBus *b) { b->readLogValue(1, 0x0210, 1); }, signalOf(&ModBus::readLogValueResult)}},
        {"statistics total read",
         {[](ModBus *b) { b->readStatisticTotalValue(1, 0x0210, 1); },
          signalOf(&ModBus::readStatisticTotalValueResult)}},
        {"statistics week read",
         {[](ModBus *b) { b->readStatisticHisWeekValue(1, 0x0210, 1); },
          signalOf(&ModBus::readStatisticHisWeekValueResult)}},
        {"statistics day read",
         {[](ModBus *b) { b->readStatisticHisDayValue(1, 0x0210, 1); },
          signalOf(&ModBus::readStatisticHisDayValueResult)}},
        {"probe",
         {[](ModBus *b) { b->checkDeviceOnline(1, 0xE201); },
          signalOf(&ModBus::checkDeviceOnlineCancelled)}},
    };
}

} // namespace

// A request that reaches the link while the port is closed, or waits for the line when it
// closes, ends at once with its result: a page that waits for it would otherwise keep its
// buttons disabled for good. A write says it was not sent because the port is closed; a probe
// says nothing of its unit.
void TestLinkPortLost::everyRequestEndsWithThePortClosed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("waitingWhenClosed");
    for (const QString &kind : requestKinds().keys()) {
        // The main page's read never reaches the link with the port closed: its page is paced
        // by its own timer and waits for nothing.
        if (kind != QLatin1String("main page read")) {
            QTest::newRow(qPrintable(kind + QStringLiteral(", port closed"))) << kind << false;
        }
        QTest::newRow(qPrintable(kind + QStringLiteral(", waiting as it closes"))) << kind << true;
    }
}

void TestLinkPortLost::everyRequestEndsWithThePortClosed()
{
    QFETCH(QString, kind);
    QFETCH(bool, waitingWhenClosed);
    const RequestKind request = requestKinds().value(kind);

    SimulatedLine line;
    // The unit answers late, so a request sent behind another still waits when the port closes.
    QVERIFY(line.start(
        {QStringLiteral("--units"), QStringLiteral("1:0"), QStringLiteral("--delay"), slowUnit()}));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), line.masterPort()));
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    m_bus->reconnectDevice();
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(opened.at(0).at(0).toBool());

    QSignalSpy ended(m_bus, request.resultSignal.constData());
    QVERIFY(ended.isValid());
    QSignalSpy online(m_bus, &ModBus::checkDeviceOnlineResult);
    if (waitingWhenClosed) {
        // A request of another kind is on the wire, so the one of the row waits behind it.
        if (kind == QLatin1String("control")) {
            m_bus->writeMultipleRegisterValue(1, 0xE004, {1});
        } else {
            m_bus->writeControlDeviceValue(1, 0xDF00, 1);
        }
        QVERIFY(QTest::qWaitFor([&line] { return !line.receivedFrames().isEmpty(); },
                                TestTime::scaled(5000)));
        request.send(m_bus);
        m_bus->disconnectDevice();
    } else {
        m_bus->disconnectDevice();
        request.send(m_bus);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    const QList<QVariant> result = ended.takeFirst();
    QCOMPARE(result.at(0).toInt(), 1);
    if (kind == QLatin1String("write") || kind == QLatin1String("control")) {
        QCOMPARE(result.at(2).toInt(), int(ModBus::WriteNotSentPortClosed));
    } else if (kind != QLatin1String("probe")) {
        // Failed (no address) or never sent (no values): either way no register value.
        QVERIFY(result.at(1).toInt() == -1 || !result.at(2).isValid());
        QVERIFY(result.at(2).toList().isEmpty());
    }
    // A probe the closing kept off the line says nothing of the unit.
    QCOMPARE(online.count(), 0);
    // Only the first request ever reached the wire.
    QCOMPARE(line.receivedFrames().size(), waitingWhenClosed ? 1 : 0);
}

KARVEL_TEST_GUILESS_MAIN(TestLinkPortLost)
#include "tst_linkportlost.moc"
