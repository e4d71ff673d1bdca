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

#include <memory>

using namespace ParameterTestKit;

namespace {

constexpr int ReadFunction = 0x03;
constexpr int WriteFunction = 0x10;
constexpr int SettleMs = 20000;

// One request as the simulated inverter received it.
struct Request
{
    int unit = 0;
    int function = 0;
    int reg = 0;
    QVector<int> values; // the registers a write carries
};

QList<Request> requests(const QStringList &frames)
{
    QList<Request> list;
    for (const QString &frame : frames) {
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        if (bytes.size() < 8) {
            continue;
        }
        Request request;
        request.unit = quint8(bytes.at(0));
        request.function = quint8(bytes.at(1));
        request.reg = (quint8(bytes.at(2)) << 8) | quint8(bytes.at(3));
        if (request.function == WriteFunction && bytes.size() >= 7) {
            const int count = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
            for (int i = 0; i < count && 7 + 2 * i + 1 < bytes.size(); ++i) {
                request.values.append((quint8(bytes.at(7 + 2 * i)) << 8) |
                                      quint8(bytes.at(8 + 2 * i)));
            }
        }
        list.append(request);
    }
    return list;
}

bool settled(const Configure &page)
{
    for (const QWidget *bound : page.boundInputs()) {
        if (isOutstanding(bound)) {
            return false;
        }
    }
    return true;
}

// What an input shows, as the user reads it.
QString shownText(const QWidget *input)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(input)) {
        return combo->currentText();
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(input)) {
        return edit->text();
    }
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(input)) {
        // A clock not read shows a blank.
        return spin->text().trimmed();
    }
    return QString();
}

// The inputs, the clock included, that show a value or a state.
QStringList filledInputs(const Configure &page)
{
    QStringList filled;
    for (const QWidget *bound : page.boundInputs()) {
        if (!shownText(bound).isEmpty() || isPlain(bound) || isChanged(bound) ||
            isOutstanding(bound)) {
            filled << bound->objectName() + QLatin1Char('=') + shownText(bound);
        }
    }
    return filled;
}

QString optionNo(const QComboBox *combo)
{
    return combo->currentData().toMap().value(QStringLiteral("no")).toString();
}

} // namespace

// The parameter page against the simulated inverters: Get all, Read, Write with the password
// and the debug register, the state colours, refusals, and the checks before each action.
// The page is the window's, built as the program builds it and shown from its menu; the units
// are those a search of the line puts in its tree, in the groups and parallel modes they
// report, and a unit is selected as the window selects it or by a click on its entry.
class TestParameterLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void getAllReadsEveryParameter_data();
    void getAllReadsEveryParameter();
    void parallelModeFromTheSearch_data();
    void parallelModeFromTheSearch();
    void readFocused();
    void writeChanged();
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
    void passwordsAreNeverRead();
    void selectionMovesDuringWrite();
    void selectionMovesDuringGetAll();
    void buttonsReturnWhenTheLinkDropsARequest();
    void inputsEmptyUntilRead();
    void selectionClearsTheInputs_data();
    void selectionClearsTheInputs();
    void lateAnswersOfThePreviousUnit();
    void writeWaitsForTheLastRead();
    void refusedReadsAreNamed();
    void partialReadShowsNothingOfThePreviousUnit_data();
    void partialReadShowsNothingOfThePreviousUnit();
    void everyUnreadInputIsNamed();

private:
    // Reads every parameter of the selected unit with Get all and waits for the run's end.
    bool getAll(Configure &page);
    Configure *startPage() { return m_window.start(); }
    Configure *showUnit(int unit) { return m_window.showUnit(unit); }
    // Clicks the unit's entry in the tree.
    void select(int address);
    void focus(Configure &page, QWidget *input);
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

void TestParameterLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString prepared = m_window.prepare();
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    m_watcher = new MessageWatcher(this);
}

void TestParameterLine::init()
{
    const QString started = m_window.startCase();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    m_watcher->messages.clear();
}

void TestParameterLine::cleanup()
{
    // The next case starts on a quiet line, with its own window.
    m_line.command(QStringLiteral("delay 2 0"));
    const bool ended = m_window.endCase();
    m_line.command(QStringLiteral("silent 5 off"));
    m_line.command(QStringLiteral("exception 2 off"));
    QVERIFY(ended);
}

void TestParameterLine::select(int address)
{
    QVERIFY(m_window->select(address));
}

bool TestParameterLine::getAll(Configure &page)
{
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    return QTest::qWaitFor(
        [&page] {
            return ParameterTestKit::button(page, "btnGetAllParm")->isEnabled() && settled(page);
        },
        SettleMs);
}

void TestParameterLine::focus(Configure &page, QWidget *input)
{
    QApplication::setActiveWindow(page.window());
    input->setFocus(Qt::MouseFocusReason);
}

void TestParameterLine::refusedBeforeSending_data()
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

void TestParameterLine::refusedBeforeSending()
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

void TestParameterLine::getAllReadsEveryParameter_data()
{
    QTest::addColumn<int>("lateMs"); // how long the unit takes over each request, in turn
    QTest::newRow("a unit answering at once") << 0;
    // Inside the reply timeout: a run's own reads, queued behind one another, are no other
    // work holding the line.
    QTest::newRow("a unit answering 700 ms late") << 700;
}

void TestParameterLine::getAllReadsEveryParameter()
{
    QFETCH(int, lateMs);
    struct Expected
    {
        const char *suffix;
        int reg;
        int raw; // set on the simulator first; -1 keeps its value
        QString shown;
    };
    const QList<Expected> expected = {
        {"09", 0xE014, 564, QStringLiteral("56.4")},
        {"10", 0xE015, 130, QStringLiteral("130")},
        {"13", 0xE018, 45, QStringLiteral("45")},
        {"34", 0xE024, 150, QStringLiteral("1.50")},
        {"38", 0xE00F, 2200, QStringLiteral("220.0")},
        {"R04", 0xE111, 500, QStringLiteral("5.00")},
        {"01", 0x0211, 2, QStringLiteral("Solar-battery-utility (SBU)")},
        {"06", 0xE012, 3, QStringLiteral("Solar only")},
        {"08", 0x0226, 3, QStringLiteral("Lithium")},
        {"31", 0xE00C, 1, QStringLiteral("Parallel, single phase")},
        {"30", 0xE00B, -1, QStringLiteral("2")},
    };
    for (const Expected &item : expected) {
        if (item.raw >= 0) {
            QVERIFY(m_line.setRegisterValue(2, item.reg, item.raw));
        }
    }
    QVERIFY(m_line.setRegisterValue(2, 0xE030, 0x1805));
    QVERIFY(m_line.setRegisterValue(2, 0xE031, 0x0607));
    QVERIFY(m_line.setRegisterValue(2, 0xE032, 0x0809));

    Configure *shown = showUnit(2);
    QVERIFY(shown);
    Configure &page = *shown;
    inputAs<QLineEdit>(page, QStringLiteral("R01"))->setText(QStringLiteral("typed"));
    QCOMPARE(m_line.command(QStringLiteral("delay 2 %1").arg(lateMs)), QStringLiteral("ok"));
    m_line.clearReceivedFrames();
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    // Every input's read in turn, with room for the window's own reads of the unit between.
    const int runMs = SettleMs + TestTime::scaled(2 * page.boundInputs().size() * lateMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(page), runMs);
    QVERIFY2(m_watcher->messages.isEmpty(),
             qPrintable(m_watcher->messages.join(QLatin1Char('\n'))));

    for (const Expected &item : expected) {
        QWidget *bound = input(page, QLatin1String(item.suffix));
        QVERIFY2(isPlain(bound), item.suffix);
        QString shown;
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(bound)) {
            shown = spin->text();
        } else if (auto *combo = qobject_cast<QComboBox *>(bound)) {
            shown = combo->currentText();
        } else {
            shown = qobject_cast<QLineEdit *>(bound)->text();
        }
        QVERIFY2(shown == item.shown, qPrintable(QStringLiteral("%1: %2").arg(item.suffix, shown)));
    }
    QCOMPARE(inputAs<QDateTimeEdit>(page, QStringLiteral("39"))->dateTime(),
             QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QVERIFY(isPlain(input(page, QStringLiteral("39"))));

    // What the user typed as a password stays, and no password is asked of the unit.
    QCOMPARE(inputAs<QLineEdit>(page, QStringLiteral("R01"))->text(), QStringLiteral("typed"));

    // One read per bound input but the passwords, in the order of the file, from the
    // selected device; the clock reads its three registers at once.
    QList<QWidget *> readable = page.boundInputs();
    readable.removeAll(input(page, QStringLiteral("R01")));
    readable.removeAll(input(page, QStringLiteral("R02")));
    const QStringList frames = sent(page);
    QList<Request> reads = requests(frames);
    QCOMPARE(reads.size(), readable.size());
    for (int i = 0; i < reads.size(); ++i) {
        QWidget *bound = readable.at(i);
        QCOMPARE(reads.at(i).unit, 2);
        QCOMPARE(reads.at(i).function, ReadFunction);
        QCOMPARE(reads.at(i).reg, bound->property("address").toString().toInt(nullptr, 16));
    }
    const QByteArray clockRead = QByteArray::fromHex(
        frames.at(readable.indexOf(input(page, QStringLiteral("39")))).toLatin1());
    QCOMPARE(int(clockRead.at(5)), 3);
    QVERIFY(ParameterTestKit::button(page, "btnWriteParm")->isEnabled());
}

void TestParameterLine::parallelModeFromTheSearch_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("index");

    // The choice starts at its sixth option; the device entry's id is the parallel mode unit 5
    // reported in the search.
    QTest::newRow("0 gives the first option") << 0 << 0;
    QTest::newRow("2 gives the option numbered 2") << 2 << 2;
    QTest::newRow("7 gives phase C") << 7 << 7;
    QTest::newRow("9 matches nothing and leaves it") << 9 << 5;
    QTest::newRow("21 gives the first option") << 21 << 0;
    QTest::newRow("25 gives the first option") << 25 << 0;
    QTest::newRow("did not answer gives the first option") << -1 << 0;
}

void TestParameterLine::parallelModeFromTheSearch()
{
    QFETCH(int, id);
    QFETCH(int, index);

    // The parallel mode without a register, so only the search's value can set it.
    QByteArray xml = deployedParameterXml();
    xml.replace("<address>E00C</address>", "");
    QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), xml));
    // What unit 5 reports in the register the search asks; one that does not answer the
    // search is entered silent, and answers again by the time the user asks it.
    const int reported = m_line.registerValue(5, 0xE201);
    const auto restore = qScopeGuard([&] { m_line.setRegisterValue(5, 0xE201, reported); });
    if (id >= 0) {
        QVERIFY(m_line.setRegisterValue(5, 0xE201, id));
    } else {
        QCOMPARE(m_line.command(QStringLiteral("silent 5 on")), QStringLiteral("ok"));
    }
    Configure *shown = startPage();
    QVERIFY(shown);
    Configure &page = *shown;
    QVERIFY(m_fixture.openPort());
    QVERIFY(m_window->search(5, 5));
    QCOMPARE(m_line.command(QStringLiteral("silent 5 off")), QStringLiteral("ok"));
    QVERIFY(m_window->entry(5));
    QCOMPARE(m_window->entry(5)->itemType(), id >= 0 ? 'G' : 'R');
    QCOMPARE(m_window->entry(5)->id(), id);
    if (ProgramWindow::selectedAddress() != 5) {
        select(5);
    }
    // The window asks the unit it selected in every round of its probe, and shows it answering.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->entry(5)->itemType(), 'G', 20000);
    QCOMPARE(m_window->entry(5)->id(), id);
    auto *mode = inputAs<QComboBox>(page, QStringLiteral("31"));
    QVERIFY(!mode->property("address").isValid());
    mode->setCurrentIndex(5);

    ParameterTestKit::button(page, "btnGetAllParm")->click();
    QCOMPARE(mode->currentIndex(), index);
    QTRY_VERIFY_WITH_TIMEOUT(settled(page), SettleMs);
    QCOMPARE(mode->currentIndex(), index);
    QCOMPARE(inputAs<QSpinBox>(page, QStringLiteral("30"))->value(), 5);
}

void TestParameterLine::readFocused()
{
    Configure *shown = showUnit(3);
    QVERIFY(shown);
    Configure &page = *shown;

    // Nothing has had the focus yet: Read has nothing to read.
    ParameterTestKit::button(page, "btnReadParm")->click();
    QCOMPARE(sentBefore(page, 3), QStringList());
    m_line.clearReceivedFrames();

    QVERIFY(m_line.setRegisterValue(3, 0xE016, 552));
    auto *floatVoltage = inputAs<QDoubleSpinBox>(page, QStringLiteral("11"));
    focus(page, floatVoltage);
    QTRY_COMPARE(page.lastFocusedInput(), floatVoltage);
    ParameterTestKit::button(page, "btnReadParm")->click();
    QTRY_COMPARE_WITH_TIMEOUT(floatVoltage->value(), 55.2, 5000);
    QVERIFY(isPlain(floatVoltage));
    QCOMPARE(page.focusWidget(), floatVoltage);
    const QList<Request> read = requests(sent(page));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().unit, 3);
    QCOMPARE(read.first().reg, 0xE016);
    QVERIFY(ParameterTestKit::button(page, "btnReadParm")->isEnabled());
}

void TestParameterLine::writeChanged()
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

void TestParameterLine::password_data()
{
    QTest::addColumn<QString>("field"); // "R01" input password, "R02" new password
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written"); // -1: no password write
    QTest::addColumn<QString>("message");

    const QString refused = QStringLiteral("Write|The password must be a number from 0 to 65535.");
    QTest::newRow("number") << "R01"
                            << "1234" << 1234 << "";
    QTest::newRow("zero") << "R01"
                          << "0" << 0 << "";
    QTest::newRow("largest") << "R01"
                             << "65535" << 65535 << "";
    QTest::newRow("blanks around") << "R01"
                                   << " 42 " << 42 << "";
    QTest::newRow("leading zeros") << "R01"
                                   << "00042" << 42 << "";
    QTest::newRow("empty sends none") << "R01"
                                      << "" << -1 << "";
    QTest::newRow("beyond a register stops the write") << "R01"
                                                       << "70000" << -1 << refused;
    QTest::newRow("letters stop the write") << "R01"
                                            << "abc" << -1 << refused;
    QTest::newRow("negative stops the write") << "R01"
                                              << "-1" << -1 << refused;
    QTest::newRow("fraction stops the write") << "R01"
                                              << "1.5" << -1 << refused;
    QTest::newRow("exponent stops the write") << "R01"
                                              << "1e3" << -1 << refused;
    QTest::newRow("plus sign stops the write") << "R01"
                                               << "+5" << -1 << refused;
    QTest::newRow("new password") << "R02"
                                  << "4321" << 4321 << "";
    QTest::newRow("new password, fraction") << "R02"
                                            << "1.5" << -1 << refused;
    QTest::newRow("new password, exponent") << "R02"
                                            << "1e3" << -1 << refused;
    QTest::newRow("new password, beyond a register") << "R02"
                                                     << "70000" << -1 << refused;
    QTest::newRow("new password, negative") << "R02"
                                            << "-1" << -1 << refused;
    QTest::newRow("new password, letters") << "R02"
                                           << "abc" << -1 << refused;
}

void TestParameterLine::password()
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

void TestParameterLine::debugRegister_data()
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

void TestParameterLine::debugRegister()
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

void TestParameterLine::refusedWrite_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("clear");
    QTest::addColumn<QString>("message");

    QTest::newRow("exception 3")
        << "exception 1 0xE016 3"
        << "exception 1 off"
        << "Write|These values were not written:\n"
           "Float charging voltage(V): refused by the device (exception code 3).";
    QTest::newRow("exception 4 on the clock")
        << "exception 1 0xE031 4"
        << "exception 1 off"
        << "Write|These values were not written:\n"
           "System date and time: refused by the device (exception code 4).";
    QTest::newRow("no answer") << "silent 1 on"
                               << "silent 1 off"
                               << "Write|These values were not written:\n"
                                  "Float charging voltage(V): no valid answer from the "
                                  "device; it may have taken the value, Read shows what it "
                                  "holds.";
}

void TestParameterLine::refusedWrite()
{
    QFETCH(QString, fault);
    QFETCH(QString, clear);
    QFETCH(QString, message);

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
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages, QStringList{message}, 10000);
    QCOMPARE(m_line.command(clear), QStringLiteral("ok"));

    // The input keeps the blue border of a write that did not land, and is no longer
    // marked changed; the device keeps its value.
    QVERIFY(isOutstanding(refused));
    QVERIFY(!isChanged(refused));
    QCOMPARE(m_line.registerValue(1, reg), before);
    QVERIFY(ParameterTestKit::button(page, "btnWriteParm")->isEnabled());
}

void TestParameterLine::writeOutcomes_data()
{
    addOutcomeRows(QStringLiteral("Write"), QStringLiteral("These values were not written:"),
                   {QStringLiteral("Bulk charging voltage(V)"),
                    QStringLiteral("Bulk charging time(min)"),
                    QStringLiteral("Float charging voltage(V)")},
                   QStringLiteral("changed"), QString(), true);
}

void TestParameterLine::writeOutcomes()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QFETCH(QStringList, states);
    QFETCH(QList<bool>, landed);

    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    OutcomeBench bench(m_fixture, situation);
    QVERIFY(bench.isReady());
    // The user starts a new search, which takes the selection and the tree's entries away,
    // or closes the port with its switch.
    bench.deselect = [this] { m_window->startSearch(1, 6); };
    bench.closePort = [this] { m_window->closePort(); };
    const QList<QWidget *> changed{input(page, QStringLiteral("09")),
                                   input(page, QStringLiteral("10")),
                                   input(page, QStringLiteral("11"))};
    inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->setValue(57.2);
    inputAs<QSpinBox>(page, QStringLiteral("10"))->setValue(150);
    inputAs<QDoubleSpinBox>(page, QStringLiteral("11"))->setValue(53.6);
    for (QWidget *bound : changed) {
        QVERIFY(isChanged(bound));
    }

    bench.arm(changed.first());
    // Write returns once every answer is in; its message has been on screen by then.
    button(page, "btnWriteParm")->click();
    bench.disarm();
    const QStringList accepted = acceptedOutcomeMessages(message);
    const auto messageShown = [this, &message, &accepted] {
        return message.isEmpty() ? m_watcher->messages.isEmpty()
                                 : m_watcher->messages.size() == 1 &&
                                       accepted.contains(m_watcher->messages.constFirst());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        messageShown(), qPrintable(m_watcher->messages.join(QLatin1String("\n---\n"))), 10000);
    QTest::qWait(100);
    QVERIFY2(messageShown(), qPrintable(m_watcher->messages.join(QLatin1String("\n---\n"))));

    QStringList seen;
    for (QWidget *bound : changed) {
        seen << stateOf(bound);
    }
    QCOMPARE(seen, states);
    const QString mismatch = bench.landedMismatch(landed);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(button(page, "btnWriteParm")->isEnabled());
    QVERIFY(button(page, "btnImportParm")->isEnabled());
}

void TestParameterLine::addressIsWrittenLast()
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

void TestParameterLine::valueThatDoesNotFitIsRefused()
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

void TestParameterLine::passwordsAreNeverRead()
{
    Configure *shown = showUnit(3);
    QVERIFY(shown);
    Configure &page = *shown;
    QVERIFY(m_line.setRegisterValue(3, 0xE100, 1111));
    QVERIFY(m_line.setRegisterValue(3, 0xE101, 2222));
    auto *password = inputAs<QLineEdit>(page, QStringLiteral("R01"));
    auto *newPassword = inputAs<QLineEdit>(page, QStringLiteral("R02"));
    QCOMPARE(newPassword->echoMode(), QLineEdit::Password);

    // Read with a password focused asks the unit nothing.
    focus(page, password);
    QTRY_COMPARE(page.lastFocusedInput(), password);
    button(page, "btnReadParm")->click();
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Read|A password cannot be read from the device.")});
    QCOMPARE(sentBefore(page, 3), QStringList());
    m_line.clearReceivedFrames();
    QCOMPARE(password->text(), QString());

    button(page, "btnGetAllParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(settled(page), SettleMs);
    for (const Request &read : requests(m_line.receivedFrames())) {
        QVERIFY(read.reg != 0xE100 && read.reg != 0xE101);
    }
    QCOMPARE(password->text(), QString());
    QCOMPARE(newPassword->text(), QString());
}

void TestParameterLine::selectionMovesDuringWrite()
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
    // its time to answer.
    QCOMPARE(m_line.command(QStringLiteral("delay 1 600")), QStringLiteral("ok"));
    QTimer::singleShot(100, this, [this] { m_window->select(2); });
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral(
                     "Write|Another device was selected; the remaining values were not written.")});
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

void TestParameterLine::selectionMovesDuringGetAll()
{
    Configure *shown = showUnit(2);
    QVERIFY(shown);
    Configure &page = *shown;
    const QVariant frame = qApp->property("frame");
    const auto restore = qScopeGuard([frame] { qApp->setProperty("frame", frame); });
    qApp->setProperty("frame", 100);
    QCOMPARE(m_line.command(QStringLiteral("delay 2 600")), QStringLiteral("ok"));
    QTimer::singleShot(250, this, [this] { m_window->select(3); });
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    // Longer than a delayed answer, so a request still queued behind one shows up.
    QVERIFY(m_fixture.drain());
    QCOMPARE(m_line.command(QStringLiteral("delay 2 0")), QStringLiteral("ok"));

    // The reads stop at the change, and the first device's late answers are not shown as
    // the second device's values.
    const QList<Request> reads = requests(sent(page));
    QVERIFY(!reads.isEmpty());
    QVERIFY(reads.size() < page.boundInputs().size() / 2);
    for (const Request &read : reads) {
        QCOMPARE(read.unit, 2);
    }
    // The passwords are never read, so they are not among the inputs waiting for answers.
    QList<QWidget *> readable = page.boundInputs();
    readable.removeAll(input(page, QStringLiteral("R01")));
    readable.removeAll(input(page, QStringLiteral("R02")));
    QCOMPARE(filledInputs(page), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled(),
                             SettleMs);
    QCOMPARE(filledInputs(page), QStringList());
    QCOMPARE(m_watcher->messages, QStringList());
}

void TestParameterLine::buttonsReturnWhenTheLinkDropsARequest()
{
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    // The port is closed under the page: the link refuses the write at once.
    QVERIFY(m_window->closePort());
    m_line.clearReceivedFrames();
    const int before = m_line.registerValue(1, 0xE018);
    QVERIFY(before >= 0 && before != 90);
    inputAs<QSpinBox>(page, QStringLiteral("13"))->setValue(90);
    const int index = page.boundInputs().indexOf(input(page, QStringLiteral("13")));
    page.writeParameter(index);
    QTRY_VERIFY_WITH_TIMEOUT(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled(), 8000);
    QVERIFY(ParameterTestKit::button(page, "btnImportParm")->isEnabled());
    // Nor does it go out once the port is back. A read asked for before the close may still
    // reach the unit after it on a slow machine; no write may.
    QVERIFY(m_fixture.openPort());
    QStringList written = sentBefore(page, 1);
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const QString &frame) { return frame.mid(3, 2) != "10"; }),
                  written.end());
    QCOMPARE(written, QStringList());
    QCOMPARE(m_line.registerValue(1, 0xE018), before);
}

void TestParameterLine::inputsEmptyUntilRead()
{
    Configure *shown = startPage();
    QVERIFY(shown);
    Configure &page = *shown;
    // Not the form's sample numbers: nothing until the unit gave it.
    QVERIFY2(filledInputs(page).isEmpty(), qPrintable(filledInputs(page).join(QLatin1Char(' '))));
    QVERIFY(m_fixture.openPort());
    QVERIFY(m_window->search(1, 6));
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 20000);
    QCOMPARE(filledInputs(page), QStringList());
    QVERIFY(getAll(page));
    QVERIFY(filledInputs(page).size() > page.boundInputs().size() / 2);
}

void TestParameterLine::selectionClearsTheInputs_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another unit") << "another";
    QTest::newRow("no unit, a search where none answers") << "none";
    QTest::newRow("the unit turns silent") << "silent";
    QTest::newRow("a new search") << "search";
}

void TestParameterLine::selectionClearsTheInputs()
{
    QFETCH(QString, change);
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 571));
    QVERIFY(m_line.setRegisterValue(2, 0xE014, 533));
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    QVERIFY(getAll(page));
    QCOMPARE(inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->text(), QStringLiteral("57.1"));
    inputAs<QSpinBox>(page, QStringLiteral("13"))->setValue(91);
    QVERIFY(isChanged(input(page, QStringLiteral("13"))));

    // What the inputs show the moment the change is made: at once, not on some later tick.
    QStringList atChange = QStringList{QStringLiteral("(no change seen)")};
    if (change == QLatin1String("another")) {
        select(2);
        atChange = filledInputs(page);
    } else if (change == QLatin1String("none")) {
        // No unit at 7: the search takes the tree away and finds none that answers.
        QVERIFY(m_window->startSearch(7, 7));
        atChange = filledInputs(page);
        QVERIFY(m_window->waitForSearchEnd());
        QCOMPARE(ProgramWindow::selectedAddress(), 0);
    } else if (change == QLatin1String("silent")) {
        // The unit stops answering; the window's online probe marks it.
        TreeItem *entry = m_window->entry(1);
        QVERIFY(entry);
        connect(entry, &TreeItem::itemTypeChanged, &page, [&] { atChange = filledInputs(page); });
        QCOMPARE(m_line.command(QStringLiteral("silent 1 on")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(entry->itemType(), 'R', 20000);
        QCOMPARE(m_line.command(QStringLiteral("silent 1 off")), QStringLiteral("ok"));
    } else {
        QVERIFY(m_window->startSearch(1, 6));
        atChange = filledInputs(page);
        QVERIFY(m_window->waitForSearchEnd());
    }
    // Nothing of unit 1 stands under another name.
    QCOMPARE(atChange, QStringList());
    QCOMPARE(filledInputs(page), QStringList());

    // Nor does it go out in a workbook.
    const QString file = m_fixture.besidePath(QStringLiteral("cleared.xlsx"));
    page.exportWorkbook(file);
    QTRY_COMPARE(m_watcher->messages.size(), 1);
    QVERIFY2(m_watcher->messages.first().contains(QLatin1String("Nothing to export")),
             qPrintable(m_watcher->messages.first()));
    QVERIFY(!QFileInfo::exists(file));

    if (change == QLatin1String("another")) {
        // The unit now selected shows its own value once read.
        QVERIFY(getAll(page));
        QCOMPARE(inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->text(),
                 QStringLiteral("53.3"));
        QCOMPARE(inputAs<QSpinBox>(page, QStringLiteral("30"))->value(), 2);
    }
}

void TestParameterLine::lateAnswersOfThePreviousUnit()
{
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 571));
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    // Unit 1 answers late; the user picks unit 2 while its answers are on their way.
    QCOMPARE(m_line.command(QStringLiteral("delay 1 300")), QStringLiteral("ok"));
    QTimer::singleShot(400, this, [this] { m_window->select(2); });
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled(),
                             SettleMs);
    QVERIFY(m_fixture.drain());
    QCOMPARE(m_line.command(QStringLiteral("delay 1 0")), QStringLiteral("ok"));
    QVERIFY(!requests(sent(page)).isEmpty());
    QCOMPARE(filledInputs(page), QStringList());
}

void TestParameterLine::writeWaitsForTheLastRead()
{
    Configure *shown = showUnit(3);
    QVERIFY(shown);
    Configure &page = *shown;
    // Answers take a while, so reads queue behind each other on the line.
    QCOMPARE(m_line.command(QStringLiteral("delay 3 30")), QStringLiteral("ok"));
    QList<bool> writeUsable;
    connect(ModBus::instance(), &ModBus::readRegisterOfParmValueResult, &page, [&] {
        writeUsable.append(ParameterTestKit::button(page, "btnWriteParm")->isEnabled());
    });
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    QVERIFY(!ParameterTestKit::button(page, "btnWriteParm")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ParameterTestKit::button(page, "btnWriteParm")->isEnabled(), SettleMs);
    QCOMPARE(m_line.command(QStringLiteral("delay 3 0")), QStringLiteral("ok"));

    QList<QWidget *> readable = page.boundInputs();
    readable.removeAll(input(page, QStringLiteral("R01")));
    readable.removeAll(input(page, QStringLiteral("R02")));
    QCOMPARE(writeUsable.size(), readable.size());
    // Off through every answer but the last, which ends the run.
    QCOMPARE(writeUsable.count(true), 1);
    QVERIFY(writeUsable.last());
    for (const char *name : {"btnGetAllParm", "btnReadParm", "btnImportParm", "btnExportParm"}) {
        QVERIFY2(ParameterTestKit::button(page, name)->isEnabled(), name);
    }
}

void TestParameterLine::refusedReadsAreNamed()
{
    // The unit refuses to give its float charging voltage (E016).
    QCOMPARE(m_line.command(QStringLiteral("exception 4 0xE016-0xE016 2")), QStringLiteral("ok"));
    Configure *shown = showUnit(4);
    QVERIFY(shown);
    Configure &page = *shown;
    QVERIFY(getAll(page));
    QCOMPARE(m_line.command(QStringLiteral("exception 4 off")), QStringLiteral("ok"));

    auto *floatVoltage = inputAs<QDoubleSpinBox>(page, QStringLiteral("11"));
    QCOMPARE(floatVoltage->text(), QString());
    QVERIFY(!isOutstanding(floatVoltage));
    QCOMPARE(m_watcher->messages.size(), 1);
    const QString name =
        page.boundLabels().at(page.boundInputs().indexOf(floatVoltage))->text().chopped(1);
    QCOMPARE(m_watcher->messages.first(),
             QStringLiteral("Get all parameter|These values could not be read:\n") + name);
    // The others were read.
    QVERIFY(!inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->text().isEmpty());
}

void TestParameterLine::partialReadShowsNothingOfThePreviousUnit_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("reg");
    QTest::addColumn<bool>("readBefore");
    QTest::newRow("the clock") << "exception 2 0xE030-0xE032 6"
                               << "39" << 0xE030 << false;
    QTest::newRow("a voltage") << "exception 2 0xE014 6"
                               << "09" << 0xE014 << false;
    // What unit 2 gave at an earlier Get all is not what it holds now either.
    QTest::newRow("the clock, read before") << "exception 2 0xE030-0xE032 6"
                                            << "39" << 0xE030 << true;
}

void TestParameterLine::partialReadShowsNothingOfThePreviousUnit()
{
    QFETCH(QString, refused);
    QFETCH(QString, suffix);
    QFETCH(int, reg);
    QFETCH(bool, readBefore);
    // Unit 1's clock says 2024-05-06 07:08:09, unit 2's 2025-01-02 03:04:05.
    const QList<int> clock1 = {0x1805, 0x0607, 0x0809};
    const QList<int> clock2 = {0x1901, 0x0203, 0x0405};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_line.setRegisterValue(1, 0xE030 + i, clock1.at(i)));
        QVERIFY(m_line.setRegisterValue(2, 0xE030 + i, clock2.at(i)));
    }
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 571));
    QVERIFY(m_line.setRegisterValue(2, 0xE014, 533));
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    QVERIFY(getAll(page));
    QCOMPARE(shownText(input(page, QStringLiteral("39"))), QStringLiteral("2024/05/06 07:08"));
    QCOMPARE(shownText(input(page, QStringLiteral("09"))), QStringLiteral("57.1"));

    // Unit 2 refuses one value once, as a busy unit does.
    select(2);
    QCOMPARE(filledInputs(page), QStringList());
    if (readBefore) {
        QVERIFY(getAll(page));
        QCOMPARE(shownText(input(page, suffix)), QStringLiteral("2025/01/02 03:04"));
    }
    QCOMPARE(m_line.command(refused), QStringLiteral("ok"));
    QVERIFY(getAll(page));
    QCOMPARE(m_line.command(SimulatedLine::faultOff(refused)), QStringLiteral("ok"));

    // The refused input shows nothing, not unit 1's value, and the others unit 2's own.
    QWidget *unread = input(page, suffix);
    QCOMPARE(shownText(unread), QString());
    QVERIFY(!isPlain(unread) && !isChanged(unread) && !isOutstanding(unread));
    QCOMPARE(m_watcher->messages.size(), 1);
    QVERIFY2(m_watcher->messages.first().endsWith(
                 page.boundLabels().at(page.boundInputs().indexOf(unread))->text().chopped(1)),
             qPrintable(m_watcher->messages.first()));
    const QString clock = shownText(input(page, QStringLiteral("39")));
    const QString voltage = shownText(input(page, QStringLiteral("09")));
    QCOMPARE(clock, reg == 0xE030 ? QString() : QStringLiteral("2025/01/02 03:04"));
    QCOMPARE(voltage, reg == 0xE014 ? QString() : QStringLiteral("53.3"));
}

// A unit that refuses most of its parameters: the message names every input left empty, in a
// box whose text scrolls, and none that the page shows as read.
void TestParameterLine::everyUnreadInputIsNamed()
{
    QCOMPARE(m_line.command(QStringLiteral("exception 4 0xE000-0xE0FF 2")), QStringLiteral("ok"));
    Configure *shown = showUnit(4);
    QVERIFY(shown);
    Configure &page = *shown;
    QVERIFY(getAll(page));
    QCOMPARE(m_line.command(QStringLiteral("exception 4 off")), QStringLiteral("ok"));

    QCOMPARE(m_watcher->messages.size(), 1);
    const QString heading = QStringLiteral("Get all parameter|These values could not be read:\n");
    const QString message = m_watcher->messages.first();
    QVERIFY2(message.startsWith(heading), qPrintable(message));
    const QStringList named = message.mid(heading.size()).split(QLatin1Char('\n'));

    QStringList unread;
    QStringList shownButNamed;
    for (QWidget *bound : page.boundInputs()) {
        const QString name =
            page.boundLabels().at(page.boundInputs().indexOf(bound))->text().chopped(1);
        const bool read = isPlain(bound) && !shownText(bound).isEmpty();
        if (bound->property("address").toString().toInt(nullptr, 16) >= 0xE100 ||
            bound->property("address").toString().toInt(nullptr, 16) < 0xE000) {
            // Outside the refused range every input was read, the passwords aside.
            QVERIFY2(read || qobject_cast<QLineEdit *>(bound), qPrintable(name));
        }
        if (named.contains(name) && read) {
            shownButNamed << name;
        }
        if (!read && !qobject_cast<QLineEdit *>(bound)) {
            unread << name;
        }
    }
    QCOMPARE(shownButNamed, QStringList());
    // More than a box of old took before it summed the rest up; every one is there.
    QVERIFY2(unread.size() > 10, qPrintable(unread.join(QLatin1Char(','))));
    QCOMPARE(named, unread);
    QVERIFY(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled());
}

KARVEL_TEST_MAIN(TestParameterLine)
#include "tst_parameterline.moc"
