#include "appfolder.h"
#include "modbus.h"
#include "simulatedline.h"
#include "testmessages.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// Who gets the line and when, against the simulated line: replies that come late or twice,
// writes beside a stream of periodic reads, commands that cannot go out in time, merged and
// bounded periodic reads, and turns between the classes of request.
namespace {

// 1 and 2 answer at once unless a test delays them; 5 never answers.
const QStringList kLineOptions = {
    QStringLiteral("--units"),
    QStringLiteral("1:0,2:0,5:0"),
    QStringLiteral("--silent"),
    QStringLiteral("5"),
};

constexpr int kNoValidAnswer = 255;
constexpr int kNotSent = 256;
constexpr int kNotSentSilent = 257;

// The register a frame of the master's asks for or writes, or -1.
int frameRegister(const QString &frame)
{
    const QStringList bytes = frame.split(QLatin1Char(' '));
    if (bytes.size() < 4) {
        return -1;
    }
    return bytes.at(2).toInt(nullptr, 16) * 256 + bytes.at(3).toInt(nullptr, 16);
}

bool isFrame(const QString &frame, int server, int function)
{
    return frame.startsWith(QStringLiteral("%1 %2")
                                .arg(server, 2, 16, QLatin1Char('0'))
                                .arg(function, 2, 16, QLatin1Char('0')));
}

} // namespace

class TestLineSchedulerLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void duplicateAnswers_data();
    void duplicateAnswers();
    void writesBesidePeriodicReads_data();
    void writesBesidePeriodicReads();
    void commandsNotSentNeverGoOut_data();
    void commandsNotSentNeverGoOut();
    void aRunToASlowUnitCompletes();
    void periodicRepeatsMerge();
    void queueStaysBounded();
    void classesTakeTurns();
    void lateUnitWaitsForItsOwnQuiet();
    void othersUseTheLineWhileALateUnitTalks();
    void periodicReadsTakeTurnsByRequester();
    void informationReadsYieldToAWrite();
    void answerOfAnExchangeTheCloseCutShort();

private:
    bool command(const QString &line);
    // Waits until nothing waits for the line and nothing is on it.
    bool waitIdle(int timeoutMs = 30000);
    QStringList framesOf(int server, int function) const;

    QTemporaryDir m_app;
    SimulatedLine m_line;
    ModBus *m_bus = nullptr;
};

void TestLineSchedulerLine::initTestCase()
{
    QVERIFY(m_app.isValid());
    AppFolder::setPath(m_app.path());
    QVERIFY(m_line.start(kLineOptions));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), m_line.masterPort()));
    m_bus = ModBus::instance();
}

void TestLineSchedulerLine::cleanupTestCase()
{
    delete m_bus;
    AppFolder::setPath(QString());
}

void TestLineSchedulerLine::init()
{
    // A fresh port for every case; late answers of the case before are waited out in cleanup().
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    QVERIFY(m_bus->reconnectDevice());
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(opened.at(0).at(0).toBool());
    m_line.clearReceivedFrames();
}

void TestLineSchedulerLine::cleanup()
{
    QVERIFY(waitIdle());
    QVERIFY(command(QStringLiteral("delay 1 0")));
    QVERIFY(command(QStringLiteral("delay 2 0")));
    QVERIFY(command(QStringLiteral("exception 1 off")));
    // Late duplicates of the last case still on their way must not reach the next one: the
    // line is left once no unit owes an answer.
    QVERIFY(waitIdle());
}

bool TestLineSchedulerLine::command(const QString &line)
{
    return m_line.command(line).startsWith(QLatin1String("ok"));
}

bool TestLineSchedulerLine::waitIdle(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            // Nor does any unit still owe an answer, which would hold its next request.
            const LineState state = m_bus->lineState();
            return state.waiting() == 0 && !state.exchangeOut && state.lateUnits.isEmpty();
        },
        timeoutMs);
}

QStringList TestLineSchedulerLine::framesOf(int server, int function) const
{
    QStringList frames;
    const QStringList all = m_line.receivedFrames();
    for (const QString &frame : all) {
        if (isFrame(frame, server, function)) {
            frames.append(frame);
        }
    }
    return frames;
}

void TestLineSchedulerLine::duplicateAnswers_data()
{
    QTest::addColumn<int>("delayMs");
    // Inside the timeout and its retry: the unit answers both, the second answer comes
    // while the link may already wait for its next request.
    QTest::newRow("1300 ms") << 1300;
    QTest::newRow("1700 ms") << 1700;
}

void TestLineSchedulerLine::duplicateAnswers()
{
    QFETCH(int, delayMs);
    // Registers of one length, so only the order of the replies could tell them apart.
    const QMap<int, int> values{{0x3000, 111}, {0x3001, 222}, {0x3002, 333}, {0x0300, 444}};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QVERIFY(m_line.setRegisterValue(1, it.key(), it.value()));
    }
    QVERIFY(command(QStringLiteral("exception 1 0x1000-0x10FF 2")));
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(delayMs)));

    QSignalSpy periodic(m_bus, &ModBus::readRegisterValueResult);
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    // As a person reads one value after another: the next request follows the last answer,
    // while that answer's duplicate is still on its way.
    int asked = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        m_bus->readRegisterOfParmValue(1, it.key(), 1);
        m_bus->readRegisterValue(1, it.key(), 1);
        ++asked;
        QTRY_VERIFY_WITH_TIMEOUT(parameters.count() == asked && periodic.count() == asked, 30000);
    }
    // An accepted write, then one the unit refuses: the echo of the first must not pass for
    // the answer to the second.
    m_bus->writeMultipleRegisterValue(1, 0x3100, {7});
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 30000);
    m_bus->writeMultipleRegisterValue(1, 0x1010, {1});
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 2, 30000);

    for (const QSignalSpy *spy : {&parameters, &periodic}) {
        for (const QList<QVariant> &result : *spy) {
            const QVariantList registers = result.at(2).toList();
            QVERIFY2(
                registers.size() == 1,
                qPrintable(
                    QStringLiteral("register %1 not answered").arg(result.at(1).toInt(), 0, 16)));
            QVERIFY2(registers.first().toInt() == values.value(result.at(1).toInt()),
                     qPrintable(QStringLiteral("register %1 answered with %2")
                                    .arg(result.at(1).toInt(), 0, 16)
                                    .arg(registers.first().toInt())));
        }
    }
    QCOMPARE(writes.at(0).at(1).toInt(), 0x3100);
    QCOMPARE(writes.at(0).at(2).toInt(), 0);
    QCOMPARE(m_line.registerValue(1, 0x3100), 7);
    QCOMPARE(writes.at(1).at(1).toInt(), 0x1010);
    QCOMPARE(writes.at(1).at(2).toInt(), 2);
}

void TestLineSchedulerLine::writesBesidePeriodicReads_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("300 ms") << 300;
    QTest::newRow("700 ms") << 700;
}

void TestLineSchedulerLine::writesBesidePeriodicReads()
{
    QFETCH(int, delayMs);
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(delayMs)));
    // The statistics page's reads at six a second, more than this unit can serve.
    QTimer statistics;
    int tick = 0;
    connect(&statistics, &QTimer::timeout, this, [this, &tick] {
        switch (tick++ % 3) {
        case 0:
            m_bus->readStatisticTotalValue(1, 0x0600, 4);
            break;
        case 1:
            m_bus->readStatisticHisWeekValue(1, 0x0610, 7);
            break;
        default:
            m_bus->readStatisticHisDayValue(1, 0x0620, 7);
            break;
        }
    });
    statistics.start(160);

    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        m_bus->writeMultipleRegisterValue(1, 0x3100 + i, {quint16(500 + i)});
        // The page's pause after each request.
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), count, 60000);
    statistics.stop();
    QVERIFY(waitIdle());

    const QStringList frames = framesOf(1, 0x10);
    for (const QList<QVariant> &result : writes) {
        const int reg = result.at(1).toInt();
        const int code = result.at(2).toInt();
        const bool onWire = std::any_of(frames.cbegin(), frames.cend(), [reg](const QString &f) {
            return frameRegister(f) == reg;
        });
        QVERIFY2(code == 0 || code == kNotSent,
                 qPrintable(QStringLiteral("write of %1 ended with %2").arg(reg, 0, 16).arg(code)));
        if (code == 0) {
            QVERIFY(onWire);
            QCOMPARE(m_line.registerValue(1, reg), 500 + reg - 0x3100);
        } else {
            QVERIFY2(!onWire, "a write reported not sent went out");
        }
    }
    // With the line shared fairly, the writes do go out.
    QCOMPARE(m_bus->lineState().commandsNotSent, 0);
}

void TestLineSchedulerLine::commandsNotSentNeverGoOut_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("fault");
    // The results of the writes that go out, and of those that never do.
    QTest::addColumn<int>("sentCode");
    QTest::addColumn<int>("notSentCode");
    // How many go out; -1 when it depends on the machine's pace.
    QTest::addColumn<int>("sent");
    // Whether the online probe's round has asked for the unit behind the writes.
    QTest::addColumn<bool>("probeWaits");
    // A unit whose own run of writes was asked for first; 0 for none.
    QTest::addColumn<int>("ahead");

    // Another unit's run holds the line for longer than the deadline, each of its writes
    // answered late but in time: the writes behind it are given up, its own run completes.
    QTest::newRow("behind another unit's slow run")
        << 1 << "delay 2 900" << 0 << kNotSent << 0 << false << 2;
    // Two writes go unanswered, the probe they bring finds the unit silent, and the rest are
    // given up at once rather than each costing two timeouts until the deadline.
    QTest::newRow("to a silent unit")
        << 5 << QString() << kNoValidAnswer << kNotSentSilent << 2 << false << 0;
    // The round's probe waits in its turn: the failures bring it forward, not another write.
    QTest::newRow("to a silent unit whose probe waits")
        << 5 << QString() << kNoValidAnswer << kNotSentSilent << 2 << true << 0;
}

void TestLineSchedulerLine::commandsNotSentNeverGoOut()
{
    QFETCH(int, server);
    QFETCH(QString, fault);
    QFETCH(int, sentCode);
    QFETCH(int, notSentCode);
    QFETCH(int, sent);
    QFETCH(bool, probeWaits);
    QFETCH(int, ahead);

    if (!fault.isEmpty()) {
        QVERIFY(command(fault));
    }
    const int count = 12;
    QHash<int, int> before;
    for (int i = 0; i < count; ++i) {
        before.insert(0x3100 + i, m_line.registerValue(server, 0x3100 + i));
        QVERIFY(before.value(0x3100 + i) != 1000 + i);
    }
    QSignalSpy allWrites(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy allErrors(m_bus, &ModBus::reportError);
    for (int i = 0; ahead != 0 && i < count; ++i) {
        m_bus->writeMultipleRegisterValue(ahead, 0x3100 + i, {quint16(1000 + i)});
    }
    for (int i = 0; i < count; ++i) {
        m_bus->writeMultipleRegisterValue(server, 0x3100 + i, {quint16(1000 + i)});
    }
    if (probeWaits) {
        m_bus->checkDeviceOnline(server, 0xE201);
    }
    QTRY_COMPARE_WITH_TIMEOUT(allWrites.count(), ahead != 0 ? 2 * count : count, 90000);
    // Nothing waits, nothing is out and no unit owes an answer: nothing more can go out.
    QVERIFY(waitIdle());

    QList<QList<QVariant>> writes;
    for (const QList<QVariant> &result : allWrites) {
        if (result.at(0).toInt() == server) {
            writes.append(result);
        } else {
            // The run ahead is its unit's own: it completes.
            QCOMPARE(result.at(2).toInt(), 0);
        }
    }
    int errors = 0;
    for (const QList<QVariant> &error : allErrors) {
        errors += error.at(0).toInt() == server ? 1 : 0;
    }
    const QStringList frames = framesOf(server, 0x10);
    int notSent = 0;
    int wentOut = 0;
    for (const QList<QVariant> &result : writes) {
        const int reg = result.at(1).toInt();
        const int code = result.at(2).toInt();
        const bool onWire = std::any_of(frames.cbegin(), frames.cend(), [reg](const QString &f) {
            return frameRegister(f) == reg;
        });
        if (code == notSentCode) {
            ++notSent;
            QVERIFY2(!onWire,
                     qPrintable(QStringLiteral("%1 went out after 'not sent'").arg(reg, 0, 16)));
            QCOMPARE(m_line.registerValue(server, reg), before.value(reg));
        } else {
            QCOMPARE(code, sentCode);
            ++wentOut;
            QVERIFY(onWire);
            if (code == 0) {
                QCOMPARE(m_line.registerValue(server, reg), 1000 + reg - 0x3100);
            }
        }
    }
    QVERIFY(notSent > 0);
    QVERIFY(wentOut > 0 || sent == 0);
    if (sent >= 0) {
        QCOMPARE(wentOut, sent);
    }
    // Only a command that waited past its deadline counts as kept off the line by the others.
    QCOMPARE(m_bus->lineState().commandsNotSent, notSentCode == kNotSent ? notSent : 0);
    // Every failure is told, not only logged.
    QCOMPARE(errors, sentCode == 0 ? notSent : count);
}

// A Get all, then an Import, to a unit that answers each request 800 ms late, inside the reply
// timeout: the page sends one request every 100 ms without waiting for answers, so its own run
// waits far longer than the command deadline. Every request goes out and ends with its answer.
void TestLineSchedulerLine::aRunToASlowUnitCompletes()
{
    QVERIFY(command(QStringLiteral("delay 1 800")));
    const int count = 45;
    for (int i = 0; i < count; ++i) {
        QVERIFY(m_line.setRegisterValue(1, 0x3100 + i, 300 + i));
    }
    QSignalSpy reads(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    for (int i = 0; i < count; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x3100 + i, 1);
        // The page's pause after each request.
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(reads.count(), count, 120000);
    for (int i = 0; i < count; ++i) {
        m_bus->writeMultipleRegisterValue(1, 0x3100 + i, {quint16(700 + i)});
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), count, 120000);

    for (int i = 0; i < count; ++i) {
        const QList<QVariant> read = reads.at(i);
        QCOMPARE(read.at(1).toInt(), 0x3100 + i);
        QCOMPARE(read.at(2).toList(), QVariantList({300 + i}));
        const QList<QVariant> write = writes.at(i);
        QCOMPARE(write.at(1).toInt(), 0x3100 + i);
        QCOMPARE(write.at(2).toInt(), 0);
        QCOMPARE(m_line.registerValue(1, 0x3100 + i), 700 + i);
    }
    QCOMPARE(m_bus->lineState().commandsNotSent, 0);
}

void TestLineSchedulerLine::periodicRepeatsMerge()
{
    QVERIFY(command(QStringLiteral("delay 1 300")));
    QVERIFY(m_line.setRegisterValue(1, 0x0210, 4));
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    for (int i = 0; i < 10; ++i) {
        m_bus->readRegisterValue(1, 0x0210, 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 5000);
    QVERIFY(waitIdle());
    QCOMPARE(framesOf(1, 0x03).size(), 1);
    QCOMPARE(values.at(0).at(2).toList(), QVariantList{4});

    // A person's reads are never merged: each goes out and is answered.
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    m_line.clearReceivedFrames();
    for (int i = 0; i < 3; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x0210, 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 3, 10000);
    QCOMPARE(framesOf(1, 0x03).size(), 3);
}

void TestLineSchedulerLine::queueStaysBounded()
{
    QVERIFY(command(QStringLiteral("delay 1 200")));
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    // Far more distinct periodic reads than the line can take.
    for (int i = 0; i < 300; ++i) {
        m_bus->readRegisterValue(1, 0x3000 + i, 1);
    }
    // A command still finds room, and goes out.
    m_bus->writeMultipleRegisterValue(1, 0x3100, {99});
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 20000);
    QCOMPARE(writes.at(0).at(2).toInt(), 0);
    QCOMPARE(m_line.registerValue(1, 0x3100), 99);
    QVERIFY(waitIdle(60000));
    const LineState state = m_bus->lineState();
    QVERIFY2(state.longestQueue <= 64, qPrintable(QString::number(state.longestQueue)));
    QVERIFY(state.longestQueue > 32);
}

void TestLineSchedulerLine::classesTakeTurns()
{
    QVERIFY(command(QStringLiteral("delay 1 100")));
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    // A long run of a person's reads, and the main page's periodic read beside it.
    const int count = 30;
    for (int i = 0; i < count; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x3000 + i, 1);
    }
    QTimer page;
    connect(&page, &QTimer::timeout, this, [this] { m_bus->readRegisterValue(1, 0x0210, 1); });
    page.start(200);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), count, 30000);
    // The periodic reads were answered while the person's reads still ran.
    QVERIFY2(values.count() >= 2, qPrintable(QString::number(values.count())));
    page.stop();

    const QStringList frames = framesOf(1, 0x03);
    int lastCommand = -1;
    int periodicBefore = 0;
    for (int i = 0; i < frames.size(); ++i) {
        if (frameRegister(frames.at(i)) != 0x0210) {
            lastCommand = i;
        }
    }
    for (int i = 0; i < lastCommand; ++i) {
        if (frameRegister(frames.at(i)) == 0x0210) {
            ++periodicBefore;
        }
    }
    QVERIFY2(periodicBefore >= 2, qPrintable(frames.join(QLatin1Char('\n'))));
}

void TestLineSchedulerLine::lateUnitWaitsForItsOwnQuiet()
{
    // Unit 2 answers one exchange late, then at once again; unit 5 keeps timing out beside it.
    QVERIFY(command(QStringLiteral("delay 2 1300")));
    // Qt's client hears the late answer with nothing open and says so.
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    m_bus->readRegisterOfParmValue(2, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 1, 10000);
    QVERIFY(command(QStringLiteral("delay 2 0")));
    QVERIFY(m_bus->lineState().lateUnits.contains(2));

    // Unit 5 is kept busy: each of its writes that ends is followed by another, as a person
    // would try again, so its timeouts go on after its probe found it silent.
    constexpr int kWrites = 6;
    int submitted = 0;
    const auto writeToSilent = [this, &submitted] {
        if (submitted < kWrites) {
            m_bus->writeMultipleRegisterValue(5, 0x3100 + submitted, {1});
            ++submitted;
        }
    };
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    // The retrying ends with the case, even when a check fails before its end.
    QObject retrying;
    connect(m_bus, &ModBus::writeMultipleRegisterValueResult, &retrying, writeToSilent);
    writeToSilent();
    writeToSilent();
    m_bus->readRegisterOfParmValue(2, 0x0211, 1);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 2, 20000);
    QVERIFY(!parameters.at(1).at(2).toList().isEmpty());
    // Unit 2's read went out after its own quiet wait, not behind every timeout of unit 5.
    QVERIFY2(writes.count() < kWrites, qPrintable(QString::number(writes.count())));
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), kWrites, 40000);
}

void TestLineSchedulerLine::othersUseTheLineWhileALateUnitTalks()
{
    // Unit 1 answers each request and its retry only after both timed out, so every exchange of
    // it is followed by two stray answers; unit 2 answers at once.
    QVERIFY(command(QStringLiteral("delay 1 2500")));
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    for (int i = 0; i < 3; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x0300 + i, 1);
    }
    QTimer page;
    connect(&page, &QTimer::timeout, this, [this] { m_bus->readRegisterValue(2, 0x0210, 1); });
    page.start(500);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 3, 30000);
    page.stop();

    // None of unit 1's reads brought a value: a stray is never taken for an answer.
    for (const QList<QVariant> &result : qAsConst(parameters)) {
        QVERIFY2(result.at(2).toList().isEmpty(), qPrintable(result.at(2).toString()));
    }
    // Unit 2's page was served while unit 1's strays kept coming, not only once unit 1 was
    // done: its reads are on the wire between unit 1's first and last request.
    const QStringList frames = m_line.receivedFrames();
    int first = -1;
    int last = -1;
    for (int i = 0; i < frames.size(); ++i) {
        if (isFrame(frames.at(i), 1, 0x03)) {
            last = i;
            first = first < 0 ? i : first;
        }
    }
    QVERIFY(first >= 0);
    int unitTwoBetween = 0;
    for (int i = first; i < last; ++i) {
        if (isFrame(frames.at(i), 2, 0x03)) {
            ++unitTwoBetween;
        }
    }
    QVERIFY2(unitTwoBetween >= 3, qPrintable(frames.join(QLatin1Char('\n'))));
}

void TestLineSchedulerLine::periodicReadsTakeTurnsByRequester()
{
    // The curve polling queues a long run of reads at once, every frame of a unit; the main
    // page of unit 1 asks once behind them.
    QSignalSpy curves(m_bus, &ModBus::readCurveValueResult);
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    const int run = 20;
    for (int i = 0; i < run; ++i) {
        m_bus->readCurveValue(2, 0x3000 + i, 1);
    }
    m_bus->readRegisterValue(1, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(curves.count(), run, 20000);
    QCOMPARE(values.count(), 1);

    // The main page's read went out at its turn, not after the whole run of the polling.
    const QStringList frames = m_line.receivedFrames();
    const int unitOne = frames.indexOf(QRegularExpression(QStringLiteral("01 03 02 10 .*")));
    QVERIFY2(unitOne >= 0 && unitOne <= 2, qPrintable(frames.join(QLatin1Char('\n'))));
    // The run itself kept its order and lost nothing.
    QStringList unitTwo;
    for (const QString &frame : frames) {
        if (isFrame(frame, 2, 0x03)) {
            unitTwo.append(frame);
        }
    }
    QCOMPARE(unitTwo.size(), run);
    for (int i = 0; i < run; ++i) {
        QCOMPARE(frameRegister(unitTwo.at(i)), 0x3000 + i);
    }
}

void TestLineSchedulerLine::informationReadsYieldToAWrite()
{
    // Every answer of unit 1 is spoiled, so each read costs a timeout and its retry.
    QVERIFY(command(QStringLiteral("bad-crc 1 on")));
    const auto healed = qScopeGuard([this] { command(QStringLiteral("bad-crc 1 off")); });
    TestMessages::allow(QStringLiteral("Discarding response with wrong CRC"));
    // A new selection: the information dialog reads the unit's five fields, shown or not.
    for (int i = 0; i < 5; ++i) {
        m_bus->readDeviceInfoValue(1, 0xE201 + i, 1);
    }
    // The person clicks Write right after.
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    m_bus->writeMultipleRegisterValue(1, 0x3100, {quint16(42)});
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 30000);

    // The write went out and the unit took it; only its answer was spoiled, and it is told so.
    QCOMPARE(writes.at(0).at(2).toInt(), kNoValidAnswer);
    QCOMPARE(m_line.registerValue(1, 0x3100), 42);
    // It went right after the read that was on the line, not behind the dialog's other four.
    const QStringList frames = m_line.receivedFrames();
    int write = -1;
    int readsBefore = 0;
    for (int i = 0; i < frames.size() && write < 0; ++i) {
        if (isFrame(frames.at(i), 1, 0x10)) {
            write = i;
        } else if (isFrame(frames.at(i), 1, 0x03)) {
            ++readsBefore;
        }
    }
    QVERIFY(write >= 0);
    // One read and its retry.
    QVERIFY2(readsBefore <= 2, qPrintable(frames.join(QLatin1Char('\n'))));
}

KARVEL_TEST_GUILESS_MAIN(TestLineSchedulerLine)
#include "tst_linescheduler_line.moc"

void TestLineSchedulerLine::answerOfAnExchangeTheCloseCutShort()
{
    // Unit 1 answers well inside the timeout, but after the person has closed the port and
    // opened it again (the switch pressed twice).
    const QMap<int, int> values{{0x3000, 111}, {0x3001, 222}};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QVERIFY(m_line.setRegisterValue(1, it.key(), it.value()));
    }
    QVERIFY(command(QStringLiteral("delay 1 400")));
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    m_bus->readRegisterOfParmValue(1, 0x3000, 1);
    QTRY_COMPARE(framesOf(1, 0x03).size(), 1);

    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    m_bus->disconnectDevice();
    QVERIFY(m_bus->reconnectDevice());
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(opened.at(0).at(0).toBool());
    QTRY_COMPARE(parameters.count(), 1);
    QCOMPARE(parameters.at(0).at(2).toList(), QVariantList());

    // Asked at once on the new opening: the answer to the read cut short is on its way.
    m_bus->readRegisterOfParmValue(1, 0x3001, 1);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 2, 10000);
    QCOMPARE(parameters.at(1).at(1).toInt(), 0x3001);
    QCOMPARE(parameters.at(1).at(2).toList(), QVariantList{222});
}
