// The reload worker in its own thread against its own data.db3: the device's newest
// recording of the last day, newest row first, then the end marker; nothing but the
// marker for a device without rows or without a database; no marker when interrupted.
// The rows come in batches, not one queued call per row.
#include "curvefolder.h"
#include "readdbcurvethread.h"
#include "testdatabase.h"

#include <QFile>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// Takes the rows in the test's thread, as the curve panel does.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> rows;
    QList<int> batchSizes;
public slots:
    void take(QList<QVariantMap> batch)
    {
        rows.append(batch);
        batchSizes.append(batch.size());
    }
};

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

private:
    // Starts a reload of server (none when invalid) and waits for its thread to end.
    QList<QVariantMap> reload(const QVariant &server, QList<int> *batchSizes = nullptr);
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

QList<QVariantMap> TestReadDbCurveThread::reload(const QVariant &server, QList<int> *batchSizes)
{
    Receiver receiver;
    auto *worker = new ReadDbCurveThread;
    if (server.isValid()) {
        worker->setProperty("server", server);
    }
    QPointer<ReadDbCurveThread> alive(worker);
    QThread thread;
    connect(worker, &ReadDbCurveThread::readCurveRows, &receiver, &Receiver::take);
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
    if (batchSizes) {
        *batchSizes = receiver.batchSizes;
    }
    return receiver.rows;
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
    const QList<QVariantMap> rows = reload(3);
    QCOMPARE(rows.size(), 4);
    QList<double> values;
    QStringList times;
    for (const QVariantMap &row : rows.mid(0, 3)) {
        QCOMPARE(row.value(QStringLiteral("tm")).toString(), QStringLiteral("20240614080000"));
        QCOMPARE(row.value(QStringLiteral("device")).toInt(), 3);
        values.append(row.value(QStringLiteral("value")).toDouble());
        times.append(row.value(QStringLiteral("rcdtm")).toString());
    }
    QCOMPARE(values, (QList<double>{5.0, 4.0, 3.0}));
    QCOMPARE(times, (QStringList{QStringLiteral("20240615110001"), QStringLiteral("20240615090000"),
                                 QStringLiteral("20240614110001")}));
    QCOMPARE(rows.at(2).value(QStringLiteral("ename")).toString(),
             QStringLiteral("Output voltage"));
    QCOMPARE(rows.at(1).value(QStringLiteral("address")).toInt(), 0x218);
    QVERIFY(rows.last().isEmpty());
}

void TestReadDbCurveThread::deviceWithoutRows()
{
    const QList<QVariantMap> rows = reload(9);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().isEmpty());
}

void TestReadDbCurveThread::missingDatabase()
{
    QVERIFY(QFile::remove(m_folder->filePath(QStringLiteral("data.db3"))));
    const QList<QVariantMap> rows = reload(3);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().isEmpty());
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("data.db3"))));
}

void TestReadDbCurveThread::withoutServerNothingHappens()
{
    Receiver receiver;
    auto *worker = new ReadDbCurveThread;
    QThread thread;
    connect(worker, &ReadDbCurveThread::readCurveRows, &receiver, &Receiver::take);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(&thread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    thread.start(QThread::InheritPriority);
    // It keeps running, idle, until asked to quit.
    QVERIFY(!thread.wait(300));
    thread.quit();
    QVERIFY(thread.wait(5000));
    QCoreApplication::processEvents();
    QVERIFY(receiver.rows.isEmpty());
}

void TestReadDbCurveThread::interruptedReloadSendsNoMarker()
{
    insertDay(3 * ReadDbCurveThread::BatchRows);
    QList<QList<QVariantMap>> batches;
    auto *worker = new ReadDbCurveThread;
    worker->setProperty("server", 5);
    QThread thread;
    // As a new selection would: the interruption comes while the rows are being read.
    connect(
        worker, &ReadDbCurveThread::readCurveRows, worker,
        [&batches, &thread](const QList<QVariantMap> &rows) {
            batches.append(rows);
            thread.requestInterruption();
        },
        Qt::DirectConnection);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(&thread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    thread.start(QThread::InheritPriority);
    QVERIFY(thread.wait(10000));
    QCOMPARE(batches.size(), 1);
    QCOMPARE(batches.first().size(), ReadDbCurveThread::BatchRows);
    QCOMPARE(batches.first().first().value(QStringLiteral("value")).toDouble(), 0.0);
    QVERIFY(!batches.first().last().isEmpty());
}

void TestReadDbCurveThread::manyRowsComeInBatches()
{
    const int count = 2 * ReadDbCurveThread::BatchRows + 17;
    insertDay(count);
    QList<int> batchSizes;
    const QList<QVariantMap> rows = reload(5, &batchSizes);
    // Every row, newest first, then the marker, in three queued calls.
    QCOMPARE(rows.size(), count + 1);
    QCOMPARE(batchSizes,
             (QList<int>{ReadDbCurveThread::BatchRows, ReadDbCurveThread::BatchRows, 18}));
    for (int i = 0; i < count; ++i) {
        QCOMPARE(rows.at(i).value(QStringLiteral("value")).toDouble(), double(i));
    }
    QVERIFY(rows.last().isEmpty());
}

QTEST_GUILESS_MAIN(TestReadDbCurveThread)
#include "tst_readdbcurvethread.moc"
