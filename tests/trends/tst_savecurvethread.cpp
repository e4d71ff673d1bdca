// The curve-save worker against its own data.db3: batches per save, the recording tag a
// device goes on under, rows kept while the store refuses them and their bound, and the
// worker's life in its thread: samples arriving queued, the last ones written as the
// thread quits, nothing written after an interruption.
#include "curvefolder.h"
#include "keptcurverows.h"
#include "savecurvethread.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// Tests a worker that buffers curve samples per device and register and writes them as rows of the
// Curve table in data.db3. Each case first writes curve.xml (the known registers and their names)
// and app.xml (the save interval), then either drives the worker directly in the test thread
// through doSave, appendValue and timeoutWork, or runs it in its own QThread fed by queued Feeder
// signals. StoreClock is pinned to a fixed time for the whole run, so stored timestamps are
// predictable. KeptCurveRows, reached only through static calls, holds rows the database refused;
// it is emptied before each case so one case's rows cannot reach another's database.
const QDateTime Now(QDate(2024, 6, 15), QTime(12, 0, 0));
// The pinned time Now in the yyyyMMddhhmmss form that every row's rcdtm column is expected to
// hold.
const QString NowTag = QStringLiteral("20240615120000");
// Recording tag handed to workers through setRecordingTag. It is half an hour before Now, so a row
// carrying it can be told apart from one carrying NowTag.
const QString Fallback = QStringLiteral("20240615113000");

// The first group has register 0x215 with both names and 0x218 with an English name only; the
// second has 0x21C with no names. The worker keeps samples only for registers listed here, which
// is why 0x300 is dropped in unknownRegistersAndNonNumbersAreDropped.
const QByteArray Items =
    curveXml({"<items>" +
                  curveItem(QStringLiteral("0x215"),
                            "<cname>输出电压</cname><ename>Output voltage</ename>") +
                  curveItem(QStringLiteral("0x218"), "<ename>Active power</ename>") + "</items>",
              "<items>" + curveItem(QStringLiteral("0x21C")) + "</items>"});

// A save interval long enough that only the test's own calls save.
const QByteArray SlowApp = "<node><dbInterval>999998</dbInterval></node>";

// Sends samples to a worker in another thread, the way the curve panel does.
class Feeder : public QObject
{
    Q_OBJECT
signals:
    // Carries server, register address and raw value, matching SaveCurveThread::appendValue so the
    // two can be connected.
    void dataAppended(int server, int address, QVariant value);
};

} // namespace

// init gives each case a fresh folder and cleanup removes it. m_own is released before the folder
// because it is a connection to that folder's database file.
class TestSaveCurveThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void oneBatchPerSave();
    void recordingGoesOnUnderTheNewestTag();
    void unknownRegistersAndNonNumbersAreDropped();
    void rowsKeptWhileTheStoreRefuses();
    void keptRowsAreBounded();
    void lastSamplesWrittenWhenTheThreadQuits();
    void nothingWrittenAfterAnInterruption();
    void savesOnItsTimer();

private:
    // A worker in the test's thread whose connection waits only briefly for locks.
    std::unique_ptr<SaveCurveThread> impatientWorker();
    // Moves the worker into a new thread parented to the test and deletes it once the thread
    // finishes. It starts saving when the thread starts and delivers Feeder samples as queued
    // calls, so appendValue runs in the worker's thread.
    QThread *startInThread(SaveCurveThread *worker, Feeder *feeder);

    // Folder holding curve.xml, app.xml and data.db3 for the current case.
    std::unique_ptr<CurveFolder> m_folder;
    // Set only by impatientWorker and kept open until cleanup.
    std::unique_ptr<FixtureConnection> m_own;
};

void TestSaveCurveThread::initTestCase()
{
    // Every stored rcdtm then equals NowTag; cleanupTestCase clears the pinned time again.
    StoreClock::setNow(Now);
    // The store is held locked on purpose; the writer that finds it so says it in the log.
    TestMessages::allow(QStringLiteral("database is locked"));
}

void TestSaveCurveThread::cleanupTestCase()
{
    StoreClock::setNow(QDateTime());
}

void TestSaveCurveThread::init()
{
    // Rows a failed case left in the store's keeping would go into this case's database.
    KeptCurveRows::take();
    // A new folder per case, so no Curve rows remain from an earlier case.
    m_folder = std::make_unique<CurveFolder>();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), Items));
    // SlowApp has to be in place before any worker is created; the timer cases overwrite app.xml
    // with a short interval before they create theirs.
    QVERIFY(m_folder->writeXml(QStringLiteral("app.xml"), SlowApp));
}

void TestSaveCurveThread::cleanup()
{
    m_own.reset();
    m_folder.reset();
}

std::unique_ptr<SaveCurveThread> TestSaveCurveThread::impatientWorker()
{
    // The connection is opened ahead of the worker under the name SaveCurveThread with a 10 ms
    // SQLite busy timeout. The worker's writes then fail quickly instead of waiting while a test
    // holds the database locked.
    m_own = std::make_unique<FixtureConnection>(m_folder->filePath(QStringLiteral("data.db3")),
                                                QStringLiteral("SaveCurveThread"),
                                                QStringLiteral("QSQLITE_BUSY_TIMEOUT=10"));
    auto worker = std::make_unique<SaveCurveThread>();
    worker->setRecordingTag(Fallback);
    // doSave comes before any sample, as in every case that uses a worker directly.
    worker->doSave();
    return worker;
}

QThread *TestSaveCurveThread::startInThread(SaveCurveThread *worker, Feeder *feeder)
{
    auto *thread = new QThread(this);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::started, worker, &SaveCurveThread::doSave);
    connect(feeder, &Feeder::dataAppended, worker, &SaveCurveThread::appendValue,
            Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
    return thread;
}

void TestSaveCurveThread::oneBatchPerSave()
{
    SaveCurveThread worker;
    worker.setRecordingTag(Fallback);
    worker.doSave();
    // A float, a double and a numeric string for the same register are all accepted as numbers.
    worker.appendValue(3, 0x215, 230.1f);
    worker.appendValue(3, 0x215, 230.2);
    worker.appendValue(3, 0x215, QStringLiteral("230.3"));
    // Samples waiting for the next save for this device and register.
    QCOMPARE(worker.bufferedSamples(3, 0x215), 3);
    // One save drains all three samples into three rows at once.
    worker.timeoutWork();
    QCOMPARE(worker.bufferedSamples(3, 0x215), 0);

    const QList<QVariantMap> rows = m_folder->curveRows();
    QCOMPARE(rows.size(), 3);
    QList<double> values;
    for (const QVariantMap &row : rows) {
        values.append(row.value(QStringLiteral("value")).toDouble());
        QCOMPARE(row.value(QStringLiteral("tm")).toString(), Fallback);
        QCOMPARE(row.value(QStringLiteral("device")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("address")).toInt(), 0x215);
        QCOMPARE(row.value(QStringLiteral("cname")).toString(), QStringLiteral("输出电压"));
        QCOMPARE(row.value(QStringLiteral("ename")).toString(), QStringLiteral("Output voltage"));
        // Every row carries the time it was stored.
        QCOMPARE(row.value(QStringLiteral("rcdtm")).toString(), NowTag);
        // This worker leaves the format and charge columns null.
        QVERIFY(row.value(QStringLiteral("format")).isNull());
        QVERIFY(row.value(QStringLiteral("charge")).isNull());
    }
    // The float 230.1f is stored as the decimal it stands for, not as 230.10000610351562.
    QCOMPARE(QString::number(values.at(0), 'g', 17), QString::number(230.1, 'g', 17));
    QCOMPARE(values.at(1), 230.2);
    QCOMPARE(values.at(2), 230.3);

    // An item without names stores nulls there.
    worker.appendValue(3, 0x21C, 1470);
    worker.timeoutWork();
    // curveRows takes a where clause with bound values; the single sample for 0x21C gives exactly
    // one row.
    const QVariantMap pv = m_folder->curveRows(QStringLiteral("address=?"), {0x21C}).first();
    QVERIFY(pv.value(QStringLiteral("cname")).isNull());
    QVERIFY(pv.value(QStringLiteral("ename")).isNull());
}

void TestSaveCurveThread::recordingGoesOnUnderTheNewestTag()
{
    // Device 5 has two earlier recordings; the second insert carries the later tm, so it is the
    // newest.
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240614070000"), 0x215, 5, 1.0,
                                  QStringLiteral("20240614080000")));
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615090000"), 0x215, 5, 1.0,
                                  QStringLiteral("20240615100000")));
    SaveCurveThread worker;
    worker.setRecordingTag(Fallback);
    worker.doSave();
    worker.appendValue(5, 0x215, 2.0);
    worker.appendValue(6, 0x215, 3.0);
    worker.timeoutWork();
    // The inserted row and the new sample share the newest existing tag, not the fallback, so
    // there are 2.
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=5 and tm='20240615090000'")), 2);
    // Device 6 had no rows yet, so its sample goes under the fallback tag.
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=6 and tm=?"), {Fallback}), 1);

    // Device 6 now has a row: the next save finds its tag there, whatever the fallback.
    worker.setRecordingTag(QStringLiteral("20991231000000"));
    worker.appendValue(6, 0x218, 4.0);
    worker.timeoutWork();
    // Two rows under Fallback: the new 0x218 row joins the earlier 0x215 row, and neither uses the
    // new fallback.
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=6 and tm=?"), {Fallback}), 2);
}

void TestSaveCurveThread::unknownRegistersAndNonNumbersAreDropped()
{
    SaveCurveThread worker;
    worker.setRecordingTag(Fallback);
    worker.doSave();
    // 0x300 is not in curve.xml, and an empty QVariant or "n/a" is no number. Only the int for
    // 0x218 should become a row.
    worker.appendValue(3, 0x300, 1.0);
    worker.appendValue(3, 0x215, QVariant());
    worker.appendValue(3, 0x215, QStringLiteral("n/a"));
    worker.appendValue(3, 0x218, 5);
    worker.timeoutWork();
    QCOMPARE(m_folder->curveCount(), 1);
    QCOMPARE(m_folder->curveCount(QStringLiteral("address=?"), {0x218}), 1);
    // The unknown register's samples are gone, not waiting for the next save.
    worker.timeoutWork();
    QCOMPARE(m_folder->curveCount(), 1);
}

void TestSaveCurveThread::rowsKeptWhileTheStoreRefuses()
{
    std::unique_ptr<SaveCurveThread> worker = impatientWorker();
    // A second connection takes the write lock with begin immediate. The worker's insert then
    // fails with "database is locked" after its 10 ms timeout.
    auto holder = std::make_unique<FixtureConnection>(
        m_folder->filePath(QStringLiteral("data.db3")), QStringLiteral("holder"));
    QVERIFY(holder->exec(QStringLiteral("begin immediate")));
    worker->appendValue(3, 0x215, 1.0);
    worker->appendValue(4, 0x218, 2.0);
    worker->timeoutWork();
    // The store keeps them, so the worker goes on sampling.
    QCOMPARE(worker->pendingRows(), 0);
    // One kept row per refused sample.
    QCOMPARE(KeptCurveRows::size(), 2);
    worker->appendValue(3, 0x215, 3.0);
    worker->timeoutWork();
    // The refused save adds its single row to the two already kept.
    QCOMPARE(KeptCurveRows::size(), 3);
    QVERIFY(holder->exec(QStringLiteral("rollback")));
    holder.reset();
    // Nothing reached the table while the lock was held, and the rollback leaves it empty.
    QCOMPARE(m_folder->curveCount(), 0);

    worker->appendValue(3, 0x215, 4.0);
    // The first save after the lock is gone writes the kept rows ahead of the new one, which the
    // order 1, 2, 3, 4 below confirms.
    worker->timeoutWork();
    QCOMPARE(worker->pendingRows(), 0);
    QCOMPARE(KeptCurveRows::size(), 0);
    QList<double> values;
    for (const QVariantMap &row : m_folder->curveRows()) {
        values.append(row.value(QStringLiteral("value")).toDouble());
    }
    QCOMPARE(values, (QList<double>{1.0, 2.0, 3.0, 4.0}));
    // The worker is destroyed before cleanup closes its connection in m_own.
    worker.reset();
}

void TestSaveCurveThread::keptRowsAreBounded()
{
    std::unique_ptr<SaveCurveThread> worker = impatientWorker();
    auto holder = std::make_unique<FixtureConnection>(
        m_folder->filePath(QStringLiteral("data.db3")), QStringLiteral("holder"));
    QVERIFY(holder->exec(QStringLiteral("begin immediate")));
    // 500 more samples than the kept store holds, so 500 of them have to be dropped.
    const int total = KeptCurveRows::MaxRows + 500;
    for (int i = 0; i < total; ++i) {
        worker->appendValue(3, 0x215, i);
        // A save every 20000 samples, so rows reach the store in several refused batches rather
        // than in one.
        if (i % 20000 == 19999) {
            worker->timeoutWork();
        }
    }
    worker->timeoutWork();
    // Capped at MaxRows, however many rows were refused.
    QCOMPARE(KeptCurveRows::size(), KeptCurveRows::MaxRows);
    QVERIFY(holder->exec(QStringLiteral("rollback")));
    holder.reset();
    worker->timeoutWork();
    QCOMPARE(KeptCurveRows::size(), 0);
    QCOMPARE(m_folder->curveCount(), KeptCurveRows::MaxRows);
    // The dropped rows are the oldest: values 0 to 499 are gone, and 500 to total - 1 remain.
    QCOMPARE(m_folder->db().scalar(QStringLiteral("select min(value) from Curve")).toInt(), 500);
    QCOMPARE(m_folder->db().scalar(QStringLiteral("select max(value) from Curve")).toInt(),
             total - 1);
    worker.reset();
}

void TestSaveCurveThread::lastSamplesWrittenWhenTheThreadQuits()
{
    Feeder feeder;
    auto *worker = new SaveCurveThread;
    worker->setRecordingTag(Fallback);
    // The QPointer becomes null once the deleteLater connected to finished has run, which shows
    // the worker ended with its thread.
    QPointer<SaveCurveThread> alive(worker);
    QThread *thread = startInThread(worker, &feeder);
    // Four queued samples, delivered in the worker's thread once its event loop runs.
    for (int i = 0; i < 4; ++i) {
        emit feeder.dataAppended(7, 0x218, 100 + i);
    }
    // SlowApp's interval keeps the timer from saving, so the four rows can only come from a save
    // made as the thread ends.
    thread->quit();
    QVERIFY(thread->wait(10000));
    QVERIFY(!alive);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=7 and tm=?"), {Fallback}), 4);
    // The thread has the test as parent but is deleted here, so threads do not accumulate across
    // cases.
    delete thread;
}

void TestSaveCurveThread::nothingWrittenAfterAnInterruption()
{
    // A 100 ms interval, so the worker's timer ticks soon without the test calling anything.
    QVERIFY(
        m_folder->writeXml(QStringLiteral("app.xml"), "<node><dbInterval>100</dbInterval></node>"));
    Feeder feeder;
    auto *worker = new SaveCurveThread;
    QThread *thread = startInThread(worker, &feeder);
    // The test never calls quit. The worker notices this request on its timer and ends the thread
    // on its own.
    thread->requestInterruption();
    emit feeder.dataAppended(7, 0x218, 1.0);
    // The next tick stops the timer and ends the thread without writing.
    QVERIFY(thread->wait(10000));
    QCOMPARE(m_folder->curveCount(), 0);
    delete thread;
}

void TestSaveCurveThread::savesOnItsTimer()
{
    // With a 200 ms interval each sample must appear within the 5 s retry, without any direct save
    // call.
    QVERIFY(
        m_folder->writeXml(QStringLiteral("app.xml"), "<node><dbInterval>200</dbInterval></node>"));
    Feeder feeder;
    auto *worker = new SaveCurveThread;
    worker->setRecordingTag(Fallback);
    QThread *thread = startInThread(worker, &feeder);
    emit feeder.dataAppended(8, 0x215, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(), 1, 5000);
    emit feeder.dataAppended(8, 0x215, 2.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(), 2, 5000);
    thread->quit();
    QVERIFY(thread->wait(10000));
    // Still two after quit: the buffer was already written, so the save at thread end adds no
    // rows.
    QCOMPARE(m_folder->curveCount(), 2);
    delete thread;
}

KARVEL_TEST_GUILESS_MAIN(TestSaveCurveThread)
#include "tst_savecurvethread.moc"
