// The reload worker in its own thread against its own data.db3: the device's newest
// recording of the last day, newest sample first, the last batch marked; nothing but an
// empty last batch for a device without rows or without a database; no last batch when
// interrupted. The samples come in batches, not one queued call per row. The day is the 24
// hours the charts show, on the days the clocks change too.
#include "curvefolder.h"
#include "readdbcurvethread.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// Takes the rows in the test's thread, as the curve panel does.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<StoredCurveBatch> batches;
public slots:
    void take(const StoredCurveBatch &batch) { batches.append(batch); }
};

QList<double> valuesOf(const QList<StoredCurveBatch> &batches)
{
    QList<double> values;
    for (const StoredCurveBatch &batch : batches) {
        for (const StoredSample &sample : batch.samples) {
            values.append(sample.value);
        }
    }
    return values;
}

// The reload's end: one last batch, and it is the final one.
bool endsOnce(const QList<StoredCurveBatch> &batches)
{
    for (int i = 0; i < batches.size(); ++i) {
        if (batches.at(i).last != (i == batches.size() - 1)) {
            return false;
        }
    }
    return !batches.isEmpty();
}

QString stamp(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyyMMddhhmmss"));
}

} // namespace

class TestReadDbCurveThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newestRecordingOfTheLastDay();
    void deviceWithoutRows();
    void missingDatabase();
    void withoutServerNothingHappens();
    void interruptedReloadSendsNoMarker();
    void manyRowsComeInBatches();
    void dayBackIsTwentyFourHoursWhereTheClocksChange_data();
    void dayBackIsTwentyFourHoursWhereTheClocksChange();

private:
    // Starts a reload of server (none when invalid) and waits for its thread to end.
    QList<StoredCurveBatch> reload(const QVariant &server);
    // Rows of one recording of device 5, one a second back from its newest.
    void insertDay(int count);

    std::unique_ptr<CurveFolder> m_folder;
};

void TestReadDbCurveThread::init()
{
    m_folder = std::make_unique<CurveFolder>();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    // Device 3: an older recording, then the newest one, whose rows reach back more than
    // a day before its newest row; device 4 beside it.
    const QString older = QStringLiteral("20240613080000");
    const QString newest = QStringLiteral("20240614080000");
    QVERIFY(m_folder->insertCurve(older, 0x215, 3, 1.0, QStringLiteral("20240615110000")));
    QVERIFY(m_folder->insertCurve(newest, 0x215, 3, 2.0, QStringLiteral("20240614110000")));
    QVERIFY(m_folder->insertCurve(newest, 0x215, 3, 3.0, QStringLiteral("20240614110001"),
                                  QStringLiteral("Output voltage"), QStringLiteral("输出电压")));
    QVERIFY(m_folder->insertCurve(newest, 0x218, 3, 4.0, QStringLiteral("20240615090000")));
    QVERIFY(m_folder->insertCurve(newest, 0x215, 3, 5.0, QStringLiteral("20240615110001")));
    QVERIFY(m_folder->insertCurve(newest, 0x215, 4, 6.0, QStringLiteral("20240615120000")));
}

void TestReadDbCurveThread::cleanup()
{
    m_folder.reset();
}

QList<StoredCurveBatch> TestReadDbCurveThread::reload(const QVariant &server)
{
    Receiver receiver;
    auto *worker = new ReadDbCurveThread;
    if (server.isValid()) {
        worker->setProperty("server", server);
    }
    QPointer<ReadDbCurveThread> alive(worker);
    QThread thread;
    connect(worker, &ReadDbCurveThread::readCurveData, &receiver, &Receiver::take);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(&thread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    thread.start(QThread::InheritPriority);
    if (!thread.wait(10000)) {
        qWarning("the reload did not end its thread");
        thread.quit();
        thread.wait();
    }
    QCoreApplication::processEvents();
    if (alive) {
        qWarning("the reload worker outlived its thread");
    }
    return receiver.batches;
}

void TestReadDbCurveThread::insertDay(int count)
{
    FixtureConnection &db = m_folder->db();
    QVERIFY(db.exec(QStringLiteral("begin")));
    const QDateTime newest(QDate(2024, 6, 15), QTime(12, 0));
    for (int i = 0; i < count; ++i) {
        QVERIFY(
            m_folder->insertCurve(QStringLiteral("20240615000000"), 0x215, 5, i,
                                  newest.addSecs(-i).toString(QStringLiteral("yyyyMMddhhmmss"))));
    }
    QVERIFY(db.exec(QStringLiteral("commit")));
}

void TestReadDbCurveThread::newestRecordingOfTheLastDay()
{
    const QList<StoredCurveBatch> batches = reload(3);
    QCOMPARE(batches.size(), 1);
    const StoredCurveBatch &batch = batches.first();
    QVERIFY(batch.last);
    QCOMPARE(batch.device, 3);
    QCOMPARE(batch.tag, QStringLiteral("20240614080000"));
    QCOMPARE(valuesOf(batches), (QList<double>{5.0, 4.0, 3.0}));
    QStringList times;
    QList<int> addresses;
    for (const StoredSample &sample : batch.samples) {
        times.append(stamp(sample.msecs));
        addresses.append(sample.address);
    }
    QCOMPARE(times, (QStringList{QStringLiteral("20240615110001"), QStringLiteral("20240615090000"),
                                 QStringLiteral("20240614110001")}));
    QCOMPARE(addresses, (QList<int>{0x215, 0x218, 0x215}));
}

void TestReadDbCurveThread::deviceWithoutRows()
{
    const QList<StoredCurveBatch> batches = reload(9);
    QCOMPARE(batches.size(), 1);
    QVERIFY(batches.first().last);
    QCOMPARE(batches.first().device, 9);
    QVERIFY(batches.first().samples.isEmpty());
}

void TestReadDbCurveThread::missingDatabase()
{
    QVERIFY(QFile::remove(m_folder->filePath(QStringLiteral("data.db3"))));
    TestMessages::allow(QStringLiteral("^LogReader: Read curve from db fail"));
    const QList<StoredCurveBatch> batches = reload(3);
    QCOMPARE(batches.size(), 1);
    QVERIFY(batches.first().last);
    QVERIFY(batches.first().samples.isEmpty());
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("data.db3"))));
}

void TestReadDbCurveThread::withoutServerNothingHappens()
{
    Receiver receiver;
    auto *worker = new ReadDbCurveThread;
    QThread thread;
    connect(worker, &ReadDbCurveThread::readCurveData, &receiver, &Receiver::take);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(&thread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    thread.start(QThread::InheritPriority);
    // It keeps running, idle, until asked to quit.
    QVERIFY(!thread.wait(300));
    thread.quit();
    QVERIFY(thread.wait(5000));
    QCoreApplication::processEvents();
    QVERIFY(receiver.batches.isEmpty());
}

void TestReadDbCurveThread::interruptedReloadSendsNoMarker()
{
    insertDay(3 * ReadDbCurveThread::BatchRows);
    QList<StoredCurveBatch> batches;
    auto *worker = new ReadDbCurveThread;
    worker->setProperty("server", 5);
    QThread thread;
    // As a new selection would: the interruption comes while the rows are being read.
    connect(
        worker, &ReadDbCurveThread::readCurveData, worker,
        [&batches, &thread](const StoredCurveBatch &batch) {
            batches.append(batch);
            thread.requestInterruption();
        },
        Qt::DirectConnection);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(&thread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    thread.start(QThread::InheritPriority);
    QVERIFY(thread.wait(10000));
    QCOMPARE(batches.size(), 1);
    QCOMPARE(batches.first().samples.size(), ReadDbCurveThread::BatchRows);
    QCOMPARE(batches.first().samples.first().value, 0.0);
    QVERIFY(!batches.first().last);
}

void TestReadDbCurveThread::manyRowsComeInBatches()
{
    const int count = 2 * ReadDbCurveThread::BatchRows + 17;
    insertDay(count);
    const QList<StoredCurveBatch> batches = reload(5);
    // Every sample, newest first, in three queued calls, the third the last.
    QList<int> sizes;
    for (const StoredCurveBatch &batch : batches) {
        sizes.append(batch.samples.size());
    }
    QCOMPARE(sizes, (QList<int>{ReadDbCurveThread::BatchRows, ReadDbCurveThread::BatchRows, 17}));
    QVERIFY(endsOnce(batches));
    QList<double> expected;
    for (int i = 0; i < count; ++i) {
        expected.append(i);
    }
    QCOMPARE(valuesOf(batches), expected);
    // One second apart, as they were stored.
    const QList<StoredSample> samples = batches.at(1).samples.toList();
    QCOMPARE(samples.first().msecs - samples.at(1).msecs, 1000);
}

void TestReadDbCurveThread::dayBackIsTwentyFourHoursWhereTheClocksChange_data()
{
    QTest::addColumn<QDateTime>("newest"); // in UTC: the local clock shows some times twice
    // Central Europe: the clocks go forward on 31 March 2024 and back on 27 October.
    QTest::newRow("the clocks went forward")
        << QDateTime(QDate(2024, 3, 31), QTime(10, 0), Qt::UTC);
    QTest::newRow("the night after, 02:30, an hour the day before did not have")
        << QDateTime(QDate(2024, 4, 1), QTime(0, 30), Qt::UTC);
    QTest::newRow("the clocks went back") << QDateTime(QDate(2024, 10, 27), QTime(11, 0), Qt::UTC);
}

void TestReadDbCurveThread::dayBackIsTwentyFourHoursWhereTheClocksChange()
{
    QFETCH(QDateTime, newest);
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray ownZone = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    const auto restoreZone = qScopeGuard([&]() {
        if (hadZone) {
            qputenv("TZ", ownZone);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    });
    // A row an hour of real time apart for 26 hours back from the newest, as the store
    // stamps them: on the local clock.
    FixtureConnection &db = m_folder->db();
    QVERIFY(db.exec(QStringLiteral("begin")));
    for (int hoursBack = 0; hoursBack <= 26; ++hoursBack) {
        const qint64 at = newest.toMSecsSinceEpoch() - hoursBack * 3600000LL;
        QVERIFY(m_folder->insertCurve(QStringLiteral("20240301000000"), 0x215, 7, hoursBack,
                                      StoreClock::stamp(at)));
    }
    QVERIFY(db.exec(QStringLiteral("commit")));

    const QList<StoredCurveBatch> batches = reload(7);
    QVERIFY(endsOnce(batches));
    QList<double> values = valuesOf(batches);
    std::sort(values.begin(), values.end());
    QList<double> day;
    for (int hoursBack = 0; hoursBack <= 24; ++hoursBack) {
        day.append(hoursBack);
    }
    QCOMPARE(values, day);
}

KARVEL_TEST_GUILESS_MAIN(TestReadDbCurveThread)
#include "tst_readdbcurvethread.moc"
