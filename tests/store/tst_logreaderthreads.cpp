// Two curve workers writing and reading at once, each in its own thread on its
// own named connection, while the GUI thread uses the default connection: the
// database's locking orders them and no row is lost or doubled.

#include "appfolder.h"
#include "logreader.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

struct WorkerResult
{
    int batches = 0;
    int retries = 0;
    int historyReads = 0;
    bool tagSeen = false;
};

// What a save worker does: batches for one device, a look at its own newest
// tag and history between them, and the rows of a failed batch handed in again.
void runWorker(const QString &connection, int device, int batches, int batchSize,
               WorkerResult *result)
{
    LogReader reader(nullptr, connection);
    const QString tag = QStringLiteral("2024061508%1").arg(device, 4, 10, QLatin1Char('0'));
    QList<QVariantMap> pending;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < batchSize; ++i) {
            pending.append({{QStringLiteral("tm"), tag},
                            {QStringLiteral("address"), 0x200 + i % 9},
                            {QStringLiteral("device"), device},
                            {QStringLiteral("ename"), QStringLiteral("PV power")},
                            {QStringLiteral("value"), double(b * batchSize + i)}});
        }
        while (!reader.saveCurveRows(pending)) {
            ++result->retries;
        }
        ++result->batches;
        result->tagSeen = reader.lastCurveTm(device) == tag;
        // A read that meets the other writers' lock past the wait gives nothing, as every
        // read of the store does then; it is asked again. A read with rows has them all.
        // Beside the other worker and the window's texts on a loaded machine, 50 tries (about
        // 16 s of lock) once went by without a read getting through; a reader shut out for
        // minutes would still fail here.
        for (int tries = 0; tries < 500; ++tries) {
            const int rows = reader.readCurveHistory(device, false).size();
            if (rows == (b + 1) * batchSize) {
                ++result->historyReads;
            }
            if (rows != 0) {
                break;
            }
            QThread::msleep(20);
        }
    }
}

} // namespace

class TestLogReaderThreads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoWorkersAndTheGuiThread();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_app;
};

void TestLogReaderThreads::init()
{
    // The workers hold the store against each other; a writer that found it locked says so.
    TestMessages::allow(QStringLiteral("database is locked"));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_app = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(m_app));
    const QString failure = TestDatabase::build(m_app);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    AppFolder::setPath(m_app);
}

void TestLogReaderThreads::cleanup()
{
    QSqlDatabase::removeDatabase(QString::fromLatin1(QSqlDatabase::defaultConnection));
    AppFolder::setPath(QString());
    m_dir.reset();
}

void TestLogReaderThreads::twoWorkersAndTheGuiThread()
{
    const int batches = 60;
    const int batchSize = 45;
    WorkerResult saved;
    WorkerResult polled;
    std::unique_ptr<QThread> saveThread(QThread::create(
        runWorker, QStringLiteral("SaveCurveThread"), 1, batches, batchSize, &saved));
    std::unique_ptr<QThread> pollThread(QThread::create(
        runWorker, QStringLiteral("ReadAddDeviceThread"), 2, batches, batchSize, &polled));
    saveThread->start();
    pollThread->start();

    // Meanwhile the window records log texts and reads its configuration. The texts are
    // counted, not timed: written as fast as the loop goes for as long as the workers ran,
    // two loaded CPUs gave more texts kept back than the store's queue holds, a number the
    // window at one text a second never comes near.
    const int mostLogs = PendingChanges::MaxChanges / 2;
    int logs = 0;
    int configReads = 0;
    while (((saveThread->isRunning() || pollThread->isRunning()) && logs < mostLogs) || logs < 20) {
        LogReader gui;
        gui.insertLog(1, QDateTime::currentDateTime(), QStringLiteral("line %1").arg(logs++));
        if (gui.readConfig().value(QStringLiteral("LANGUAGE")) == QStringLiteral("cn")) {
            ++configReads;
        }
        // The window goes back to its event loop between two texts, and there a text kept
        // back by a busy database is retried; without it every later text queues behind
        // the first one kept, and on a slow machine past the bound of the queue.
        QCoreApplication::processEvents();
    }
    QVERIFY(saveThread->wait(60000));
    QVERIFY(pollThread->wait(60000));

    QCOMPARE(saved.batches, batches);
    QCOMPARE(polled.batches, batches);
    QVERIFY(saved.tagSeen);
    QVERIFY(polled.tagSeen);
    // Each worker reads its whole history back after every batch of its own.
    QCOMPARE(saved.historyReads, batches);
    QCOMPARE(polled.historyReads, batches);
    QCOMPARE(configReads, logs);

    // Each worker's connection went with its instance, in its own thread.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("SaveCurveThread")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("ReadAddDeviceThread")));

    FixtureConnection check(QDir(m_app).filePath(QStringLiteral("data.db3")),
                            QStringLiteral("check"));
    for (int device : {1, 2}) {
        const QVariantList args{device};
        QCOMPARE(
            check.scalar(QStringLiteral("select count(*) from Curve where device=?"), args).toInt(),
            batches * batchSize);
        QCOMPARE(check
                     .scalar(QStringLiteral("select count(distinct value) from Curve where "
                                            "device=?"),
                             args)
                     .toInt(),
                 batches * batchSize);
    }
    // A log text the window could not write while a worker held the lock is kept and
    // written once the lock clears, so it may land after the workers are done.
    QTRY_COMPARE_WITH_TIMEOUT(check.scalar(QStringLiteral("select count(*) from Log")).toInt(),
                              logs, 30000);
    qInfo("batches handed in again after a busy database: %d + %d", saved.retries, polled.retries);
}

KARVEL_TEST_GUILESS_MAIN(TestLogReaderThreads)
#include "tst_logreaderthreads.moc"
