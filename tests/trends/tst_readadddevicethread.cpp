// The polling worker's results and saves, driven slot by slot in the test's thread against
// its own data.db3: slicing of frame results, sign and scale, the 1000-value bound, which
// devices are recorded, recording tags, and rows kept (within bounds) while the store
// refuses them.
#include "curvefolder.h"
#include "keptcurverows.h"
#include "modbus.h"
#include "readadddevicethread.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QtTest>

#include <memory>

namespace {

const QDateTime Now(QDate(2024, 6, 15), QTime(12, 0, 0));
const QString NowTag = QStringLiteral("20240615120000");

const QByteArray Items =
    curveXml({"<showInterval>600000</showInterval><items>" +
              curveItem(QStringLiteral("0x100"),
                        "<maxLen>4</maxLen><cname>电压</cname><ename>Voltage</ename>") +
              curveItem(QStringLiteral("0x102"), "<ename>Power</ename>") +
              curveItem(QStringLiteral("0x110"), "<signed>S</signed><rate>0.1</rate>") +
              curveItem(QStringLiteral("0x111"), "<signed>S</signed>") +
              curveItem(QStringLiteral("0x112"), "<rate>0.1</rate>") +
              curveItem(QStringLiteral("0x113"), "<rate>0</rate>") +
              curveItem(QStringLiteral("0x114"), "<rate>-2</rate>") +
              curveItem(QStringLiteral("0x115"), "<rate>abc</rate>") +
              curveItem(QStringLiteral("0x116"), "<signed>s</signed>") + "</items>"});

// Wraps the integers as a QVariantList, the shape of a frame result that readDeviceValue takes as
// its third argument.
QVariantList ints(std::initializer_list<int> values)
{
    QVariantList list;
    for (const int value : values) {
        list.append(value);
    }
    return list;
}

using Devices = QVector<ReadAddDeviceThread::Device>;

} // namespace

// Each slot runs against a fresh folder with its own data.db3 and a fresh worker, both built in
// init and dropped in cleanup, so no rows or buffered values carry from one slot to the next.
class TestReadAddDeviceThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void frameResultIsSliced();
    void signAndScale_data();
    void signAndScale();
    void recordedDevices_data();
    void recordedDevices();
    void emptyResultsAreIgnored();
    void bufferHoldsAThousandValues();
    void recordingTags();
    void noItemsNothingSaved();
    void rowsKeptWhileTheStoreRefuses();
    void keptRowsAreBounded();

private:
    // Returns the one stored row for the device and register. On zero or several rows it warns and
    // returns an empty map, so the caller's value() reads are invalid and its comparison fails.
    QVariantMap onlyRow(int device, int address);

    std::unique_ptr<CurveFolder> m_folder;
    std::unique_ptr<ReadAddDeviceThread> m_worker;
    // What the worker's device source returns: number, state letter and whether the device is
    // selected. Recording depends on all three, as recordedDevices shows.
    Devices m_devices;
};

void TestReadAddDeviceThread::initTestCase()
{
    // Fixes the clock the worker stamps rows with, so tm and rcdtm can be compared with NowTag.
    StoreClock::setNow(Now);
    // The store is held locked on purpose; the writer that finds it so says it in the log.
    TestMessages::allow(QStringLiteral("database is locked"));
}

void TestReadAddDeviceThread::cleanupTestCase()
{
    StoreClock::setNow(QDateTime());
    delete ModBus::instance();
}

void TestReadAddDeviceThread::init()
{
    // Empties the rows an earlier worker kept while its store was locked. Otherwise
    // KeptCurveRows::size() in the lock tests would start above zero.
    KeptCurveRows::take();
    m_folder = std::make_unique<CurveFolder>();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), Items));
    // Device 2 is answering and not selected, so it is recorded. Device 1 is selected, device 3 is
    // 'R' and device 4 is recorded like device 2.
    m_devices = {{1, 'G', true}, {2, 'G', false}, {3, 'R', false}, {4, 'G', false}};
    m_worker = std::make_unique<ReadAddDeviceThread>();
    // The lambda returns m_devices as it stands each time the worker asks, not a copy taken here.
    m_worker->setDeviceSource([this]() { return m_devices; });
    // Must come after curve.xml is written, or the worker would hold no items and record nothing.
    m_worker->loadCurveConfig();
    m_worker->openStore();
}

void TestReadAddDeviceThread::cleanup()
{
    // The worker is dropped first, while the folder and its data.db3 still exist.
    m_worker.reset();
    m_folder.reset();
}

QVariantMap TestReadAddDeviceThread::onlyRow(int device, int address)
{
    const QList<QVariantMap> rows =
        m_folder->curveRows(QStringLiteral("device=? and address=?"), {device, address});
    if (rows.size() != 1) {
        qWarning("%d rows for device %d register %d", int(rows.size()), device, address);
        return QVariantMap();
    }
    return rows.first();
}

void TestReadAddDeviceThread::frameResultIsSliced()
{
    // A frame read from 0x100 spreads over 0x100 to 0x103: 11 goes to 0x100, 12 to 0x101, 13 to
    // 0x102 and 14 to 0x103. Only 0x100 and 0x102 are items, so only they buffer a value.
    m_worker->readDeviceValue(2, 0x100, ints({11, 12, 13, 14}));
    QCOMPARE(m_worker->bufferedValues(2, 0x100), 1);
    QCOMPARE(m_worker->bufferedValues(2, 0x101), 0);
    QCOMPARE(m_worker->bufferedValues(2, 0x102), 1);
    QCOMPARE(m_worker->bufferedValues(2, 0x103), 0);

    m_worker->timeoutSave();
    QCOMPARE(m_folder->curveCount(), 2);
    const QVariantMap voltage = onlyRow(2, 0x100);
    QCOMPARE(voltage.value(QStringLiteral("value")).toDouble(), 11.0);
    QCOMPARE(voltage.value(QStringLiteral("cname")).toString(), QStringLiteral("电压"));
    QCOMPARE(voltage.value(QStringLiteral("ename")).toString(), QStringLiteral("Voltage"));
    QCOMPARE(voltage.value(QStringLiteral("tm")).toString(), NowTag);
    QCOMPARE(voltage.value(QStringLiteral("rcdtm")).toString(), NowTag);
    QCOMPARE(voltage.value(QStringLiteral("status")).toString(), QStringLiteral("Y"));
    QVERIFY(voltage.value(QStringLiteral("format")).isNull());
    const QVariantMap power = onlyRow(2, 0x102);
    QCOMPARE(power.value(QStringLiteral("value")).toDouble(), 13.0);
    // 0x102 has only an ename, so its cname column stays null.
    QVERIFY(power.value(QStringLiteral("cname")).isNull());
    QCOMPARE(m_worker->bufferedValues(2, 0x100), 0);
}

void TestReadAddDeviceThread::signAndScale_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("stored");

    // Signed items take the raw word as 16-bit two's complement: 32768 gives -32768 and 32767
    // stays 32767.
    QTest::newRow("signed negative") << 0x111 << 32768 << -32768.0;
    QTest::newRow("signed most positive") << 0x111 << 32767 << 32767.0;
    // 65286 - 65536 = -250, then times the rate 0.1 gives -25.
    QTest::newRow("signed scaled") << 0x110 << 65286 << -25.0;
    // Without the S flag 32768 stays positive: 32768 × 0.1 = 3276.8.
    QTest::newRow("unsigned keeps 32768") << 0x112 << 32768 << 3276.8;
    QTest::newRow("rate 0.1") << 0x112 << 123 << 12.3;
    // A rate of 0, a negative rate or a rate that is not a number leaves the raw value unscaled.
    QTest::newRow("rate 0 leaves it") << 0x113 << 123 << 123.0;
    QTest::newRow("negative rate leaves it") << 0x114 << 123 << 123.0;
    QTest::newRow("rate not a number leaves it") << 0x115 << 123 << 123.0;
    // Only an upper-case S marks an item signed, so 40000 stays 40000.
    QTest::newRow("lower-case s is not signed") << 0x116 << 40000 << 40000.0;
}

void TestReadAddDeviceThread::signAndScale()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(double, stored);

    m_worker->readDeviceValue(4, address, ints({raw}));
    m_worker->timeoutSave();
    const double value = onlyRow(4, address).value(QStringLiteral("value")).toDouble();
    // The factor is the device's single-precision float.
    QVERIFY2(qAbs(value - stored) <= qAbs(stored) * 1e-6,
             qPrintable(QString::number(value, 'g', 17)));
}

void TestReadAddDeviceThread::recordedDevices_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("listed and answering") << 2 << true;
    QTest::newRow("selected: recorded by the curve panel") << 1 << false;
    QTest::newRow("silent or resetting") << 3 << false;
    QTest::newRow("not listed") << 9 << false;
    // A server of -1 stands for an exchange that failed; its result is not recorded.
    QTest::newRow("failed exchange") << -1 << false;
}

void TestReadAddDeviceThread::recordedDevices()
{
    QFETCH(int, server);
    QFETCH(bool, recorded);
    // 0x112 is an item with rate 0.1, so a recorded device gets exactly one row.
    m_worker->readDeviceValue(server, 0x112, ints({5}));
    m_worker->timeoutSave();
    QCOMPARE(m_folder->curveCount(), recorded ? 1 : 0);
}

void TestReadAddDeviceThread::emptyResultsAreIgnored()
{
    // None of these three may buffer anything: a null result, an empty list, and a frame starting
    // at 0x0F0 whose registers 0x0F0 to 0x0F2 are not items.
    m_worker->readDeviceValue(2, 0x100, QVariant());
    m_worker->readDeviceValue(2, 0x100, QVariant(QVariantList()));
    m_worker->readDeviceValue(2, 0x0F0, ints({1, 2, 3}));
    m_worker->timeoutSave();
    QCOMPARE(m_folder->curveCount(), 0);
}

void TestReadAddDeviceThread::bufferHoldsAThousandValues()
{
    // MaxBufferedValues + 1 reads of one value each, 0 to 1000, into one register. 0x113 has rate
    // 0, so stored values equal the raw values.
    for (int i = 0; i < ReadAddDeviceThread::MaxBufferedValues + 1; ++i) {
        m_worker->readDeviceValue(2, 0x113, ints({i}));
    }
    QCOMPARE(m_worker->bufferedValues(2, 0x113), ReadAddDeviceThread::MaxBufferedValues);
    m_worker->timeoutSave();
    QCOMPARE(m_folder->curveCount(), ReadAddDeviceThread::MaxBufferedValues);
    // The 1001st was dropped, the first 1000 kept in order.
    QCOMPARE(m_folder->db().scalar(QStringLiteral("select max(value) from Curve")).toInt(), 999);

    // After a save the buffer is empty again, so a new read counts from 1.
    m_worker->readDeviceValue(2, 0x113, ints({5000}));
    QCOMPARE(m_worker->bufferedValues(2, 0x113), 1);
}

void TestReadAddDeviceThread::recordingTags()
{
    // Device 4 goes on under the tag of its newest row; device 2 has none and starts now.
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240614080000"), 0x112, 4, 1.0,
                                  QStringLiteral("20240614090000")));
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615060000"), 0x112, 4, 1.0,
                                  QStringLiteral("20240615070000")));
    m_worker->readDeviceValue(2, 0x112, ints({10}));
    m_worker->readDeviceValue(4, 0x112, ints({20}));
    // Device 2 has no rows, so its tag is the save's own time. Device 4 takes the tm of its row
    // with the newest rcdtm, 20240615070000, which is 20240615060000.
    m_worker->timeoutSave();
    QCOMPARE(m_worker->recordingTag(2), NowTag);
    QCOMPARE(m_worker->recordingTag(4), QStringLiteral("20240615060000"));

    // Asked again at every save: a newer row of another recorder (the curve panel, which
    // takes the selected device while its page reads it) names the recording to go on with.
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615113000"), 0x112, 2, 1.0,
                                  QStringLiteral("20240615120030")));
    // One minute later the new rows' rcdtm is 12:01:00. The inserted row's 12:00:30 is newer than
    // device 2's first row at 12:00:00, so device 2 switches to that row's tag.
    StoreClock::setNow(Now.addSecs(60));
    m_worker->readDeviceValue(2, 0x112, ints({30}));
    m_worker->readDeviceValue(4, 0x112, ints({40}));
    m_worker->timeoutSave();
    // Restores the fixed clock the other slots expect.
    StoreClock::setNow(Now);
    QCOMPARE(m_worker->recordingTag(2), QStringLiteral("20240615113000"));
    // Device 2 ends with the first save's row under NowTag and 2 rows under 113000: the inserted
    // one and the second save's. Device 4 has its inserted row plus one from each save.
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=2 and tm=?"), {NowTag}), 1);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=2 and tm='20240615113000'")), 2);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=4 and tm='20240615060000'")), 3);
}

void TestReadAddDeviceThread::noItemsNothingSaved()
{
    // A curve file without items, reloaded, makes every register unknown, so the four values
    // buffer nothing.
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), "<curve/>"));
    m_worker->loadCurveConfig();
    m_worker->readDeviceValue(2, 0x100, ints({1, 2, 3, 4}));
    m_worker->timeoutSave();
    QCOMPARE(m_folder->curveCount(), 0);
}

void TestReadAddDeviceThread::rowsKeptWhileTheStoreRefuses()
{
    // A fresh worker whose connection waits only briefly for a lock that another
    // connection holds.
    m_worker.reset();
    // Opened before the worker, under the name ReadAddDeviceThread, with a 50 ms busy timeout.
    const QString db = m_folder->filePath(QStringLiteral("data.db3"));
    auto own = std::make_unique<FixtureConnection>(db, QStringLiteral("ReadAddDeviceThread"),
                                                   QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    m_worker = std::make_unique<ReadAddDeviceThread>();
    m_worker->setDeviceSource([this]() { return m_devices; });
    m_worker->loadCurveConfig();
    m_worker->openStore();

    auto holder = std::make_unique<FixtureConnection>(db, QStringLiteral("holder"));
    // In SQLite, begin immediate takes the write lock at once, so the worker's inserts wait 50 ms
    // and then fail with "database is locked".
    QVERIFY(holder->exec(QStringLiteral("begin immediate")));
    m_worker->readDeviceValue(2, 0x100, ints({1, 2, 3, 4}));
    m_worker->timeoutSave();
    // The store keeps what the lock kept out, so the worker goes on sampling.
    QCOMPARE(m_worker->pendingRows() + KeptCurveRows::size(), 2);
    m_worker->readDeviceValue(4, 0x112, ints({7}));
    m_worker->timeoutSave();
    QCOMPARE(m_worker->pendingRows() + KeptCurveRows::size(), 3);
    QVERIFY(holder->exec(QStringLiteral("rollback")));
    holder.reset();
    // The rollback wrote nothing, so all held rows are still outside the table.
    QCOMPARE(m_folder->curveCount(), 0);

    // The first save after the lock is gone writes the 3 held rows and this new 0.9.
    m_worker->readDeviceValue(2, 0x112, ints({9}));
    m_worker->timeoutSave();
    QCOMPARE(m_worker->pendingRows() + KeptCurveRows::size(), 0);
    const QList<QVariantMap> rows = m_folder->curveRows();
    QCOMPARE(rows.size(), 4);
    QList<double> values;
    for (const QVariantMap &row : rows) {
        values.append(row.value(QStringLiteral("value")).toDouble());
    }
    // The held rows first, in the order they were read.
    QCOMPARE(values.at(0), 1.0);
    QCOMPARE(values.at(1), 3.0);
    QVERIFY(qAbs(values.at(2) - 0.7) < 1e-6);
    QVERIFY(qAbs(values.at(3) - 0.9) < 1e-6);
    m_worker.reset();
    own.reset();
}

void TestReadAddDeviceThread::keptRowsAreBounded()
{
    m_worker.reset();
    const QString db = m_folder->filePath(QStringLiteral("data.db3"));
    auto own = std::make_unique<FixtureConnection>(db, QStringLiteral("ReadAddDeviceThread"),
                                                   QStringLiteral("QSQLITE_BUSY_TIMEOUT=10"));
    m_worker = std::make_unique<ReadAddDeviceThread>();
    m_worker->setDeviceSource([this]() { return m_devices; });
    m_worker->loadCurveConfig();
    m_worker->openStore();
    auto holder = std::make_unique<FixtureConnection>(db, QStringLiteral("holder"));
    QVERIFY(holder->exec(QStringLiteral("begin immediate")));

    // Two registers of a frame, 1000 values each per save: 22000 rows over eleven saves,
    // well inside the store's bound (a day of rows, tested with the save worker).
    int value = 0;
    for (int save = 0; save < 11; ++save) {
        for (int i = 0; i < ReadAddDeviceThread::MaxBufferedValues; ++i, ++value) {
            // Each read buffers value at both 0x100 and 0x102, so 2 rows per read, 2000 per save
            // and 22000 in all.
            m_worker->readDeviceValue(2, 0x100, ints({value, 0, value, 0}));
        }
        m_worker->timeoutSave();
        // The worker's own pending rows stay within MaxPendingRows; the rows beyond that go to
        // KeptCurveRows.
        QVERIFY(m_worker->pendingRows() <= ReadAddDeviceThread::MaxPendingRows);
    }
    QCOMPARE(KeptCurveRows::size(), 22000);
    QVERIFY(holder->exec(QStringLiteral("rollback")));
    holder.reset();
    // The loop has left value at 11000, so this read adds 2 rows: 22002 in all, with 11000 the
    // largest value.
    m_worker->readDeviceValue(2, 0x100, ints({value, 0, value, 0}));
    m_worker->timeoutSave();
    QCOMPARE(m_worker->pendingRows() + KeptCurveRows::size(), 0);
    QCOMPARE(m_folder->curveCount(), 22002);
    // Nothing went, and the oldest came first.
    QCOMPARE(m_folder->db().scalar(QStringLiteral("select min(value) from Curve")).toInt(), 0);
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select value from Curve order by id limit 1"))
                 .toInt(),
             0);
    QCOMPARE(m_folder->db().scalar(QStringLiteral("select max(value) from Curve")).toInt(), 11000);
    m_worker.reset();
    own.reset();
}

KARVEL_TEST_GUILESS_MAIN(TestReadAddDeviceThread)
#include "tst_readadddevicethread.moc"
