#include "appfolder.h"
#include "linestate.h"
#include "linktiming.h"
#include "modbus.h"
#include "simulatedline.h"
#include "testmessages.h"
#include "testtime.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The device link against the simulated inverter line, whose replies come from
// libmodbus: every kind of exchange, its failure shapes and the traffic log.
namespace {

// The link's reply timeout in these cases, so a timeout costs a fraction of the installed
// second; a unit's delay is a share of it. The cases that check a path at the installed timing
// say so.
LinkTiming shortTiming()
{
    LinkTiming timing;
    timing.replyTimeoutMs = TestTime::shortReplyTimeoutMs();
    return timing;
}

// A share of the short reply timeout, in thousandths.
int share(int perMille)
{
    return shortTiming().replyTimeoutMs * perMille / 1000;
}

// Units on the line: 1 and 4 stand alone (4 answers slowly, inside the timeout), 2 is one unit
// of a single-phase parallel system, 3 is phase A of a three-phase system, 5 never answers.
QStringList lineOptions()
{
    return {
        QStringLiteral("--units"),     QStringLiteral("1:0,2:1,3:5,4:0,5:0"),
        QStringLiteral("--silent"),    QStringLiteral("5"),
        QStringLiteral("--exception"), QStringLiteral("2:0x1000-0x10FF:2"),
        QStringLiteral("--delay"),     QStringLiteral("4:%1").arg(share(667)),
    };
}

using Request = void (ModBus::*)(int, int, int);
using Result = void (ModBus::*)(int, int, QVariant);

struct ReadKind
{
    const char *name;
    Request request;
    Result result;
    bool exclusive;
    bool droppedWhileBusy;
    // What a closed port leaves: the request line, "Comm is closed.", and the result that
    // ends the request: none (the facade drops it), never sent, or failed.
    bool closedRequestLine;
    bool closedText;
    int closedResult;
};

enum ClosedResult { NoResult, NeverSent, Failed };

const ReadKind kReadKinds[] = {
    {"register values", &ModBus::readRegisterValue, &ModBus::readRegisterValueResult, false, true,
     false, false, NoResult},
    {"log area", &ModBus::readLogValue, &ModBus::readLogValueResult, false, true, true, true,
     NeverSent},
    {"curve values", &ModBus::readCurveValue, &ModBus::readCurveValueResult, false, true, true,
     true, NeverSent},
    {"parameters", &ModBus::readRegisterOfParmValue, &ModBus::readRegisterOfParmValueResult, true,
     false, true, true, Failed},
    {"device information", &ModBus::readDeviceInfoValue, &ModBus::readDeviceInfoValueResult, true,
     false, true, true, NeverSent},
    {"fault history", &ModBus::readFaultHisValue, &ModBus::readFaultHisValueResult, true, false,
     false, true, Failed},
    {"statistics total", &ModBus::readStatisticTotalValue, &ModBus::readStatisticTotalValueResult,
     true, false, true, true, NeverSent},
    {"statistics week", &ModBus::readStatisticHisWeekValue,
     &ModBus::readStatisticHisWeekValueResult, true, false, true, true, NeverSent},
    {"statistics day", &ModBus::readStatisticHisDayValue, &ModBus::readStatisticHisDayValueResult,
     true, false, true, true, NeverSent},
};

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList list;
    for (int v : values) {
        list.append(v);
    }
    return list;
}

} // namespace

class TestLinkEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void readKinds_data();
    void readKinds();
    void refusedReads_data();
    void refusedReads();
    void silentDevice_data();
    void silentDevice();
    void probedOnceForEveryAsker_data();
    void probedOnceForEveryAsker();
    void controlWrite();
    void parameterWrite();
    void parameterWriteRefused();
    void emptyParameterWrite();
    void onlineProbe_data();
    void onlineProbe();
    void search();
    void searchWithALateUnit_data();
    void searchWithALateUnit();
    void searchDefaultsToSettingsRange();
    void periodicReadsWaitBehindExclusive();
    void busyOnlyWhileExclusiveExchangeIsOut();
    void closedPort_data();
    void closedPort();
    void closedPortSearchAnswersEveryAddress();
    void openSettings_data();
    void openSettings();
    void badReadReplies_data();
    void badReadReplies();
    void badWriteReplies_data();
    void badWriteReplies();
    void controlAnswerLost_data();
    void controlAnswerLost();
    void readsAfterALostReply();
    void answersReadWhole_data();
    void answersReadWhole();
    void installedTiming_data();
    void installedTiming();

private:
    // Puts the simulator's switches on (or, with `on` false, off again).
    void setFaults(const QStringList &faults, bool on);
    // After a fault the link may take the unit for silent; it is heard again through the
    // online probe, as the program's own probe does.
    bool hearAgain(int unit);
    void openPort();
    void closePort();
    // Opens the port afresh with this timing.
    void reopen(const LinkTiming &timing);
    // Every emission the worker made before this call has been delivered once the
    // probe's own answer arrives: both travel the same queue in order.
    void drainWorker();

    QTemporaryDir m_app;
    SimulatedLine m_line;
    ModBus *m_bus = nullptr;
    // What the link reads before any test sets its timing: what the program runs on.
    LinkTiming m_installed;
};

void TestLinkEndToEnd::initTestCase()
{
    QVERIFY(m_app.isValid());
    AppFolder::setPath(m_app.path());
    QVERIFY(m_line.start(lineOptions()));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), m_line.masterPort()));
    m_bus = ModBus::instance();
    m_installed = LinkTiming::current();
    LinkTiming::set(shortTiming());
    openPort();
}

void TestLinkEndToEnd::cleanupTestCase()
{
    // Destroying the facade must end its device thread, replies outstanding or not.
    m_bus->readRegisterOfParmValue(4, 0x0210, 1);
    delete m_bus;
    LinkTiming::set(LinkTiming());
    AppFolder::setPath(QString());
}

void TestLinkEndToEnd::init()
{
    QVERIFY(!m_bus->isBusy());
    if (LinkTiming::current().replyTimeoutMs != shortTiming().replyTimeoutMs) {
        // The case before checked a path at the installed timing.
        reopen(shortTiming());
    } else if (!m_bus->connected) {
        openPort();
    }
}

void TestLinkEndToEnd::reopen(const LinkTiming &timing)
{
    LinkTiming::set(timing);
    closePort();
    openPort();
}

void TestLinkEndToEnd::openPort()
{
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    QVERIFY(m_bus->reconnectDevice());
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toBool(), true);
    QVERIFY(m_bus->connected);
}

void TestLinkEndToEnd::closePort()
{
    m_bus->disconnectDevice();
    QVERIFY(!m_bus->connected);
    drainWorker();
}

void TestLinkEndToEnd::drainWorker()
{
    QSignalSpy probe(m_bus, &ModBus::checkDeviceOnlineResult);
    // With the port closed the probe ends without a word of the unit.
    QSignalSpy cancelled(m_bus, &ModBus::checkDeviceOnlineCancelled);
    m_bus->checkDeviceOnline(1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!probe.isEmpty() || !cancelled.isEmpty(), 5000);
}

void TestLinkEndToEnd::readKinds_data()
{
    QTest::addColumn<int>("kind");
    for (int i = 0; i < int(std::size(kReadKinds)); ++i) {
        QTest::newRow(kReadKinds[i].name) << i;
    }
}

void TestLinkEndToEnd::readKinds()
{
    QFETCH(int, kind);
    const ReadKind &k = kReadKinds[kind];
    m_line.command(QStringLiteral("set 1 0x3000 10"));
    m_line.command(QStringLiteral("set 1 0x3001 65535"));
    m_line.command(QStringLiteral("set 1 0x3002 32768"));

    QSignalSpy results(m_bus, k.result);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    (m_bus->*k.request)(1, 0x3000, 3);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    QCOMPARE(results.at(0).at(0).toInt(), 1);
    QCOMPARE(results.at(0).at(1).toInt(), 0x3000);
    QCOMPARE(results.at(0).at(2).toList(), ints({10, 65535, 32768}));
    QVERIFY(!m_bus->isBusy());

    // The request line, with its CRC, comes before the reply line.
    QTRY_COMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(0).toBool(), false);
    QCOMPARE(log.at(0).at(3).toByteArray(), QByteArray("03 30 00 00 03 0a cb"));
    QCOMPARE(log.at(1).at(0).toBool(), true);
    QCOMPARE(log.at(1).at(3).toByteArray(), QByteArray("03 06 00 0a ff ff 80 00"));
}

void TestLinkEndToEnd::refusedReads_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    // A simulator switch that is on during the read, or empty.
    QTest::addColumn<QString>("fault");
    // The traffic log's reply line, or empty for any error text.
    QTest::addColumn<QByteArray>("replyLine");
    for (int i = 0; i < int(std::size(kReadKinds)); ++i) {
        QTest::addRow("%s, exception", kReadKinds[i].name)
            << i << 2 << 0x1000 << 2 << QString() << QByteArray();
        // A well-formed reply with one register more than asked answers some other request.
        QTest::addRow("%s, one register too many", kReadKinds[i].name)
            << i << 1 << 0x3000 << 3 << QStringLiteral("extra-register 1")
            << QByteArray("The reply does not answer the request.");
    }
}

void TestLinkEndToEnd::refusedReads()
{
    QFETCH(int, kind);
    QFETCH(int, server);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, fault);
    QFETCH(QByteArray, replyLine);
    const ReadKind &k = kReadKinds[kind];
    if (!fault.isEmpty()) {
        QVERIFY(m_line.command(fault + QStringLiteral(" on")).startsWith(QLatin1String("ok")));
    }
    QSignalSpy results(m_bus, k.result);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    (m_bus->*k.request)(server, first, count);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    if (!fault.isEmpty()) {
        QVERIFY(m_line.command(fault + QStringLiteral(" off")).startsWith(QLatin1String("ok")));
    }
    QCOMPARE(results.at(0).at(0).toInt(), server);
    QCOMPARE(results.at(0).at(1).toInt(), -1);
    QVERIFY(results.at(0).at(2).isValid());
    QVERIFY(results.at(0).at(2).toList().isEmpty());
    QVERIFY(!m_bus->isBusy());
    QTRY_COMPARE(log.count(), 2);
    QCOMPARE(log.at(1).at(0).toBool(), true);
    QVERIFY(!log.at(1).at(3).toByteArray().isEmpty());
    if (!replyLine.isEmpty()) {
        QCOMPARE(log.at(1).at(3).toByteArray(), replyLine);
    }
}

// The one case of a silent unit at the installed timing.
void TestLinkEndToEnd::silentDevice_data()
{
    QTest::addColumn<bool>("pageRead");
    // A person's read, then a write and a control write, all to a unit that never answered.
    QTest::newRow("a person's read first") << false;
    // The same after a read of the selected unit's page, of a unit that answered at once until
    // then: one of those gone unanswered is its silence, and brings its probe, which then keeps
    // the write off the line too.
    QTest::newRow("the page's read of a prompt unit first") << true;
}

void TestLinkEndToEnd::silentDevice()
{
    QFETCH(bool, pageRead);
    reopen(LinkTiming());
    const int unit = pageRead ? 3 : 5;
    if (pageRead) {
        QSignalSpy heard(m_bus, &ModBus::readRegisterValueResult);
        m_bus->readRegisterValue(unit, 0x0210, 1);
        QTRY_COMPARE_WITH_TIMEOUT(heard.count(), 1, 5000);
        QVERIFY(!heard.at(0).at(2).toList().isEmpty());
        QVERIFY(m_line.command(QStringLiteral("silent 3 on")).startsWith(QLatin1String("ok")));
    }
    const auto answering = qScopeGuard([this] { m_line.command(QStringLiteral("silent 3 off")); });
    QCOMPARE(m_line.command(QStringLiteral("clear-frames")), QStringLiteral("ok"));
    const Result valueResult =
        pageRead ? &ModBus::readRegisterValueResult : &ModBus::readRegisterOfParmValueResult;
    QSignalSpy values(m_bus, valueResult);
    QSignalSpy parameterWrites(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy controlWrites(m_bus, &ModBus::writeControlDeviceValueResult);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    (m_bus->*(pageRead ? &ModBus::readRegisterValue : &ModBus::readRegisterOfParmValue))(unit,
                                                                                         0x0210, 1);
    m_bus->writeMultipleRegisterValue(unit, 0x3100, {7});
    m_bus->writeControlDeviceValue(unit, 0xDF00, 1);

    // One unit, so each request waits for the line to fall quiet after the last one's timeout.
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 10000);
    QCOMPARE(values.at(0).at(0).toInt(), unit);
    QVERIFY(values.at(0).at(2).toList().isEmpty());

    // The person's read and the write fail, and those two failures bring the unit's probe; the
    // page's read alone brings it. The probe finds the unit silent, and what still waits for it
    // is given up without going out, so neither switch nor page is left waiting.
    QTRY_COMPARE_WITH_TIMEOUT(parameterWrites.count(), 1, 15000);
    QCOMPARE(parameterWrites.at(0).at(1).toInt(), 0x3100);
    QCOMPARE(parameterWrites.at(0).at(2).toInt(), pageRead ? int(ModBus::WriteNotSentSilent) : 255);
    QTRY_COMPARE_WITH_TIMEOUT(controlWrites.count(), 1, 15000);
    QCOMPARE(controlWrites.at(0).at(1).toInt(), 0xDF00);
    QCOMPARE(controlWrites.at(0).at(2).toInt(), ModBus::WriteNotSentSilent);
    QTRY_VERIFY(!m_bus->isBusy());
    drainWorker();

    // Each request that went out has its line (function and data; the CRC follows), followed
    // by a reply line that says it timed out; then comes the probe's line. What never went out
    // has no request line, on the wire nor on the traffic page, and its reply line says why.
    QByteArrayList requests;
    QByteArrayList replies;
    for (const auto &args : log) {
        if (args.at(1).toInt() == unit) {
            const QByteArray line = args.at(3).toByteArray();
            if (args.at(0).toBool()) {
                replies.append(line);
            } else {
                requests.append(line.left(line.size() - 6));
            }
        }
    }
    QByteArrayList sent{"03 02 10 00 01"};
    if (!pageRead) {
        sent.append("10 31 00 00 01 02 00 07");
    }
    sent.append("03 e2 01 00 01");
    QCOMPARE(requests, sent);
    const int timedOut = sent.size() - 1;
    QByteArrayList refusedReplies;
    for (int i = pageRead ? 2 : 1; i > 0; --i) {
        refusedReplies.append("Not sent: the device does not answer.");
    }
    QCOMPARE(replies.size(), timedOut + refusedReplies.size());
    for (int i = 0; i < timedOut; ++i) {
        QVERIFY2(QString::fromUtf8(replies.at(i))
                     .contains(QLatin1String("timeout"), Qt::CaseInsensitive),
                 replies.at(i).constData());
    }
    QCOMPARE(replies.mid(timedOut), refusedReplies);
    const QStringList frames = m_line.receivedFrames();
    const auto framesOf = [&frames, unit](const char *start) {
        const QString prefix =
            QStringLiteral("%1 %2").arg(unit, 2, 16, QLatin1Char('0')).arg(QLatin1String(start));
        return std::count_if(frames.cbegin(), frames.cend(),
                             [&prefix](const QString &frame) { return frame.startsWith(prefix); });
    };
    QCOMPARE(framesOf("10 df 00"), 0);
    QCOMPARE(framesOf("10 31 00"), pageRead ? 0 : 2);
}

void TestLinkEndToEnd::probedOnceForEveryAsker_data()
{
    QTest::addColumn<bool>("onTheLine");
    QTest::newRow("asked while the unit's probe waits") << false;
    QTest::newRow("asked while it is on the line") << true;
}

// The selected unit falls silent: its failed page read brings its probe, and the tree's round
// asks the unit too. One probe on the line answers both, and the line then falls idle: a second
// one would be taken for the round's, and the round's own would wait a probe behind for as long
// as the unit is asked, never leaving the line idle.
void TestLinkEndToEnd::probedOnceForEveryAsker()
{
    QFETCH(bool, onTheLine);
    reopen(LinkTiming());
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    m_bus->readRegisterValue(3, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 5000);
    QVERIFY(m_line.command(QStringLiteral("silent 3 on")).startsWith(QLatin1String("ok")));
    const auto answering = qScopeGuard([this] { m_line.command(QStringLiteral("silent 3 off")); });
    QCOMPARE(m_line.command(QStringLiteral("clear-frames")), QStringLiteral("ok"));
    const auto probeFrames = [this] {
        const QStringList frames = m_line.receivedFrames();
        return std::count_if(frames.cbegin(), frames.cend(), [](const QString &frame) {
            return frame.startsWith(QLatin1String("03 03 e2 01"));
        });
    };
    QSignalSpy results(m_bus, &ModBus::checkDeviceOnlineResult);
    m_bus->readRegisterValue(3, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 2, 10000);
    QVERIFY(values.at(1).at(2).toList().isEmpty());
    if (onTheLine) {
        QTRY_COMPARE_WITH_TIMEOUT(probeFrames(), 1, 10000);
    }
    m_bus->checkDeviceOnline(3, 0xE201);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
    QCOMPARE(results.at(0).at(0).toInt(), 3);
    QCOMPARE(results.at(0).at(1).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const LineState state = m_bus->lineState();
            return state.waiting() == 0 && !state.exchangeOut;
        }(),
        10000);
    // The probe and its retry, and the one answer.
    QCOMPARE(probeFrames(), 2);
    QCOMPARE(results.count(), 1);
    QVERIFY(m_line.command(QStringLiteral("silent 3 off")).startsWith(QLatin1String("ok")));
    drainWorker();
}

void TestLinkEndToEnd::controlWrite()
{
    m_line.command(QStringLiteral("set 1 0xDF00 0"));
    QSignalSpy results(m_bus, &ModBus::writeControlDeviceValueResult);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    m_bus->writeControlDeviceValue(1, 0xDF00, 1);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    QCOMPARE(results.at(0).at(0).toInt(), 1);
    QCOMPARE(results.at(0).at(1).toInt(), 0xDF00);
    QCOMPARE(results.at(0).at(2).toInt(), 0);
    QVERIFY(!m_bus->isBusy());
    QCOMPARE(m_line.registerValue(1, 0xDF00), 1);

    // On the wire: a standard frame whose data end with their own CRC, then the
    // master's CRC over all of it, which is 00 00.
    QVERIFY(
        m_line.receivedFrames().contains(QStringLiteral("01 10 df 00 00 01 02 00 01 49 5d 00 00")));
    QCOMPARE(log.at(0).at(3).toByteArray(), QByteArray("10 df 00 00 01 02 00 01 49 5d"));
    QCOMPARE(log.at(1).at(3).toByteArray(), QByteArray("10 df 00 00 01"));
}

void TestLinkEndToEnd::parameterWrite()
{
    QSignalSpy results(m_bus, &ModBus::writeMultipleRegisterValueResult);
    m_bus->writeMultipleRegisterValue(3, 0x3100, {230, 0xFFFF, 0});
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    QCOMPARE(results.at(0).at(0).toInt(), 3);
    QCOMPARE(results.at(0).at(1).toInt(), 0x3100);
    QCOMPARE(results.at(0).at(2).toInt(), 0);
    QCOMPARE(m_line.registerValue(3, 0x3100), 230);
    QCOMPARE(m_line.registerValue(3, 0x3101), 0xFFFF);
    QCOMPARE(m_line.registerValue(3, 0x3102), 0);
}

void TestLinkEndToEnd::parameterWriteRefused()
{
    QSignalSpy results(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy errors(m_bus, &ModBus::reportError);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    m_bus->writeMultipleRegisterValue(2, 0x1010, {1});
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    QCOMPARE(results.at(0).at(2).toInt(), 2);
    QCOMPARE(log.last().at(3).toByteArray(), QByteArray("90 02"));
    QCOMPARE(errors.count(), 1);
    QVERIFY(!m_bus->isBusy());
}

void TestLinkEndToEnd::emptyParameterWrite()
{
    QSignalSpy results(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    const int framesBefore = m_line.receivedFrames().size();
    m_bus->writeMultipleRegisterValue(1, 0x3100, {});
    drainWorker();
    QCOMPARE(results.count(), 0);
    QVERIFY(!m_bus->isBusy());
    QCOMPARE(log.at(0).at(0).toBool(), false);
    QVERIFY(log.at(0).at(3).toByteArray().startsWith("10 31 00 00 00 00"));
    // Only the drain probe went out.
    QTRY_COMPARE(m_line.receivedFrames().size(), framesBefore + 1);
}

void TestLinkEndToEnd::onlineProbe_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("addr");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("answering, default register") << 1 << 0 << true << QStringList();
    QTest::newRow("answering, negative register") << 3 << -3 << true << QStringList();
    QTest::newRow("refusing with an exception") << 2 << 0x1000 << false << QStringList();
    QTest::newRow("silent") << 5 << 0 << false << QStringList();
    // A late unit's answer owed to another read may take the probe's place: the unit answers.
    QTest::newRow("answering with another length")
        << 3 << 0 << true << QStringList{QStringLiteral("extra-register 3 on")};
}

void TestLinkEndToEnd::onlineProbe()
{
    QFETCH(int, server);
    QFETCH(int, addr);
    QFETCH(bool, online);
    QFETCH(QStringList, faults);
    setFaults(faults, true);
    QSignalSpy results(m_bus, &ModBus::checkDeviceOnlineResult);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    m_bus->checkDeviceOnline(server, addr);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    QCOMPARE(results.at(0).at(0).toInt(), server);
    QCOMPARE(results.at(0).at(1).toBool(), online);
    // The probe's request is logged, its reply never.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toBool(), false);
    QCOMPARE(log.at(0).at(2).toInt(), addr < 1 ? 0xE201 : addr);
    setFaults(faults, false);
}

void TestLinkEndToEnd::search()
{
    QSignalSpy progress(m_bus, &ModBus::searchProgress);
    QSignalSpy results(m_bus, &ModBus::searchDeviceResult);
    QSignalSpy dataLog(m_bus, &ModBus::readWriteDataLog);
    QVector<QPair<QString, int>> order;
    connect(m_bus, &ModBus::searchProgress, this, [&order](int server) {
        order.append({QStringLiteral("progress"), server});
    });
    connect(m_bus, &ModBus::searchDeviceResult, this, [&order](int server, int) {
        order.append({QStringLiteral("result"), server});
    });

    m_bus->searchDevice(1, 5, 0);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 5, 10000);
    disconnect(m_bus, nullptr, this, nullptr);

    QMap<int, int> found;
    for (const auto &args : results) {
        found.insert(args.at(0).toInt(), args.at(1).toInt());
    }
    QCOMPARE(found, (QMap<int, int>{{1, 0}, {2, 1}, {3, 5}, {4, 0}, {5, -1}}));
    QCOMPARE(progress.count(), 5);
    for (int i = 0; i < order.size(); i += 2) {
        QCOMPARE(order.at(i).first, QStringLiteral("progress"));
        QCOMPARE(order.at(i + 1).first, QStringLiteral("result"));
        QCOMPARE(order.at(i).second, order.at(i + 1).second);
    }
    QCOMPARE(dataLog.count(), 5);
    QVERIFY(dataLog.at(0).at(0).toString().contains(
        QLatin1String("Search device 1. Result: 0 from 57857.")));
}

void TestLinkEndToEnd::searchWithALateUnit_data()
{
    QTest::addColumn<int>("delayMs");
    // Late within the retry: the unit answers the probe and then its retry, one delay apart,
    // while the search has gone on to the addresses after it.
    QTest::newRow("1.3 timeouts") << share(1300);
    QTest::newRow("1.5 timeouts") << share(1500);
}

void TestLinkEndToEnd::searchWithALateUnit()
{
    QFETCH(int, delayMs);
    constexpr int kLate = 2;
    // A register with a value of its own at every unit, so an answer taken for another
    // address shows in that address's result.
    constexpr int kProbe = 0x3020;
    QMap<int, int> expected{{5, -1}};
    for (int unit = 1; unit <= 4; ++unit) {
        QVERIFY(m_line.setRegisterValue(unit, kProbe, 100 + unit));
        expected.insert(unit, 100 + unit);
    }
    // Of the same length as the probe's, so only the order of the answers tells them apart.
    constexpr int kInformation = 0x3021;
    QVERIFY(m_line.setRegisterValue(kLate, kInformation, 222));
    const QStringList faults{QStringLiteral("delay %1 %2").arg(kLate).arg(delayMs)};
    setFaults(faults, true);
    QSignalSpy results(m_bus, &ModBus::searchDeviceResult);
    QSignalSpy information(m_bus, &ModBus::readDeviceInfoValueResult);
    // As soon as the late unit is found it is asked for its information, while the answer to
    // its probe's retry is still owed.
    QObject asking;
    connect(m_bus, &ModBus::searchDeviceResult, &asking, [this](int server, int) {
        if (server == kLate) {
            m_bus->readDeviceInfoValue(kLate, kInformation, 1);
        }
    });
    m_bus->searchDevice(1, 5, kProbe);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 5, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(information.count(), 1, 20000);
    QCOMPARE(information.at(0).at(1).toInt(), kInformation);
    QCOMPARE(information.at(0).at(2).toList(), ints({222}));
    QTRY_VERIFY_WITH_TIMEOUT(m_bus->lineState().waiting() == 0 && !m_bus->lineState().exchangeOut,
                             15000);
    // The late unit's probe is answered once its second answer to the search has come and
    // gone, so nothing of the search can still arrive when the results are judged.
    setFaults(faults, false);
    QVERIFY(hearAgain(kLate));

    // Every address once, each with its own unit's value, the late one's included.
    QCOMPARE(results.count(), 5);
    QMap<int, int> found;
    for (const auto &args : results) {
        found.insert(args.at(0).toInt(), args.at(1).toInt());
    }
    QCOMPARE(found, expected);
}

void TestLinkEndToEnd::searchDefaultsToSettingsRange()
{
    // An invalid range falls back to the range kept in the settings file.
    QFile file(m_app.filePath(QStringLiteral("xml/communication.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray xml = file.readAll();
    file.close();
    QByteArray widened = xml;
    widened.replace("</node>", "<commStartAddress>2</commStartAddress><commEndAddress>3"
                               "</commEndAddress></node>");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(widened);
    file.close();

    QSignalSpy results(m_bus, &ModBus::searchDeviceResult);
    m_bus->searchDevice(5, 4, 0);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 5000);
    QCOMPARE(results.at(0).at(0).toInt() + results.at(1).at(0).toInt(), 5);

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
}

void TestLinkEndToEnd::periodicReadsWaitBehindExclusive()
{
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    QSignalSpy logs(m_bus, &ModBus::readLogValueResult);
    QSignalSpy curves(m_bus, &ModBus::readCurveValueResult);
    QSignalSpy parameters(m_bus, &ModBus::readRegisterOfParmValueResult);
    const int before = m_line.receivedFrames().size();

    // Unit 4 answers slowly, so the exclusive read stays outstanding a while.
    m_bus->readRegisterOfParmValue(4, 0x0210, 1);
    QVERIFY(QTest::qWaitFor([this] { return m_bus->isBusy(); }, 5000));
    m_bus->readRegisterValue(1, 0x0210, 1);
    m_bus->readLogValue(1, 0x0211, 1);
    m_bus->readCurveValue(1, 0x0212, 1);
    // Nothing overtakes the exchange on the wire, and nothing of the periodic reads is lost:
    // each goes out after it and is answered once.
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(values.count() + logs.count() + curves.count(), 3, 5000);
    drainWorker();
    QCOMPARE(values.count(), 1);
    QCOMPARE(logs.count(), 1);
    QCOMPARE(curves.count(), 1);
    QVERIFY(!m_bus->isBusy());
    const QStringList frames = m_line.receivedFrames();
    const int exclusive =
        frames.indexOf(QRegularExpression(QStringLiteral("04 03 02 10 .*")), before);
    const int periodic =
        frames.indexOf(QRegularExpression(QStringLiteral("01 03 02 1[012] .*")), before);
    QVERIFY2(exclusive >= 0 && periodic > exclusive,
             qPrintable(frames.mid(before).join(QLatin1Char('\n'))));
}

void TestLinkEndToEnd::busyOnlyWhileExclusiveExchangeIsOut()
{
    QSignalSpy info(m_bus, &ModBus::readDeviceInfoValueResult);
    QSignalSpy total(m_bus, &ModBus::readStatisticTotalValueResult);
    m_bus->readDeviceInfoValue(1, 0x0210, 1);
    m_bus->readStatisticTotalValue(4, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, 5000);
    // One exchange at a time: the second goes out after the first was answered, and the flag
    // stays up while it is out.
    QTRY_COMPARE_WITH_TIMEOUT(total.count(), 1, 5000);
    QTRY_VERIFY(!m_bus->isBusy());
}

void TestLinkEndToEnd::closedPort_data()
{
    readKinds_data();
}

void TestLinkEndToEnd::closedPort()
{
    QFETCH(int, kind);
    const ReadKind &k = kReadKinds[kind];
    closePort();

    QSignalSpy results(m_bus, k.result);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    (m_bus->*k.request)(1, 0x0210, 1);
    drainWorker();

    QByteArrayList lines;
    for (const auto &args : log) {
        lines.append(args.at(3).toByteArray());
    }
    QByteArrayList expected;
    if (k.closedRequestLine) {
        expected.append("03 02 10 00 01 84 77");
    }
    if (k.closedText) {
        expected.append("Comm is closed.");
    }
    QCOMPARE(lines, expected);
    // Every read that reaches the link ends, so no page waits for it.
    QCOMPARE(results.count(), k.closedResult == NoResult ? 0 : 1);
    if (k.closedResult == NeverSent) {
        QCOMPARE(results.at(0).at(0).toInt(), 1);
        QCOMPARE(results.at(0).at(1).toInt(), 0x0210);
        QVERIFY(!results.at(0).at(2).isValid());
    } else if (k.closedResult == Failed) {
        QCOMPARE(results.at(0).at(0).toInt(), 1);
        QCOMPARE(results.at(0).at(1).toInt(), -1);
        QCOMPARE(results.at(0).at(2).toList(), QVariantList());
    }
    QVERIFY(!m_bus->isBusy());
}

void TestLinkEndToEnd::closedPortSearchAnswersEveryAddress()
{
    closePort();
    QSignalSpy progress(m_bus, &ModBus::searchProgress);
    QSignalSpy results(m_bus, &ModBus::searchDeviceResult);
    QSignalSpy dataLog(m_bus, &ModBus::readWriteDataLog);
    m_bus->searchDevice(5, 8, 0);
    QTRY_COMPARE(progress.count(), 4);
    QCOMPARE(results.count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(results.at(i).at(0).toInt(), 5 + i);
        QCOMPARE(results.at(i).at(1).toInt(), -1);
        QCOMPARE(progress.at(i).at(0).toInt(), 5 + i);
    }
    QTRY_COMPARE(dataLog.count(), 1);
    QVERIFY(dataLog.at(0).at(0).toString().contains(
        QLatin1String("Search device 5. Result: Not Connected.")));

    // A probe of a closed port ends at once, with no traffic reply and without a word of the
    // unit.
    QSignalSpy probe(m_bus, &ModBus::checkDeviceOnlineResult);
    QSignalSpy cancelled(m_bus, &ModBus::checkDeviceOnlineCancelled);
    m_bus->checkDeviceOnline(5, 0);
    QTRY_COMPARE(cancelled.count(), 1);
    QCOMPARE(cancelled.at(0).at(0).toInt(), 5);
    QCOMPARE(probe.count(), 0);
}

void TestLinkEndToEnd::openSettings_data()
{
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("stopBits");
    QTest::addColumn<bool>("portNamed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("no parity, one stop bit") << "N"
                                             << "1" << true << true;
    QTest::newRow("even parity, two stop bits") << "E"
                                                << "2" << true << true;
    QTest::newRow("space parity") << "S"
                                  << "1" << true << true;
    QTest::newRow("mark parity") << "M"
                                 << "1" << true << true;
    // The rules that check the file before the window asks for the port are the ones the link
    // applies: a value they refuse is never opened as something else.
    QTest::newRow("unknown stop bits: not opened") << "N"
                                                   << "3" << true << false;
    QTest::newRow("unknown parity: not opened") << "X"
                                                << "1" << true << false;
    QTest::newRow("one and a half stop bits refused by the driver") << "N"
                                                                    << "1.5" << true << false;
    QTest::newRow("no port named") << "N"
                                   << "1" << false << false;
}

void TestLinkEndToEnd::openSettings()
{
    QFETCH(QString, parity);
    QFETCH(QString, stopBits);
    QFETCH(bool, portNamed);
    QFETCH(bool, opens);

    QVERIFY(SimulatedLine::writeCommunicationXml(
        m_app.path(), portNamed ? m_line.masterPort() : QString(), QStringLiteral("9600"),
        QStringLiteral("8"), parity, stopBits));
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    QVERIFY(m_bus->reconnectDevice());
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toBool(), opens);
    QCOMPARE(bool(m_bus->connected), opens);
    if (opens) {
        QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
        m_bus->readRegisterValue(1, 0xE201, 1);
        QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 5000);
        QCOMPARE(values.at(0).at(1).toInt(), 0xE201);
    }
    QVERIFY(SimulatedLine::writeCommunicationXml(m_app.path(), m_line.masterPort()));
}

void TestLinkEndToEnd::setFaults(const QStringList &faults, bool on)
{
    for (const QString &fault : faults) {
        if (on) {
            SimulatedLine::expectClientWarnings(fault);
        }
        QCOMPARE(m_line.command(on ? fault : SimulatedLine::faultOff(fault)), QStringLiteral("ok"));
    }
}

bool TestLinkEndToEnd::hearAgain(int unit)
{
    QSignalSpy probed(m_bus, &ModBus::checkDeviceOnlineResult);
    for (int attempt = 0; attempt < 20; ++attempt) {
        probed.clear();
        m_bus->checkDeviceOnline(unit, 0);
        if (!QTest::qWaitFor(
                [&] {
                    return std::any_of(probed.cbegin(), probed.cend(), [unit](const auto &args) {
                        return args.at(0).toInt() == unit;
                    });
                },
                15000)) {
            return false;
        }
        for (const auto &args : probed) {
            if (args.at(0).toInt() == unit && args.at(1).toBool()) {
                return QTest::qWaitFor([this] { return !m_bus->isBusy(); }, 5000);
            }
        }
    }
    return false;
}

void TestLinkEndToEnd::badReadReplies_data()
{
    QTest::addColumn<QStringList>("faults");
    // Whether the value still arrives: a reply late within the retry answers the retry.
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("installed");

    QTest::newRow("bad CRC") << QStringList{"bad-crc 3 on"} << false << false;
    QTest::newRow("short reply") << QStringList{"short-reply 3 on"} << false << false;
    QTest::newRow("garbled, with a valid CRC") << QStringList{"garbled 3 on"} << false << false;
    QTest::newRow("one register too many") << QStringList{"extra-register 3 on"} << false << false;
    QTest::newRow("late, within the retry")
        << QStringList{QStringLiteral("delay 3 %1").arg(share(1500))} << true << false;
    QTest::newRow("late, within the retry, at the installed timing")
        << QStringList{"delay 3 1500"} << true << true;
    QTest::newRow("late, beyond the retry")
        << QStringList{QStringLiteral("delay 3 %1").arg(share(3000))} << false << false;
    // Unit 3's answer in unit 4's name, with a valid CRC: it answers no request of unit 3.
    QTest::newRow("from another unit's address")
        << QStringList{"foreign-address 3 4"} << false << false;
    // Only the first answer is lost: the retry's answer is the value.
    QTest::newRow("one reply lost") << QStringList{"lose 3 1"} << true << false;
    QTest::newRow("both replies lost") << QStringList{"lose 3 2"} << false << false;
}

void TestLinkEndToEnd::badReadReplies()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, answered);
    QFETCH(bool, installed);

    if (installed) {
        reopen(LinkTiming());
    }
    QVERIFY(m_line.setRegisterValue(3, 0x3010, 4321));
    QVERIFY(m_line.setRegisterValue(3, 0x3011, 1234));
    setFaults(faults, true);
    QSignalSpy results(m_bus, &ModBus::readRegisterOfParmValueResult);
    QSignalSpy log(m_bus, &ModBus::readWriteLog);
    m_bus->readRegisterOfParmValue(3, 0x3010, 2);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 15000);
    QCOMPARE(results.at(0).at(0).toInt(), 3);
    if (answered) {
        QCOMPARE(results.at(0).at(1).toInt(), 0x3010);
        QCOMPARE(results.at(0).at(2).toList(), ints({4321, 1234}));
    } else {
        // Nothing of a spoiled reply reaches the page: no register, and the traffic page says
        // why in words, not as data.
        QCOMPARE(results.at(0).at(1).toInt(), -1);
        QCOMPARE(results.at(0).at(2).toList(), QVariantList());
        QTRY_VERIFY(log.count() >= 2);
        const QByteArray reply = log.at(1).at(3).toByteArray();
        QVERIFY(log.at(1).at(0).toBool());
        QVERIFY2(!reply.isEmpty() && !reply.startsWith("03 04"), reply.constData());
    }
    setFaults(faults, false);
    QVERIFY(hearAgain(3));

    // Whatever came late or spoiled, the next read gets its own registers.
    QVERIFY(m_line.setRegisterValue(3, 0x3010, 5678));
    results.clear();
    m_bus->readRegisterOfParmValue(3, 0x3010, 2);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 15000);
    QCOMPARE(results.at(0).at(1).toInt(), 0x3010);
    QCOMPARE(results.at(0).at(2).toList(), ints({5678, 1234}));
}

void TestLinkEndToEnd::badWriteReplies_data()
{
    QTest::addColumn<bool>("control"); // the start/shutdown register, else a parameter
    QTest::addColumn<QStringList>("faults");
    // The write's result: 0 taken, the unit's exception code, 255 no valid answer.
    QTest::addColumn<int>("code");
    // Whether the unit took the value, whatever the answer said.
    QTest::addColumn<bool>("landed");

    for (const bool control : {false, true}) {
        const char *kind = control ? "control" : "parameter";
        const QString reg = control ? QStringLiteral("0xDF00") : QStringLiteral("0x3100");
        QTest::addRow("%s, answered", kind) << control << QStringList() << 0 << true;
        QTest::addRow("%s, refused", kind)
            << control << QStringList{"exception 3 " + reg + " 4"} << 4 << false;
        // The unit took the value before its answer was spoiled: the link cannot tell, and
        // says only that no valid answer came.
        QTest::addRow("%s, bad CRC", kind) << control << QStringList{"bad-crc 3 on"} << 255 << true;
        QTest::addRow("%s, short reply", kind)
            << control << QStringList{"short-reply 3 on"} << 255 << true;
        QTest::addRow("%s, garbled", kind) << control << QStringList{"garbled 3 on"} << 255 << true;
        QTest::addRow("%s, one register too many on reads only", kind)
            << control << QStringList{"extra-register 3 on"} << 0 << true;
        QTest::addRow("%s, late beyond the retry", kind)
            << control << QStringList{QStringLiteral("delay 3 %1").arg(share(3000))} << 255 << true;
        // The unit answers and then falls silent a while, as after a new address or a reset;
        // a second is well past the retry.
        QTest::addRow("%s, silence after the write", kind)
            << control << QStringList{"silence-after-write " + reg + " 1"} << 0 << true;
        // The same, with the answer lost on the way: the retry meets a silent unit.
        QTest::addRow("%s, silence after the write, answer lost", kind)
            << control << QStringList{"silence-after-write " + reg + " 1", "bad-crc 3 on"} << 255
            << true;
    }
}

void TestLinkEndToEnd::badWriteReplies()
{
    QFETCH(bool, control);
    QFETCH(QStringList, faults);
    QFETCH(int, code);
    QFETCH(bool, landed);

    const int reg = control ? 0xDF00 : 0x3100;
    const int before = control ? 0 : 17;
    const int written = control ? 1 : 230;
    QVERIFY(m_line.setRegisterValue(3, reg, before));
    setFaults(faults, true);
    QSignalSpy parameterResults(m_bus, &ModBus::writeMultipleRegisterValueResult);
    QSignalSpy controlResults(m_bus, &ModBus::writeControlDeviceValueResult);
    QSignalSpy errors(m_bus, &ModBus::reportError);
    QSignalSpy &results = control ? controlResults : parameterResults;
    if (control) {
        m_bus->writeControlDeviceValue(3, reg, quint16(written));
    } else {
        m_bus->writeMultipleRegisterValue(3, reg, {quint16(written)});
    }
    // Every write ends with its one result, whatever came back.
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 15000);
    QCOMPARE(results.at(0).at(0).toInt(), 3);
    QCOMPARE(results.at(0).at(1).toInt(), reg);
    QCOMPARE(results.at(0).at(2).toInt(), code);
    QCOMPARE((control ? parameterResults : controlResults).count(), 0);
    QCOMPARE(errors.count(), code == 0 ? 0 : 1);
    setFaults(faults, false);
    QCOMPARE(m_line.registerValue(3, reg), landed ? written : before);
    QVERIFY(hearAgain(3));
    QCOMPARE(results.count(), 1);
}

void TestLinkEndToEnd::controlAnswerLost_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    // The answers the unit does not send.
    QTest::addColumn<int>("lost");
    // The write's result: 0 taken, 255 no valid answer.
    QTest::addColumn<int>("code");

    // The retry's answer says the unit took it.
    QTest::newRow("start, answer lost once") << 0xDF00 << 1 << 1 << 0;
    QTest::newRow("shutdown, answer lost once") << 0xDF00 << 0 << 1 << 0;
    QTest::newRow("start, both answers lost") << 0xDF00 << 1 << 2 << 255;
    // The unit resets on the first frame and is silent when the retry comes.
    QTest::newRow("reset, answer lost once") << 0xDF01 << 1 << 1 << 255;
}

void TestLinkEndToEnd::controlAnswerLost()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, lost);
    QFETCH(int, code);

    constexpr int kUnit = 3;
    if (reg == 0xDF00) {
        QVERIFY(m_line.setRegisterValue(kUnit, reg, value == 0 ? 1 : 0));
    }
    QStringList faults{QStringLiteral("lose %1 %2").arg(kUnit).arg(lost)};
    if (reg == 0xDF01) {
        // Silent a second after the reset, well past the retry, instead of the usual three.
        faults.append(QStringLiteral("reset-time ") + TestTime::scaledSeconds(1000));
    }
    setFaults(faults, true);
    m_line.clearReceivedFrames();
    QSignalSpy results(m_bus, &ModBus::writeControlDeviceValueResult);
    m_bus->writeControlDeviceValue(kUnit, reg, quint16(value));
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 15000);
    QCOMPARE(results.at(0).at(0).toInt(), kUnit);
    QCOMPARE(results.at(0).at(1).toInt(), reg);
    QCOMPARE(results.at(0).at(2).toInt(), code);
    setFaults(faults, false);
    if (reg == 0xDF00) {
        QCOMPARE(m_line.registerValue(kUnit, reg), value);
    }
    // Once the unit is heard again, whatever the link meant to send after the write has gone.
    QVERIFY(hearAgain(kUnit));
    QCOMPARE(results.count(), 1);

    // On the wire: the master's request and its one retry, never a third frame sent after
    // the result was told.
    const QString frame = QStringLiteral("%1 10 %2 %3")
                              .arg(kUnit, 2, 16, QLatin1Char('0'))
                              .arg(reg >> 8, 2, 16, QLatin1Char('0'))
                              .arg(reg & 0xFF, 2, 16, QLatin1Char('0'));
    const QStringList frames = m_line.receivedFrames();
    const auto sent = std::count_if(frames.cbegin(), frames.cend(),
                                    [&frame](const QString &f) { return f.startsWith(frame); });
    QVERIFY2(sent == 2, qPrintable(frames.join(QLatin1Char('\n'))));
}

void TestLinkEndToEnd::readsAfterALostReply()
{
    // Registers of equal length, so only the order of the replies could tell them apart.
    const QMap<int, int> values{{0x3000, 111}, {0x3001, 222}, {0x3002, 333}, {0x3003, 444}};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QVERIFY(m_line.setRegisterValue(1, it.key(), it.value()));
    }
    // One reply lost, then good ones: the first read is answered by its retry.
    QVERIFY(m_line.command(QStringLiteral("lose 1 1")).startsWith(QLatin1String("ok")));
    QSignalSpy results(m_bus, &ModBus::readRegisterOfParmValueResult);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        m_bus->readRegisterOfParmValue(1, it.key(), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), values.size(), 15000);
    for (const QList<QVariant> &result : qAsConst(results)) {
        const int reg = result.at(1).toInt();
        QVERIFY2(values.contains(reg), qPrintable(QString::number(reg, 16)));
        QCOMPARE(result.at(2).toList(), ints({values.value(reg)}));
    }
    QVERIFY(m_line.command(QStringLiteral("lose 1 0")).startsWith(QLatin1String("ok")));
}

void TestLinkEndToEnd::answersReadWhole_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("count");
    // The most times the link's thread may read the line for one answer, in the median.
    QTest::addColumn<int>("mostReads");
    // The first bytes, the shortest answer (a refusal is whole at five bytes), the rest.
    QTest::newRow("one register") << 1 << 1 << 3;
    QTest::newRow("40 registers, a frame of the main page") << 1 << 40 << 3;
    QTest::newRow("refused") << 2 << 2 << 3;
}

// The simulated units hand their answers to the line a byte at a time, at its pace; the link's
// thread takes an answer in a few reads, not in one for every byte.
void TestLinkEndToEnd::answersReadWhole()
{
    QFETCH(int, server);
    QFETCH(int, count);
    QFETCH(int, mostReads);
    const int first = server == 2 ? 0x1000 : 0x3000;
    QSignalSpy results(m_bus, &ModBus::readRegisterOfParmValueResult);
    // The state the link published once it was through with an exchange.
    const auto settled = [this](int sent) {
        return QTest::qWaitFor(
            [this, sent] {
                const LineState state = m_bus->lineState();
                return state.sent >= sent && !state.exchangeOut && state.waiting() == 0;
            },
            5000);
    };
    QVERIFY(settled(0));
    std::vector<int> reads;
    for (int i = 0; i < 9; ++i) {
        const LineState before = m_bus->lineState();
        m_bus->readRegisterOfParmValue(server, first, count);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), i + 1, 5000);
        QCOMPARE(results.last().at(1).toInt(), server == 2 ? -1 : first);
        QCOMPARE(results.last().at(2).toList().size(), server == 2 ? 0 : count);
        QVERIFY(settled(before.sent + 1));
        reads.push_back(m_bus->lineState().inputReads - before.inputReads);
    }
    QStringList each;
    for (const int n : reads) {
        each << QString::number(n);
    }
    // The median, so one answer that a loaded machine stalled halfway counts as one.
    std::nth_element(reads.begin(), reads.begin() + 4, reads.end());
    QVERIFY2(reads[4] <= mostReads, qPrintable(QStringLiteral("reads of each answer: ") +
                                               each.join(QStringLiteral(", "))));
}

void TestLinkEndToEnd::installedTiming_data()
{
    QTest::addColumn<int>("server");
    // The unit's delay over each request, 0 for at once; it answers in turn.
    QTest::addColumn<int>("lateMs");
    // Whether the read brings the register's value.
    QTest::addColumn<bool>("answered");
    // How many times the read goes on the wire.
    QTest::addColumn<int>("sent");
    // The least time from the asking to the result.
    QTest::addColumn<int>("atLeastMs");

    // Silent: the request and one retry, each given up after a second.
    QTest::newRow("a silent unit") << 5 << 0 << false << 2 << 2000;
    // Inside the second: no retry.
    QTest::newRow("a unit answering 900 ms late") << 1 << 900 << true << 1 << 900;
    // Past it: the retry goes out, and the first answer, coming during the retry's exchange,
    // is the register's all the same.
    QTest::newRow("a unit answering 1150 ms late") << 1 << 1150 << true << 2 << 1150;
}

// The timing the program runs on, read as the link reads it when it opens the port: a reply
// timeout of a second and one retry, as the wire shows them.
void TestLinkEndToEnd::installedTiming()
{
    QFETCH(int, server);
    QFETCH(int, lateMs);
    QFETCH(bool, answered);
    QFETCH(int, sent);
    QFETCH(int, atLeastMs);
    QCOMPARE(m_installed.replyTimeoutMs, 1000);
    QCOMPARE(m_installed.retries, 1);
    reopen(m_installed);
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    QVERIFY(m_line.setRegisterValue(server, 0x3000, 4321));
    if (lateMs > 0) {
        QVERIFY(m_line.command(QStringLiteral("delay %1 %2").arg(server).arg(lateMs)) ==
                QLatin1String("ok"));
    }
    m_line.clearReceivedFrames();

    QSignalSpy results(m_bus, &ModBus::readRegisterOfParmValueResult);
    QElapsedTimer clock;
    clock.start();
    m_bus->readRegisterOfParmValue(server, 0x3000, 1);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
    const qint64 took = clock.elapsed();
    QVERIFY(m_line.command(QStringLiteral("delay %1 0").arg(server)) == QLatin1String("ok"));
    QCOMPARE(results.at(0).at(2).toList(), answered ? ints({4321}) : QVariantList());
    QVERIFY2(took >= atLeastMs - 25, qPrintable(QString::number(took)));
    const QString request = SimulatedLine::toHex(SimulatedLine::withCrc(
        QByteArray::fromHex(QByteArray::number(server, 16).rightJustified(2, '0') + "0330000001")));
    // The unit's answer to a retry still comes, late, and goes out of this case with it.
    QTRY_COMPARE_WITH_TIMEOUT(m_line.receivedFrames().count(request), sent, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_bus->lineState().lateUnits.isEmpty() &&
                                 m_bus->lineState().waiting() == 0 &&
                                 !m_bus->lineState().exchangeOut,
                             10000);
    QCOMPARE(m_line.receivedFrames().count(request), sent);
}

KARVEL_TEST_GUILESS_MAIN(TestLinkEndToEnd)
#include "tst_linkendtoend.moc"
