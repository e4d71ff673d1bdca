#include "configure.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parametertestkit.h"
#include "programwindow.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>

using namespace ParameterTestKit;

namespace {

constexpr int SettleMs = 20000;

QString optionNo(const QComboBox *combo)
{
    return combo->currentData().toMap().value(QStringLiteral("no")).toString();
}

} // namespace

// The parameter page's Write against the simulated inverters: with the password and the debug
// register, the state colours, refusals and outcomes, and the checks before each action.
// The page is the window's, built as the program builds it and shown from its menu; the units
// are those a search of the line puts in its tree, in the groups and parallel modes they
// report, and a unit is selected as the window selects it or by a click on its entry.
class TestParameterWrite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void writeChanged();
    void typedDuringTheRunStaysChanged();
    void password_data();
    void password();
    void debugRegister_data();
    void debugRegister();
    void refusedWrite_data();
    void refusedWrite();
    void writeOutcomes_data();
    void writeOutcomes();
    void addressIsWrittenLast();
    void valueThatDoesNotFitIsRefused();
    void selectionMovesDuringWrite();

private:
    Configure *startPage() { return m_window.start(); }
    Configure *showUnit(int unit) { return m_window.showUnit(unit); }
    // Clicks the unit's entry in the tree.
    void select(int address);
    void focus(Configure &page, QWidget *input);
    // Clicks unit `next` in the tree the moment `count` requests of the page with `function`
    // are on the wire, from inside the run the page holds the event loop in; `watch` looks.
    // The window's online probe starts a round every half second instead of every five, for
    // the cases that wait for it to find a unit silent or answering again.
    // `then` runs just before the click.
    void selectOnceSent(const Configure &page, QTimer &watch, int function, int count, int next,
                        const std::function<void()> &then = {});
    QStringList sentBefore(const Configure &page, int unit)
    {
        return m_window.sentBefore(page, unit);
    }
    // What the page sent since the frames were last cleared.
    QStringList sent(const Configure &page) { return pageFrames(page, m_line.receivedFrames()); }

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    ParameterWindow m_window{m_fixture};
    MessageWatcher *m_watcher = nullptr;
};

void TestParameterWrite::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    m_fixture.useShortTimeouts();
    const QString prepared = m_window.prepare();
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    m_watcher = new MessageWatcher(this);
}

void TestParameterWrite::init()
{
    // Each case opens the port at the short timeouts unless it asks for the installed ones.
    m_fixture.useShortTimeouts();
    const QString started = m_window.startCase();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    m_watcher->messages.clear();
}

void TestParameterWrite::cleanup()
{
    // The next case starts on a quiet line, with its own window.
    m_line.command(QStringLiteral("delay 2 0"));
    const bool ended = m_window.endCase();
    m_line.command(QStringLiteral("silent 5 off"));
    m_line.command(QStringLiteral("exception 2 off"));
    QVERIFY(ended);
}

void TestParameterWrite::select(int address)
{
    QVERIFY(m_window->select(address));
}

void TestParameterWrite::focus(Configure &page, QWidget *input)
{
    QApplication::setActiveWindow(page.window());
    input->setFocus(Qt::MouseFocusReason);
}

void TestParameterWrite::selectOnceSent(const Configure &page, QTimer &watch, int function,
                                        int count, int next, const std::function<void()> &then)
{
    connect(&watch, &QTimer::timeout, this, [this, &page, &watch, function, count, next, then] {
        const QList<Request> out = requests(sent(page));
        if (std::count_if(out.cbegin(), out.cend(), [function](const Request &request) {
                return request.function == function;
            }) >= count) {
            watch.stop();
            if (then) {
                then();
            }
            m_window->select(next);
        }
    });
    watch.start(10);
}

void TestParameterWrite::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("message");

    const QString noDevice = QStringLiteral("Please select one device from left.");
    const QString noPort = QStringLiteral("Serial port is not opened.");
    QTest::newRow("Get all, no device")
        << "btnGetAllParm" << false << true << "Get all parameter|" + noDevice;
    QTest::newRow("Read, no device") << "btnReadParm" << false << true << "Read|" + noDevice;
    QTest::newRow("Write, no device") << "btnWriteParm" << false << true << "Write|" + noDevice;
    QTest::newRow("Get all, port closed")
        << "btnGetAllParm" << true << false << "Get all parameter|" + noPort;
    QTest::newRow("Read, port closed") << "btnReadParm" << true << false << "Read|" + noPort;
    QTest::newRow("Write, port closed") << "btnWriteParm" << true << false << "Write|" + noPort;
    QTest::newRow("no device is told before a closed port")
        << "btnWriteParm" << false << false << "Write|" + noDevice;
}

void TestParameterWrite::refusedBeforeSending()
{
    QFETCH(QString, button);
    QFETCH(bool, selected);
    QFETCH(bool, portOpen);
    QFETCH(QString, message);

    // No unit is selected while the tree is empty, before the port opens or after it.
    Configure *shown = selected ? showUnit(1) : startPage();
    QVERIFY(shown);
    Configure &page = *shown;
    if (!selected && portOpen) {
        QVERIFY(m_fixture.openPort());
    }
    if (selected && !portOpen) {
        QVERIFY(m_window->closePort());
    }
    // Something to send for each action.
    focus(page, input(page, QStringLiteral("09")));
    QTRY_COMPARE(page.lastFocusedInput(), input(page, QStringLiteral("09")));
    inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->setValue(57.0);
    QVERIFY(isChanged(input(page, QStringLiteral("09"))));

    ParameterTestKit::button(page, button.toLatin1().constData())->click();
    QTRY_COMPARE(m_watcher->messages, QStringList{message});
    if (!portOpen) {
        // Nothing waits to go out once the port is back either.
        QVERIFY(m_fixture.openPort());
    }
    QCOMPARE(sentBefore(page, 1), QStringList());
    QVERIFY(isChanged(input(page, QStringLiteral("09"))));
    QVERIFY(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled());
}

void TestParameterWrite::writeChanged()
{
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(settled(page), SettleMs);
    const int untouched = m_line.registerValue(1, 0xE016);

    // What the user changes turns red.
    auto *bulk = inputAs<QDoubleSpinBox>(page, QStringLiteral("09"));
    bulk->setValue(57.2);
    auto *priority = inputAs<QComboBox>(page, QStringLiteral("06"));
    priority->setCurrentIndex(0);
    QTest::keyClick(priority, Qt::Key_Down);
    QCOMPARE(optionNo(priority), QStringLiteral("1"));
    auto *clock = inputAs<QDateTimeEdit>(page, QStringLiteral("39"));
    const QDateTime newClock(QDate(2026, 1, 2), QTime(3, 4, 5));
    clock->setDateTime(newClock);
    for (QWidget *changed : {static_cast<QWidget *>(bulk), static_cast<QWidget *>(priority),
                             static_cast<QWidget *>(clock)}) {
        QVERIFY2(isChanged(changed), qPrintable(changed->objectName()));
    }

    m_line.clearReceivedFrames();
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(isPlain(bulk) && isPlain(priority) && isPlain(clock), SettleMs);

    QCOMPARE(m_line.registerValue(1, 0xE014), 572);
    QCOMPARE(m_line.registerValue(1, 0xE012), 1);
    QCOMPARE(m_line.registerValue(1, 0xE030), 0x1A01);
    QCOMPARE(m_line.registerValue(1, 0xE031), 0x0203);
    QCOMPARE(m_line.registerValue(1, 0xE032), 0x0405);
    QCOMPARE(m_line.registerValue(1, 0xE016), untouched);
    // Only the changed inputs, in the order of the file.
    const QList<Request> writes = requests(sent(page));
    QCOMPARE(writes.size(), 3);
    for (const Request &write : writes) {
        QCOMPARE(write.function, WriteFunction);
        QCOMPARE(write.unit, 1);
    }
    QCOMPARE(writes.at(0).reg, 0xE030);
    QCOMPARE(writes.at(0).values, QVector<int>({0x1A01, 0x0203, 0x0405}));
    QCOMPARE(writes.at(1).reg, 0xE012);
    QCOMPARE(writes.at(2).reg, 0xE014);
    QCOMPARE(writes.at(2).values, QVector<int>({572}));
    QCOMPARE(m_watcher->messages, QStringList());
    QVERIFY(ParameterTestKit::button(page, "btnWriteParm")->isEnabled());

    // Nothing changed any more: Write sends nothing.
    m_line.clearReceivedFrames();
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QCOMPARE(sentBefore(page, 1), QStringList());
}

// A value typed while its earlier value is on its way to the unit is not the one the unit
// took: its answer leaves the input marked changed, and the next Write sends what it shows.
void TestParameterWrite::typedDuringTheRunStaysChanged()
{
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    auto *bulk = inputAs<QDoubleSpinBox>(page, QStringLiteral("09"));
    auto *time = inputAs<QSpinBox>(page, QStringLiteral("10"));
    bulk->setValue(57.2);
    time->setValue(150);
    QCOMPARE(m_line.command(QStringLiteral("delay 1 %1").arg(TestTime::scaled(150))),
             QStringLiteral("ok"));
    const auto quick = qScopeGuard([this] { m_line.command(QStringLiteral("delay 1 0")); });
    m_line.clearReceivedFrames();
    // The user types a new bulk voltage the moment the first one reached the unit.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!requests(sent(page)).isEmpty()) {
            watch.stop();
            bulk->setValue(58.0);
        }
    });
    watch.start(10);
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        ParameterTestKit::button(page, "btnWriteParm")->isEnabled() && isPlain(time), SettleMs);
    QVERIFY(!watch.isActive());
    QCOMPARE(m_line.registerValue(1, 0xE014), 572);
    QCOMPARE(bulk->text(), QStringLiteral("58.0"));
    QCOMPARE(stateOf(bulk), QStringLiteral("changed"));

    m_line.command(QStringLiteral("delay 1 0"));
    m_line.clearReceivedFrames();
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(isPlain(bulk), SettleMs);
    QCOMPARE(m_line.registerValue(1, 0xE014), 580);
    QCOMPARE(m_watcher->messages, QStringList());
}

void TestParameterWrite::password_data()
{
    QTest::addColumn<QString>("field"); // "R01" input password, "R02" new password
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written"); // -1: no password write
    QTest::addColumn<QString>("message");

    // Which texts are a password is a table of the model test; here the page's Write with
    // one accepted in each input, one refused and an empty one.
    const QString refused = QStringLiteral("Write|The password must be a number from 0 to 65535.");
    QTest::newRow("number") << "R01"
                            << " 1234 " << 1234 << "";
    QTest::newRow("empty sends none") << "R01"
                                      << "" << -1 << "";
    QTest::newRow("letters stop the write") << "R01"
                                            << "abc" << -1 << refused;
    QTest::newRow("new password") << "R02"
                                  << "4321" << 4321 << "";
}

void TestParameterWrite::password()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, written);
    QFETCH(QString, message);

    Configure *shown = showUnit(4);
    QVERIFY(shown);
    Configure &page = *shown;
    const int reg = field == QLatin1String("R01") ? 0xE100 : 0xE101;
    QVERIFY(m_line.setRegisterValue(4, reg, 0));
    auto *passwordInput = inputAs<QLineEdit>(page, field);
    // What is typed there is not shown.
    QCOMPARE(passwordInput->echoMode(), QLineEdit::Password);
    passwordInput->setFocus();
    QTest::keyClicks(passwordInput, typed);
    QCOMPARE(passwordInput->text(), typed);
    auto *bulkTime = inputAs<QSpinBox>(page, QStringLiteral("10"));
    bulkTime->setValue(150);

    ParameterTestKit::button(page, "btnWriteParm")->click();
    if (!message.isEmpty()) {
        QTRY_COMPARE(m_watcher->messages, QStringList{message});
        QCOMPARE(sentBefore(page, 4), QStringList());
        QCOMPARE(passwordInput->text(), typed);
        QVERIFY(isChanged(bulkTime));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(isPlain(bulkTime), SettleMs);
    const QList<Request> writes = requests(sent(page));
    if (written < 0) {
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().reg, 0xE015);
        return;
    }
    // The password goes first, and leaves the screen once the device took it.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).reg, reg);
    QCOMPARE(writes.at(0).values, QVector<int>{written});
    QCOMPARE(writes.at(1).reg, 0xE015);
    QCOMPARE(m_line.registerValue(4, reg), written);
    QTRY_COMPARE(passwordInput->text(), QString());
    QCOMPARE(m_watcher->messages, QStringList());
}

void TestParameterWrite::debugRegister_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("reg"); // -1: nothing written
    QTest::addColumn<QString>("message");

    QTest::newRow("5E01 = 300") << "5E01" << 300.0 << 0x5E01 << "";
    QTest::newRow("lower case with 0x") << "0x5e02" << 7.0 << 0x5E02 << "";
    QTest::newRow("empty address") << "" << 300.0 << -1 << "";
    QTest::newRow("not hexadecimal") << "XYZ" << 300.0 << -1 << "Write|Modbus address is invalid.";
    QTest::newRow("beyond the register range")
        << "12345" << 300.0 << -1 << "Write|Modbus address is invalid.";
    QTest::newRow("value beyond a register")
        << "5E01" << 70000.0 << -1 << "Write|The value must be from 0 to 65535.";
}

void TestParameterWrite::debugRegister()
{
    QFETCH(QString, address);
    QFETCH(double, value);
    QFETCH(int, reg);
    QFETCH(QString, message);

    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    if (reg >= 0) {
        QVERIFY(m_line.setRegisterValue(1, reg, 0));
    }
    auto *addressInput = page.findChild<QLineEdit *>(QStringLiteral("txtModbusAddr"));
    auto *valueInput = page.findChild<QDoubleSpinBox *>(QStringLiteral("spModbusValue"));
    addressInput->setText(address);
    valueInput->setValue(value);

    ParameterTestKit::button(page, "btnWriteParm")->click();
    if (reg < 0) {
        QCOMPARE(sentBefore(page, 1), QStringList());
        QCOMPARE(m_watcher->messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(addressInput->text(), address);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_line.registerValue(1, reg), int(value), 5000);
    // Accepted: both fields are cleared.
    QTRY_COMPARE(addressInput->text(), QString());
    QCOMPARE(valueInput->value(), 0.0);
    QCOMPARE(addressInput->styleSheet(), QStringLiteral("background-color:white;"));
    QCOMPARE(m_watcher->messages, QStringList());
}

void TestParameterWrite::refusedWrite_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("clear");
    // The messages the row allows; the first is the one expected.
    QTest::addColumn<QStringList>("messages");
    // At the link's installed second for a reply, with its retry: the page waits long
    // enough for the outcome of an unanswered write at the timing the program runs at.
    QTest::addColumn<bool>("installedTiming");

    QTest::newRow("exception 3")
        << "exception 1 0xE016 3"
        << "exception 1 off"
        << QStringList{"Write|These values were not written:\n"
                       "Float charging voltage(V): refused by the device (exception code 3)."}
        << false;
    QTest::newRow("exception 4 on the clock")
        << "exception 1 0xE031 4"
        << "exception 1 off"
        << QStringList{"Write|These values were not written:\n"
                       "System date and time: refused by the device (exception code 4)."}
        << false;
    // The write goes out and is not answered; or a read of the window's went out just before
    // it, failed, and the probe that followed found the unit silent while the write waited:
    // then it is not sent at all, and said so.
    QTest::newRow("no answer, at the installed timing")
        << "silent 1 on"
        << "silent 1 off"
        << QStringList{"Write|These values were not written:\n"
                       "Float charging voltage(V): no valid answer from the "
                       "device; it may have taken the value, Read shows what it "
                       "holds.",
                       "Write|These values were not written:\n"
                       "Float charging voltage(V): not sent, the device does not answer."}
        << true;
}

void TestParameterWrite::refusedWrite()
{
    QFETCH(QString, fault);
    QFETCH(QString, clear);
    QFETCH(QStringList, messages);
    QFETCH(bool, installedTiming);

    if (installedTiming) {
        useInstalledTiming();
    }
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    const bool clockRow = fault.contains(QLatin1String("E031"));
    QWidget *refused = input(page, clockRow ? QStringLiteral("39") : QStringLiteral("11"));
    const int reg = clockRow ? 0xE030 : 0xE016;
    const int before = m_line.registerValue(1, reg);
    if (clockRow) {
        inputAs<QDateTimeEdit>(page, QStringLiteral("39"))
            ->setDateTime(QDateTime(QDate(2030, 6, 7), QTime(8, 9)));
    } else {
        inputAs<QDoubleSpinBox>(page, QStringLiteral("11"))->setValue(53.6);
    }
    QVERIFY(isChanged(refused));

    QCOMPARE(m_line.command(fault), QStringLiteral("ok"));
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages.size(), 1, 10000);
    QVERIFY2(messages.contains(m_watcher->messages.first()),
             qPrintable(m_watcher->messages.first()));
    QCOMPARE(m_line.command(clear), QStringLiteral("ok"));

    // A write that went out keeps the blue border of a write that did not land, and is no
    // longer marked changed. One refused unsent because the unit was found silent is neither:
    // the page forgot the silent unit's values, the input with them. Either way the device
    // keeps its value.
    const bool sent = m_watcher->messages.first() == messages.first();
    QCOMPARE(isOutstanding(refused), sent);
    QVERIFY(!isChanged(refused));
    QCOMPARE(m_line.registerValue(1, reg), before);
    QVERIFY(ParameterTestKit::button(page, "btnWriteParm")->isEnabled());
}

void TestParameterWrite::writeOutcomes_data()
{
    addOutcomeRows(QStringLiteral("Write"), QStringLiteral("These values were not written:"),
                   {QStringLiteral("Bulk charging voltage(V)"),
                    QStringLiteral("Bulk charging time(min)"),
                    QStringLiteral("Float charging voltage(V)")},
                   QStringLiteral("changed"), QString(), true);
}

void TestParameterWrite::writeOutcomes()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QFETCH(QStringList, states);
    QFETCH(QList<bool>, landed);

    if (atInstalledTiming(situation)) {
        useInstalledTiming();
    }
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    auto bench = std::make_unique<OutcomeBench>(m_fixture, situation);
    QVERIFY(bench->isReady());
    // The user starts a new search, which takes the selection and the tree's entries away,
    // or closes the port with its switch.
    bench->deselect = [this] { m_window->startSearch(1, 6); };
    bench->closePort = [this] { m_window->closePort(); };
    const QList<QWidget *> changed{input(page, QStringLiteral("09")),
                                   input(page, QStringLiteral("10")),
                                   input(page, QStringLiteral("11"))};
    inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->setValue(57.2);
    inputAs<QSpinBox>(page, QStringLiteral("10"))->setValue(150);
    inputAs<QDoubleSpinBox>(page, QStringLiteral("11"))->setValue(53.6);
    for (QWidget *bound : changed) {
        QVERIFY(isChanged(bound));
    }

    bench->arm(changed.first());
    // Write returns once every answer is in; its message has been on screen by then.
    button(page, "btnWriteParm")->click();
    bench->disarm();
    const QStringList accepted = acceptedOutcomeMessages(message);
    const auto messageShown = [this, &message, &accepted] {
        return message.isEmpty() ? m_watcher->messages.isEmpty()
                                 : m_watcher->messages.size() == 1 &&
                                       accepted.contains(m_watcher->messages.constFirst());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        messageShown(), qPrintable(m_watcher->messages.join(QLatin1String("\n---\n"))), 10000);

    QStringList seen;
    for (QWidget *bound : changed) {
        seen << stateOf(bound);
    }
    QCOMPARE(seen, states);
    const QString mismatch = bench->landedMismatch(landed);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // No second message follows once the line, back at the page's own pace and port, has
    // nothing left to answer.
    bench.reset();
    QVERIFY(m_fixture.drain());
    QVERIFY2(messageShown(), qPrintable(m_watcher->messages.join(QLatin1String("\n---\n"))));
    QVERIFY(button(page, "btnWriteParm")->isEnabled());
    QVERIFY(button(page, "btnImportParm")->isEnabled());

    // A write the user was told did not go out never does, once the port is open again: only
    // the one cut off on the line when the port went reached this unit.
    if (situation == QLatin1String("port closed") || situation == QLatin1String("lose port") ||
        situation == QLatin1String("switch off")) {
        QVERIFY(m_fixture.bus()->connected || m_fixture.openPort());
        QStringList written;
        m_fixture.barrier(1, &written);
        written.erase(std::remove_if(written.begin(), written.end(),
                                     [&situation](const QString &frame) {
                                         return frame.mid(3, 2) != "10" ||
                                                (situation == QLatin1String("switch off") &&
                                                 frame.startsWith(QLatin1String("01 10 e0 14"),
                                                                  Qt::CaseInsensitive));
                                     }),
                      written.end());
        QCOMPARE(written, QStringList());
    }
}

void TestParameterWrite::addressIsWrittenLast()
{
    Configure *shown = showUnit(2);
    QVERIFY(shown);
    Configure &page = *shown;
    // The address comes before the battery values in the file, and the debug register is
    // written after them all; the address still goes last.
    inputAs<QSpinBox>(page, QStringLiteral("30"))->setValue(9);
    inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->setValue(57.0);
    inputAs<QSpinBox>(page, QStringLiteral("10"))->setValue(200);
    page.findChild<QLineEdit *>(QStringLiteral("txtModbusAddr"))->setText(QStringLiteral("5E03"));
    page.findChild<QDoubleSpinBox *>(QStringLiteral("spModbusValue"))->setValue(12);
    QVERIFY(isChanged(input(page, QStringLiteral("30"))));

    button(page, "btnWriteParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(isPlain(input(page, QStringLiteral("30"))), SettleMs);
    QList<int> order;
    for (const Request &write : requests(sent(page))) {
        QCOMPARE(write.unit, 2);
        order << write.reg;
    }
    QCOMPARE(order, (QList<int>{0xE014, 0xE015, 0x5E03, 0xE00B}));
    QCOMPARE(requests(sent(page)).last().values, QVector<int>{9});
    QCOMPARE(m_watcher->messages, QStringList());
    // Unit 2 on the line keeps its place for the other tests.
    QVERIFY(m_line.setRegisterValue(2, 0xE00B, 2));
}

void TestParameterWrite::valueThatDoesNotFitIsRefused()
{
    // A file whose rate makes the bulk voltage's range larger than a register holds.
    QByteArray xml = deployedParameterXml();
    const int at = xml.indexOf("<address>E014</address>");
    QVERIFY(at > 0);
    const int end = xml.indexOf("</parameter>", at);
    xml.replace(at, end - at,
                "<address>E014</address><rate>0.001</rate><format>%.1f</format>"
                "<min>48.0</min><max>70.0</max>");
    QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), xml));
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    const int before = m_line.registerValue(1, 0xE014);
    auto *bulk = inputAs<QDoubleSpinBox>(page, QStringLiteral("09"));
    bulk->setValue(68.0);
    inputAs<QSpinBox>(page, QStringLiteral("10"))->setValue(200);

    button(page, "btnWriteParm")->click();
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Write|Nothing was written.\n"
                                            "Bulk charging voltage(V): the value does not fit "
                                            "its register.")});
    // Not cut to its low 16 bits, and nothing else sent either.
    QCOMPARE(sentBefore(page, 1), QStringList());
    QCOMPARE(m_line.registerValue(1, 0xE014), before);
    QVERIFY(isChanged(bulk));
    QVERIFY(isChanged(input(page, QStringLiteral("10"))));

    // 65.5 V is 65500 and fits.
    m_watcher->messages.clear();
    bulk->setValue(65.5);
    button(page, "btnWriteParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(isPlain(bulk), SettleMs);
    QCOMPARE(m_line.registerValue(1, 0xE014), 65500);
    QCOMPARE(m_watcher->messages, QStringList());
}

void TestParameterWrite::selectionMovesDuringWrite()
{
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    const QVariant frame = qApp->property("frame");
    const auto restore = qScopeGuard([frame] { qApp->setProperty("frame", frame); });
    qApp->setProperty("frame", 800);
    const int secondBefore = m_line.registerValue(2, 0xE014);
    inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->setValue(58.8);
    inputAs<QSpinBox>(page, QStringLiteral("10"))->setValue(200);
    inputAs<QDoubleSpinBox>(page, QStringLiteral("11"))->setValue(55.0);

    // The user picks another device while the first value is on its way; the device takes
    // its time to answer, inside the reply timeout.
    QCOMPARE(m_line.command(QStringLiteral("delay 1 %1").arg(TestTime::scaled(60))),
             QStringLiteral("ok"));
    QTimer watch;
    // The window reads the newly selected unit's information at the page's pace, in a loop
    // the page's pause waits behind: that pace is short again as the user picks it.
    selectOnceSent(page, watch, WriteFunction, 1, 2,
                   [frame] { qApp->setProperty("frame", frame); });
    ParameterTestKit::button(page, "btnWriteParm")->click();
    // The values the run never sent are named, each with why.
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral(
                     "Write|Another device was selected; these values were not written:\n"
                     "Bulk charging time(min): not sent, another device was selected.\n"
                     "Float charging voltage(V): not sent, another device was selected.")});
    QVERIFY(m_fixture.drain());
    QCOMPARE(m_line.command(QStringLiteral("delay 1 0")), QStringLiteral("ok"));

    const QList<Request> writes = requests(sent(page));
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().unit, 1);
    QCOMPARE(m_line.registerValue(1, 0xE014), 588);
    QCOMPARE(m_line.registerValue(2, 0xE014), secondBefore);
    // What was typed for the first unit went with it, and its answer does not paint the
    // page that now shows the second one.
    QCOMPARE(filledInputs(page), QStringList());
}

KARVEL_TEST_MAIN(TestParameterWrite)
#include "tst_parameterwrite.moc"
