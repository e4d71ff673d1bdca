// The reload worker in its own thread against its own data.db3: the device's newest
// recording of the last day, newest row first, then the end marker; nothing but the
// marker for a device without rows or without a database; no marker when interrupted.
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
public slots:
    void take(QVariantMap row) { rows.append(row); }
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

private:
    // Starts a reload of server (none when invalid) and waits for its thread to end.
    QList<QVariantMap> reload(const QVariant &server);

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

QList<QVariantMap> TestReadDbCurveThread::reload(const QVariant &server)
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
    return receiver.rows;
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
    QVERIFY(receiver.rows.isEmpty());
}

void TestReadDbCurveThread::interruptedReloadSendsNoMarker()
{
    QList<QVariantMap> rows;
    auto *worker = new ReadDbCurveThread;
    worker->setProperty("server", 3);
    QThread thread;
    // As a new selection would: the interruption comes while the rows are being read.
    connect(
        worker, &ReadDbCurveThread::readCurveData, worker,
        [&rows, &thread](const QVariantMap &row) {
            rows.append(row);
            thread.requestInterruption();
        },
        Qt::DirectConnection);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(&thread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    thread.start(QThread::InheritPriority);
    QVERIFY(thread.wait(10000));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("value")).toDouble(), 5.0);
}

QTEST_GUILESS_MAIN(TestReadDbCurveThread)
#include "tst_readdbcurvethread.moc"
