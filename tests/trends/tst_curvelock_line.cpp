// Another program holds data.db3 locked for a run of samples while three units are recorded
// over the simulated line: afterwards the table Curve holds every unit's samples of that
// run, none missing by time, because the store keeps what the lock kept out and
// the recording goes on sampling meanwhile.
#include "curvefolder.h"
#include "keptcurverows.h"
#include "linefixture.h"
#include "modbus.h"
#include "readadddevicethread.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

using Device = ReadAddDeviceThread::Device;

const QString kTimeFormat = QStringLiteral("yyyyMMddhhmmss");
// How many samples of every unit the lock keeps out of the file before it ends: enough that a
// worker that waited for the lock, instead of keeping its rows, would leave a hole.
constexpr int kSamplesHeld = 10;
// The installed curve description saves and pauses every 700 ms here; a pass over three
// units fits well inside this, while a worker that waits for the lock loses many seconds.
constexpr int kMaxGapSecs = 5;

} // namespace

class TestCurveLockLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyUnitsSamplesSurviveALock();

private:
    std::unique_ptr<CurveFolder> m_folder = std::make_unique<CurveFolder>();
    LineFixture m_fixture{m_folder->path()};
    QThread *m_thread = nullptr;
};

void TestCurveLockLine::initTestCase()
{
    // The store is held locked on purpose; the writer that finds it so says it in the log.
    TestMessages::allow(QStringLiteral("database is locked"));
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    QVERIFY(m_folder->installCurveXml(700));
    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0,3:0")}));
    QVERIFY(m_fixture.openPort());
    QVERIFY(m_fixture.hear({1, 2, 3}));
}

void TestCurveLockLine::cleanupTestCase()
{
    if (m_thread) {
        m_thread->requestInterruption();
        m_thread->quit();
        m_thread->wait(20000);
        delete m_thread;
    }
}

void TestCurveLockLine::everyUnitsSamplesSurviveALock()
{
    QMutex mutex;
    const QVector<Device> devices{{1, 'G', false}, {2, 'G', false}, {3, 'G', false}};
    auto *worker = new ReadAddDeviceThread;
    worker->setDeviceSource([&mutex, devices]() {
        QMutexLocker lock(&mutex);
        return devices;
    });
    worker->setRequestPause(30);
    m_thread = new QThread;
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(m_thread, &QThread::started, worker, &ReadAddDeviceThread::doRead);
    m_thread->start();

    for (int unit = 1; unit <= 3; ++unit) {
        QTRY_VERIFY_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=?"), {unit}) > 0,
                                 30000);
    }

    // The other program: the sqlite3 tool in an exclusive transaction.
    QProcess holder;
    holder.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-batch"), m_folder->filePath(QStringLiteral("data.db3"))});
    QVERIFY(holder.waitForStarted(10000));
    // It waits its turn behind the worker's own short writes, then holds the file.
    holder.write(".timeout 10000\nbegin exclusive;\n"
                 "insert into Log values (9,'20240101000000','held');\nselect 'held';\n");
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held"), 15000);
    QVERIFY2(holder.readAllStandardError().isEmpty(), "the sqlite3 tool got no lock");
    const QDateTime lockStart = StoreClock::now();
    // The lock lasts until it kept that many samples of every unit: rows of a sample are one
    // row for each register the description names.
    const int rowsPerSample = m_folder->curveCount(
        QStringLiteral("device=1 and rcdtm=(select min(rcdtm) from Curve where device=1)"), {});
    QVERIFY(rowsPerSample > 0);
    QTRY_VERIFY_WITH_TIMEOUT(KeptCurveRows::size() >= 3 * rowsPerSample * kSamplesHeld, 60000);
    const QDateTime lockEnd = StoreClock::now();
    holder.write("rollback;\n.quit\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));

    // The next saves bring in what was kept.
    QTRY_COMPARE_WITH_TIMEOUT(KeptCurveRows::size(), 0, 20000);
    for (int unit = 1; unit <= 3; ++unit) {
        QTRY_VERIFY_WITH_TIMEOUT(
            m_folder->curveCount(QStringLiteral("device=? and rcdtm>?"),
                                 {unit, lockEnd.addSecs(2).toString(kTimeFormat)}) > 0,
            20000);
    }
    m_thread->requestInterruption();
    m_thread->quit();
    QVERIFY(m_thread->wait(20000));
    delete m_thread;
    m_thread = nullptr;

    // Every unit's register 0x215, second by second around the lock: no hole.
    for (int unit = 1; unit <= 3; ++unit) {
        const QList<QVariantMap> rows =
            m_folder->curveRows(QStringLiteral("device=? and address=? and rcdtm>=? and rcdtm<=?"),
                                {unit, 0x215, lockStart.addSecs(-3).toString(kTimeFormat),
                                 lockEnd.addSecs(3).toString(kTimeFormat)});
        QList<QDateTime> times;
        for (const QVariantMap &row : rows) {
            times.append(
                QDateTime::fromString(row.value(QStringLiteral("rcdtm")).toString(), kTimeFormat));
        }
        std::sort(times.begin(), times.end());
        QVERIFY2(times.size() >= kSamplesHeld,
                 qPrintable(QStringLiteral("unit %1: %2 samples").arg(unit).arg(times.size())));
        QVERIFY2(times.first().secsTo(lockStart) >= 0 && lockEnd.secsTo(times.last()) >= 0,
                 qPrintable(QStringLiteral("unit %1: samples from %2 to %3")
                                .arg(unit)
                                .arg(times.first().toString(), times.last().toString())));
        for (int i = 1; i < times.size(); ++i) {
            QVERIFY2(times.at(i - 1).secsTo(times.at(i)) <= kMaxGapSecs,
                     qPrintable(QStringLiteral("unit %1: nothing between %2 and %3")
                                    .arg(unit)
                                    .arg(times.at(i - 1).toString(), times.at(i).toString())));
        }
    }
    // The other program's change stayed its own.
    QCOMPARE(
        m_folder->db().scalar(QStringLiteral("select count(*) from Log where device=9")).toInt(),
        0);
}

KARVEL_TEST_GUILESS_MAIN(TestCurveLockLine)
#include "tst_curvelock_line.moc"
