// The polling worker in its own thread against the simulated line, with the installed
// curve.xml: the other listed devices' curve registers land in the table Curve, the
// selected, silent and unusable entries are left alone, a new selection takes effect at
// the next device, a closed port sends nothing, samples carry the local time the clock
// showed when their answer arrived, across a daylight-saving change too, a unit the curve
// panel hands over shares no second with the panel's last sample, an answer belongs to the
// unit selected when it arrived, one pass over a unit is stored under one second, and the
// worker stops at once when asked and saves (or logs, with their count) the rows it holds.
#include "clog.h"
#include "curvefolder.h"
#include "linefixture.h"
#include "modbus.h"
#include "readadddevicethread.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

using Device = ReadAddDeviceThread::Device;

// What the curve registers of unit u hold during the test.
struct Register
{
    int address;
    int raw;
    double stored;
};

QList<Register> registersOf(int unit)
{
    return {{0x215, 2300 + unit, (2300 + unit) * 0.1},
            {0x218, 1000 + unit, 1000.0 + unit},
            {0x219, 30 + unit, 30.0 + unit},
            {0x21A, 3500, 350.0},
            {0x21B, 42, 4.2},
            {0x21C, 1470, 1470.0},
            {0x21D, 532, 53.2},
            {0x21E, 65286, -25.0},
            {0x21F, 70 + unit, 70.0 + unit}};
}

// The request that reads the installed curve frame of a unit, as the simulator logs it.
QString frameRequest(int unit)
{
    QByteArray frame(1, char(unit));
    frame.append(QByteArray::fromHex("030215000b"));
    return SimulatedLine::toHex(SimulatedLine::withCrc(frame));
}

bool addressedTo(const QString &frame, int unit)
{
    return frame.startsWith(QStringLiteral("%1 ").arg(unit, 2, 16, QLatin1Char('0')));
}

} // namespace

class TestCurvePollingLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsTheOtherListedDevices();
    void newSelectionTakesEffectAtTheNextDevice();
    void selectedDeviceRecordedWhileThePageDoesNotRead();
    void closedPortSendsNothing();
    void nonHexAddressPollsNothing();
    void roundsSaveWithoutAnInterval();
    void localTimeAcrossDaylightSaving_data();
    void localTimeAcrossDaylightSaving();
    void answersKeepTheTimeTheyArrived();
    void unitTakenOverInALaterSecond();
    void stopsPromptlyWhenAsked();
    void deviceChangePauseEndsAtQuit();
    void answerBelongsToTheSelectionItArrivedIn();
    void onePassIsStoredUnderOneSecond();
    void rowsHeldAtQuit_data();
    void rowsHeldAtQuit();

private:
    void startWorker();
    // Asks the worker to stop as the window does; the time it took.
    qint64 stopWorker();
    void setDevices(const QVector<Device> &devices);
    QStringList framesTo(int unit);
    // Holds the worker's thread up, as a slow save holds it, until release() is called on the
    // returned semaphore.
    std::unique_ptr<QSemaphore> holdWorker();

    std::unique_ptr<CurveFolder> m_folder = std::make_unique<CurveFolder>();
    LineFixture m_fixture{m_folder->path()};
    SimulatedLine &m_line = m_fixture.line();
    ModBus *m_bus = nullptr;
    QThread *m_thread = nullptr;
    QPointer<ReadAddDeviceThread> m_worker;
    QMutex m_mutex;
    QVector<Device> m_devices;
    // How often the worker asked for the listed units: once as each pass begins and once
    // before each unit of it.
    QAtomicInt m_listings{0};
};

void TestCurvePollingLine::initTestCase()
{
    // A zone with daylight saving, as central Europe keeps it, whatever the machine's own;
    // set before any thread of the test runs.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    // The installed file, saving and pausing every 700 ms rather than every 5 s.
    QVERIFY(m_folder->installCurveXml(700));
    // The link waits 300 ms for a reply instead of the installed second: the silent unit's
    // exchanges are what it costs a pass, and what the worker does with them is the same.
    m_fixture.useShortTimeouts();

    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0,3:0,4:0,5:0"),
                                 QStringLiteral("--silent"), QStringLiteral("5")}));
    for (int unit = 1; unit <= 4; ++unit) {
        for (const Register &reg : registersOf(unit)) {
            QVERIFY(m_line.setRegisterValue(unit, reg.address, reg.raw));
        }
    }
    QVERIFY(m_fixture.openPort());
    m_bus = m_fixture.bus();
    QVERIFY(m_bus->connected);
    QVERIFY(m_fixture.hear({1, 2, 3, 4}));
}

void TestCurvePollingLine::init()
{
    QVERIFY(m_folder->db().exec(QStringLiteral("delete from Curve")));
    setDevices({{1, 'G', true},
                {2, 'G', false},
                {3, 'R', false},
                {4, 'G', false},
                {0, 'G', false},
                {5, 'G', false}});
    m_line.clearReceivedFrames();
}

void TestCurvePollingLine::cleanup()
{
    if (m_thread) {
        stopWorker();
    }
    StoreClock::setNow(QDateTime());
    QVERIFY(m_folder->installCurveXml(700));
}

std::unique_ptr<QSemaphore> TestCurvePollingLine::holdWorker()
{
    auto resume = std::make_unique<QSemaphore>();
    QSemaphore held;
    QSemaphore *waitFor = resume.get();
    QMetaObject::invokeMethod(
        m_worker,
        [&held, waitFor]() {
            held.release();
            waitFor->acquire();
        },
        Qt::QueuedConnection);
    if (!held.tryAcquire(1, 20000)) {
        qWarning("the polling worker was not held");
    }
    return resume;
}

void TestCurvePollingLine::setDevices(const QVector<Device> &devices)
{
    QMutexLocker lock(&m_mutex);
    m_devices = devices;
}

void TestCurvePollingLine::startWorker()
{
    auto *worker = new ReadAddDeviceThread;
    worker->setDeviceSource([this]() {
        m_listings.fetchAndAddRelaxed(1);
        QMutexLocker lock(&m_mutex);
        return m_devices;
    });
    worker->setRequestPause(30);
    m_worker = worker;
    m_thread = new QThread(this);
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(m_thread, &QThread::started, worker, &ReadAddDeviceThread::doRead);
    m_thread->start(QThread::InheritPriority);
}

qint64 TestCurvePollingLine::stopWorker()
{
    QElapsedTimer timer;
    timer.start();
    m_thread->requestInterruption();
    m_thread->quit();
    const bool ended = m_thread->wait(20000);
    const qint64 took = timer.elapsed();
    if (!ended) {
        qWarning("the polling thread did not end");
        m_thread->wait();
    }
    delete m_thread;
    m_thread = nullptr;
    return took;
}

QStringList TestCurvePollingLine::framesTo(int unit)
{
    QStringList frames;
    for (const QString &frame : m_line.receivedFrames()) {
        if (addressedTo(frame, unit)) {
            frames.append(frame);
        }
    }
    return frames;
}

void TestCurvePollingLine::recordsTheOtherListedDevices()
{
    startWorker();
    const int items = registersOf(2).size();
    QTRY_VERIFY_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=2")) >= items &&
                                 m_folder->curveCount(QStringLiteral("device=4")) >= items,
                             30000);

    // A result for the selected device, as the main page's reads bring them, is left to
    // the curve panel.
    QVariantList selected;
    for (int i = 0; i < 11; ++i) {
        selected.append(100 + i);
    }
    emit m_bus->readRegisterValueResult(1, 0x215, selected);
    const int before = m_folder->curveCount(QStringLiteral("device=2"));
    QTRY_VERIFY_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=2")) > before, 20000);

    for (const int unit : {2, 4}) {
        for (const Register &reg : registersOf(unit)) {
            const QList<QVariantMap> rows =
                m_folder->curveRows(QStringLiteral("device=? and address=?"), {unit, reg.address});
            QVERIFY2(!rows.isEmpty(),
                     qPrintable(
                         QStringLiteral("unit %1 register %2").arg(unit).arg(reg.address, 0, 16)));
            const double value = rows.first().value(QStringLiteral("value")).toDouble();
            QVERIFY2(qAbs(value - reg.stored) < 1e-4,
                     qPrintable(QStringLiteral("unit %1 register %2: %3")
                                    .arg(unit)
                                    .arg(reg.address, 0, 16)
                                    .arg(value)));
        }
        // One recording per device, named from the installed file.
        QCOMPARE(m_folder->db()
                     .scalar(QStringLiteral("select count(distinct tm) from Curve where device=?"),
                             {unit})
                     .toInt(),
                 1);
    }
    QCOMPARE(m_folder->curveRows(QStringLiteral("device=2 and address=?"), {0x21E})
                 .first()
                 .value(QStringLiteral("ename"))
                 .toString(),
             QStringLiteral("Battery current(A)"));
    QCOMPARE(m_folder->curveCount(QStringLiteral("device not in (2,4)")), 0);

    // One request per pass and device: the whole frame, to the polled units only.
    QVERIFY(framesTo(2).contains(frameRequest(2)));
    // Listed as answering, not heard since the port opened: no sample goes to it.
    QVERIFY(framesTo(5).isEmpty());
    for (const QString &frame : framesTo(2) + framesTo(4)) {
        QVERIFY2(frame == frameRequest(2) || frame == frameRequest(4), qPrintable(frame));
    }
    QVERIFY(framesTo(1).isEmpty());
    QVERIFY(framesTo(3).isEmpty());
    QVERIFY(framesTo(0).isEmpty());
}

void TestCurvePollingLine::newSelectionTakesEffectAtTheNextDevice()
{
    startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(!framesTo(2).isEmpty(), 15000);
    setDevices({{1, 'G', false}, {2, 'G', true}, {3, 'R', false}, {4, 'G', false}});
    QMetaObject::invokeMethod(m_worker, "currentDeviceChanged", Qt::QueuedConnection);

    // Between two reads of unit 1 lies a whole pass: unit 4 is read there, unit 2 is not.
    m_line.clearReceivedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(framesTo(1).size() >= 2, 20000);
    const QStringList frames = m_line.receivedFrames();
    QStringList pass;
    int reads = 0;
    for (const QString &frame : frames) {
        if (addressedTo(frame, 1)) {
            ++reads;
        } else if (reads == 1) {
            pass.append(frame);
        }
    }
    QVERIFY(pass.contains(frameRequest(4)));
    for (const QString &frame : qAsConst(pass)) {
        QVERIFY2(!addressedTo(frame, 2), qPrintable(frame));
    }
}

void TestCurvePollingLine::selectedDeviceRecordedWhileThePageDoesNotRead()
{
    setDevices({{1, 'G', true}, {2, 'G', false}});
    startWorker();
    // The main page is not shown: nobody else reads the selected unit.
    QMetaObject::invokeMethod(m_worker, "setSelectedRecordedByPage", Qt::QueuedConnection,
                              Q_ARG(bool, false));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_folder->curveCount(QStringLiteral("device=1 and address=?"), {0x215}) >= 2, 30000);
    for (const Register &reg : registersOf(1)) {
        const QList<QVariantMap> rows =
            m_folder->curveRows(QStringLiteral("device=1 and address=?"), {reg.address});
        QVERIFY2(!rows.isEmpty(), qPrintable(QString::number(reg.address, 16)));
        // Stored as the decimal the register stands for, not as the float's binary noise.
        QCOMPARE(rows.first().value(QStringLiteral("value")).toDouble(), reg.stored);
    }
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select cast(value as text) from Curve where device=1 "
                                        "and address=? order by id limit 1"),
                         {0x21E})
                 .toString(),
             QStringLiteral("-25.0"));
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select cast(value as text) from Curve where device=1 "
                                        "and address=? order by id limit 1"),
                         {0x215})
                 .toString(),
             QStringLiteral("230.1"));
    // Both units go on under one recording each: the one a reload of the unit shows.
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select count(distinct tm) from Curve where device=1"))
                 .toInt(),
             1);

    // The page reads the unit again: the worker leaves it to the curve panel.
    QMetaObject::invokeMethod(m_worker, "setSelectedRecordedByPage", Qt::QueuedConnection,
                              Q_ARG(bool, true));
    // Two whole passes later nothing of unit 1 goes out any more.
    QTRY_VERIFY_WITH_TIMEOUT(framesTo(2).size() >= 1, 15000);
    m_line.clearReceivedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(framesTo(2).size() >= 2, 15000);
    m_line.clearReceivedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(framesTo(2).size() >= 2, 15000);
    QVERIFY(framesTo(1).isEmpty());
}

void TestCurvePollingLine::closedPortSendsNothing()
{
    // Exchanges of an earlier worker (a silent unit's retries) end first: the link has nothing
    // waiting or on the line, and nothing comes after it.
    QVERIFY(m_fixture.drain());
    m_bus->disconnectDevice();
    QVERIFY(!m_bus->connected);
    m_line.clearReceivedFrames();
    const int perPass = 1 + [this] {
        QMutexLocker lock(&m_mutex);
        return m_devices.size();
    }();
    const int before = m_listings.loadAcquire();
    startWorker();
    // Two whole passes over the listed units and their pauses, with the port closed: the third
    // has begun.
    QTRY_VERIFY_WITH_TIMEOUT(m_listings.loadAcquire() >= before + 2 * perPass + 1, 10000);
    QVERIFY(m_line.receivedFrames().isEmpty());
    QCOMPARE(m_folder->curveCount(), 0);
    stopWorker();

    QVERIFY(m_fixture.openPort());
    QVERIFY(m_bus->connected);
}

void TestCurvePollingLine::nonHexAddressPollsNothing()
{
    QFile file(m_folder->filePath(QStringLiteral("xml/curve.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray installed = file.readAll();
    file.close();
    // One register that is fine, one that is no number, one frame that starts nowhere.
    const QByteArray names = "<cname>x</cname><ename>x</ename>";
    QVERIFY(m_folder->writeXml(
        QStringLiteral("curve.xml"),
        curveXml({"<showInterval>700</showInterval><items>" + curveItem("0x218", names) +
                  curveItem("21G", names) + curveItem("zz", "<maxLen>4</maxLen>" + names) +
                  curveItem(" -1 ", names) + "</items>"})));
    setDevices({{2, 'G', false}});

    startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=2")) >= 2, 20000);
    stopWorker();

    // Unit 2 was asked for register 0x218 alone, never for register 0.
    const QString single =
        SimulatedLine::toHex(SimulatedLine::withCrc(QByteArray::fromHex("020302180001")));
    const QStringList frames = framesTo(2);
    QVERIFY(!frames.isEmpty());
    for (const QString &frame : frames) {
        QCOMPARE(frame, single);
    }
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select group_concat(distinct address) from Curve"))
                 .toString(),
             QString::number(0x218));
    QCOMPARE(m_folder->curveCount(QStringLiteral("value=?"), {1002}), m_folder->curveCount());

    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), installed));
}

void TestCurvePollingLine::roundsSaveWithoutAnInterval()
{
    // The installed file without "showInterval": the rounds keep their default pause, and
    // what they read is stored all the same.
    QFile file(m_folder->filePath(QStringLiteral("xml/curve.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray installed = file.readAll();
    file.close();
    QByteArray curve = installed;
    QVERIFY(curve.contains("<showInterval>700</showInterval>"));
    curve.replace("<showInterval>700</showInterval>", "");
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), curve));
    setDevices({{2, 'G', false}, {4, 'G', false}});

    startWorker();
    const int items = registersOf(2).size();
    QTRY_VERIFY_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=2")) >= items &&
                                 m_folder->curveCount(QStringLiteral("device=4")) >= items,
                             30000);
    stopWorker();
    for (const int unit : {2, 4}) {
        const Register load = registersOf(unit).at(1);
        const QList<QVariantMap> rows =
            m_folder->curveRows(QStringLiteral("device=? and address=?"), {unit, load.address});
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().value(QStringLiteral("value")).toDouble(), load.stored);
    }
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), installed));
}

void TestCurvePollingLine::localTimeAcrossDaylightSaving_data()
{
    QTest::addColumn<QDateTime>("before");
    QTest::addColumn<QString>("shownBefore");
    QTest::addColumn<QString>("shownAfter");
    // Half a second before the change, and 0.7 s later just after it.
    QTest::newRow("spring forward")
        << QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 500), Qt::UTC)
        << QStringLiteral("20260329015959") << QStringLiteral("20260329030000");
    QTest::newRow("fall back") << QDateTime(QDate(2026, 10, 25), QTime(0, 59, 59, 500), Qt::UTC)
                               << QStringLiteral("20261025025959")
                               << QStringLiteral("20261025020000");
}

void TestCurvePollingLine::localTimeAcrossDaylightSaving()
{
    QFETCH(QDateTime, before);
    QFETCH(QString, shownBefore);
    QFETCH(QString, shownAfter);
    setDevices({{2, 'G', false}});
    StoreClock::setNow(before.toLocalTime());
    startWorker();
    const auto storedAt = [this](const QString &time) {
        return m_folder->curveCount(QStringLiteral("device=2 and rcdtm=?"), {time});
    };
    QTRY_VERIFY_WITH_TIMEOUT(storedAt(shownBefore) >= 1, 20000);
    StoreClock::setNow(before.addMSecs(700).toLocalTime());
    QTRY_VERIFY_WITH_TIMEOUT(storedAt(shownAfter) >= 1, 20000);
    stopWorker();

    // Every row holds one of the two times the clock showed, none an hour off.
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=2 and rcdtm not in (?,?)"),
                                  {shownBefore, shownAfter}),
             0);
}

void TestCurvePollingLine::answersKeepTheTimeTheyArrived()
{
    setDevices({{2, 'G', false}});
    const QDateTime start(QDate(2024, 6, 15), QTime(12, 0, 0));
    StoreClock::setNow(start);
    startWorker();

    // The worker's thread is held up, as a slow save holds it, while answers keep arriving.
    QSemaphore held;
    QSemaphore resume;
    QMetaObject::invokeMethod(
        m_worker,
        [&held, &resume]() {
            held.release();
            resume.acquire();
        },
        Qt::QueuedConnection);
    QVERIFY(held.tryAcquire(1, 20000));
    const auto answer = [this](int power) {
        QVariantList registers;
        for (int i = 0; i < 11; ++i) {
            registers.append(0x215 + i == 0x218 ? power : 0);
        }
        emit m_bus->readRegisterValueResult(2, 0x215, registers);
    };
    answer(4444);
    StoreClock::setNow(start.addSecs(2));
    answer(5555);
    resume.release();

    const auto storedAt = [this](int power, const QDateTime &time) {
        return m_folder->curveCount(
            QStringLiteral("device=2 and address=? and value=? and "
                           "rcdtm=?"),
            {0x218, power, time.toString(QStringLiteral("yyyyMMddhhmmss"))});
    };
    QTRY_COMPARE_WITH_TIMEOUT(storedAt(5555, start.addSecs(2)), 1, 20000);
    QCOMPARE(storedAt(4444, start), 1);
}

void TestCurvePollingLine::unitTakenOverInALaterSecond()
{
    setDevices({{1, 'G', true}});
    const QDateTime start(QDate(2024, 6, 15), QTime(12, 0, 0));
    const QString second = start.toString(QStringLiteral("yyyyMMddhhmmss"));
    StoreClock::setNow(start);
    // The curve panel's last sample of the unit, in the second it hands the unit over.
    QVERIFY(m_folder->insertCurve(second, 0x215, 1, 230.1, second));
    startWorker();
    QMetaObject::invokeMethod(m_worker, "setSelectedRecordedByPage", Qt::QueuedConnection,
                              Q_ARG(bool, false));
    // The worker reads the unit at once; its answers arrive within that second.
    QTRY_VERIFY_WITH_TIMEOUT(framesTo(1).size() >= 2, 20000);
    StoreClock::setNow(start.addSecs(2));
    const QString later = start.addSecs(2).toString(QStringLiteral("yyyyMMddhhmmss"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_folder->curveCount(QStringLiteral("device=1 and address=? and rcdtm=?"),
                             {0x215, later}) >= 1,
        20000);
    stopWorker();
    // The unit's register has one row in that second: the panel's.
    QCOMPARE(
        m_folder->curveCount(QStringLiteral("device=1 and address=? and rcdtm=?"), {0x215, second}),
        1);
}

void TestCurvePollingLine::stopsPromptlyWhenAsked()
{
    // A pass pause of a minute would otherwise hold the window's exit for that long.
    QFile file(m_folder->filePath(QStringLiteral("xml/curve.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray curve = file.readAll();
    file.close();
    curve.replace("<showInterval>700</showInterval>", "<showInterval>60000</showInterval>");
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), curve));
    setDevices({});

    startWorker();
    QTest::qWait(500);
    QVERIFY(m_worker);
    QVERIFY(stopWorker() < TestTime::scaled(2000));
    QTRY_VERIFY(!m_worker);
}

void TestCurvePollingLine::deviceChangePauseEndsAtQuit()
{
    setDevices({{2, 'G', false}, {4, 'G', false}});
    startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(!framesTo(2).isEmpty(), 15000);

    // Selections keep coming, so the worker spends nearly all its time in the pause before
    // each device.
    QTimer selections;
    connect(&selections, &QTimer::timeout, this, [this]() {
        QMetaObject::invokeMethod(m_worker, "currentDeviceChanged", Qt::QueuedConnection);
    });
    selections.start(50);
    QTest::qWait(1500);

    // Every request the worker makes after it was told to quit.
    QAtomicInt quitting(0);
    QAtomicInt afterQuit(0);
    const QMetaObject::Connection watch = connect(
        m_bus, &ModBus::recordCurveSampleSignal, this,
        [&quitting, &afterQuit](int, int, int) {
            if (quitting.loadAcquire() != 0) {
                afterQuit.fetchAndAddRelaxed(1);
            }
        },
        Qt::DirectConnection);
    quitting.storeRelease(1);
    m_thread->quit();
    QVERIFY(m_thread->wait(20000));
    selections.stop();
    disconnect(watch);
    // A pause that ran on after the quit would have gone on to poll the next device.
    QCOMPARE(afterQuit.loadAcquire(), 0);
    QTRY_VERIFY(!m_worker);
    stopWorker();
}

void TestCurvePollingLine::answerBelongsToTheSelectionItArrivedIn()
{
    // Unit 5 gives the worker no answer of its own: what it records comes from the test.
    setDevices({{5, 'G', true}, {4, 'G', false}});
    StoreClock::setNow(QDateTime(QDate(2024, 6, 15), QTime(12, 0, 0)));
    startWorker();
    const auto answer = [this](int power) {
        QVariantList registers;
        for (int i = 0; i < 11; ++i) {
            registers.append(0x215 + i == 0x218 ? power : 0);
        }
        emit m_bus->readRegisterValueResult(5, 0x215, registers);
    };
    const auto stored = [this](int power) {
        return m_folder->curveCount(QStringLiteral("device=5 and address=? and value=?"),
                                    {0x218, power});
    };

    // The worker is held up while an answer of the selected unit arrives, which the curve
    // panel records, and the user selects unit 4.
    const std::unique_ptr<QSemaphore> resume = holdWorker();
    answer(4444);
    setDevices({{5, 'G', false}, {4, 'G', true}});
    StoreClock::setNow(QDateTime(QDate(2024, 6, 15), QTime(12, 0, 5)));
    // Unit 5's answers from now on are the worker's.
    answer(5555);
    resume->release();

    QTRY_COMPARE_WITH_TIMEOUT(stored(5555), 1, 20000);
    // The answer that arrived while unit 5 was selected is not stored a second time.
    QCOMPARE(stored(4444), 0);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=5")), registersOf(5).size());
}

void TestCurvePollingLine::onePassIsStoredUnderOneSecond()
{
    // Two curve registers in one frame, two read one by one: one pass over a unit is three
    // answers.
    QVERIFY(m_folder->writeXml(
        QStringLiteral("curve.xml"),
        curveXml({"<showInterval>700</showInterval><items>" +
                  curveItem(QStringLiteral("0x215"), "<maxLen>4</maxLen><rate>0.1</rate>") +
                  curveItem(QStringLiteral("0x218")) + curveItem(QStringLiteral("0x21E")) +
                  curveItem(QStringLiteral("0x21F")) + "</items>"})));
    setDevices({{5, 'G', false}});
    const QDateTime start(QDate(2024, 6, 15), QTime(12, 0, 22, 900));
    StoreClock::setNow(start);
    startWorker();
    emit m_bus->readRegisterValueResult(5, 0x215, QVariantList{2301, 0, 0, 4444});
    // The main page's reads of a new selection hold the single registers up past the turn
    // of the second.
    StoreClock::setNow(start.addMSecs(200));
    emit m_bus->readRegisterValueResult(5, 0x21E, QVariantList{10});
    emit m_bus->readRegisterValueResult(5, 0x21F, QVariantList{77});

    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=5")), 4, 20000);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=5 and rcdtm=?"),
                                  {QStringLiteral("20240615120022")}),
             4);

    // The next pass is a sample of its own.
    StoreClock::setNow(start.addMSecs(800));
    emit m_bus->readRegisterValueResult(5, 0x215, QVariantList{2302, 0, 0, 4445});
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=5")), 6, 20000);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=5 and rcdtm=?"),
                                  {QStringLiteral("20240615120023")}),
             2);
}

void TestCurvePollingLine::rowsHeldAtQuit_data()
{
    QTest::addColumn<bool>("storeTakesThem");
    QTest::newRow("the store takes them: stored") << true;
    QTest::newRow("the store cannot: the file log counts them") << false;
}

void TestCurvePollingLine::rowsHeldAtQuit()
{
    QFETCH(bool, storeTakesThem);
    // The worker's file log, in the test's own folder.
    QDir logs(m_folder->filePath(QStringLiteral("../logs")));
    if (logs.exists()) {
        QVERIFY(logs.removeRecursively());
    }
    QVERIFY(CLog::init(CLogOptions()));
    if (!storeTakesThem) {
        TestMessages::allow(QStringLiteral("Curve"));
    }

    // A pass a minute long: nothing is saved before the quit but what the quit saves.
    QFile file(m_folder->filePath(QStringLiteral("xml/curve.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray curve = file.readAll();
    file.close();
    curve.replace("<showInterval>700</showInterval>", "<showInterval>60000</showInterval>");
    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), curve));
    setDevices({{5, 'G', false}, {6, 'G', false}});
    startWorker();

    // Two units' answers reach the worker while it is held up; the window is closed then.
    const std::unique_ptr<QSemaphore> resume = holdWorker();
    for (const int unit : {5, 6}) {
        QVariantList registers;
        for (int i = 0; i < 11; ++i) {
            registers.append(0x215 + i == 0x218 ? 4000 + unit : 0);
        }
        emit m_bus->readRegisterValueResult(unit, 0x215, registers);
    }
    if (!storeTakesThem) {
        QVERIFY(m_folder->db().exec(QStringLiteral("alter table Curve rename to CurveAway")));
    }
    m_thread->requestInterruption();
    m_thread->quit();
    resume->release();
    QVERIFY(m_thread->wait(20000));
    delete m_thread;
    m_thread = nullptr;
    QTRY_VERIFY(!m_worker);

    const int rows = 2 * registersOf(5).size();
    if (storeTakesThem) {
        QCOMPARE(m_folder->curveCount(QStringLiteral("device in (5,6)")), rows);
        QCOMPARE(
            m_folder->curveCount(QStringLiteral("address=? and value in (4005,4006)"), {0x218}), 2);
        return;
    }
    QVERIFY(m_folder->db().exec(QStringLiteral("alter table CurveAway rename to Curve")));
    QString logged;
    for (const QFileInfo &day : logs.entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile log(day.filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        logged += QString::fromUtf8(log.readAll());
    }
    QVERIFY2(logged.contains(
                 QStringLiteral("%1 curve rows of polled devices could not be stored").arg(rows)),
             qPrintable(logged));
}

KARVEL_TEST_GUILESS_MAIN(TestCurvePollingLine)
#include "tst_curvepolling_line.moc"
