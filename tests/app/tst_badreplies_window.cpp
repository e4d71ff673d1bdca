// Bad replies on the line against the program's window, built as the program builds it:
// what the user sees of a spoiled, late or lost answer on the parameter page, of a late unit
// beside the selected one on the main page, and of a search over units that answer badly.
#include "configure.h"
#include "devicemainpage.h"
#include "devicetree.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "programfolder.h"
#include "programwindow.h"
#include "searchdevicepanel.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Float charging voltage on the parameter page.
constexpr int FloatVoltage = 0xE016;
const QString FloatVoltageName = QStringLiteral("Float charging voltage(V)");
// The main page's frame of live values, and PV voltage in it.
constexpr int LiveFrame = 0x0210;
constexpr int LiveFrameLength = 40;
constexpr int PvVoltage = 0x021A;
// The longest a parameter exchange of a row takes, at the installed timing (a unit 1.5 s late,
// answered within the retry) and at the short test timeout (every retry given up).
constexpr int InstalledExchangeMs = 2500;
constexpr int ShortExchangeMs = 1200;

} // namespace

class TestBadRepliesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void parameterExchange_data();
    void parameterExchange();
    void lateUnitBesideTheSelectedOne();
    void searchOverBadlyAnsweringUnits();

private:
    void setFaults(const QStringList &faults, bool on);
    // The port open at the short test timeout, or at the installed second: opened again
    // when the open one has the other timing.
    bool portAt(bool installedTiming);
    // Waits until no round of the online probe runs and the next one is further off than the
    // page's exchange takes.
    bool clearOfProbes();
    bool hearAgain(int unit);
    TreeItem *entry(int address) const { return m_window->entry(address); }
    QList<TreeItem *> entries() const { return m_window->entries(); }
    static int selectedAddress() { return ProgramWindow::selectedAddress(); }
    // Clicks the unit's entry in the tree, as the user does.
    void selectUnit(int address);
    Configure *parameterPage();
    // Float charging voltage with unit 2 selected anew, clicked into, as yet empty.
    QDoubleSpinBox *floatVoltageOfUnitTwo();

    LineFixture m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
    QStringList m_faults;
    bool m_openAtInstalledTiming = false;
};

void TestBadRepliesWindow::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    // Units 1 and 2 stand alone, 3 is one unit of a single-phase parallel system, 4 phase A
    // of a three-phase system.
    const QString prepared = prepareProgramLine(
        m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0,2:0,3:1,4:5")});
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    // The two stand-alone units an earlier search found.
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    // The installed pause between probe rounds, grown like the exchanges a case waits to fit
    // into it (clearOfProbes): on a slowed machine they would not fit into 5 s.
    DeviceTree::setOnlineIntervalMs(TestTime::scaled(5000));
    QVERIFY(ProgramWindow::remake(m_window));
    QTRY_VERIFY(m_window->home.pagesAreComplete());
    // The cases at the short test timeout, but the one row that keeps the installed second.
    m_fixture.useShortTimeouts();
    QVERIFY(m_fixture.openPort());
    QTRY_VERIFY_WITH_TIMEOUT(selectedAddress() != 0, 20000);
}

void TestBadRepliesWindow::cleanupTestCase()
{
    m_window.reset();
    DeviceTree::setOnlineIntervalMs(0);
}

void TestBadRepliesWindow::cleanup()
{
    // A case that failed half-way leaves no fault on the line for the next, and each case
    // starts with its units answering again.
    setFaults(m_faults, false);
    m_faults.clear();
    for (const int unit : {1, 2}) {
        QVERIFY2(hearAgain(unit), qPrintable(QStringLiteral("unit %1 stays silent").arg(unit)));
    }
}

bool TestBadRepliesWindow::hearAgain(int unit)
{
    // The online probe's own request: answered once the unit's silence is over.
    ModBus *bus = ModBus::instance();
    QSignalSpy probed(bus, &ModBus::checkDeviceOnlineResult);
    for (int attempt = 0; attempt < 20; ++attempt) {
        probed.clear();
        bus->checkDeviceOnline(unit, 0);
        const auto answered = [&probed, unit](bool online) {
            return std::any_of(probed.cbegin(), probed.cend(), [=](const QList<QVariant> &args) {
                return args.at(0).toInt() == unit && args.at(1).toBool() == online;
            });
        };
        if (!QTest::qWaitFor([&] { return answered(true) || answered(false); }, 15000)) {
            return false;
        }
        if (answered(true)) {
            return true;
        }
    }
    return false;
}

void TestBadRepliesWindow::setFaults(const QStringList &faults, bool on)
{
    for (const QString &fault : faults) {
        if (on) {
            SimulatedLine::expectClientWarnings(fault);
        }
        QCOMPARE(m_fixture.line().command(on ? LineFixture::atCurrentTiming(fault)
                                             : SimulatedLine::faultOff(fault)),
                 QStringLiteral("ok"));
    }
    m_faults = on ? faults : QStringList();
}

bool TestBadRepliesWindow::portAt(bool installedTiming)
{
    if (installedTiming == m_openAtInstalledTiming) {
        return true;
    }
    if (installedTiming) {
        LinkTiming::set(LinkTiming());
        SearchDevicePanel::setSearchSilenceMs(0);
    } else {
        m_fixture.useShortTimeouts();
    }
    if (!m_window->closePort() || !m_fixture.openPort() ||
        !QTest::qWaitFor([] { return selectedAddress() != 0; }, 20000)) {
        return false;
    }
    m_openAtInstalledTiming = installedTiming;
    return true;
}

bool TestBadRepliesWindow::clearOfProbes()
{
    // A probe of the selected unit that meets a spoiled or late answer shows the unit silent,
    // and the page then drops what it asked of it: the case would test the probe, not the
    // page. The tree starts its next round an interval after the last one ended: the page's
    // exchange, asked right after this, is over before the probe asks unit 2 again.
    const auto *rounds = m_window->home.findChild<OnlineProbe *>(QStringLiteral("onlineProbe"));
    const auto *pause = m_window->home.findChild<QTimer *>(QStringLiteral("onlineTimer"));
    const int exchangeMs =
        TestTime::scaled(m_openAtInstalledTiming ? InstalledExchangeMs : ShortExchangeMs);
    return rounds && pause &&
           QTest::qWaitFor(
               [=] {
                   return !rounds->isRunning() && pause->isActive() &&
                          pause->remainingTime() >= exchangeMs;
               },
               20000);
}

void TestBadRepliesWindow::selectUnit(int address)
{
    TreeItem *chosen = entry(address);
    QVERIFY(chosen);
    QTRY_COMPARE_WITH_TIMEOUT(chosen->itemType(), 'G', 20000);
    QTest::mouseClick(chosen, Qt::LeftButton);
    QCOMPARE(selectedAddress(), address);
}

Configure *TestBadRepliesWindow::parameterPage()
{
    auto *menu = m_window->home.findChild<QAbstractButton *>(QStringLiteral("btnConfigure"));
    if (!menu) {
        return nullptr;
    }
    menu->click();
    Configure *page = m_window->home.findChild<Configure *>();
    return page && page->isVisible() ? page : nullptr;
}

QDoubleSpinBox *TestBadRepliesWindow::floatVoltageOfUnitTwo()
{
    // Another unit and back: the page starts from empty inputs. The information dialog reads
    // its five values of each unit selected anew, as commands of their own; they are over
    // before the line turns bad.
    selectUnit(1);
    QSignalSpy information(ModBus::instance(), &ModBus::readDeviceInfoValueResult);
    selectUnit(2);
    const bool read = QTest::qWaitFor(
        [&information] {
            return std::count_if(
                       information.cbegin(), information.cend(),
                       [](const QList<QVariant> &args) { return args.at(0).toInt() == 2; }) == 5;
        },
        20000);
    if (!read || selectedAddress() != 2) {
        return nullptr;
    }
    Configure *page = m_window->home.findChild<Configure *>();
    auto *input =
        page ? page->findChild<QDoubleSpinBox *>(QStringLiteral("inputValue11")) : nullptr;
    if (!input || !input->text().isEmpty()) {
        return nullptr;
    }
    QApplication::setActiveWindow(&m_window->home);
    QTest::mouseClick(input, Qt::LeftButton);
    return input;
}

void TestBadRepliesWindow::parameterExchange_data()
{
    // "btnWriteParm" or "btnReadParm", clicked once unit 2 holds `held` in float charging
    // voltage and the user typed `typed` into its input.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("typed");
    // What the user is told, what the input shows and its style afterwards (blue while a write
    // is not known to have landed), and what the unit holds then.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("holds");
    // The link at its installed reply timeout of a second instead of the short test one; the
    // faults' delays and silences are written for the installed second and shrink with the
    // timeout.
    QTest::addColumn<bool>("installedTiming");

    const QString write = QStringLiteral("btnWriteParm");
    const QStringList maybeTaken{
        QStringLiteral("Write|These values were not written:\n") + FloatVoltageName +
        QStringLiteral(": no valid answer from the device; it may have taken the value, Read "
                       "shows what it holds.")};
    const QString blue = QStringLiteral("border-color:blue;");
    const QString plain = QStringLiteral("background-color:white;");

    // The unit takes the value before it answers: every write lands.
    QTest::newRow("write, answered") << write << QStringList() << 540 << "53.6" << QStringList()
                                     << "53.6" << plain << 536 << false;
    QTest::newRow("write, bad CRC") << write << QStringList{"bad-crc 2 on"} << 540 << "53.6"
                                    << maybeTaken << "53.6" << blue << 536 << false;
    QTest::newRow("write, short reply") << write << QStringList{"short-reply 2 on"} << 540 << "53.6"
                                        << maybeTaken << "53.6" << blue << 536 << false;
    QTest::newRow("write, garbled") << write << QStringList{"garbled 2 on"} << 540 << "53.6"
                                    << maybeTaken << "53.6" << blue << 536 << false;
    QTest::newRow("write, late beyond the retry")
        << write << QStringList{"delay 2 2500"} << 540 << "53.6" << maybeTaken << "53.6" << blue
        << 536 << false;
    // Silent just long enough for the write's retry to meet it, and over before the online
    // probe asks: the unit is not shown silent meanwhile.
    QTest::newRow("write, silent after the write")
        << write << QStringList{"silence-after-write 0xE016 1.5"} << 540 << "53.6" << QStringList()
        << "53.6" << plain << 536 << false;
    QTest::newRow("write, silent after the write, its answer lost")
        << write << QStringList{"silence-after-write 0xE016 1.5", "bad-crc 2 on"} << 540 << "53.6"
        << maybeTaken << "53.6" << blue << 536 << false;

    // A value typed that the unit does not hold: a read shows the unit's, or nothing of a
    // spoiled answer and which value is missing.
    const QString read = QStringLiteral("btnReadParm");
    const QStringList missing{QStringLiteral("Read|These values could not be read:\n") +
                              FloatVoltageName};
    QTest::newRow("read, answered") << read << QStringList() << 527 << "55.5" << QStringList()
                                    << "52.7" << plain << 527 << false;
    QTest::newRow("read, bad CRC")
        << read << QStringList{"bad-crc 2 on"} << 527 << "55.5" << missing << ""
        << "" << 527 << false;
    QTest::newRow("read, short reply")
        << read << QStringList{"short-reply 2 on"} << 527 << "55.5" << missing << ""
        << "" << 527 << false;
    QTest::newRow("read, garbled")
        << read << QStringList{"garbled 2 on"} << 527 << "55.5" << missing << ""
        << "" << 527 << false;
    QTest::newRow("read, one register too many")
        << read << QStringList{"extra-register 2 on"} << 527 << "55.5" << missing << ""
        << "" << 527 << false;
    // The one row at the installed timing: a unit 1.5 s late, within the retry of a second.
    QTest::newRow("read, late within the retry, installed timing")
        << read << QStringList{"delay 2 1500"} << 527 << "55.5" << QStringList() << "52.7" << plain
        << 527 << true;
    QTest::newRow("read, late beyond the retry")
        << read << QStringList{"delay 2 2500"} << 527 << "55.5" << missing << ""
        << "" << 527 << false;
}

void TestBadRepliesWindow::parameterExchange()
{
    QFETCH(QString, button);
    QFETCH(QStringList, faults);
    QFETCH(int, held);
    QFETCH(QString, typed);
    QFETCH(QStringList, messages);
    QFETCH(QString, shown);
    QFETCH(QString, style);
    QFETCH(int, holds);
    QFETCH(bool, installedTiming);

    QVERIFY(portAt(installedTiming));
    QVERIFY(m_fixture.line().setRegisterValue(2, FloatVoltage, held));
    Configure *page = parameterPage();
    QVERIFY(page);
    QDoubleSpinBox *input = floatVoltageOfUnitTwo();
    QVERIFY(input);
    QTest::keyClicks(input, typed);
    QCOMPARE(input->text(), typed);
    QVERIFY(input->styleSheet().contains(QLatin1String("red")));
    QTRY_COMPARE(page->lastFocusedInput(), static_cast<QWidget *>(input));

    MessageWatcher watcher;
    QVERIFY(faults.isEmpty() || clearOfProbes());
    setFaults(faults, true);
    auto *pressed = page->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    pressed->click();
    QTRY_VERIFY_WITH_TIMEOUT(pressed->isEnabled(), 20000);
    // The exchange met the fault while the unit was shown answering.
    QCOMPARE(entry(2)->itemType(), 'G');
    // A write returns once every answer is in; its message has been on screen by then.
    if (button == QLatin1String("btnWriteParm")) {
        QCOMPARE(watcher.messages, messages);
    }
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages, messages, 5000);
    setFaults(faults, false);
    QCOMPARE(input->text(), shown);
    QCOMPARE(input->styleSheet(), style);
    QCOMPARE(m_fixture.line().registerValue(2, FloatVoltage), holds);
}

void TestBadRepliesWindow::lateUnitBesideTheSelectedOne()
{
    QVERIFY(portAt(false));
    QVERIFY(m_fixture.line().setRegisterValue(1, PvVoltage, 1111));
    QVERIFY(m_fixture.line().setRegisterValue(2, PvVoltage, 2222));
    selectUnit(2);
    auto *menu = m_window->home.findChild<QAbstractButton *>(QStringLiteral("btnMainPage"));
    QVERIFY(menu);
    menu->click();
    auto *page = m_window->home.findChild<DeviceMainPage *>(QStringLiteral("widgetMainPage"));
    QVERIFY(page);
    QLabel *pv = page->findChild<QLabel *>(QStringLiteral("lblValuePVV"));
    QVERIFY(pv);
    QTRY_COMPARE_WITH_TIMEOUT(pv->text(), QStringLiteral("222.2V"), 10000);

    // Every answer the page takes is looked at as it arrives: unit 1's value never shows.
    QStringList wrong;
    ModBus *bus = ModBus::instance();
    // The watch ends with this case, however it ends.
    QObject watch;
    connect(bus, &ModBus::readRegisterValueResult, &watch, [&wrong, pv](int server, int addr) {
        if (pv->text() == QLatin1String("111.1V")) {
            wrong.append(
                QStringLiteral("after an answer of unit %1 at %2").arg(server).arg(addr, 0, 16));
        }
    });
    QSignalSpy unitTwo(bus, &ModBus::readRegisterValueResult);
    const auto framesOfUnitTwo = [&unitTwo] {
        return std::count_if(unitTwo.cbegin(), unitTwo.cend(), [](const QList<QVariant> &args) {
            return args.at(0).toInt() == 2 && args.at(1).toInt() == LiveFrame &&
                   args.at(2).toList().size() == LiveFrameLength;
        });
    };
    // The page reads unit 2 now, not only before.
    QTRY_VERIFY_WITH_TIMEOUT(framesOfUnitTwo() >= 1, 20000);
    unitTwo.clear();

    // Unit 1 answers later than the link waits with its retry: its answers to frames of the
    // same length as the page's come while the page's reads of unit 2 wait.
    setFaults({QStringLiteral("delay 1 2500")}, true);
    QSignalSpy late(bus, &ModBus::readRegisterOfParmValueResult);
    for (int i = 0; i < 3; ++i) {
        bus->readRegisterOfParmValue(1, LiveFrame, LiveFrameLength);
        // The page's own read of unit 2, asked once more between them.
        bus->readRegisterValue(2, LiveFrame, LiveFrameLength);
    }
    QTRY_COMPARE_WITH_TIMEOUT(late.count(), 3, 40000);
    // None of them got an answer, nor another unit's: each ended without registers.
    for (const QList<QVariant> &result : qAsConst(late)) {
        QCOMPARE(result.at(0).toInt(), 1);
        QCOMPARE(result.at(1).toInt(), -1);
        QCOMPARE(result.at(2).toList(), QVariantList());
    }
    setFaults({QStringLiteral("delay 1 2500")}, false);
    unitTwo.clear();
    QTRY_VERIFY_WITH_TIMEOUT(framesOfUnitTwo() >= 2, 20000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String(", "))));
    QCOMPARE(pv->text(), QStringLiteral("222.2V"));
}

void TestBadRepliesWindow::searchOverBadlyAnsweringUnits()
{
    QVERIFY(portAt(false));
    // Unit 2 answers with a bad CRC, unit 3 later than the link waits; 1 and 4 answer.
    setFaults({QStringLiteral("bad-crc 2 on"), QStringLiteral("delay 3 2500")}, true);
    auto *start = m_window->home.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"));
    auto *end = m_window->home.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"));
    auto *button = m_window->home.findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    QVERIFY(start && end && button);
    start->setValue(1);
    end->setValue(6);
    QTRY_VERIFY(button->isEnabled());
    button->click();
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
    setFaults(m_faults, false);

    // Every address of the range is listed; only the units that answered are green, each at
    // its own address with the group its own answer gave.
    QMap<int, char> shown;
    for (const TreeItem *e : entries()) {
        shown.insert(e->address(), e->itemType());
    }
    QCOMPARE(shown, (QMap<int, char>{{1, 'G'}, {2, 'R'}, {3, 'R'}, {4, 'G'}, {5, 'R'}, {6, 'R'}}));
    QCOMPARE(entry(1)->group(), 0);
    QCOMPARE(entry(4)->group(), 3);

    FixtureConnection db(m_fixture.filePath(QStringLiteral("data.db3")),
                         QStringLiteral("after the search"));
    QCOMPARE(db.scalar(QStringLiteral("select group_concat(device_no) from (select device_no "
                                      "from Device where device_status=1 and device_color='G' "
                                      "order by device_no)"))
                 .toString(),
             QStringLiteral("1,4"));
    QCOMPARE(db.scalar(QStringLiteral("select device_group_id || ':' || phase from Device where "
                                      "device_no=4"))
                 .toString(),
             QStringLiteral("3:A"));
    QCOMPARE(db.scalar(QStringLiteral("select device_group_id || ':' || phase from Device where "
                                      "device_no=1"))
                 .toString(),
             QStringLiteral("0:"));
}

KARVEL_TEST_MAIN(TestBadRepliesWindow)
#include "tst_badreplies_window.moc"
