#include "appfolder.h"
#include "modbus.h"
#include "modbusthread.h"
#include "simulatedline.h"
#include "testmessages.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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

private:
    QTemporaryDir m_app;
    ModBus *m_bus = nullptr;
};

void TestLinkPortLost::initTestCase()
{
    QVERIFY(m_app.isValid());
    AppFolder::setPath(m_app.path());
    m_bus = ModBus::instance();
}

void TestLinkPortLost::cleanupTestCase()
{
    delete m_bus;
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
    QVERIFY(line.start({QStringLiteral("--units"), QStringLiteral("1:0"), QStringLiteral("--delay"),
                        QStringLiteral("1:900")}));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), line.masterPort()));
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    m_bus->reconnectDevice();
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(opened.at(0).at(0).toBool());

    QSignalSpy lost(m_bus, &ModBus::deviceConnChanged);
    QSignalSpy results(m_bus, &ModBus::readRegisterOfParmValueResult);
    if (requestOutstanding) {
        m_bus->readRegisterOfParmValue(1, 0x0210, 1);
        QTRY_COMPARE(line.receivedFrames().size(), 1);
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
    // Nothing more arrives later, not even the slow device's answer.
    QTest::qWait(1500);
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

KARVEL_TEST_GUILESS_MAIN(TestLinkPortLost)
#include "tst_linkportlost.moc"
