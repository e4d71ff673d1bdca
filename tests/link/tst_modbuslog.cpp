/*
 * Checks how the link turns traffic into log lines for the communication page: logPdu,
 * logReadRequest and logText each end in at most one readWriteLog emission carrying the reply
 * flag, the server, the register address and the line's bytes. A QSignalSpy made right before each
 * call counts the emissions, so a case that must log nothing is checked by a count of zero. The
 * bus comes from ModBus::instance(), which must hand back one shared object; it is fetched once
 * for the whole run and deleted at its end.
 */
#include "modbus.h"
#include "testmessages.h"

#include <QModbusResponse>
#include <QSignalSpy>
#include <QtTest>

// The traffic-log lines as the communication page receives them.
class TestModBusLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pduLines_data();
    void pduLines();
    void readRequestLines_data();
    void readRequestLines();
    void textLines_data();
    void textLines();

private:
    ModBus *m_bus = nullptr;
};

// Asking twice must yield the same pointer, since the other cases and cleanupTestCase rely on one
// shared bus.
void TestModBusLog::initTestCase()
{
    m_bus = ModBus::instance();
    QVERIFY(m_bus);
    QCOMPARE(ModBus::instance(), m_bus);
}

void TestModBusLog::cleanupTestCase()
{
    delete m_bus;
}

void TestModBusLog::pduLines_data()
{
    QTest::addColumn<bool>("isReply");
    QTest::addColumn<int>("functionCode");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("text");

    // The expected text is the function code followed by the data, each byte as two lower-case hex
    // digits separated by blanks: 0x03 then 02 00 01 gives "03 02 00 01".
    QTest::newRow("reply of one register holding 1")
        << true << int(QModbusPdu::ReadHoldingRegisters) << QByteArray::fromHex("020001")
        << QByteArray("03 02 00 01");
    // A response left untouched keeps an invalid function code and no data, and still yields one
    // line, "00".
    QTest::newRow("parameter write without answer")
        << true << int(QModbusPdu::Invalid) << QByteArray() << QByteArray("00");
    // The exception bit stays in the logged code: 0x80 | 0x10 is logged as "90".
    QTest::newRow("exception reply") << true << (0x80 | QModbusPdu::WriteMultipleRegisters)
                                     << QByteArray::fromHex("02") << QByteArray("90 02");
    // fromHex skips the blank inside its input, so the data is nine bytes and the line shows all
    // of them behind "10".
    QTest::newRow("raw write request") << false << int(QModbusPdu::WriteMultipleRegisters)
                                       << QByteArray::fromHex("df00000102000149 5d")
                                       << QByteArray("10 df 00 00 01 02 00 01 49 5d");
}

void TestModBusLog::pduLines()
{
    QFETCH(bool, isReply);
    QFETCH(int, functionCode);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, text);

    QModbusResponse pdu;
    // Only a valid code sets function and data, so the Invalid row logs a default-constructed
    // response.
    if (functionCode != QModbusPdu::Invalid) {
        pdu.setFunctionCode(QModbusPdu::FunctionCode(functionCode));
        pdu.setData(data);
    }
    QSignalSpy spy(m_bus, &ModBus::readWriteLog);
    m_bus->logPdu(7, 0x1234, isReply, pdu);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), isReply);
    QCOMPARE(spy.at(0).at(1).toInt(), 7);
    QCOMPARE(spy.at(0).at(2).toInt(), 0x1234);
    QCOMPARE(spy.at(0).at(3).toByteArray(), text);
}

void TestModBusLog::readRequestLines_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("text");

    // The line starts with the function code, then the start address and the count as two-byte
    // values and two more bytes; no server byte comes first.
    QTest::newRow("probe of server 1") << 1 << 0xE201 << 1 << int(QModbusDataUnit::HoldingRegisters)
                                       << QByteArray("03 e2 01 00 01 e3 b2");
    QTest::newRow("block read of server 17")
        << 17 << 0x006B << 10 << int(QModbusDataUnit::HoldingRegisters)
        << QByteArray("03 00 6b 00 0a b6 81");
    // 257 has the low byte 1, so its line must match the server 1 row byte for byte, while the
    // signal still reports 257 as the server.
    QTest::newRow("server above 255 keeps its low byte")
        << 257 << 0xE201 << 1 << int(QModbusDataUnit::HoldingRegisters)
        << QByteArray("03 e2 01 00 01 e3 b2");
    // Only holding-register reads are logged; an input-register read emits nothing, and the case
    // returns after checking the zero count.
    QTest::newRow("input registers leave no line")
        << 1 << 0x10 << 1 << int(QModbusDataUnit::InputRegisters) << QByteArray();
}

void TestModBusLog::readRequestLines()
{
    QFETCH(int, server);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, type);
    QFETCH(QByteArray, text);

    QSignalSpy spy(m_bus, &ModBus::readWriteLog);
    m_bus->logReadRequest(
        server, address,
        QModbusDataUnit(QModbusDataUnit::RegisterType(type), address, quint16(count)));
    if (text.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(0).at(1).toInt(), server);
    QCOMPARE(spy.at(0).at(2).toInt(), address);
    QCOMPARE(spy.at(0).at(3).toByteArray(), text);
}

void TestModBusLog::textLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");

    // An empty text emits no line at all.
    QTest::newRow("empty text emits nothing") << QString() << QByteArray();
    QTest::newRow("English") << "Comm is closed." << QByteArray("Comm is closed.");
    // The text travels as UTF-8 bytes, so non-Latin text must decode back to the same string
    // rather than arriving as question marks.
    QTest::newRow("Chinese arrives whole, not as question marks")
        << QString::fromUtf8("串口已关闭。") << QString::fromUtf8("串口已关闭。").toUtf8();
}

void TestModBusLog::textLines()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, data);

    QSignalSpy spy(m_bus, &ModBus::readWriteLog);
    m_bus->logText(3, 0x100, text);
    if (data.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    // Text lines are flagged as replies; the server and address are not checked here.
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(0).at(3).toByteArray(), data);
    QCOMPARE(QString::fromUtf8(spy.at(0).at(3).toByteArray()), text);
}

KARVEL_TEST_GUILESS_MAIN(TestModBusLog)
#include "tst_modbuslog.moc"
