#include "appfolder.h"
#include "linktiming.h"
#include "modbus.h"
#include "simulatedline.h"
#include "testmessages.h"
#include "testtime.h"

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

// The link's reply timeout in these cases: a unit's delay is a share of it, so a slow or late
// unit's exchanges cost a fraction of what they cost at the installed second. The rows that
// check a path at the installed timing say so.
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

// Where on the wire the frames of a unit's requests (any function) are, oldest first.
QList<int> positionsOf(const QStringList &frames, int server)
{
    QList<int> positions;
    const QString prefix = QStringLiteral("%1 ").arg(server, 2, 16, QLatin1Char('0'));
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).startsWith(prefix)) {
            positions.append(i);
        }
    }
    return positions;
}

LinkTiming shortTiming()
{
    LinkTiming timing;
    timing.replyTimeoutMs = TestTime::shortReplyTimeoutMs();
    return timing;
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

    void lateRepliesAnswerNothingElse_data();
    void lateRepliesAnswerNothingElse();
    void writesBesidePeriodicReads_data();
    void writesBesidePeriodicReads();
    void commandsNotSentNeverGoOut_data();
    void commandsNotSentNeverGoOut();
    void aRunToASlowUnitCompletes();
    void periodicRepeatsMerge();
    void queueStaysBounded();
    void classesTakeTurns();
    void lateUnitWaitsForItsOwnQuiet();
    void periodicReadsTakeTurnsByRequester();
    void informationReadsYieldToAWrite();
    void varyingDelaysAnswerNothingElse_data();
    void varyingDelaysAnswerNothingElse();
    void aBusyMomentNeverPutsTheLinkBehind_data();
    void aBusyMomentNeverPutsTheLinkBehind();
    void strayBytesNeverStopTheLine_data();
    void strayBytesNeverStopTheLine();
    void strayBytesAreTold();
    void noiseIsToldOnceABurst_data();
    void noiseIsToldOnceABurst();

private:
    // Opens the port afresh with this timing.
    void open(const LinkTiming &timing);
    // A share of the reply timeout the port was opened with, in thousandths.
    int share(int perMille) const { return m_timing.replyTimeoutMs * perMille / 1000; }
    bool command(const QString &line);
    // Waits until nothing waits for the line and nothing is on it.
    bool waitIdle(int timeoutMs = 30000);
    QStringList framesOf(int server, int function) const;

    QTemporaryDir m_app;
    SimulatedLine m_line;
    ModBus *m_bus = nullptr;
    LinkTiming m_timing;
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
    LinkTiming::set(LinkTiming());
    AppFolder::setPath(QString());
}

void TestLineSchedulerLine::init()
{
    // A fresh port for every case; late answers of the case before are waited out in cleanup().
    open(shortTiming());
}

void TestLineSchedulerLine::open(const LinkTiming &timing)
{
    LinkTiming::set(timing);
    m_timing = timing;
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
    QVERIFY(command(QStringLiteral("bad-crc 2 off")));
    QVERIFY(command(QStringLiteral("short-reply 2 off")));
    QVERIFY(command(QStringLiteral("chatter 0")));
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

void TestLineSchedulerLine::lateRepliesAnswerNothingElse_data()
{
    // Unit 1's delay over a request, in thousandths of the reply timeout.
    QTest::addColumn<int>("late");
    QTest::addColumn<bool>("installed");
    // How many registers a person reads, each once as a person's read and once periodically.
    QTest::addColumn<int>("registers");
    // A read is on the wire when the person closes the port and opens it again at once.
    QTest::addColumn<bool>("closeFirst");
    // Unit 2's page asks after each of unit 1's answers, while unit 1 may still owe.
    QTest::addColumn<bool>("beside");

    // After the reads, an accepted write and a refused one.
    QTest::addColumn<bool>("writes");

    // Inside the timeout and its retry: the unit answers both, the second answer comes while
    // the link may already wait for its next request.
    QTest::newRow("within the retry") << 1300 << false << 2 << false << false << true;
    QTest::newRow("within the retry, later") << 1500 << false << 2 << false << false << true;
    // Later than the timeout and its retry: every answer comes while the link waits for
    // another, and the unit is taken for silent until a probe hears it again.
    QTest::newRow("beyond the retry") << 3000 << false << 2 << false << false << true;
    // The answer to the read the close cut short comes once the port is open again.
    QTest::newRow("cut short by a close") << 1300 << false << 1 << true << false << true;
    QTest::newRow("within the retry, beside a second unit")
        << 1300 << false << 2 << false << true << false;
    QTest::newRow("beyond the retry, beside a second unit")
        << 3000 << false << 2 << false << true << false;
    // At the installed timing: the row alone takes as long as the others together.
    QTest::newRow("within the retry, installed timing")
        << 1300 << true << 1 << false << false << false;
}

void TestLineSchedulerLine::lateRepliesAnswerNothingElse()
{
    QFETCH(int, late);
    QFETCH(bool, installed);
    QFETCH(int, registers);
    QFETCH(bool, closeFirst);
    QFETCH(bool, beside);
    QFETCH(bool, writes);
    if (installed) {
        open(LinkTiming());
    }
    const bool beyondRetry = late > 1000 * (m_timing.retries + 1);
    // Qt's client hears the late answers with nothing of theirs open and says so.
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));

    // Registers of one length, so only the order of the replies could tell them apart: the
    // person reads one, the page then another, each with a value of its own.
    const QList<int> regs = QList<int>{0x3000, 0x3001, 0x3002}.mid(0, registers);
    constexpr int kPageOffset = 0x10;
    QMap<int, int> values;
    for (int i = 0; i < regs.size(); ++i) {
        for (const int reg : {regs.at(i), regs.at(i) + kPageOffset}) {
            values.insert(reg, 100 + reg - 0x3000);
            QVERIFY(m_line.setRegisterValue(1, reg, 100 + reg - 0x3000));
        }
    }
    constexpr int kCutShort = 0x3003;
    values.insert(kCutShort, 999);
    QVERIFY(m_line.setRegisterValue(1, kCutShort, 999));
    constexpr int kUnitTwo = 0x0210;
    QVERIFY(m_line.setRegisterValue(2, kUnitTwo, 555));
    QVERIFY(command(QStringLiteral("exception 1 0x1000-0x10FF 2")));
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(late))));

    QSignalSpy periodic(m_bus, &ModBus::readRegisterValueResult);
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy written(m_bus, &ModBus::writeMultipleRegisterValueResult);
    if (closeFirst) {
        m_bus->readRegisterOfParmValue(1, kCutShort, 1);
        QTRY_COMPARE(framesOf(1, 0x03).size(), 1);
        QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
        m_bus->disconnectDevice();
        QVERIFY(m_bus->reconnectDevice());
        QTRY_COMPARE(opened.count(), 1);
        QVERIFY(opened.at(0).at(0).toBool());
        QTRY_COMPARE(parameters.count(), 1);
        QCOMPARE(parameters.at(0).at(2).toList(), QVariantList());
        parameters.clear();
    }
    // Unit 2's page asks once unit 1 answered, so its read waits beside unit 1's next one.
    QObject unitTwoPage;
    if (beside) {
        const auto ask = [this](int server) {
            if (server == 1) {
                m_bus->readRegisterValue(2, kUnitTwo, 1);
            }
        };
        connect(m_bus, &ModBus::readRegisterOfParmValueResult, &unitTwoPage, ask);
        connect(m_bus, &ModBus::readRegisterValueResult, &unitTwoPage, ask);
    }

    // As a person reads one value after another: the next request follows the last answer,
    // while that answer's duplicate is still on its way.
    const auto readAll = [&] {
        const int before = parameters.count();
        const int unitOneBefore = int(std::count_if(periodic.cbegin(), periodic.cend(),
                                                    [](const auto &r) { return r.at(0) == 1; }));
        for (int i = 0; i < regs.size(); ++i) {
            m_bus->readRegisterOfParmValue(1, regs.at(i), 1);
            m_bus->readRegisterValue(1, regs.at(i) + kPageOffset, 1);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const int unitOne =
                        int(std::count_if(periodic.cbegin(), periodic.cend(),
                                          [](const auto &r) { return r.at(0) == 1; }));
                    return parameters.count() == before + i + 1 && unitOne == unitOneBefore + i + 1;
                },
                TestTime::scaled(30000)));
        }
    };
    readAll();
    if (QTest::currentTestFailed()) {
        return;
    }
    // What went on the wire while unit 1 was late.
    const QStringList lateFrames = m_line.receivedFrames();
    if (beyondRetry) {
        // None of the reads brought a value: a stray is never taken for an answer.
        for (const QList<QVariant> &result : qAsConst(parameters)) {
            QVERIFY2(result.at(2).toList().isEmpty(), qPrintable(result.at(2).toString()));
        }
        // Failures in a row have the link probe the unit, which finds it silent; it is heard
        // again through a probe, as the online probe does, once at normal pace.
        QVERIFY(command(QStringLiteral("delay 1 0")));
        QSignalSpy probed(m_bus, &ModBus::checkDeviceOnlineResult);
        m_bus->checkDeviceOnline(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!probed.isEmpty() && probed.last().at(0).toInt() == 1 &&
                                     probed.last().at(1).toBool(),
                                 20000);
        QVERIFY(!m_bus->lineState().silentUnits.contains(1));
        // Back at normal pace, each read gets its own register.
        readAll();
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    if (writes) {
        // An accepted write, then one the unit refuses: the echo of the first must not pass
        // for the answer to the second.
        m_bus->writeMultipleRegisterValue(1, 0x3100, {7});
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 30000);
        m_bus->writeMultipleRegisterValue(1, 0x1010, {1});
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 30000);
        QCOMPARE(written.at(0).at(1).toInt(), 0x3100);
        QCOMPARE(written.at(0).at(2).toInt(), 0);
        QCOMPARE(m_line.registerValue(1, 0x3100), 7);
        QCOMPARE(written.at(1).at(1).toInt(), 0x1010);
        QCOMPARE(written.at(1).at(2).toInt(), 2);
    }
    QVERIFY(waitIdle());

    int unitOneAnswered = 0;
    for (const QSignalSpy *spy : {&parameters, &periodic}) {
        for (const QList<QVariant> &result : *spy) {
            const QVariantList registers = result.at(2).toList();
            const int server = result.at(0).toInt();
            if (registers.isEmpty()) {
                // Only the reads of a unit later than the retry go unanswered.
                QVERIFY2(beyondRetry && server == 1,
                         qPrintable(QStringLiteral("unit %1's read of %2 not answered")
                                        .arg(server)
                                        .arg(result.at(1).toInt(), 0, 16)));
                continue;
            }
            unitOneAnswered += server == 1 ? 1 : 0;
            const int expected = server == 2 ? 555 : values.value(result.at(1).toInt(), -1);
            QVERIFY2(registers.size() == 1 && registers.first().toInt() == expected,
                     qPrintable(QStringLiteral("unit %1's register %2 answered with %3")
                                    .arg(server)
                                    .arg(result.at(1).toInt(), 0, 16)
                                    .arg(registers.first().toInt())));
        }
    }
    // Every read of unit 1 at a pace the link keeps up with brought its value.
    QCOMPARE(unitOneAnswered, 2 * regs.size());

    if (beside) {
        // Unit 2's page was served while unit 1's late answers kept coming, not only once unit
        // 1 was done. Its read asked at unit 1's first answer (or failure) went out at once,
        // before unit 1's next request, which waits for what unit 1 still owes; the first
        // exchange is the request and its retry.
        const QList<int> unitOne = positionsOf(lateFrames, 1);
        const QList<int> unitTwo = positionsOf(lateFrames, 2);
        QVERIFY2(unitOne.size() > 2 && !unitTwo.isEmpty() && unitTwo.first() < unitOne.at(2),
                 qPrintable(lateFrames.join(QLatin1Char('\n'))));
        // Within the retry every read of unit 1 is answered: one of unit 2's after each of
        // them but the last.
        const int between = int(std::count_if(unitTwo.cbegin(), unitTwo.cend(), [&](int p) {
            return p > unitOne.first() && p < unitOne.last();
        }));
        QVERIFY2(beyondRetry || between >= 2 * regs.size() - 1,
                 qPrintable(lateFrames.join(QLatin1Char('\n'))));
    }
}

void TestLineSchedulerLine::writesBesidePeriodicReads_data()
{
    // The unit's delay over a request, in thousandths of the reply timeout.
    QTest::addColumn<int>("delay");
    QTest::newRow("a third of the timeout") << 300;
    QTest::newRow("most of the timeout") << 600;
}

void TestLineSchedulerLine::writesBesidePeriodicReads()
{
    QFETCH(int, delay);
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(delay))));
    // The statistics page's reads at six a second at the installed timing, more than this
    // unit can serve.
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
    statistics.start(share(160));

    // The page's writes, with its pause after each request.
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    const int count = 8;
    QTimer page;
    int asked = 0;
    connect(&page, &QTimer::timeout, this, [this, &asked, &page] {
        m_bus->writeMultipleRegisterValue(1, 0x3100 + asked, {quint16(500 + asked)});
        if (++asked == count) {
            page.stop();
        }
    });
    page.start(share(100));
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
        // With the line shared fairly, the writes do go out.
        QVERIFY2(code == 0,
                 qPrintable(QStringLiteral("write of %1 ended with %2").arg(reg, 0, 16).arg(code)));
        QVERIFY(onWire);
        QCOMPARE(m_line.registerValue(1, reg), 500 + reg - 0x3100);
    }
    // Each write waits for the exchange out and at most one turn of the periodic reads, which
    // weigh a quarter of the commands: never for the run of them the page keeps queueing.
    const QStringList all = m_line.receivedFrames();
    int lastWrite = -1;
    int periodicBetween = 0;
    for (int i = 0; i < all.size(); ++i) {
        if (isFrame(all.at(i), 1, 0x10)) {
            QVERIFY2(lastWrite < 0 || periodicBetween <= 1,
                     qPrintable(all.mid(lastWrite, i - lastWrite + 1).join(QLatin1Char('\n'))));
            lastWrite = i;
            periodicBetween = 0;
        } else if (isFrame(all.at(i), 1, 0x03)) {
            ++periodicBetween;
        }
    }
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
    // answered late but in time (well inside the timeout, so a loaded machine does not make it
    // miss it): the writes behind it are given up, its own run completes.
    QTest::newRow("behind another unit's slow run")
        << 1 << "delay 2 400" << 0 << kNotSent << 0 << false << 2;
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
        // The fault's delay is in thousandths of the reply timeout.
        const QStringList words = fault.split(QLatin1Char(' '));
        QVERIFY(command(words.mid(0, 2).join(QLatin1Char(' ')) + QLatin1Char(' ') +
                        QString::number(share(words.at(2).toInt()))));
    }
    const int count = 12;
    // Long enough to hold the line well past the deadline.
    const int aheadCount = 30;
    QHash<int, int> before;
    for (int i = 0; i < count; ++i) {
        before.insert(0x3100 + i, m_line.registerValue(server, 0x3100 + i));
        QVERIFY(before.value(0x3100 + i) != 1000 + i);
    }
    QSignalSpy allWrites(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy allErrors(m_bus, &ModBus::reportError);
    for (int i = 0; ahead != 0 && i < aheadCount; ++i) {
        m_bus->writeMultipleRegisterValue(ahead, 0x3100 + i, {quint16(1000 + i)});
    }
    for (int i = 0; i < count; ++i) {
        m_bus->writeMultipleRegisterValue(server, 0x3100 + i, {quint16(1000 + i)});
    }
    if (probeWaits) {
        m_bus->checkDeviceOnline(server, 0xE201);
    }
    QTRY_COMPARE_WITH_TIMEOUT(allWrites.count(), ahead != 0 ? aheadCount + count : count, 90000);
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

// A Get all, then an Import, to a unit that answers each request late, inside the reply
// timeout: the page sends one request every tenth of the timeout (100 ms at the installed
// second) without waiting for answers, so the last of its 24 requests waits behind 23
// exchanges of 0.7 timeouts while the page took 2.4 to ask: 13.7 timeouts, past the command
// deadline of 10 whatever the timeout is. Every request goes out and ends with its answer. The
// policy's rule at the installed timing and delays up to 900 ms is tried at a made-up clock
// (tst_linepolicy).
void TestLineSchedulerLine::aRunToASlowUnitCompletes()
{
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(700))));
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        QVERIFY(m_line.setRegisterValue(1, 0x3100 + i, 300 + i));
    }
    QSignalSpy reads(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    // The page's run: one request after each pause.
    QTimer page;
    int asked = 0;
    std::function<void(int)> ask;
    connect(&page, &QTimer::timeout, this, [&] {
        ask(asked);
        if (++asked == count) {
            page.stop();
        }
    });
    ask = [this](int i) { m_bus->readRegisterOfParmValue(1, 0x3100 + i, 1); };
    page.start(share(100));
    QTRY_COMPARE_WITH_TIMEOUT(reads.count(), count, 120000);
    asked = 0;
    ask = [this](int i) { m_bus->writeMultipleRegisterValue(1, 0x3100 + i, {quint16(700 + i)}); };
    page.start(share(100));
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
    const LineState state = m_bus->lineState();
    QCOMPARE(state.commandsNotSent, 0);
    // The run did wait past the deadline, which its own unit's commands do not count against.
    QVERIFY2(state.longestCommandWaitMs > m_timing.commandDeadlineMs(),
             qPrintable(QString::number(state.longestCommandWaitMs)));
}

void TestLineSchedulerLine::periodicRepeatsMerge()
{
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(300))));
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
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(100))));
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
    QVERIFY(waitIdle(TestTime::scaled(60000)));
    const LineState state = m_bus->lineState();
    QVERIFY2(state.longestQueue <= 64, qPrintable(QString::number(state.longestQueue)));
    QVERIFY(state.longestQueue > 32);
    // It went out in its turn, weighing four periodic reads: behind the read that was out when
    // it came, not behind the queue of them.
    const QStringList frames = m_line.receivedFrames();
    const int write = int(std::find_if(frames.cbegin(), frames.cend(),
                                       [](const QString &f) { return isFrame(f, 1, 0x10); }) -
                          frames.cbegin());
    QVERIFY2(write <= 2, qPrintable(frames.mid(0, write + 1).join(QLatin1Char('\n'))));
    QVERIFY(frames.size() > write + 32);
}

void TestLineSchedulerLine::classesTakeTurns()
{
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(667))));
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    // A long run of a person's reads, and the main page's periodic read beside it, asked now
    // and then while the run goes on.
    const int count = 20;
    const QList<int> askedAfter{3, 10, 17};
    for (int i = 0; i < count; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x3000 + i, 1);
    }
    QObject page;
    connect(m_bus, &ModBus::readRegisterOfParmValueResult, &page, [&] {
        if (askedAfter.contains(parameters.count())) {
            m_bus->readRegisterValue(1, 0x0210 + parameters.count(), 1);
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), count, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), askedAfter.size(), 5000);

    // Each periodic read asked after the person's k-th answer went out right after the read
    // out then (the (k+1)-th, or none yet on a loaded machine), before the (k+2)-th: the run
    // does not hold it back.
    const QStringList frames = framesOf(1, 0x03);
    const auto position = [&frames](int reg) {
        for (int i = 0; i < frames.size(); ++i) {
            if (frameRegister(frames.at(i)) == reg) {
                return i;
            }
        }
        return -1;
    };
    for (const int k : askedAfter) {
        const int periodic = position(0x0210 + k);
        QVERIFY2(periodic > position(0x3000 + k - 1) && periodic < position(0x3000 + k + 1),
                 qPrintable(QStringLiteral("after %1:\n").arg(k) + frames.join(QLatin1Char('\n'))));
    }
}

void TestLineSchedulerLine::lateUnitWaitsForItsOwnQuiet()
{
    // Unit 2 answers one exchange late, then at once again; unit 5 keeps timing out beside it.
    QVERIFY(command(QStringLiteral("delay 2 %1").arg(share(1300))));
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
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), kWrites, 40000);
    // Unit 2's read went out after its own quiet wait, not behind every timeout of unit 5:
    // unit 5's writes went on after it.
    const QStringList frames = m_line.receivedFrames();
    const int read = frames.indexOf(QRegularExpression(QStringLiteral("^02 03 02 11 .*")));
    const QList<int> unitFive = positionsOf(frames, 5);
    QVERIFY(read >= 0 && !unitFive.isEmpty());
    QVERIFY2(unitFive.last() > read, qPrintable(frames.join(QLatin1Char('\n'))));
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
    // Unit 1's first answers are lost, so the first read costs a timeout and its retry, and
    // brings the unit's probe, which it answers.
    QVERIFY(command(QStringLiteral("lose 1 2")));
    const auto restored = qScopeGuard([this] { command(QStringLiteral("lose 1 0")); });
    // A new selection: the information dialog reads the unit's five fields, shown or not.
    for (int i = 0; i < 5; ++i) {
        m_bus->readDeviceInfoValue(1, 0xE201 + i, 1);
    }
    // The person clicks Write right after.
    QSignalSpy writes(m_bus, &ModBus::writeMultipleRegisterValueResult);
    m_bus->writeMultipleRegisterValue(1, 0x3100, {quint16(42)});
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 30000);

    QCOMPARE(writes.at(0).at(2).toInt(), 0);
    QCOMPARE(m_line.registerValue(1, 0x3100), 42);
    // It went right after the read that was on the line and the probe its failure brought, not
    // behind the dialog's other four.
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
    // One read, its retry and the probe.
    QVERIFY2(readsBefore <= 3, qPrintable(frames.join(QLatin1Char('\n'))));
}

// A unit answering a read and its retry late: the master takes the first answer, and the second
// comes while nothing is out. The traffic log says that bytes came that answered no request,
// once for the one burst, as a line of no unit.
void TestLineSchedulerLine::strayBytesAreTold()
{
    QVERIFY(command(QStringLiteral("delay 1 %1").arg(share(1500))));
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QSignalSpy traffic(m_bus, &ModBus::readWriteLog);
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    m_bus->readRegisterOfParmValue(1, 0x3000, 1);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 1, 10000);
    QVERIFY(!parameters.at(0).at(2).toList().isEmpty());
    const auto strayLines = [&traffic] {
        QStringList lines;
        for (const QList<QVariant> &line : qAsConst(traffic)) {
            if (line.at(1).toInt() == 0) {
                lines.append(QString::fromUtf8(line.at(3).toByteArray()));
            }
        }
        return lines;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!strayLines().isEmpty(), 10000);
    QVERIFY(waitIdle());
    QCOMPARE(strayLines(), QStringList{QStringLiteral("Bytes came that answered no request.")});
}

// Noise that goes on (a stray byte every 40 ms) while a person reads a unit ten times, one read
// after another: the traffic says once that bytes came that answered no request, not once a
// second for as long as it lasts.
void TestLineSchedulerLine::noiseIsToldOnceABurst_data()
{
    // Whether unit 1's answers come garbled, so that every exchange of the reads fails and the
    // line is taken by them for longer than the quiet that ends a burst.
    QTest::addColumn<bool>("garbled");
    QTest::newRow("answers heard between the noise") << false;
    QTest::newRow("every answer garbled for longer than the quiet") << true;
}

void TestLineSchedulerLine::noiseIsToldOnceABurst()
{
    QFETCH(bool, garbled);
    TestMessages::allow(QStringLiteral("Discarding response with wrong CRC"));
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QVERIFY(m_line.setRegisterValue(1, 0x3000, 123));
    QStringList stray;
    QObject listener;
    connect(m_bus, &ModBus::readWriteLog, &listener,
            [&stray](bool, int server, int, const QByteArray &data) {
                if (server == ModBus::NoUnit) {
                    stray << QString::fromUtf8(data);
                }
            });
    QVERIFY(command(QStringLiteral("chatter 40")));
    if (garbled) {
        // A reply timeout set long for a slow line: a read's request and its retry alone
        // outlast the quiet.
        LinkTiming longTimeout;
        longTimeout.replyTimeoutMs = 2000;
        open(longTimeout);
        QVERIFY(command(QStringLiteral("bad-crc 1 on")));
    }
    QSignalSpy read(m_bus, &ModBus::readRegisterOfParmValueResult);
    const int reads = garbled ? 3 : 10;
    for (int i = 0; i < reads; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x3000, 1);
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), i + 1, m_timing.answersWithinMs());
    }
    QVERIFY(command(QStringLiteral("chatter 0")));
    QVERIFY(command(QStringLiteral("bad-crc 1 off")));
    QVERIFY(waitIdle());
    QCOMPARE(stray, QStringList{QStringLiteral("Bytes came that answered no request.")});
}

void TestLineSchedulerLine::varyingDelaysAnswerNothingElse_data()
{
    // Unit 1's delay over a request, in thousandths of the reply timeout, and how far each
    // answer's delay may stray from it, in percent either way.
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("spread");
    QTest::addColumn<bool>("installed");
    // Unit 2, which a page reads beside the person's reads of unit 1: its delay (0 for at
    // once) and spread, and a fault of its answers ("bad-crc", "short-reply"; empty for none).
    QTest::addColumn<int>("besideLate");
    QTest::addColumn<int>("besideSpread");
    QTest::addColumn<QString>("besideFault");

    const QString none;
    // Inside the retry whatever the draw: every read is answered.
    QTest::newRow("1.3 timeouts late, a quarter either way")
        << 1300 << 25 << false << 0 << 0 << none;
    // Some answers come after the retry gave up, some within it.
    QTest::newRow("1.9 timeouts late, a fifth either way") << 1900 << 20 << false << 0 << 0 << none;
    // Every answer comes after the retry gave up: a read may fail, never with another's value.
    QTest::newRow("2.5 timeouts late, a tenth either way") << 2500 << 10 << false << 0 << 0 << none;
    QTest::newRow("3 timeouts late, a quarter either way") << 3000 << 25 << false << 0 << 0 << none;
    QTest::newRow("two late units at once") << 1900 << 20 << false << 1500 << 25 << QString();
    QTest::newRow("beside a neighbour answering with a bad CRC")
        << 2300 << 0 << false << 0 << 0 << QStringLiteral("bad-crc");
    QTest::newRow("varying, beside a neighbour answering with a bad CRC")
        << 1900 << 20 << false << 0 << 0 << QStringLiteral("bad-crc");
    QTest::newRow("beside a neighbour answering short")
        << 2300 << 0 << false << 0 << 0 << QStringLiteral("short-reply");
    QTest::newRow("1.9 s late, a fifth either way, installed timing")
        << 1900 << 20 << true << 0 << 0 << QString();
}

// A person reads eight registers of unit 1, one after another, each holding a value of its
// own, while a page reads unit 2's; unit 1 answers each request in turn, late by a delay drawn
// afresh for every answer, each answer a byte at a time. An answer owed to an earlier request
// must never be taken for a later one's: every value that comes back is its register's.
void TestLineSchedulerLine::varyingDelaysAnswerNothingElse()
{
    QFETCH(int, late);
    QFETCH(int, spread);
    QFETCH(bool, installed);
    QFETCH(int, besideLate);
    QFETCH(int, besideSpread);
    QFETCH(QString, besideFault);
    if (installed) {
        open(LinkTiming());
    }
    // Qt's client hears the late answers with nothing of theirs open and says so; one that
    // runs into another answer, or a neighbour's spoiled one, fails its CRC.
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    TestMessages::allow(QStringLiteral("Discarding response with wrong CRC"));

    constexpr int kReads = 8;
    for (int i = 0; i < kReads; ++i) {
        QVERIFY(m_line.setRegisterValue(1, 0x3000 + i, 100 + i));
        QVERIFY(m_line.setRegisterValue(2, 0x3000 + i, 200 + i));
    }
    const auto delay = [this](int unit, int perMille, int percent) {
        return QStringLiteral("delay %1 %2~%3").arg(unit).arg(share(perMille)).arg(percent);
    };
    QVERIFY(command(delay(1, late, spread)));
    if (besideLate > 0) {
        QVERIFY(command(delay(2, besideLate, besideSpread)));
    }
    if (!besideFault.isEmpty()) {
        QVERIFY(command(besideFault + QStringLiteral(" 2 on")));
    }

    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy periodic(m_bus, &ModBus::readRegisterValueResult);
    // Unit 2's page asks again whenever unit 1 answered or failed, so its reads wait beside
    // unit 1's next one while unit 1 may still owe.
    QObject unitTwoPage;
    int pageAsked = 0;
    connect(m_bus, &ModBus::readRegisterOfParmValueResult, &unitTwoPage, [&](int server) {
        if (server == 1) {
            m_bus->readRegisterValue(2, 0x3000 + pageAsked++ % kReads, 1);
        }
    });
    for (int i = 0; i < kReads; ++i) {
        m_bus->readRegisterOfParmValue(1, 0x3000 + i, 1);
        QVERIFY(QTest::qWaitFor([&] { return parameters.count() == i + 1; },
                                TestTime::scaled(m_timing.answersWithinMs())));
    }
    QVERIFY(waitIdle(TestTime::scaled(60000)));

    QStringList wrong;
    int unitOneAnswered = 0;
    for (const QSignalSpy *spy : {&parameters, &periodic}) {
        for (const QList<QVariant> &result : *spy) {
            const QVariantList registers = result.at(2).toList();
            const int server = result.at(0).toInt();
            const int reg = result.at(1).toInt();
            if (registers.isEmpty()) {
                continue;
            }
            unitOneAnswered += spy == &parameters ? 1 : 0;
            const int expected = (server == 1 ? 100 : 200) + reg - 0x3000;
            if (registers.size() != 1 || registers.first().toInt() != expected) {
                wrong << QStringLiteral("unit %1's %2 answered with %3")
                             .arg(server)
                             .arg(reg, 0, 16)
                             .arg(registers.first().toInt());
            }
        }
    }
    QVERIFY2(
        wrong.isEmpty(),
        qPrintable(
            QStringLiteral("%1 of %2 reads of unit 1 answered; ").arg(unitOneAnswered).arg(kReads) +
            wrong.join(QLatin1String(", "))));
    // A unit whose answers can come inside the retry has reads answered. Not every one: with
    // the latest answer 30 ms inside the retry at the short timeout, a loaded machine once let
    // one of eight go unanswered, which is a failed read, never a wrong value.
    const int retryEnds = 1000 * (m_timing.retries + 1);
    if (late * (100 - spread) / 100 < retryEnds - 100) {
        QVERIFY(unitOneAnswered > 0);
    }
}

void TestLineSchedulerLine::aBusyMomentNeverPutsTheLinkBehind_data()
{
    // Unit 1's steady delay in thousandths of the reply timeout, how much longer it takes in a
    // busy moment, in percent, every how many reads it has one, and how many reads there are.
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("busyPercent");
    QTest::addColumn<int>("every");
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("installed");
    // The unit keeps the longer delay from then on: its delay jumps.
    QTest::addColumn<bool>("stays");
    // Eight steady reads teach the link the unit's delay before each busy moment; two reads
    // after the last one would take the answer it owed.
    QTest::newRow("1.7 timeouts late, 20 % longer every ninth read")
        << 1700 << 20 << 9 << 20 << false << false;
    // The first busy moment alone: a read at the installed second takes over 3 s here.
    QTest::newRow("1.7 s late, 20 % longer every ninth read, installed timing")
        << 1700 << 20 << 9 << 11 << true << false;
    // The retry's answer comes far later than any wait for it allows, while the next read is
    // out: far sooner than the unit answers, it is no value of that read.
    QTest::newRow("1.3 timeouts late, then 2.5") << 1300 << 92 << 5 << 8 << false << true;
}

// A person reads registers of unit 1 one after another; the unit answers each request in turn
// at a steady delay, a byte at a time, but now and then it is busy a moment: its delay is
// stepped while the retry of a read waits in it, after the read's first answer told the link
// the usual delay. The answer owed to that retry comes later than any before; it must not be
// taken for the next read's, nor may the link stay an answer behind after it: every value
// shown is its register's.
void TestLineSchedulerLine::aBusyMomentNeverPutsTheLinkBehind()
{
    QFETCH(int, late);
    QFETCH(int, busyPercent);
    QFETCH(int, every);
    QFETCH(int, reads);
    QFETCH(bool, installed);
    QFETCH(bool, stays);
    if (installed) {
        open(LinkTiming());
    }
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    TestMessages::allow(QStringLiteral("Discarding response with wrong CRC"));

    for (int i = 0; i < reads; ++i) {
        QVERIFY(m_line.setRegisterValue(1, 0x3000 + i, 100 + i));
    }
    const QString steady = QStringLiteral("delay 1 %1").arg(share(late));
    const QString busy = QStringLiteral("delay 1 %1").arg(share(late) * (100 + busyPercent) / 100);
    QVERIFY(command(steady));

    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    QTimer busyMoment;
    busyMoment.setSingleShot(true);
    connect(&busyMoment, &QTimer::timeout, this, [&] { command(busy); });
    for (int i = 0; i < reads; ++i) {
        const bool busyRead = i % every == every - 1;
        if (busyRead) {
            // The read goes out at once: between its retry and its first answer, the retry
            // waits in the unit.
            QVERIFY(waitIdle(TestTime::scaled(60000)));
        }
        m_bus->readRegisterOfParmValue(1, 0x3000 + i, 1);
        if (busyRead) {
            busyMoment.start(share((1000 + late) / 2));
        }
        QVERIFY(QTest::qWaitFor([&] { return parameters.count() == i + 1; },
                                TestTime::scaled(m_timing.answersWithinMs())));
        if (busyRead && !stays) {
            QVERIFY(command(steady));
        }
    }
    QVERIFY(waitIdle(TestTime::scaled(60000)));

    QStringList wrong;
    int answered = 0;
    for (const QList<QVariant> &result : qAsConst(parameters)) {
        const QVariantList registers = result.at(2).toList();
        const int reg = result.at(1).toInt();
        if (registers.isEmpty()) {
            continue;
        }
        ++answered;
        if (registers.size() != 1 || registers.first().toInt() != 100 + reg - 0x3000) {
            wrong << QStringLiteral("%1 showed %2").arg(reg, 0, 16).arg(registers.first().toInt());
        }
    }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 reads answered; ").arg(answered).arg(reads) +
                        wrong.join(QLatin1String(", "))));
    QVERIFY(answered > 0);
}

void TestLineSchedulerLine::strayBytesNeverStopTheLine_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("installed");

    QTest::newRow("a person's read") << "read" << false;
    QTest::newRow("a write") << "write" << false;
    QTest::newRow("a probe") << "probe" << false;
    QTest::newRow("a page's read") << "periodic" << false;
    QTest::newRow("a person's read, installed timing") << "read" << true;
}

// A stray byte every 40 ms on an idle line (a second master, a unit stuck talking, a line
// without bias resistors): every request still ends, with its answer or a failure, within the
// time a command is given; and the traffic says that bytes came that answered no request.
void TestLineSchedulerLine::strayBytesNeverStopTheLine()
{
    QFETCH(QString, request);
    QFETCH(bool, installed);
    if (installed) {
        open(LinkTiming());
    }
    // Noise before an answer spoils it for Qt's client, which may say so either way.
    TestMessages::allow(QStringLiteral("Discarding response with wrong CRC"));
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QVERIFY(m_line.setRegisterValue(1, 0x3000, 123));
    QVERIFY(m_line.setRegisterValue(1, 0x3100, 0));
    QStringList traffic;
    QObject listener;
    // What the traffic page shows, and the search's log beside it.
    connect(
        m_bus, &ModBus::readWriteLog, &listener,
        [&traffic](bool, int, int, const QByteArray &data) { traffic << QString::fromUtf8(data); });
    connect(m_bus, &ModBus::readWriteDataLog, &listener,
            [&traffic](const QString &text) { traffic << text; });

    // Three in a row, each asked once the one before ended: however quick the first, the
    // noise is on the line by the later ones.
    QVERIFY(command(QStringLiteral("chatter 40")));
    QSignalSpy read(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy periodic(m_bus, &ModBus::readRegisterValueResult);
    QSignalSpy written(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy probed(m_bus, &ModBus::checkDeviceOnlineResult);
    QSignalSpy *ended = &probed;
    if (request == QLatin1String("read")) {
        ended = &read;
    } else if (request == QLatin1String("periodic")) {
        ended = &periodic;
    } else if (request == QLatin1String("write")) {
        ended = &written;
    }
    constexpr int kRequests = 3;
    for (int i = 0; i < kRequests; ++i) {
        if (ended == &read) {
            m_bus->readRegisterOfParmValue(1, 0x3000, 1);
        } else if (ended == &periodic) {
            m_bus->readRegisterValue(1, 0x3000, 1);
        } else if (ended == &written) {
            m_bus->writeMultipleRegisterValue(1, 0x3100, {7});
        } else {
            m_bus->checkDeviceOnline(1, 0);
        }
        // Within the longest a command may take from its asking to its result.
        QTRY_COMPARE_WITH_TIMEOUT(ended->count(), i + 1, m_timing.answersWithinMs());
        const QList<QVariant> result = ended->at(i);
        QCOMPARE(result.at(0).toInt(), 1);
        if (ended == &read || ended == &periodic) {
            // Its own value, or none.
            const QVariantList values = result.at(2).toList();
            QVERIFY2(values.isEmpty() || values == QVariantList{123},
                     qPrintable(result.at(2).toString()));
        } else if (ended == &written && result.at(2).toInt() == 0) {
            // Told taken: it was.
            QCOMPARE(m_line.registerValue(1, 0x3100), 7);
            QVERIFY(m_line.setRegisterValue(1, 0x3100, 0));
        }
    }

    // The traffic tells of the bytes that come unasked, the noise still on the idle line.
    QTRY_VERIFY2_WITH_TIMEOUT(
        !traffic.filter(QRegularExpression(QStringLiteral("^Bytes came that answered no request")))
             .isEmpty(),
        qPrintable(traffic.join(QLatin1Char('\n'))), 5000);
    QCOMPARE(command(QStringLiteral("chatter 0")), true);
}

KARVEL_TEST_GUILESS_MAIN(TestLineSchedulerLine)
#include "tst_linescheduler_line.moc"
