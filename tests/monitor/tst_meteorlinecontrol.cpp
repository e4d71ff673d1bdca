#include "deviceinformation.h"
#include "deviceselection.h"
#include "eventcount.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "meteorlinecontrol.h"
#include "modbus.h"
#include "msgbox.h"
#include "onlineprobe.h"
#include "programfolder.h"
#include "programwindow.h"
#include "searchdevicepanel.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int MachineStateRegister = 0x0210;
constexpr int Standby = 1;
constexpr int PowerOn = 0;
// A value no command writes, to tell "untouched" from "written".
constexpr int Untouched = 77;

// The entry's type as the pages read it.
QChar type(const QObject *entry)
{
    return DeviceSelection::itemType(entry);
}

QToolButton *button(const MeteorLineControl &control, const char *name)
{
    return control.findChild<QToolButton *>(QLatin1String(name));
}

// The writes among frames the simulator received: all the control ever sends.
QStringList writes(QStringList frames)
{
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [](const QString &frame) { return frame.mid(3, 2) != "10"; }),
                 frames.end());
    return frames;
}

// The cases of the control's rules alone, which make no window and leave the line alone.
bool windowless()
{
    return qstrcmp(QTest::currentTestFunction(), "machineStates") == 0 ||
           qstrcmp(QTest::currentTestFunction(), "buttonsReadTheirRegisters") == 0;
}

} // namespace

// Start, shutdown and reset through their confirmations, end to end to the simulated
// inverters, and the switch's dependence on the selected device's own machine state. The
// control is the window's, built as the program builds it, which stays on its communication
// page, where nothing reads the machine state but the test; the unit is the one the window
// selects or a person clicks in its tree.
class TestMeteorLineControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void machineStates_data();
    void machineStates();
    void switchShowsTheMachineState_data();
    void switchShowsTheMachineState();
    void ticksThatChangeNothingLeaveTheSwitchAlone();
    void buttonsReadTheirRegisters();
    void nothingSelectedAsksNothing();
    void switchWaitsForTheDevicesState();
    void shutdownAndStart();
    void answeredNo_data();
    void answeredNo();
    void deviceChangeResetsTheSwitch();
    void selectionMovesDuringTheQuestion_data();
    void selectionMovesDuringTheQuestion();
    void reset();
    void failedCommands_data();
    void failedCommands();
    void toldInTheReadersLanguage_data();
    void toldInTheReadersLanguage();
    void shutdownTakenThenSilent();
    void commandsWithThePortSwitchedOff_data();
    void commandsWithThePortSwitchedOff();

private:
    int feedMachineState(MeteorLineControl *control, int unit);
    // The window's control, its dialog shown; the port still closed.
    MeteorLineControl *startWindow();
    // Opens the port; the window selects unit 1, the first to answer its online probe.
    bool openPort();
    // The window's control with the port open and `unit` selected: unit 1 as the window
    // selects it, another by a click on its entry.
    MeteorLineControl *showUnit(int unit);
    // Whether the information dialog shows every field of the selected unit.
    bool informationShown() const;
    // Waits until the window is done with what the port's opening and the selection set off:
    // the online probe's round over every entry, and the information dialog's reads of the
    // selected unit. False, with a warning, when it never was.
    bool selectionSettled() const;
    // Puts the faults (separated by ';', written for the installed second) on the line at the
    // current timing; the faults as put, or none, with a warning, when the line refused one.
    QStringList spoilLine(const QString &fault);
    // Presses the button of `command` (start, shutdown or reset) and has `watcher` answer its
    // question Yes.
    QToolButton *pressAnsweringYes(MeteorLineControl &control, const QString &command,
                                   MessageWatcher &watcher);

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    std::unique_ptr<ProgramWindow> m_window;
    ModBus *m_bus = nullptr;
};

void TestMeteorLineControl::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.installXml(QStringLiteral("information.xml")));
    QVERIFY(m_fixture.installXml(QStringLiteral("app.xml")));
    const QString paced = setFrameInterval(m_fixture, 20);
    QVERIFY2(paced.isEmpty(), qPrintable(paced));
    qApp->setProperty("language", "en");

    // A reset keeps its unit silent long enough to look at it.
    QVERIFY(m_fixture.startLine({QStringLiteral("--reset-time"), QStringLiteral("30")}));
}

void TestMeteorLineControl::init()
{
    if (windowless()) {
        return;
    }
    // Every case at the short test timeout, from its window's port opening on, but the row of
    // the failed commands that keeps the installed second.
    m_fixture.useShortTimeouts();
    // Five units an earlier search found; a search of a case leaves its own tree behind.
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2, 4, 5, 6});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
}

void TestMeteorLineControl::cleanup()
{
    if (windowless()) {
        return;
    }
    // The window goes whatever the drain found: the next case makes its own.
    const bool drained = m_fixture.drain();
    m_window.reset();
    m_bus = nullptr;
    // A case that failed half-way leaves no fault on the line for the next.
    m_line.command(QStringLiteral("exception 5 off"));
    m_line.command(QStringLiteral("silent 5 off"));
    for (const char *fault : {"bad-crc", "short-reply", "garbled"}) {
        m_line.command(QLatin1String(fault) + QStringLiteral(" 5 off"));
    }
    m_line.command(QStringLiteral("delay 5 0"));
    m_line.command(QStringLiteral("silence-after-write 0xDF00 0"));
    m_line.command(QStringLiteral("reset-time 30"));
    QVERIFY(drained);
}

MeteorLineControl *TestMeteorLineControl::startWindow()
{
    if (!ProgramWindow::remake(m_window)) {
        return nullptr;
    }
    m_bus = ModBus::instance();
    auto *dialog = m_window->home.findChild<DeviceInformation *>();
    if (!dialog || !m_window->showPage("btnCommunication")) {
        return nullptr;
    }
    // As the user opens it from the main page.
    dialog->show();
    return dialog->control();
}

bool TestMeteorLineControl::openPort()
{
    return m_window->openPort(m_fixture);
}

MeteorLineControl *TestMeteorLineControl::showUnit(int unit)
{
    MeteorLineControl *control = startWindow();
    if (!control || !openPort() || (unit != 1 && !m_window->select(unit))) {
        qWarning() << "the window's control with unit" << unit << "selected did not come up";
        return nullptr;
    }
    return control;
}

bool TestMeteorLineControl::informationShown() const
{
    const auto *dialog = m_window->home.findChild<DeviceInformation *>();
    if (!dialog || dialog->lastDevice() != ProgramWindow::selectedAddress()) {
        return false;
    }
    for (const char *name :
         {"lblValueSoftVer1", "lblValueSoftVer2", "lblValueBulid", "lblValueRate", "lblValueSn"}) {
        const auto *value = dialog->findChild<QLabel *>(QLatin1String(name));
        if (!value || value->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

bool TestMeteorLineControl::selectionSettled() const
{
    const auto *rounds = m_window->home.findChild<OnlineProbe *>(QStringLiteral("onlineProbe"));
    if (!rounds ||
        !QTest::qWaitFor([&] { return !rounds->isRunning() && informationShown(); }, 15000)) {
        qWarning("the window's probe round or the information dialog's reads never ended");
        return false;
    }
    return true;
}

QStringList TestMeteorLineControl::spoilLine(const QString &fault)
{
    QStringList faults = fault.split(QLatin1Char(';'));
    for (QString &one : faults) {
        one = LineFixture::atCurrentTiming(one);
        SimulatedLine::expectClientWarnings(one);
        if (m_line.command(one) != QLatin1String("ok")) {
            qWarning() << "the line refused" << one;
            return {};
        }
    }
    return faults;
}

QToolButton *TestMeteorLineControl::pressAnsweringYes(MeteorLineControl &control,
                                                      const QString &command,
                                                      MessageWatcher &watcher)
{
    watcher.questionAnswer = QStringLiteral("btnYes");
    QToolButton *pressed = button(control, command == "reset" ? "btnReset" : "btnSwitch");
    pressed->click();
    return pressed;
}

// What the main page does with every decoded machine-state register of the selected device.
int TestMeteorLineControl::feedMachineState(MeteorLineControl *control, int unit)
{
    QSignalSpy values(m_bus, &ModBus::readRegisterValueResult);
    // The link drops periodic reads while a control write is outstanding; ask again then.
    for (int attempt = 0; attempt < 50 && values.isEmpty(); ++attempt) {
        m_bus->readRegisterValue(unit, MachineStateRegister, 1);
        values.wait(200);
    }
    if (values.isEmpty() || values.at(0).at(0).toInt() != unit) {
        return -1;
    }
    const int state = values.at(0).at(2).toList().value(0, -1).toInt();
    control->setMachineState(state);
    return state;
}

void TestMeteorLineControl::machineStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("on");

    QTest::newRow("power on") << 0 << false;
    QTest::newRow("standby") << 1 << false;
    QTest::newRow("soft start") << 2 << true;
    QTest::newRow("line mode") << 4 << true;
    QTest::newRow("charging") << 7 << true;
    QTest::newRow("beyond the known states") << 8 << false;
    QTest::newRow("largest register") << 65535 << false;
    QTest::newRow("signed minus one") << -1 << false;
}

// Which machine states count as running: the rule alone, without a window.
void TestMeteorLineControl::machineStates()
{
    QFETCH(int, state);
    QFETCH(bool, on);
    QCOMPARE(MeteorLineControl::isRunning(state), on);
}

// The switch as the dialog shows it, for a running and a stopped unit.
void TestMeteorLineControl::switchShowsTheMachineState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("on");
    QTest::newRow("standby") << 1 << false;
    QTest::newRow("line mode") << 4 << true;
}

void TestMeteorLineControl::switchShowsTheMachineState()
{
    QFETCH(int, state);
    QFETCH(bool, on);

    MeteorLineControl *shown = startWindow();
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QToolButton *switchButton = button(control, "btnSwitch");
    QVERIFY(!switchButton->isEnabled());

    // A state that cannot be tied to a selected device arms nothing.
    control.setMachineState(state);
    QVERIFY(!control.isMachineStateKnown());
    QVERIFY(!switchButton->isEnabled());

    QVERIFY(openPort());
    control.setMachineState(state);
    QVERIFY(control.isMachineStateKnown());
    QCOMPARE(control.machineState(), state);
    QVERIFY(switchButton->isEnabled());
    QCOMPARE(switchButton->property("switch").toInt(), on ? 1 : 0);
    QVERIFY2(switchButton->styleSheet().contains(on ? QLatin1String("switch_on_en.png")
                                                    : QLatin1String("switch_off_en.png")),
             qPrintable(switchButton->styleSheet()));

    // The picture follows a language switch within a tick.
    qApp->setProperty("language", "cn");
    QTRY_VERIFY_WITH_TIMEOUT(switchButton->styleSheet().contains(QLatin1String("_cn.png")), 3000);
    qApp->setProperty("language", "en");
}

void TestMeteorLineControl::ticksThatChangeNothingLeaveTheSwitchAlone()
{
    MeteorLineControl *shown = startWindow();
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QToolButton *switchButton = button(control, "btnSwitch");
    QVERIFY(openPort());
    control.setMachineState(4);
    QVERIFY(switchButton->styleSheet().contains(QLatin1String("switch_on_en.png")));

    QTimer *refresh = nullptr;
    for (QTimer *timer : control.findChildren<QTimer *>()) {
        if (timer->isActive() && timer->interval() == 1000) {
            refresh = timer;
        }
    }
    QVERIFY(refresh);
    // The tick runs all the time, the port closed too: a restyle on each would cost for nothing.
    EventCount restyled(switchButton, QEvent::StyleChange);
    QSignalSpy ticks(refresh, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 10000);
    QCOMPARE(restyled.count, 0);
    QVERIFY(switchButton->styleSheet().contains(QLatin1String("switch_on_en.png")));

    // What does change still shows within a tick.
    qApp->setProperty("language", "cn");
    const auto english = qScopeGuard([] { qApp->setProperty("language", "en"); });
    QTRY_VERIFY_WITH_TIMEOUT(switchButton->styleSheet().contains(QLatin1String("switch_on_cn.png")),
                             3000);
    QVERIFY(restyled.count > 0);

    // Closed with its dialog, the switch is seen by nobody: the tick rests until it shows.
    control.hide();
    QVERIFY(!refresh->isActive());
    control.show();
    QVERIFY(refresh->isActive());
}

void TestMeteorLineControl::buttonsReadTheirRegisters()
{
    MeteorLineControl control;
    QCOMPARE(button(control, "btnSwitch")->property("address").toString(),
             QStringLiteral("0xDF00"));
    QCOMPARE(button(control, "btnReset")->property("address").toString(), QStringLiteral("0xDF01"));
    QCOMPARE(button(control, "btnReset")->property("len").toString(), QStringLiteral("1"));
}

void TestMeteorLineControl::nothingSelectedAsksNothing()
{
    MeteorLineControl *shown = startWindow();
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    // The port open and nothing selected: a search of an address where no unit answers.
    QVERIFY(openPort());
    QVERIFY(m_window->search(9, 9));
    QCOMPARE(ProgramWindow::selectedAddress(), 0);
    MessageWatcher answer;
    answer.questionAnswer = QStringLiteral("btnYes");
    m_line.clearReceivedFrames();
    control.onBtnSwitchClicked();
    control.onBtnResetClicked();
    QStringList sent;
    QVERIFY(m_fixture.barrier(1, &sent));
    QVERIFY(answer.texts().value(0).isEmpty());
    QCOMPARE(writes(sent), QStringList());
    QVERIFY(button(control, "btnReset")->isEnabled());
}

void TestMeteorLineControl::switchWaitsForTheDevicesState()
{
    MeteorLineControl *shown = showUnit(1);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QVERIFY(!button(control, "btnSwitch")->isEnabled());

    // Clicking an unarmed switch (say, from code) asks nothing and sends nothing.
    MessageWatcher answer;
    answer.questionAnswer = QStringLiteral("btnYes");
    m_line.clearReceivedFrames();
    control.onBtnSwitchClicked();
    QStringList sent;
    QVERIFY(m_fixture.barrier(1, &sent));
    QVERIFY(answer.texts().value(0).isEmpty());
    QCOMPARE(writes(sent), QStringList());

    const int state = feedMachineState(&control, 1);
    QCOMPARE(state, m_line.registerValue(1, MachineStateRegister));
    QVERIFY(button(control, "btnSwitch")->isEnabled());
    QCOMPARE(button(control, "btnSwitch")->property("switch").toInt(),
             MeteorLineControl::isRunning(state) ? 1 : 0);
}

void TestMeteorLineControl::shutdownAndStart()
{
    MeteorLineControl *shown = showUnit(1);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QVERIFY(m_line.setRegisterValue(1, MeteorLineControl::SwitchRegister, Untouched));
    const int running = feedMachineState(&control, 1);
    QVERIFY(MeteorLineControl::isRunning(running));
    QToolButton *switchButton = button(control, "btnSwitch");

    {
        MessageWatcher answer;
        answer.questionAnswer = QStringLiteral("btnYes");
        switchButton->click();
        QCOMPARE(answer.texts().value(0), QStringLiteral("Are you sure to shutdown the device?"));
    }
    QVERIFY(!switchButton->isEnabled());
    QCOMPARE(control.switchPending(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_line.registerValue(1, MeteorLineControl::SwitchRegister), 0, 5000);
    QCOMPARE(m_line.registerValue(1, MachineStateRegister), Standby);

    // The same state again does not re-arm a waiting switch; the new one does.
    control.setMachineState(running);
    QVERIFY(!switchButton->isEnabled());
    QCOMPARE(control.switchPending(), 1);
    QCOMPARE(feedMachineState(&control, 1), Standby);
    QVERIFY(switchButton->isEnabled());
    QCOMPARE(control.switchPending(), 0);
    QCOMPARE(switchButton->property("switch").toInt(), 0);
    QVERIFY(switchButton->styleSheet().contains(QLatin1String("switch_off_en.png")));

    {
        MessageWatcher answer;
        answer.questionAnswer = QStringLiteral("btnYes");
        switchButton->click();
        QCOMPARE(answer.texts().value(0), QStringLiteral("Are you sure to start the device?"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_line.registerValue(1, MeteorLineControl::SwitchRegister), 1, 5000);
    QVERIFY(MeteorLineControl::isRunning(m_line.registerValue(1, MachineStateRegister)));
    QVERIFY(MeteorLineControl::isRunning(feedMachineState(&control, 1)));
    QCOMPARE(switchButton->property("switch").toInt(), 1);
}

void TestMeteorLineControl::answeredNo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("question");

    QTest::newRow("shutdown") << "btnSwitch"
                              << "Are you sure to shutdown the device?";
    QTest::newRow("reset") << "btnReset"
                           << "Are you sure to reset the device?";
}

void TestMeteorLineControl::answeredNo()
{
    QFETCH(QString, button);
    QFETCH(QString, question);

    MeteorLineControl *shown = showUnit(1);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    TreeItem *one = m_window->entry(1);
    QVERIFY(m_line.setRegisterValue(1, MachineStateRegister, 4));
    QVERIFY(m_line.setRegisterValue(1, MeteorLineControl::SwitchRegister, Untouched));
    QCOMPARE(feedMachineState(&control, 1), 4);

    MessageWatcher answer;
    answer.questionAnswer = QStringLiteral("btnNo");
    auto *pressed = control.findChild<QToolButton *>(button);
    QVERIFY(pressed);
    m_line.clearReceivedFrames();
    pressed->click();
    QCOMPARE(answer.texts(), QStringList{question});
    QVERIFY(pressed->isEnabled());
    QCOMPARE(control.switchPending(), 0);
    QCOMPARE(control.resetState(), 0);
    QCOMPARE(type(one), QLatin1Char('G'));

    QStringList sent;
    QVERIFY(m_fixture.barrier(1, &sent));
    QCOMPARE(writes(sent), QStringList());
    QCOMPARE(m_line.registerValue(1, MeteorLineControl::SwitchRegister), Untouched);
    QCOMPARE(m_line.registerValue(1, MeteorLineControl::ResetRegister), 0);
}

void TestMeteorLineControl::deviceChangeResetsTheSwitch()
{
    MeteorLineControl *shown = showUnit(1);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QVERIFY(feedMachineState(&control, 1) >= 0);
    QVERIFY(button(control, "btnSwitch")->isEnabled());

    QVERIFY(m_window->select(2));
    QVERIFY(!control.isMachineStateKnown());
    QVERIFY(!button(control, "btnSwitch")->isEnabled());
    QCOMPARE(control.machineState(), -1);

    // Unit 2 in standby and unit 1 running: the state that counts is unit 2's own.
    QVERIFY(m_line.setRegisterValue(2, MachineStateRegister, Standby));
    QCOMPARE(feedMachineState(&control, 2), Standby);
    QVERIFY(button(control, "btnSwitch")->isEnabled());
    QCOMPARE(button(control, "btnSwitch")->property("switch").toInt(), 0);
    QVERIFY(m_line.setRegisterValue(2, MachineStateRegister, 4));
}

void TestMeteorLineControl::selectionMovesDuringTheQuestion_data()
{
    // The user confirms a command chosen for unit 1, but by then the selection has moved.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("target");
    // What the register holds on a unit the command never reached.
    QTest::addColumn<int>("untouched");
    // "click": unit 2 is clicked in the tree; "search": a search starts, which takes the
    // entry the question was about away, finds unit 2 alone and selects it.
    QTest::addColumn<QString>("meanwhile");
    // Whether the button takes the next click: the switch waits for the new unit's state.
    QTest::addColumn<bool>("enabledAfter");

    QTest::newRow("shutdown, another unit clicked")
        << "btnSwitch" << int(MeteorLineControl::SwitchRegister) << Untouched << "click" << false;
    QTest::newRow("reset, the entry gone with a search")
        << "btnReset" << int(MeteorLineControl::ResetRegister) << 0 << "search" << true;
}

void TestMeteorLineControl::selectionMovesDuringTheQuestion()
{
    QFETCH(QString, button);
    QFETCH(int, target);
    QFETCH(int, untouched);
    QFETCH(QString, meanwhile);
    QFETCH(bool, enabledAfter);

    MeteorLineControl *shown = showUnit(1);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QVERIFY(m_line.setRegisterValue(1, MachineStateRegister, 4));
    QCOMPARE(feedMachineState(&control, 1), 4);
    QVERIFY(m_line.setRegisterValue(1, MeteorLineControl::SwitchRegister, Untouched));
    QVERIFY(m_line.setRegisterValue(2, MeteorLineControl::SwitchRegister, Untouched));

    QPointer<TreeItem> asked = m_window->entry(1);
    auto *pressed = control.findChild<QToolButton *>(button);
    QVERIFY(pressed);
    {
        MessageWatcher answer;
        answer.questionAnswer = QStringLiteral("btnYes");
        if (meanwhile == QLatin1String("click")) {
            answer.meanwhile = [this] { m_window->select(2); };
        } else {
            answer.meanwhile = [this] { m_window->startSearch(2, 2); };
        }
        m_line.clearReceivedFrames();
        pressed->click();
        QVERIFY(!answer.texts().value(0).isEmpty());
    }
    if (meanwhile == QLatin1String("search")) {
        QVERIFY(!asked);
        QVERIFY(m_window->waitForSearchEnd());
    }
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 2, 10000);
    QStringList sent;
    QVERIFY(m_fixture.barrier(1, &sent));
    QCOMPARE(writes(sent), QStringList());
    QCOMPARE(type(m_window->entry(2)), QLatin1Char('G'));
    QCOMPARE(m_line.registerValue(1, target), untouched);
    QCOMPARE(m_line.registerValue(2, target), untouched);
    QCOMPARE(pressed->isEnabled(), enabledAfter);
}

void TestMeteorLineControl::reset()
{
    MeteorLineControl *shown = showUnit(4);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    TreeItem *four = m_window->entry(4);
    QToolButton *resetButton = button(control, "btnReset");
    {
        MessageWatcher answer;
        answer.questionAnswer = QStringLiteral("btnYes");
        resetButton->click();
        QCOMPARE(answer.texts().value(0), QStringLiteral("Are you sure to reset the device?"));
    }
    QVERIFY(!resetButton->isEnabled());
    QCOMPARE(control.resetState(), 1);
    // Marked silent once it took the reset.
    QTRY_COMPARE_WITH_TIMEOUT(type(four), QLatin1Char('R'), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_line.registerValue(4, MeteorLineControl::ResetRegister), 1, 5000);
    QCOMPARE(m_line.registerValue(4, MachineStateRegister), PowerOn);

    // The device confirmed the write: the button comes back one to two seconds later,
    // although the entry is still marked silent.
    QTRY_VERIFY_WITH_TIMEOUT(resetButton->isEnabled(), 5000);
    QCOMPARE(control.resetState(), 0);
    QCOMPARE(type(four), QLatin1Char('R'));
}

void TestMeteorLineControl::failedCommands_data()
{
    QTest::addColumn<QString>("command"); // start, shutdown or reset
    // The simulator's faults for unit 5, separated by ';'.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    // Whether the unit carried the command out, whatever its answer said.
    QTest::addColumn<bool>("landed");
    // The link at its installed reply timeout of a second instead of the short test one; the
    // faults' delays and silences are written for the installed second and shrink with the
    // timeout.
    QTest::addColumn<bool>("installedTiming");

    const QString refused =
        QStringLiteral("The unit refused it: it cannot carry it out now (exception 4).");
    QTest::newRow("start refused") << "start"
                                   << "exception 5 0xDF00 4"
                                   << "start|The unit did not start. " + refused << false << false;
    QTest::newRow("shutdown refused")
        << "shutdown"
        << "exception 5 0xDF00 4"
        << "shutdown|The unit did not shutdown. " + refused << false << false;
    // The refusal comes back as the write's result: the reset's cycle ends without waiting
    // for the device, and the unit, which goes on answering, stays green.
    QTest::newRow("reset refused") << "reset"
                                   << "exception 5 0xDF01 4"
                                   << "Reset|The unit was not reset. " + refused << false << false;
    // Without a valid answer the program cannot know whether the unit took the command.
    QTest::newRow("shutdown unanswered")
        << "shutdown"
        << "silent 5 on"
        << "shutdown|No valid answer came to the shutdown: the unit may have carried it out. "
           "The switch shows the state the unit reported last."
        << false << false;
    QTest::newRow("reset unanswered")
        << "reset"
        << "silent 5 on"
        << "Reset|No valid answer came to the reset: the unit may have been reset." << false
        << false;

    // The unit took the command before its answer was spoiled or lost: the program cannot
    // tell, and says so.
    const QString unanswered =
        QStringLiteral(": the unit may have carried it out. The switch shows the state the unit "
                       "reported last.");
    QTest::newRow("start, bad CRC")
        << "start"
        << "bad-crc 5 on"
        << "start|No valid answer came to the start" + unanswered << true << false;
    QTest::newRow("shutdown, short reply")
        << "shutdown"
        << "short-reply 5 on"
        << "shutdown|No valid answer came to the shutdown" + unanswered << true << false;
    QTest::newRow("shutdown, garbled")
        << "shutdown"
        << "garbled 5 on"
        << "shutdown|No valid answer came to the shutdown" + unanswered << true << false;
    // The one row at the installed timing: a unit 2.5 s late, beyond the retry of a second.
    QTest::newRow("shutdown, late beyond the retry, installed timing")
        << "shutdown"
        << "delay 5 2500"
        << "shutdown|No valid answer came to the shutdown" + unanswered << true << true;
    QTest::newRow("shutdown, late beyond the retry")
        << "shutdown"
        << "delay 5 2500"
        << "shutdown|No valid answer came to the shutdown" + unanswered << true << false;
    QTest::newRow("shutdown, silent after the write, its answer lost")
        << "shutdown"
        << "silence-after-write 0xDF00 4;bad-crc 5 on"
        << "shutdown|No valid answer came to the shutdown" + unanswered << true << false;
    QTest::newRow("reset, bad CRC")
        << "reset"
        << "reset-time 20;bad-crc 5 on"
        << "Reset|No valid answer came to the reset: the unit may have been reset." << true
        << false;
}

void TestMeteorLineControl::failedCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(bool, landed);
    QFETCH(bool, installedTiming);

    if (installedTiming) {
        LinkTiming::set(LinkTiming());
        SearchDevicePanel::setSearchSilenceMs(0);
    }
    QVERIFY(m_line.setRegisterValue(5, MachineStateRegister, command == "start" ? Standby : 4));
    QVERIFY(m_line.setRegisterValue(5, MeteorLineControl::SwitchRegister, Untouched));
    MeteorLineControl *shown = showUnit(5);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    TreeItem *five = m_window->entry(5);
    // The line is spoiled once the window is done with what the selection of unit 5 set off:
    // the round of the online probe that the opened port started, which asks unit 5 among the
    // last, and the information dialog's reads of the new unit. A probe still to come would
    // find the fault before the command and keep the command off the line; the dialog's reads
    // would fail before it, each with its retry, and hold the command's outcome back. Either
    // way the row would show what went before the command, not the command's ending.
    QVERIFY(selectionSettled());
    // Whether the window's online probe heard unit 5 fail, the only road by which it may be
    // marked silent here.
    QSignalSpy probes(m_bus, &ModBus::checkDeviceOnlineResult);
    const auto probedSilent = [&probes] {
        return std::any_of(probes.cbegin(), probes.cend(), [](const QList<QVariant> &probe) {
            return probe.at(0).toInt() == 5 && !probe.at(1).toBool();
        });
    };
    const int state = feedMachineState(&control, 5);
    QCOMPARE(MeteorLineControl::isRunning(state), command != "start");
    const QStringList faults = spoilLine(fault);
    QVERIFY(!faults.isEmpty());

    MessageWatcher watcher;
    QToolButton *pressed = pressAnsweringYes(control, command, watcher);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages.size(), 2, 8000);
    // On a slow machine the window's probe may hear the spoiled unit fail before the command's
    // turn: the command is then not sent at all, and the message says so.
    const QString notSent =
        command == "reset"
            ? QStringLiteral("Reset|The unit was not reset. It was not sent: the unit does not "
                             "answer.")
            : QStringLiteral("%1|The unit did not %1. It was not sent: the unit does not answer.")
                  .arg(command);
    QVERIFY2(watcher.messages.last() == message ||
                 (probedSilent() && watcher.messages.last() == notSent),
             qPrintable(watcher.messages.last()));

    // Nothing changed on the unit, and nothing on screen says otherwise: the switch shows
    // the state last read and takes the next click; the failed command does not take the
    // unit for silent, only the online probe that heard it fail does.
    QVERIFY2(type(five) == QLatin1Char('G') || probedSilent(), qPrintable(QString(type(five))));
    if (fault.startsWith(QLatin1String("exception"))) {
        QCOMPARE(type(five), QLatin1Char('G'));
    }
    QTRY_VERIFY_WITH_TIMEOUT(pressed->isEnabled(), 3000);
    QCOMPARE(control.switchPending(), 0);
    QCOMPARE(control.resetState(), 0);
    if (fault.startsWith(QLatin1String("exception"))) {
        QCOMPARE(type(five), QLatin1Char('G'));
    }
    QCOMPARE(control.machineState(), state);
    QVERIFY(button(control, "btnSwitch")->isEnabled());
    QCOMPARE(button(control, "btnSwitch")->property("switch").toInt(), command == "start" ? 0 : 1);
    for (const QString &one : faults) {
        QCOMPARE(m_line.command(SimulatedLine::faultOff(one, 30)), QStringLiteral("ok"));
    }
    // A command that was not sent left the unit as it was.
    const bool reached = landed && watcher.messages.last() == message;
    const int switched = command == "start" ? 1 : 0;
    QCOMPARE(m_line.registerValue(5, MeteorLineControl::SwitchRegister),
             reached && command != "reset" ? switched : Untouched);
    QCOMPARE(m_line.registerValue(5, MeteorLineControl::ResetRegister),
             reached && command == "reset" ? 1 : 0);
    // Once the unit answers again, the switch shows the state it reports, whether the command
    // landed or not. The read waits, as every next request to a unit that answered late does,
    // until the answers it still owed have come, so none is left to answer a later request.
    if (command != "reset") {
        int reported = -1;
        QTRY_VERIFY_WITH_TIMEOUT((reported = feedMachineState(&control, 5)) >= 0, 30000);
        QCOMPARE(reported, m_line.registerValue(5, MachineStateRegister));
        QVERIFY(button(control, "btnSwitch")->isEnabled());
        QCOMPARE(button(control, "btnSwitch")->property("switch").toInt(),
                 MeteorLineControl::isRunning(reported) ? 1 : 0);
    }
    QVERIFY(m_fixture.drain());
}

void TestMeteorLineControl::toldInTheReadersLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("command"); // start or reset
    QTest::addColumn<QString>("fault");   // on unit 5

    QTest::newRow("start refused, Chinese") << "cn"
                                            << "start"
                                            << "exception 5 0xDF00 4";
    QTest::newRow("reset refused, Chinese") << "cn"
                                            << "reset"
                                            << "exception 5 0xDF01 4";
    QTest::newRow("reset unanswered, Chinese") << "cn"
                                               << "reset"
                                               << "silent 5 on";
    QTest::newRow("start refused, English") << "en"
                                            << "start"
                                            << "exception 5 0xDF00 4";
}

// The question and the failure a person reads are whole sentences of the language on screen,
// with the unit's exception code, never a sentence of one language with words of the other.
void TestMeteorLineControl::toldInTheReadersLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, command);
    QFETCH(QString, fault);

    // The program's catalogue as the build makes it, installed as the language switch does.
    QTranslator catalogue;
    QVERIFY(catalogue.load(QStringLiteral(KARVEL_TRANSLATIONS_DIR "/lang_%1.qm").arg(language)));
    QVERIFY(QCoreApplication::installTranslator(&catalogue));
    qApp->setProperty("language", language);
    const auto back = qScopeGuard([&catalogue] {
        QCoreApplication::removeTranslator(&catalogue);
        qApp->setProperty("language", "en");
    });

    QVERIFY(m_line.setRegisterValue(5, MachineStateRegister, Standby));
    QVERIFY(m_line.setRegisterValue(5, MeteorLineControl::SwitchRegister, Untouched));
    MeteorLineControl *shown = showUnit(5);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    // As in failedCommands: the line is spoiled once the selection's own reads are done.
    QVERIFY(selectionSettled());
    QCOMPARE(feedMachineState(&control, 5), Standby);
    const QStringList spoiled = spoilLine(fault);
    QCOMPARE(spoiled.size(), 1);

    MessageWatcher watcher;
    QToolButton *pressed = pressAnsweringYes(control, command, watcher);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages.size(), 2, 8000);
    QCOMPARE(m_line.command(SimulatedLine::faultOff(spoiled.first(), 30)), QStringLiteral("ok"));

    static const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (const QString &message : qAsConst(watcher.messages)) {
        const QString title = message.section(QLatin1Char('|'), 0, 0);
        const QString text = message.section(QLatin1Char('|'), 1);
        if (language == QLatin1String("cn")) {
            QVERIFY2(text.contains(chinese) && !message.contains(word), qPrintable(message));
        } else {
            QVERIFY2(text.contains(word) && !message.contains(chinese), qPrintable(message));
        }
        QVERIFY2(title.isEmpty() || title.contains(language == "cn" ? chinese : word),
                 qPrintable(message));
    }
    if (fault.startsWith(QLatin1String("exception"))) {
        QVERIFY2(watcher.messages.last().contains(QLatin1Char('4')),
                 qPrintable(watcher.messages.last()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(pressed->isEnabled(), 3000);
    QVERIFY(m_fixture.drain());
}

void TestMeteorLineControl::shutdownTakenThenSilent()
{
    QVERIFY(m_line.setRegisterValue(6, MachineStateRegister, 4));
    QVERIFY(m_line.setRegisterValue(6, MeteorLineControl::SwitchRegister, Untouched));
    MeteorLineControl *shown = showUnit(6);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    TreeItem *six = m_window->entry(6);
    QVERIFY(MeteorLineControl::isRunning(feedMachineState(&control, 6)));
    // Unit 6, so no reset of unit 5 in an earlier case is still under way. The unit answers
    // the shutdown and then stays silent a while, as after a restart: some reads of the short
    // test timeout go unanswered.
    QCOMPARE(m_line.command(QStringLiteral("silence-after-write 0xDF00 ") +
                            TestTime::scaledSeconds(2000)),
             QStringLiteral("ok"));

    MessageWatcher watcher;
    watcher.questionAnswer = QStringLiteral("btnYes");
    QToolButton *switchButton = button(control, "btnSwitch");
    switchButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_line.registerValue(6, MeteorLineControl::SwitchRegister), 0, 5000);
    QCOMPARE(m_line.command(QStringLiteral("silence-after-write 0xDF00 0")), QStringLiteral("ok"));

    // Taken, so nothing is told; the switch waits for the state the unit reports next, which
    // the main page reads only from answers that came.
    // Asked as a person asks on the parameter page, so no read is dropped while the unit is
    // silent; the window's information dialog reads the unit beside it with reads of its own
    // kind.
    QSignalSpy values(m_bus, &ModBus::readRegisterOfParmValueResult);
    int failed = 0;
    int state = -1;
    for (int attempt = 0; attempt < 30 && state < 0; ++attempt) {
        QVERIFY(!switchButton->isEnabled());
        QCOMPARE(control.switchPending(), 1);
        values.clear();
        m_bus->readRegisterOfParmValue(6, MachineStateRegister, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!values.isEmpty(), 15000);
        const QVariantList registers = values.first().at(2).toList();
        if (registers.isEmpty()) {
            ++failed;
        } else {
            state = registers.first().toInt();
        }
    }
    QVERIFY2(failed > 0, "the unit was never silent after the shutdown");
    QCOMPARE(state, Standby);
    control.setMachineState(state);
    QVERIFY(switchButton->isEnabled());
    QCOMPARE(control.switchPending(), 0);
    QCOMPARE(switchButton->property("switch").toInt(), 0);
    QVERIFY(switchButton->styleSheet().contains(QLatin1String("switch_off_en.png")));
    QCOMPARE(watcher.messages.size(), 1);
    QCOMPARE(watcher.messages.first(), QStringLiteral("|Are you sure to shutdown the device?"));
    // The window's online probe may have heard the unit silent meanwhile, as it was; it shows
    // it answering again once it answers.
    QTRY_COMPARE_WITH_TIMEOUT(type(six), QLatin1Char('G'), 20000);
    QVERIFY(m_fixture.drain());
}

void TestMeteorLineControl::commandsWithThePortSwitchedOff_data()
{
    QTest::addColumn<QString>("command"); // shutdown or reset
    // Whether the port is switched off while the question is open, or before the click.
    QTest::addColumn<bool>("duringTheQuestion");
    QTest::addColumn<QString>("message");

    const QString reset =
        QStringLiteral("Reset|The unit was not reset. It was not sent: the port is closed.");
    const QString shutdown =
        QStringLiteral("shutdown|The unit did not shutdown. It was not sent: the port is closed.");
    QTest::newRow("reset, port off") << "reset" << false << reset;
    QTest::newRow("reset, port off during the question") << "reset" << true << reset;
    QTest::newRow("shutdown, port off") << "shutdown" << false << shutdown;
    QTest::newRow("shutdown, port off during the question") << "shutdown" << true << shutdown;
}

// A command with the port switched off is told as not sent, and its button takes the next
// click, also once the port is open again; nothing goes on the wire.
void TestMeteorLineControl::commandsWithThePortSwitchedOff()
{
    QFETCH(QString, command);
    QFETCH(bool, duringTheQuestion);
    QFETCH(QString, message);
    // The port goes off under the window's traffic: an answer on its way then reaches the port
    // opened again, where Qt's client hears it with nothing of its own open, or run into the
    // answer to the opening's first request, and says so.
    TestMessages::allow(
        QStringLiteral("^\\(RTU client\\) Cannot match response with open request"));
    TestMessages::allow(QStringLiteral("^\\(RTU client\\) Discarding response with wrong CRC"));

    QVERIFY(m_line.setRegisterValue(2, MachineStateRegister, 4));
    QVERIFY(m_line.setRegisterValue(2, MeteorLineControl::SwitchRegister, Untouched));
    MeteorLineControl *shown = showUnit(2);
    QVERIFY(shown);
    MeteorLineControl &control = *shown;
    QVERIFY(MeteorLineControl::isRunning(feedMachineState(&control, 2)));
    QToolButton *pressed = button(control, command == "reset" ? "btnReset" : "btnSwitch");
    QVERIFY(pressed->isEnabled());
    m_line.clearReceivedFrames();

    MessageWatcher watcher;
    watcher.questionAnswer = QStringLiteral("btnYes");
    bool closed = false;
    if (duringTheQuestion) {
        watcher.meanwhile = [this, &closed] { closed = m_window->closePort(); };
    } else {
        closed = m_window->closePort();
    }
    pressed->click();
    QVERIFY(closed);
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.messages.isEmpty() && watcher.messages.last() == message,
                             5000);
    QVERIFY2(watcher.messages.size() == (duringTheQuestion ? 2 : 1),
             qPrintable(watcher.messages.join(QLatin1Char('\n'))));
    QVERIFY(pressed->isEnabled());
    QCOMPARE(control.switchPending(), 0);
    QCOMPARE(control.resetState(), 0);

    // Opened again, the buttons work as before, and nothing of the command went out.
    QVERIFY(m_fixture.openPort());
    QTRY_VERIFY_WITH_TIMEOUT(ProgramWindow::selectedAddress() != 0, 10000);
    const int selected = ProgramWindow::selectedAddress();
    QVERIFY(button(control, "btnReset")->isEnabled());
    // The opening's first exchange with the unit may fail, run into such an answer, and a
    // loaded machine may keep one past the short timeout and its retry: the unit is then
    // silent to the link, its reads refused until its next probe. The page reads again at
    // its next cycle; so does the test, until an answer comes.
    QTRY_VERIFY_WITH_TIMEOUT(feedMachineState(&control, selected) >= 0, 20000);
    QVERIFY(button(control, "btnSwitch")->isEnabled());
    // The barrier's reads go once the opened port's own work is done, the online probe's round
    // over every entry and the information dialog's reads of the selected unit: at the short
    // test timeout a loaded machine once kept them off the wire past the barrier's wait while
    // those ran (a user command is given up after ten timeouts of other work).
    QVERIFY(selectionSettled());
    QStringList sent;
    QVERIFY(m_fixture.barrier(2, &sent));
    QCOMPARE(writes(sent), QStringList());
    QCOMPARE(m_line.registerValue(2, MeteorLineControl::SwitchRegister), Untouched);
    QCOMPARE(m_line.registerValue(2, MeteorLineControl::ResetRegister), 0);
    QCOMPARE(type(m_window->entry(2)), QLatin1Char('G'));
}

KARVEL_TEST_MAIN(TestMeteorLineControl)
#include "tst_meteorlinecontrol.moc"
