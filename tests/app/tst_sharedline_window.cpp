// The shared RS485 line in the program's window, built as the program builds it, against the
// simulated line: a stored tree of many entries, the first round over it beside the selected
// unit's page and a reset in that round, a selected unit that falls silent and comes back, a
// search started while the pages read, and a line cut in the middle of a search.
#include "apppages.h"
#include "deviceinformation.h"
#include "devicemainpage.h"
#include "devicestatuspanel.h"
#include "devicetree.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "meteorlinecontrol.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "programfolder.h"
#include "programwindow.h"
#include "startup.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include <memory>

namespace {

constexpr int kAnswering = 9;
constexpr int kLastAddress = 30;
// The window's online timer: the pause before each round of the probe.
constexpr int kOnlineIntervalMs = 5000;
// The same pause where a case watches round after round: what it checks of a round does not
// hang on the pause's length, only its wall time does.
constexpr int kShortOnlineIntervalMs = 1000;

// The bounds below follow the timing the link runs at in the case (the short test timeout or
// the installed second): a round much slower than the probe's pacing fails the case at either.

// What a silent entry's probe holds the line for: the request and its retry, each waited for
// a reply timeout, and the frames' own time on the wire.
int silentProbeMs()
{
    const LinkTiming timing = LinkTiming::current();
    return (timing.retries + 1) * timing.replyTimeoutMs + TestTime::scaled(100);
}

// A silent entry's turn in a round beside the pages' reads: its probe, a pause as long for
// the reads, and at most as long again until the selected unit's page was answered.
int silentTurnMs()
{
    return 3 * silentProbeMs();
}

// An answering entry's probe among the pages' reads: an exchange of a few milliseconds, and
// the reads that go before it.
int answeringTurnMs()
{
    return TestTime::scaled(150);
}

// One round over `entries` stored entries, `silent` of them not answering, and room for a
// loaded machine.
int oneRoundMs(int silent, int entries = kLastAddress)
{
    return silent * silentTurnMs() + (entries - silent) * answeringTurnMs() +
           TestTime::scaled(3000);
}

// The pause between rounds, then a round over `answering` answering entries beside the
// selected unit, which goes first and may be silent, and the round's share of the silent
// entries, with room for a loaded machine.
int nextRoundMs(int answering)
{
    return TestTime::scaled(kShortOnlineIntervalMs) + silentProbeMs() +
           OnlineProbe::SilentPerRound * silentTurnMs() + answering * answeringTurnMs() +
           TestTime::scaled(1000);
}

// The stored tree of the first-round cases, thirty entries as an earlier search left them:
// four stand-alone units that still answer, 22 entries stored silent after them, and a
// parallel system of four answering units, whose heading comes last in the tree.
constexpr int kFirstStoredSilent = 5;
constexpr int kLastStoredSilent = 26;
constexpr int kStoredSilent = kLastStoredSilent - kFirstStoredSilent + 1;

bool storedSilent(int address)
{
    return address >= kFirstStoredSilent && address <= kLastStoredSilent;
}

// The stored tree of the case whose every entry is known within one round: nine units on the
// line and fifteen silent entries after them.
constexpr int kKnownLastAddress = 24;

// The silent entries beside three answering units in the case whose selected unit falls
// silent, at addresses 10 on.
constexpr int kSilentAfterThree = 8;

// The main page's read frame of the live values, the first read of each of its cycles.
constexpr int kMainPageFrame = 0x0210;

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QString seconds(const QVector<double> &values)
{
    QStringList texts;
    for (const double value : values) {
        texts << QString::number(value, 'f', 2);
    }
    return texts.join(QLatin1Char(' '));
}

// The intervals between the page's answers from the one at `from` to the first after `until`.
QVector<double> intervalsUntil(const QVector<qint64> &answers, int from, qint64 until)
{
    QVector<double> intervals;
    for (int i = from + 1; i < answers.size(); ++i) {
        intervals.append(double(answers.at(i) - answers.at(i - 1)) / 1000.0);
        if (answers.at(i) > until) {
            break;
        }
    }
    return intervals;
}

// The page read every second kept its pace: enough intervals that a median says something,
// their median at most 1.2 s and none over 3 s.
bool keepsThePagesPace(const QVector<double> &intervals)
{
    return intervals.size() >= 3 && median(intervals) <= TestTime::scaled(1200) / 1000.0 &&
           *std::max_element(intervals.cbegin(), intervals.cend()) <=
               TestTime::scaled(3000) / 1000.0;
}

QString probeFrameStart(int server)
{
    return QStringLiteral("%1 03 e2 01 00 01").arg(server, 2, 16, QLatin1Char('0'));
}

} // namespace

class TestSharedLineWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void storedTreeKnownWithinOneRound();
    void selectedUnitSilentAndBack();
    void selectedSilenceSeenBesideSlowUnits();
    void searchWhilePagesRead();
    void lineCutDuringSearch();
    void firstRoundKeepsThePagesPace_data();
    void firstRoundKeepsThePagesPace();
    void unitResetInTheFirstRound();
    void informationOfALateUnit_data();
    void informationOfALateUnit();
    void pageReadsTakenBackAtTheSelection();

private:
    // The line with `units` ("1:0,2:1") and `simulatorOptions`, Device rows for `stored`
    // (address, group, color), and the window; the port is not open yet. The link waits the
    // short test timeout for a reply unless `installedTiming`.
    void startProgram(const QString &units, const QList<QList<QVariant>> &stored,
                      bool installedTiming = false, const QStringList &simulatorOptions = {});
    // The tree of the first-round cases, as an earlier search left it; with `allAnswering`, an
    // earlier search at which every entry still answered.
    void startStoredTree(bool installedTiming, const QStringList &simulatorOptions = {},
                         bool allAnswering = false);
    // Counts the selected unit's main-page answers into `answers`, milliseconds on `clock`.
    void watchPage(QObject *watches, const QElapsedTimer &clock, QVector<qint64> *answers) const;
    void stopProgram();
    QMap<int, int> probeFrames() const;
    // Units 1 to 3 stored and on the line, unit 1 answering `lateMs` late (`spread` per cent
    // either way), at the installed timing, the port open and unit 1 selected once it answered.
    // With `lateNeighbours`, units 4 to 7 too, recorded as unit 1 is: two answering 1.9 s late
    // and two in 900 ms.
    void startWithALateUnit(int lateMs, int spread, bool lateNeighbours = false);
    // Opens the selected unit's information dialog as a person does, with a click on the
    // inverter's picture.
    DeviceInformation *openInformation();
    OnlineProbe *probe() const;
    QTimer *onlineTimer() const;

    std::unique_ptr<LineFixture> m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
};

void TestSharedLineWindow::initTestCase()
{
    initKarvelResources();
}

void TestSharedLineWindow::cleanup()
{
    stopProgram();
    DeviceTree::setOnlineIntervalMs(0);
}

void TestSharedLineWindow::startProgram(const QString &units, const QList<QList<QVariant>> &stored,
                                        bool installedTiming, const QStringList &simulatorOptions)
{
    stopProgram();
    m_fixture = std::make_unique<LineFixture>();
    QVERIFY(m_fixture->isValid());
    if (!installedTiming) {
        m_fixture->useShortTimeouts();
    }
    const QString laidOut = installProgramFolder(*m_fixture, QStringLiteral("en"));
    QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    {
        FixtureConnection db(m_fixture->filePath(QStringLiteral("data.db3")),
                             QStringLiteral("stored tree"));
        for (const QList<QVariant> &row : stored) {
            QVERIFY(db.exec(QStringLiteral("insert into Device (device_no,device_addr,"
                                           "device_group_id,device_status,device_color,phase) "
                                           "values (?,'0xE201',?,1,?,'')"),
                            row));
        }
    }
    Startup::prepareApplication();
    QVERIFY(m_fixture->startLine(QStringList{QStringLiteral("--units"), units} + simulatorOptions));
    m_window = std::make_unique<ProgramWindow>();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->home));
}

void TestSharedLineWindow::startStoredTree(bool installedTiming,
                                           const QStringList &simulatorOptions, bool allAnswering)
{
    QList<QList<QVariant>> stored;
    for (int address = 1; address <= kLastAddress; ++address) {
        const int group = address > kLastStoredSilent ? 1 : 0;
        const bool silent = storedSilent(address) && !allAnswering;
        stored.append({address, group, silent ? QStringLiteral("R") : QStringLiteral("G")});
    }
    startProgram(QStringLiteral("1:0,2:0,3:0,4:0,27:1,28:1,29:1,30:1"), stored, installedTiming,
                 simulatorOptions);
}

void TestSharedLineWindow::stopProgram()
{
    m_window.reset();
    m_fixture.reset();
}

OnlineProbe *TestSharedLineWindow::probe() const
{
    return m_window->home.findChild<OnlineProbe *>(QStringLiteral("onlineProbe"));
}

QTimer *TestSharedLineWindow::onlineTimer() const
{
    QTimer *timer = m_window->home.findChild<QTimer *>(QStringLiteral("onlineTimer"));
    return timer && timer->interval() == kOnlineIntervalMs ? timer : nullptr;
}

void TestSharedLineWindow::watchPage(QObject *watches, const QElapsedTimer &clock,
                                     QVector<qint64> *answers) const
{
    connect(ModBus::instance(), &ModBus::readRegisterValueResult, watches,
            [&clock, answers](int server, int address, const QVariant &registers) {
                if (server != 0 && server == ProgramWindow::selectedAddress() &&
                    address == kMainPageFrame && !registers.toList().isEmpty()) {
                    answers->append(clock.elapsed());
                }
            });
}

QMap<int, int> TestSharedLineWindow::probeFrames() const
{
    QMap<int, int> counts;
    const QStringList frames = m_fixture->line().receivedFrames();
    for (int server = 1; server <= kLastAddress; ++server) {
        const QString start = probeFrameStart(server);
        counts[server] =
            int(std::count_if(frames.cbegin(), frames.cend(),
                              [&start](const QString &frame) { return frame.startsWith(start); }));
    }
    return counts;
}

void TestSharedLineWindow::storedTreeKnownWithinOneRound()
{
    // Twenty-four entries from an earlier search, all stored as answering; only nine units are
    // still on the line.
    QList<QList<QVariant>> stored;
    for (int address = 1; address <= kKnownLastAddress; ++address) {
        stored.append({address, 0, QStringLiteral("G")});
    }
    startProgram(QStringLiteral("1:0,2:0,3:0,4:0,5:0,6:0,7:0,8:0,9:0"), stored);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(m_window->entries().size(), kKnownLastAddress);

    QElapsedTimer clock;
    clock.start();
    QVector<qint64> pageAnswers;
    QObject watches;
    watchPage(&watches, clock, &pageAnswers);
    QVERIFY(m_fixture->openPort());
    // A unit is selected as soon as the first one answers.
    QTRY_VERIFY_WITH_TIMEOUT(ProgramWindow::selectedAddress() != 0, 10000);
    QVERIFY(ProgramWindow::selectedAddress() <= kAnswering);
    // Every entry's state is known after one round: the units on the line answer, the rest
    // are shown silent.
    TRY_VERIFY_WITHIN(
        [this] {
            for (int address = kAnswering + 1; address <= kKnownLastAddress; ++address) {
                TreeItem *e = m_window->entry(address);
                if (!e || e->itemType() != 'R') {
                    return false;
                }
            }
            return true;
        }(),
        oneRoundMs(kKnownLastAddress - kAnswering, kKnownLastAddress));
    for (int address = 1; address <= kAnswering; ++address) {
        QCOMPARE(m_window->entry(address)->itemType(), 'G');
    }
    const qint64 known = clock.elapsed();
    // The selected unit's page kept its pace meanwhile: its answers from the first to the
    // round's end, and the one after.
    QTRY_VERIFY_WITH_TIMEOUT(!pageAnswers.isEmpty() && pageAnswers.last() > known, 5000);
    const QVector<double> intervals = intervalsUntil(pageAnswers, 0, known);
    const QString shown =
        QStringLiteral("every entry known after %1 s, the page read at intervals of (s): %2")
            .arg(double(known) / 1000.0, 0, 'f', 1)
            .arg(seconds(intervals));
    qInfo("%s", qPrintable(shown));
    QVERIFY2(keepsThePagesPace(intervals), qPrintable(shown));
    // Each silent entry was asked once in that round: its request and the retry.
    const QMap<int, int> probes = probeFrames();
    for (int address = kAnswering + 1; address <= kKnownLastAddress; ++address) {
        QVERIFY2(probes.value(address) >= 1,
                 qPrintable(QStringLiteral("address %1 never probed").arg(address)));
    }
}

void TestSharedLineWindow::selectedUnitSilentAndBack()
{
    // Three answering units and eight silent entries beside them: every round has a silent
    // entry's probe, as each is asked again only every few rounds.
    static_assert(kSilentAfterThree >= OnlineProbe::SilentProbeEvery * OnlineProbe::SilentPerRound,
                  "a round without a silent entry's probe");
    QList<QList<QVariant>> stored;
    for (int address = 1; address <= 3; ++address) {
        stored.append({address, 0, QStringLiteral("G")});
    }
    for (int address = 10; address < 10 + kSilentAfterThree; ++address) {
        stored.append({address, 0, QStringLiteral("R")});
    }
    // Rounds 1 s apart: the case watches eight of them.
    DeviceTree::setOnlineIntervalMs(kShortOnlineIntervalMs);
    startProgram(QStringLiteral("1:0,2:0,3:0"), stored);
    if (QTest::currentTestFailed()) {
        return;
    }
    OnlineProbe *rounds = probe();
    QVERIFY(rounds);
    // How many frames the line had carried at the end of each round of the probe, and when the
    // selected unit answered it again. The silent entries' probes are left out: they take
    // turns, one every few rounds, so two rounds may hold none or several of them, however
    // short the rounds.
    const auto counted = [this] {
        const QStringList frames = m_fixture->line().receivedFrames();
        return int(std::count_if(frames.cbegin(), frames.cend(), [](const QString &frame) {
            return frame.leftRef(2).toInt(nullptr, 16) < 10;
        }));
    };
    QList<int> framesAtRoundEnd;
    int framesAtAnswer = -1;
    int roundsBeforeAnswer = -1;
    bool awaitingAnswer = false;
    int failedProbesOfOne = 0;
    // The watches end with this case, however it ends.
    QObject watches;
    connect(rounds, &OnlineProbe::roundFinished, &watches,
            [&] { framesAtRoundEnd.append(counted()); });
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineResult, &watches,
            [&](int server, bool online) {
                if (server != 1) {
                    return;
                }
                if (!online) {
                    ++failedProbesOfOne;
                } else if (awaitingAnswer && framesAtAnswer < 0) {
                    framesAtAnswer = counted();
                    roundsBeforeAnswer = framesAtRoundEnd.size();
                }
            });
    QVERIFY(m_fixture->openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 10000);
    // The first round after the port opened asks every entry: it is over, and each silent
    // entry was asked in it, before the unit falls silent.
    TRY_VERIFY_WITHIN(!framesAtRoundEnd.isEmpty(),
                      oneRoundMs(kSilentAfterThree, 3 + kSilentAfterThree));
    const QMap<int, int> firstRound = probeFrames();
    for (int address = 10; address < 10 + kSilentAfterThree; ++address) {
        QVERIFY2(
            firstRound.value(address) >= 1,
            qPrintable(QStringLiteral("address %1 not probed in the first round").arg(address)));
        QCOMPARE(m_window->entry(address)->itemType(), 'R');
    }
    // The steady polling after it: two whole rounds, each after the timer's pause.
    const int steadyFrom = framesAtRoundEnd.size();
    TRY_VERIFY_WITHIN(framesAtRoundEnd.size() >= steadyFrom + 2, 2 * nextRoundMs(2));
    const int normalCycle =
        framesAtRoundEnd.at(steadyFrom + 1) - framesAtRoundEnd.at(steadyFrom - 1);

    QVERIFY(m_fixture->line().command(QStringLiteral("silent 1 on")).startsWith("ok"));
    QElapsedTimer clock;
    clock.start();
    // The selected unit is asked in every round.
    TRY_VERIFY_WITHIN(m_window->entry(1)->itemType() == 'R', nextRoundMs(2));
    qInfo("selected unit red after %lld ms", clock.elapsed());
    QVERIFY(m_window->home.findChild<QWidget *>(QStringLiteral("widgetMainPage")));

    // Silent a while, so that reads would have piled up for it: two more rounds ask it in vain.
    failedProbesOfOne = 0;
    TRY_VERIFY_WITHIN(failedProbesOfOne >= 2, 2 * nextRoundMs(2));
    QVERIFY(m_fixture->line().command(QStringLiteral("silent 1 off")).startsWith("ok"));
    awaitingAnswer = true;
    clock.restart();
    // Within one round: the selected unit is asked in every round.
    TRY_VERIFY_WITHIN(m_window->entry(1)->itemType() == 'G', nextRoundMs(2));
    qInfo("selected unit green again after %lld ms", clock.elapsed());
    QVERIFY(framesAtAnswer >= 0);
    // From its answer to the end of its round, and the two whole rounds after it.
    TRY_VERIFY_WITHIN(framesAtRoundEnd.size() >= roundsBeforeAnswer + 3, 3 * nextRoundMs(2));
    const int afterCount = framesAtRoundEnd.at(roundsBeforeAnswer + 2) - framesAtAnswer;

    // Nothing queued for the silent unit floods out when it answers again.
    QVERIFY2(afterCount <= normalCycle + normalCycle / 4 + 5,
             qPrintable(QStringLiteral("%1 frames from its answer to two rounds after its own, "
                                       "%2 in two rounds before it fell silent")
                            .arg(afterCount)
                            .arg(normalCycle)));
}

// The selected unit falls silent in the first round after the port opened, at the installed
// second, while the recorder samples units answering 900 ms and 1.9 s late and 22 stored entries
// wait for their probes: its failed reads bring its probe forward, which the samples do not
// hold back, and it is shown silent within 10 s.
void TestSharedLineWindow::selectedSilenceSeenBesideSlowUnits()
{
    constexpr int kFirstSilent = 10;
    QList<QList<QVariant>> stored;
    for (int address = 1; address <= 4; ++address) {
        stored.append({address, 0, QStringLiteral("G")});
    }
    for (int address = kFirstSilent; address < kFirstSilent + 22; ++address) {
        stored.append({address, 0, QStringLiteral("R")});
    }
    // The late unit's answer to its retry comes while another exchange is out.
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    startProgram(QStringLiteral("1:0,2:0,3:0,4:0"), stored, true,
                 {QStringLiteral("--delay"), QStringLiteral("2:900"), QStringLiteral("--delay"),
                  QStringLiteral("3:900"), QStringLiteral("--delay"), QStringLiteral("4:1900")});
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(m_fixture->openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 10000);
    // The slow units are recorded by then.
    const auto sampled = [this](int unit) {
        const QStringList frames = m_fixture->line().receivedFrames();
        const QString start = QStringLiteral("%1 03 02 15").arg(unit, 2, 16, QLatin1Char('0'));
        return std::any_of(frames.cbegin(), frames.cend(),
                           [&start](const QString &frame) { return frame.startsWith(start); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(sampled(2) && sampled(3) && sampled(4), 30000);

    QVERIFY(m_fixture->line().command(QStringLiteral("silent 1 on")).startsWith("ok"));
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->entry(1)->itemType() == 'R', 60000);
    const qint64 red = clock.elapsed();
    qInfo("selected unit red after %lld ms", red);
    // The goal is 10 s: the exchange that was out, the failed read, the wait for any answer the
    // unit may still send and its probe. Answers of the late units the master did not expect
    // can lengthen that wait; a loaded machine gets two seconds beyond.
    QVERIFY2(red <= TestTime::scaled(12000), qPrintable(QString::number(red)));
}

void TestSharedLineWindow::searchWhilePagesRead()
{
    QList<QList<QVariant>> stored;
    for (int address = 1; address <= 3; ++address) {
        stored.append({address, 0, QStringLiteral("G")});
    }
    startProgram(QStringLiteral("1:0,2:1,3:1,4:0,5:0,6:0,7:0,8:0,9:0,10:0"), stored);
    if (QTest::currentTestFailed()) {
        return;
    }
    const auto answeredBy = [](const QSignalSpy &answers, int server) {
        return std::any_of(answers.cbegin(), answers.cend(), [server](const QList<QVariant> &a) {
            return a.at(0).toInt() == server;
        });
    };
    // The main page and curve polling read registers alike.
    QSignalSpy registers(ModBus::instance(), &ModBus::readRegisterValueResult);
    QSignalSpy statistics(ModBus::instance(), &ModBus::readStatisticTotalValueResult);
    QVERIFY(m_fixture->openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 10000);
    // The main page, then the statistics page, read the selected unit; curve polling reads
    // the other two.
    QTRY_VERIFY_WITH_TIMEOUT(answeredBy(registers, 1), 10000);
    QVERIFY(m_window->showPage("btnStatistics"));
    QTRY_VERIFY_WITH_TIMEOUT(answeredBy(statistics, 1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(answeredBy(registers, 2) && answeredBy(registers, 3), 10000);
    // The window's online probe asks unit 1 with the very frame the search sends. It starts no
    // round while the search runs; one just before it or just after it would count here, so
    // its timer waits from the end of a round until the frames are counted.
    QTimer *rounds = onlineTimer();
    QVERIFY(rounds);
    TRY_VERIFY_WITHIN(!probe()->isRunning(), oneRoundMs(0));
    rounds->stop();
    m_fixture->line().clearReceivedFrames();

    QSignalSpy progress(ModBus::instance(), &ModBus::searchProgress);
    QVERIFY(m_window->startSearch(1, kLastAddress));
    TRY_VERIFY_WITHIN(!m_window->isSearching(),
                      kLastAddress * silentProbeMs() + TestTime::scaled(20000));
    const QMap<int, int> probes = probeFrames();
    rounds->start();
    // A unit is selected at once, not at the next probe round.
    QTRY_VERIFY_WITH_TIMEOUT(ProgramWindow::selectedAddress() != 0, 1000);

    for (int address = 1; address <= kLastAddress; ++address) {
        // An answering unit is asked once; a silent address once, with the master's retry.
        const int expected = address <= 10 ? 1 : 2;
        QVERIFY2(probes.value(address) == expected,
                 qPrintable(QStringLiteral("address %1 probed in %2 frames")
                                .arg(address)
                                .arg(probes.value(address))));
        TreeItem *e = m_window->entry(address);
        QVERIFY2(e, qPrintable(QStringLiteral("address %1 not in the tree").arg(address)));
        QCOMPARE(e->itemType(), address <= 10 ? 'G' : 'R');
    }
    QCOMPARE(m_window->entries().size(), kLastAddress);
}

void TestSharedLineWindow::lineCutDuringSearch()
{
    // Units 20 and 21 run as one single-phase parallel system, found by an earlier search.
    startProgram(
        QStringLiteral("1:0,20:1,21:1"),
        {{1, 0, QStringLiteral("G")}, {20, 1, QStringLiteral("G")}, {21, 1, QStringLiteral("G")}});
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(m_fixture->openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 10000);

    QSignalSpy progress(ModBus::instance(), &ModBus::searchProgress);
    QVERIFY(m_window->startSearch(1, kLastAddress));
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() >= 3, 30000);
    // The adapter is pulled long before the search comes to the parallel units.
    m_fixture->line().stopSocat();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isSearching(), 30000);
    // The online timer ticks with the port gone; nothing turns green by it.
    QTimer *ticks = onlineTimer();
    QVERIFY(ticks && ticks->isActive());
    QSignalSpy ticked(ticks, &QTimer::timeout);
    QVERIFY(ticked.wait(2 * kOnlineIntervalMs));

    for (TreeItem *e : m_window->entries()) {
        if (e->address() != 1) {
            QVERIFY2(e->itemType() != 'G',
                     qPrintable(QStringLiteral("address %1 shown answering").arg(e->address())));
        }
    }
    FixtureConnection db(m_fixture->filePath(QStringLiteral("data.db3")),
                         QStringLiteral("after the cut"));
    for (const int unit : {20, 21}) {
        QCOMPARE(db.scalar(QStringLiteral("select device_group_id from Device where device_no=?"),
                           {unit})
                     .toInt(),
                 1);
    }
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from Device where device_no<>1 and "
                                      "device_status=1 and device_color='G'"))
                 .toInt(),
             0);
}

void TestSharedLineWindow::firstRoundKeepsThePagesPace_data()
{
    QTest::addColumn<bool>("installedTiming");
    // How many of the silent entries' probes the case watches the page beside.
    QTest::addColumn<int>("watched");
    // Every entry was stored answering: the gone ones are not known silent until their probes.
    QTest::addColumn<bool>("allAnswering");
    // The first few silent entries show what the round does to the page as well as all of
    // them would, in a fraction of the time.
    QTest::newRow("short timeout, the first eight silent entries") << false << 8 << false;
    // A silent entry's probe holds the line two seconds here, twice the page's interval.
    QTest::newRow("installed second, the first four silent entries") << true << 4 << false;
    // Their curves would be recorded as well, each sample of a gone unit two seconds.
    QTest::newRow("installed second, every entry stored answering, the first four gone")
        << true << 4 << true;
}

void TestSharedLineWindow::firstRoundKeepsThePagesPace()
{
    QFETCH(bool, installedTiming);
    QFETCH(int, watched);
    QFETCH(bool, allAnswering);
    startStoredTree(installedTiming, {}, allAnswering);
    if (QTest::currentTestFailed()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // When the selected unit's main page had its frame answered, when the round first asked
    // the link for a silent entry, and when each silent entry's probe failed.
    QVector<qint64> pageAnswers;
    qint64 silentFrom = -1;
    QVector<qint64> silentEnded;
    QObject watches;
    ModBus *bus = ModBus::instance();
    watchPage(&watches, clock, &pageAnswers);
    connect(bus, &ModBus::checkDeviceOnlineSignal, &watches, [&](int server, int) {
        if (storedSilent(server) && silentFrom < 0) {
            silentFrom = clock.elapsed();
        }
    });
    connect(bus, &ModBus::checkDeviceOnlineResult, &watches, [&](int server, bool online) {
        if (storedSilent(server) && !online) {
            silentEnded.append(clock.elapsed());
        }
    });
    QVERIFY(m_fixture->openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 10000);
    TRY_VERIFY_WITHIN(silentEnded.size() >= watched,
                      watched * 4 * silentProbeMs() + TestTime::scaled(20000));
    // The page's read that the last watched probe held back.
    const qint64 until = silentEnded.at(watched - 1);
    QTRY_VERIFY_WITH_TIMEOUT(!pageAnswers.isEmpty() && pageAnswers.last() > until, 5000);

    // The page's read intervals from its last answer before the first silent probe to its
    // first after the last watched one.
    int from = 0;
    while (from + 1 < pageAnswers.size() && pageAnswers.at(from + 1) <= silentFrom) {
        ++from;
    }
    const QVector<double> intervals = intervalsUntil(pageAnswers, from, until);
    const QString shown = QStringLiteral("%1 silent entries probed in %2 s, the page read at "
                                         "intervals of (s): %3")
                              .arg(watched)
                              .arg(double(until - silentFrom) / 1000.0, 0, 'f', 1)
                              .arg(seconds(intervals));
    qInfo("%s", qPrintable(shown));
    QVERIFY2(keepsThePagesPace(intervals), qPrintable(shown));

    if (allAnswering) {
        return;
    }
    // The entries that answered when the tree was stored were asked before the silent ones,
    // wherever the tree shows them.
    const QStringList frames = m_fixture->line().receivedFrames();
    QList<int> asked;
    for (const QString &frame : frames) {
        for (int address = 1; address <= kLastAddress; ++address) {
            if (frame.startsWith(probeFrameStart(address)) && !asked.contains(address)) {
                asked << address;
            }
        }
    }
    QStringList order;
    for (const int address : qAsConst(asked)) {
        order << QString::number(address);
    }
    const auto firstSilent = std::find_if(asked.cbegin(), asked.cend(), storedSilent);
    for (const int address : {1, 2, 3, 4, 27, 28, 29, 30}) {
        QVERIFY2(asked.contains(address) && asked.indexOf(address) < firstSilent - asked.cbegin(),
                 qPrintable(QStringLiteral("unit %1 asked after a silent entry: %2")
                                .arg(address)
                                .arg(order.join(QLatin1Char(' ')))));
    }
}

void TestSharedLineWindow::unitResetInTheFirstRound()
{
    // How long a unit restarts, silent, after it took a reset.
    constexpr int kResetMs = 3000;
    startStoredTree(false, {QStringLiteral("--reset-time"), QString::number(kResetMs / 1000)});
    if (QTest::currentTestFailed()) {
        return;
    }
    QSet<int> silentAsked;
    QObject watches;
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineResult, &watches,
            [&](int server, bool online) {
                if (storedSilent(server) && !online) {
                    silentAsked.insert(server);
                }
            });
    QVERIFY(m_fixture->openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 10000);
    // The round is among its silent entries when the user resets the unit.
    TRY_VERIFY_WITHIN(silentAsked.size() >= 2, kStoredSilent * silentProbeMs());
    auto *dialog = m_window->home.findChild<DeviceInformation *>();
    QVERIFY(dialog && dialog->control());
    dialog->show();
    auto *reset = dialog->control()->findChild<QToolButton *>(QStringLiteral("btnReset"));
    QVERIFY(reset);
    QTRY_VERIFY_WITH_TIMEOUT(reset->isEnabled(), 5000);
    {
        MessageWatcher answer;
        answer.questionAnswer = QStringLiteral("btnYes");
        reset->click();
        QCOMPARE(answer.texts().value(0), QStringLiteral("Are you sure to reset the device?"));
    }
    TreeItem *one = m_window->entry(1);
    QVERIFY(one);
    // Marked silent once it took the reset, which it did as the write came.
    QTRY_COMPARE_WITH_TIMEOUT(one->itemType(), 'R', 5000);
    QElapsedTimer clock;
    clock.start();
    const int silentBefore = silentAsked.size();
    TRY_COMPARE_WITHIN(one->itemType(), 'G', oneRoundMs(kStoredSilent));
    const qint64 back = clock.elapsed();
    const QString shown =
        QStringLiteral("green again %1 ms after it took the reset, the round asked %2 silent "
                       "entries meanwhile and %3 of %4 in all")
            .arg(back)
            .arg(silentAsked.size() - silentBefore)
            .arg(silentAsked.size())
            .arg(kStoredSilent);
    qInfo("%s", qPrintable(shown));
    // Not held for the round's end: asked again while silent entries of the round still wait.
    QVERIFY2(silentAsked.size() < kStoredSilent, qPrintable(shown));
    // Once its restart is over, the next probe or the one after it asks it: one of them may
    // have gone to another silent entry just before, with the pause after it.
    QVERIFY2(back <= kResetMs + 2 * silentTurnMs(), qPrintable(shown));
}

void TestSharedLineWindow::startWithALateUnit(int lateMs, int spread, bool lateNeighbours)
{
    const int units = lateNeighbours ? 7 : 3;
    QList<QList<QVariant>> stored;
    QStringList onLine;
    for (int address = 1; address <= units; ++address) {
        stored.append({address, 0, QStringLiteral("G")});
        onLine << QStringLiteral("%1:0").arg(address);
    }
    QStringList options{QStringLiteral("--delay"),
                        QStringLiteral("1:%1~%2").arg(lateMs).arg(spread)};
    if (lateNeighbours) {
        for (const char *delay : {"4:1900~5", "5:1900~5", "6:900~10", "7:900~10"}) {
            options << QStringLiteral("--delay") << QLatin1String(delay);
        }
    }
    // The late unit's answer to a retry comes while another exchange is out.
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    TestMessages::allow(QStringLiteral("Discarding response with wrong CRC"));
    startProgram(onLine.join(QLatin1Char(',')), stored, true, options);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(m_fixture->openPort());
    QTRY_VERIFY_WITH_TIMEOUT(ProgramWindow::selectedAddress() != 0, 10000);
    // Every unit is green once its probe, answered late or not, came back.
    for (int address = 1; address <= units; ++address) {
        QTRY_COMPARE_WITH_TIMEOUT(m_window->entry(address)->itemType(), 'G', 30000);
    }
    QVERIFY(m_window->select(1));
}

DeviceInformation *TestSharedLineWindow::openInformation()
{
    auto *page = m_window->home.findChild<DeviceMainPage *>();
    DeviceStatusPanel *panel = page ? page->statusPanel() : nullptr;
    auto *picture = panel ? panel->findChild<QLabel *>(QStringLiteral("lblDevicePic")) : nullptr;
    if (!picture || !panel->isVisible()) {
        qWarning("No inverter picture on screen to click");
        return nullptr;
    }
    QTest::mouseClick(panel, Qt::LeftButton, {}, picture->geometry().center());
    DeviceInformation *dialog = panel->informationDialog();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

namespace {

// The information fields the dialog shows a value in.
QStringList shownFields(const DeviceInformation &dialog)
{
    QStringList shown;
    for (const char *name :
         {"lblValueSoftVer1", "lblValueSoftVer2", "lblValueBulid", "lblValueRate", "lblValueSn"}) {
        const auto *value = dialog.findChild<QLabel *>(QLatin1String(name));
        if (value && !value->text().isEmpty()) {
            shown << QLatin1String(name);
        }
    }
    return shown;
}

// The information registers of the dialog: software versions, build time, rating, serial.
const int kInformationRegisters[] = {0x0014, 0x0015, 0x0016, 0x001E, 0x0020};

// The information registers of `unit` read in `frames`.
QSet<int> informationReads(const QStringList &frames, int unit)
{
    QSet<int> read;
    for (const int reg : kInformationRegisters) {
        const QString start = QStringLiteral("%1 03 %2 %3")
                                  .arg(unit, 2, 16, QLatin1Char('0'))
                                  .arg(reg >> 8, 2, 16, QLatin1Char('0'))
                                  .arg(reg & 0xFF, 2, 16, QLatin1Char('0'));
        if (std::any_of(frames.cbegin(), frames.cend(),
                        [&start](const QString &frame) { return frame.startsWith(start); })) {
            read.insert(reg);
        }
    }
    return read;
}

} // namespace

void TestSharedLineWindow::informationOfALateUnit_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("spread");
    QTest::addColumn<bool>("lateNeighbours");
    QTest::newRow("1.3 s late, a tenth either way") << 1300 << 10 << false;
    QTest::newRow("1.6 s late, 1.3 to 1.9 s") << 1600 << 19 << false;
    QTest::newRow("1.6 s late, 1.3 to 1.9 s, late units recorded beside") << 1600 << 19 << true;
}

// The selected unit answers later than the installed reply timeout, each answer inside the
// retry, while the curves record it and two prompt units: a person opens its information
// dialog and sees its first fields within 15 s, its page still read meanwhile.
void TestSharedLineWindow::informationOfALateUnit()
{
    QFETCH(int, lateMs);
    QFETCH(int, spread);
    QFETCH(bool, lateNeighbours);
    startWithALateUnit(lateMs, spread, lateNeighbours);
    if (QTest::currentTestFailed()) {
        return;
    }
    DeviceInformation *dialog = openInformation();
    QVERIFY(dialog);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!shownFields(*dialog).isEmpty(), 15000);
    qInfo("first field of the late unit shown %lld ms after the dialog opened", clock.elapsed());
    QCOMPARE(ProgramWindow::selectedAddress(), 1);
}

// A person opens the information dialog of a late unit, whose five reads then wait on the line,
// and selects another unit: the late unit's reads still waiting are taken back at once, and
// the new unit's fields are shown.
void TestSharedLineWindow::pageReadsTakenBackAtTheSelection()
{
    startWithALateUnit(1600, 19);
    if (QTest::currentTestFailed()) {
        return;
    }
    QSignalSpy asked(ModBus::instance(), &ModBus::readDeviceInfoValueSignal);
    DeviceInformation *dialog = openInformation();
    QVERIFY(dialog);
    // The dialog asked for all five fields of unit 1, and the first is on the line.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::count_if(asked.cbegin(), asked.cend(),
                      [](const QList<QVariant> &args) { return args.at(0).toInt() == 1; }) >= 5,
        15000);
    QTRY_VERIFY_WITH_TIMEOUT(!informationReads(m_fixture->line().receivedFrames(), 1).isEmpty(),
                             15000);
    QVector<qint64> pageAnswers;
    QElapsedTimer clock;
    clock.start();
    QObject watches;
    QVERIFY(m_window->select(2));
    watchPage(&watches, clock, &pageAnswers);
    QCOMPARE(m_fixture->line().command(QStringLiteral("clear-frames")), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(shownFields(*dialog).size(), 5, 15000);
    // The line carries the new unit's page for ten of its reads: a read of unit 1 left waiting
    // would go meanwhile, in the pages' turn.
    QTRY_VERIFY_WITH_TIMEOUT(pageAnswers.size() >= 10, 30000);
    const QSet<int> after = informationReads(m_fixture->line().receivedFrames(), 1);
    // At most the one on the line when the selection moved, through its retry.
    QVERIFY2(after.size() <= 1, qPrintable(QStringLiteral("unit 1's registers %1 read after unit 2 "
                                                          "was selected")
                                               .arg(after.size())));
}

KARVEL_TEST_MAIN(TestSharedLineWindow)
#include "tst_sharedline_window.moc"
