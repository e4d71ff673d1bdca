/*
 * Checks crc16 in two ways: against fixed byte strings with known results, and by appending a
 * frame's own CRC to it, which must give a CRC of zero. Each data row runs through its matching
 * test slot on its own.
 */
#include "crc16.h"
#include "testmessages.h"

#include <QtTest>

class TestCrc16 : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void appendedCrcChecksToZero_data();
    void appendedCrcChecksToZero();
};

void TestCrc16::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");

    // Empty input leaves the CRC at its starting value, 0xFFFF.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("check value 123456789") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("probe read of server 1 at 0xE201")
        << QByteArray::fromHex("0103e2010001") << 0xB2E3;
    QTest::newRow("start command to 0xDF00 of server 1")
        << QByteArray::fromHex("0110df0000010200 01") << 0x5D49;
    QTest::newRow("read 10 registers of server 17 at 0x006B")
        << QByteArray::fromHex("1103006b000a") << 0x81B6;
    QTest::newRow("single zero byte") << QByteArray(1, '\0') << 0x40BF;
    QTest::newRow("single 0xFF byte") << QByteArray(1, '\xff') << 0x00FF;
}

void TestCrc16::knownAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    // The quint16 result is widened to int so that it compares with the table's int column.
    QCOMPARE(int(crc16(data)), crc);
}

void TestCrc16::appendedCrcChecksToZero_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("write frame") << QByteArray::fromHex("0110df000001020001");
    QTest::newRow("reply of one register") << QByteArray::fromHex("01030200 01");
    // Three hundred bytes of one value show that the zero result does not depend on how long the
    // frame is.
    QTest::newRow("long run") << QByteArray(300, '\x5a');
}

// A frame followed by its own CRC, low byte first, has a CRC of zero: the reason
// the master's outer CRC of a raw write comes out as 00 00.
void TestCrc16::appendedCrcChecksToZero()
{
    QFETCH(QByteArray, data);
    const quint16 crc = crc16(data);
    QByteArray framed = data;
    // The CRC goes on low byte first, as the frames on the line carry it.
    framed.append(char(crc & 0xFF));
    framed.append(char(crc >> 8));
    QCOMPARE(int(crc16(framed)), 0);
}

KARVEL_TEST_APPLESS_MAIN(TestCrc16)
#include "tst_crc16.moc"
