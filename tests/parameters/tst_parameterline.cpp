#include "configure.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parametertestkit.h"
#include "parameterworkbook.h"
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

} // namespace

// The parameter page against the simulated inverters: Get all and Read, the values and states
// they show, refusals, and a selection that moves; Write is tst_parameterwrite.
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

    void getAllReadsEveryParameter_data();
    void getAllReadsEveryParameter();
    void parallelModeFromTheSearch_data();
    void parallelModeFromTheSearch();
    void readFocused();
    void passwordsAreNeverRead();
    void selectionMovesDuringGetAll_data();
    void selectionMovesDuringGetAll();
    void inputsEmptyUntilRead();
    void selectionClearsTheInputs_data();
    void selectionClearsTheInputs();
    void writeWaitsForTheLastRead();
    void refusedReadsAreNamed();
    void partialReadShowsNothingOfThePreviousUnit_data();
    void partialReadShowsNothingOfThePreviousUnit();
    void everyUnreadInputIsNamed();
    void selectionEndsTheRun_data();
    void selectionEndsTheRun();
    void lateUnitShowsItsOwnValues_data();
    void lateUnitShowsItsOwnValues();

private:
    // Reads every parameter of the selected unit with Get all and waits for the run's end.
    bool getAll(Configure &page);
    Configure *startPage() { return m_window.start(); }
    Configure *showUnit(int unit) { return m_window.showUnit(unit); }
    // Clicks the unit's entry in the tree.
    void select(int address);
    void focus(Configure &page, QWidget *input);
    // Clicks unit `next` in the tree the moment `count` requests of the page with `function`
    // are on the wire, from inside the run the page holds the event loop in; `watch` looks.
    // The window's online probe starts a round every half second instead of every five, for
    // the cases that wait for it to find a unit silent or answering again.
    void quickenOnlineRounds();
    // `then` runs just before the click.
    void selectOnceSent(const Configure &page, QTimer &watch, int function, int count, int next,
                        const std::function<void()> &then = {});
    QStringList sentBefore(const Configure &page, int unit)
    {
        return m_window.sentBefore(page, unit);
    }
    // The input's caption as the page's messages name it.
    static QString nameOf(const Configure &page, const QWidget *input);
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
    m_fixture.useShortTimeouts();
    const QString prepared = m_window.prepare();
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    m_watcher = new MessageWatcher(this);
}

void TestParameterLine::init()
{
    // Each case opens the port at the short timeouts unless it asks for the installed ones.
    m_fixture.useShortTimeouts();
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

void TestParameterLine::quickenOnlineRounds()
{
    auto *rounds = m_window->home.findChild<QTimer *>(QStringLiteral("onlineTimer"));
    QVERIFY(rounds);
    rounds->setInterval(TestTime::scaled(500));
    if (rounds->isActive()) {
        rounds->start();
    }
}

void TestParameterLine::selectOnceSent(const Configure &page, QTimer &watch, int function,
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

void TestParameterLine::getAllReadsEveryParameter_data()
{
    QTest::addColumn<int>("lateMs"); // how long the unit takes over each request, in turn
    QTest::addColumn<bool>("installedTiming");
    QTest::newRow("a unit answering at once") << 0 << false;
    // Inside the short reply timeout of 300 ms, as 700 ms is inside the installed second: a
    // run's own reads, queued behind one another for longer than a command may wait for the
    // line, are no other work holding it.
    QTest::newRow("a unit answering 120 ms late") << TestTime::scaled(120) << false;
    // The same at the installed second with a slow unit as a real one is: its run of reads
    // takes about twice the command deadline of 10 s.
    QTest::newRow("a unit answering 400 ms late, installed timing") << 400 << true;
}

void TestParameterLine::getAllReadsEveryParameter()
{
    QFETCH(int, lateMs);
    QFETCH(bool, installedTiming);
    if (installedTiming) {
        useInstalledTiming();
    }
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

    // The parallel mode without a register, so only the search's value can set it, beside the
    // unit's address alone: Get all reads one register.
    QByteArray xml = deployedParameterXmlOf({QStringLiteral("E00B"), QStringLiteral("E00C")});
    QVERIFY(!xml.isEmpty());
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
    quickenOnlineRounds();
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

void TestParameterLine::selectionMovesDuringGetAll_data()
{
    QTest::addColumn<int>("frameMs"); // the page's pause after each request
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("readsBefore"); // the user picks `to` once this many reads are out

    QTest::newRow("the first read on its way") << 100 << 2 << 3 << 1;
    // The first answer is on the page by then, the second on its way.
    QTest::newRow("the first answer shown, the second read on its way") << 10 << 1 << 2 << 2;
}

void TestParameterLine::selectionMovesDuringGetAll()
{
    QFETCH(int, frameMs);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, readsBefore);

    QVERIFY(m_line.setRegisterValue(from, 0xE014, 571));
    Configure *shown = showUnit(from);
    QVERIFY(shown);
    Configure &page = *shown;
    const QVariant frame = qApp->property("frame");
    const auto restore = qScopeGuard([frame] { qApp->setProperty("frame", frame); });
    qApp->setProperty("frame", frameMs);
    // The unit answers late, inside the reply timeout; the user picks another while an
    // answer is on its way.
    QCOMPARE(m_line.command(QStringLiteral("delay %1 %2").arg(from).arg(TestTime::scaled(60))),
             QStringLiteral("ok"));
    QTimer watch;
    // The most reads the page can have handed to the link by the click: those on the wire and
    // every request the link still holds or has out (the window's own among them).
    int handedAtSelection = -1;
    selectOnceSent(page, watch, ReadFunction, readsBefore, to, [&] {
        const LineState state = m_fixture.bus()->lineState();
        handedAtSelection =
            requests(sent(page)).size() + state.waiting() + (state.exchangeOut ? 1 : 0);
    });
    ParameterTestKit::button(page, "btnGetAllParm")->click();
    QTRY_VERIFY_WITH_TIMEOUT(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled(),
                             SettleMs);
    // Until the late answers are in, so a request still queued behind one shows up.
    QVERIFY(m_fixture.drain());
    QCOMPARE(m_line.command(QStringLiteral("delay %1 0").arg(from)), QStringLiteral("ok"));
    QVERIFY(!watch.isActive());

    // The page hands the link no read after the change, and the first device's late answers
    // are not shown as the second device's values.
    const QList<Request> reads = requests(sent(page));
    QVERIFY(handedAtSelection >= readsBefore);
    QVERIFY2(reads.size() <= handedAtSelection,
             qPrintable(QStringLiteral("%1 reads, at most %2 handed at the selection")
                            .arg(reads.size())
                            .arg(handedAtSelection)));
    for (const Request &read : reads) {
        QCOMPARE(read.unit, from);
    }
    QCOMPARE(filledInputs(page), QStringList());
    // The run ended with the selection and says what it did not read (selectionEndsTheRun
    // checks the names).
    QCOMPARE(m_watcher->messages.size(), 1);
    QVERIFY2(m_watcher->messages.first().startsWith(
                 ParameterTestKit::button(page, "btnGetAllParm")->text() +
                 QStringLiteral("|Another device was selected; these values were not read:\n")),
             qPrintable(m_watcher->messages.first()));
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
        quickenOnlineRounds();
        // The watch ends with this branch: the unit turns green again once it answers, maybe
        // only after the case ended, when `atChange` is gone.
        QObject watches;
        connect(entry, &TreeItem::itemTypeChanged, &watches,
                [&] { atChange = filledInputs(page); });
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

void TestParameterLine::writeWaitsForTheLastRead()
{
    Configure *shown = showUnit(3);
    QVERIFY(shown);
    Configure &page = *shown;
    // Answers take a while, so reads queue behind each other on the line.
    QCOMPARE(m_line.command(QStringLiteral("delay 3 30")), QStringLiteral("ok"));
    QList<bool> writeUsable;
    // The watch ends with the case, with `writeUsable`; the page outlives it.
    QObject watches;
    connect(ModBus::instance(), &ModBus::readRegisterOfParmValueResult, &watches, [&] {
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
    // The clock and the bulk voltage beside two other inputs: Get all reads four.
    const QByteArray xml = deployedParameterXmlOf({QStringLiteral("E014"), QStringLiteral("E015"),
                                                   QStringLiteral("E018"), QStringLiteral("E030")});
    QVERIFY(!xml.isEmpty());
    QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), xml));
    Configure *shown = showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    QCOMPARE(page.boundInputs().size(), 4);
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

QString TestParameterLine::nameOf(const Configure &page, const QWidget *input)
{
    QString suffix = input->objectName();
    suffix.remove(QStringLiteral("inputValue"));
    const auto *label = page.findChild<QLabel *>(QStringLiteral("lblName") + suffix);
    QString name = label ? label->text() : input->objectName();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    return name;
}

void TestParameterLine::selectionEndsTheRun_data()
{
    QTest::addColumn<QString>("action"); // "getall", "write" or "import"
    QTest::addColumn<int>("lateMs");     // how long unit 1 takes over each request, in turn
    QTest::addColumn<bool>("installedTiming");
    // The units the user clicks in turn once two of the run's requests reached unit 1, and the
    // one clicked after (0 for none) once the run told its end or four more did.
    QTest::addColumn<QList<int>>("away");
    QTest::addColumn<int>("then");
    // The page's pause after each request; -1 keeps the one of every case, shorter than the
    // line needs for a request.
    QTest::addColumn<int>("pauseMs");

    // The page hands its requests to the link faster than a late unit answers them: most of
    // the run waits for the line when the user picks another unit.
    const int late = TestTime::scaled(150);
    const QList<int> other{2};
    QTest::newRow("Get all, a unit answering late")
        << "getall" << late << false << other << 0 << -1;
    QTest::newRow("Get all, a prompt unit") << "getall" << 0 << false << other << 0 << -1;
    QTest::newRow("Write, a unit answering late") << "write" << late << false << other << 0 << -1;
    QTest::newRow("Write, a prompt unit") << "write" << 0 << false << other << 0 << -1;
    QTest::newRow("Import, a unit answering late") << "import" << late << false << other << 0 << -1;
    QTest::newRow("Import, a prompt unit") << "import" << 0 << false << other << 0 << -1;
    QTest::newRow("Import, a unit 700 ms late, installed timing")
        << "import" << 700 << true << other << 0 << -1;
    // Away and straight back within one of the page's pauses, while the run still has
    // requests to hand to the link: the run ended all the same, and what the page forgot at
    // the first click is not sent by the next Write.
    const QList<int> andBack{2, 1};
    const int pause = TestTime::scaled(100);
    QTest::newRow("Write, away and back") << "write" << late << false << andBack << 0 << pause;
    QTest::newRow("Import, away and back") << "import" << late << false << andBack << 0 << pause;
    QTest::newRow("Get all, away and back") << "getall" << late << false << andBack << 0 << pause;
    // And on to a third unit: nothing reaches the unit left after either departure.
    QTest::newRow("Write, away, back, then a third unit")
        << "write" << late << false << andBack << 3 << pause;
    QTest::newRow("Write, a prompt unit, away, back, then a third unit")
        << "write" << 0 << false << andBack << 3 << pause;
    QTest::newRow("Import, away, back, then a third unit")
        << "import" << late << false << andBack << 3 << pause;
    QTest::newRow("Get all, away, back, then a third unit")
        << "getall" << late << false << andBack << 3 << pause;
}

void TestParameterLine::selectionEndsTheRun()
{
    QFETCH(QString, action);
    QFETCH(int, lateMs);
    QFETCH(bool, installedTiming);
    QFETCH(QList<int>, away);
    QFETCH(int, then);
    QFETCH(int, pauseMs);
    if (installedTiming) {
        useInstalledTiming();
    }
    constexpr int from = 1;
    Configure *shown = showUnit(from);
    QVERIFY(shown);
    Configure &page = *shown;

    // What Write and Import change: a run of several writes, none of them the unit's address.
    const QList<QPair<QString, QString>> changes = {{QStringLiteral("09"), QStringLiteral("58.8")},
                                                    {QStringLiteral("10"), QStringLiteral("200")},
                                                    {QStringLiteral("11"), QStringLiteral("55.0")},
                                                    {QStringLiteral("13"), QStringLiteral("90")},
                                                    {QStringLiteral("17"), QStringLiteral("58.0")},
                                                    {QStringLiteral("18"), QStringLiteral("300")},
                                                    {QStringLiteral("19"), QStringLiteral("100")},
                                                    {QStringLiteral("20"), QStringLiteral("45")}};
    QList<QWidget *> runInputs;
    if (action == QLatin1String("getall")) {
        for (QWidget *bound : page.boundInputs()) {
            bool isHex = false;
            bound->property("address").toString().toInt(&isHex, 16);
            // Passwords are only ever typed, never read.
            const bool password = bound->objectName() == QLatin1String("inputValueR01") ||
                                  bound->objectName() == QLatin1String("inputValueR02");
            if (isHex && !password) {
                runInputs.append(bound);
            }
        }
    } else {
        for (const auto &change : changes) {
            runInputs.append(input(page, change.first));
        }
    }
    QVERIFY(runInputs.size() >= changes.size());

    const QString workbook = m_fixture.besidePath(QStringLiteral("selection.xlsx"));
    if (action == QLatin1String("write")) {
        for (const auto &change : changes) {
            QWidget *changed = input(page, change.first);
            if (auto *decimal = qobject_cast<QDoubleSpinBox *>(changed)) {
                decimal->setValue(change.second.toDouble());
            } else {
                qobject_cast<QSpinBox *>(changed)->setValue(change.second.toInt());
            }
            // The form's own sample value would not count as typed.
            QVERIFY2(isChanged(changed), qPrintable(change.first));
        }
    } else if (action == QLatin1String("import")) {
        QList<ParameterWorkbook::Row> rows;
        for (const auto &change : changes) {
            ParameterWorkbook::Row row;
            row.address = input(page, change.first)->property("address").toString();
            row.value = change.second;
            rows.append(row);
        }
        QVERIFY(ParameterWorkbook::save(workbook, rows));
    }

    QCOMPARE(m_line.command(QStringLiteral("delay %1 %2").arg(from).arg(lateMs)),
             QStringLiteral("ok"));
    const auto quick = qScopeGuard([this] { m_line.command(QStringLiteral("delay 1 0")); });
    const QVariant frame = qApp->property("frame");
    const auto restore = qScopeGuard([frame] { qApp->setProperty("frame", frame); });
    if (pauseMs >= 0) {
        qApp->setProperty("frame", pauseMs);
    }
    const int function = action == QLatin1String("getall") ? ReadFunction : WriteFunction;
    const auto ofTheRun = [&page, function](const QStringList &frames) {
        QList<Request> run = requests(pageFrames(page, frames));
        run.erase(std::remove_if(run.begin(), run.end(),
                                 [function](const Request &r) {
                                     return r.function != function || r.unit != from;
                                 }),
                  run.end());
        return run;
    };
    // The user picks the other unit once two of the run's requests have reached the unit;
    // what was read by then stays read.
    QTimer watch;
    int onTheWireAtClick = -1;
    QList<QWidget *> readAtClick;
    QTimer later;
    selectOnceSent(page, watch, function, 2, away.first(), [&] {
        onTheWireAtClick = ofTheRun(m_line.receivedFrames()).size();
        for (QWidget *asked : qAsConst(runInputs)) {
            if (isPlain(asked)) {
                readAtClick.append(asked);
            }
        }
        if (then != 0) {
            connect(&later, &QTimer::timeout, this, [&] {
                if (!m_watcher->messages.isEmpty() ||
                    ofTheRun(m_line.receivedFrames()).size() >= onTheWireAtClick + 4) {
                    later.stop();
                    m_window->select(then);
                }
            });
            later.start(10);
        }
    });
    // The clicks after the first come in the same turn of the event loop, before the run's
    // pause ends.
    if (away.size() > 1) {
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!watch.isActive() && onTheWireAtClick >= 0) {
                disconnect(&watch, nullptr, this, nullptr);
                for (const int unit : away.mid(1)) {
                    m_window->select(unit);
                }
            }
        });
    }
    // The buttons are back while the run tells its end, not only once its message is closed.
    bool enabledWhileTold = false;
    const auto forget = qScopeGuard([this] { m_watcher->meanwhile = nullptr; });
    m_watcher->meanwhile = [&page, &enabledWhileTold] {
        enabledWhileTold = ParameterTestKit::button(page, "btnGetAllParm")->isEnabled() &&
                           ParameterTestKit::button(page, "btnImportParm")->isEnabled() &&
                           ParameterTestKit::button(page, "btnWriteParm")->isEnabled();
    };
    const QString title = action == QLatin1String("getall")
                              ? ParameterTestKit::button(page, "btnGetAllParm")->text()
                          : action == QLatin1String("write")
                              ? ParameterTestKit::button(page, "btnWriteParm")->text()
                              : ParameterTestKit::button(page, "btnImportParm")->text();
    if (action == QLatin1String("getall")) {
        ParameterTestKit::button(page, "btnGetAllParm")->click();
    } else if (action == QLatin1String("write")) {
        ParameterTestKit::button(page, "btnWriteParm")->click();
    } else {
        page.importWorkbook(workbook);
    }
    // The run ends with its message, and gives the buttons back with it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->messages.isEmpty(), SettleMs);
    // Unit 1 answers at once again: the window reads it beside the page once it is selected
    // again, and what follows is no longer the run's.
    QCOMPARE(m_line.command(QStringLiteral("delay %1 0").arg(from)), QStringLiteral("ok"));
    QTRY_VERIFY(ParameterTestKit::button(page, "btnGetAllParm")->isEnabled());
    QVERIFY(ParameterTestKit::button(page, "btnImportParm")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!later.isActive(), SettleMs);
    QVERIFY(m_fixture.drain());
    QVERIFY(!watch.isActive());
    QVERIFY(enabledWhileTold);

    // What had not reached the unit at the click never did, but for what went out while the
    // click made its way to the line's thread: the one request on its way, and on a loaded
    // machine a prompt unit's next exchange or two.
    const QList<Request> sentToFirst = ofTheRun(m_line.receivedFrames());
    QVERIFY2(sentToFirst.size() <= onTheWireAtClick + 3,
             qPrintable(QStringLiteral("%1 of the run's requests reached unit %2, %3 had at the "
                                       "click")
                            .arg(sentToFirst.size())
                            .arg(from)
                            .arg(onTheWireAtClick)));

    // The message names every value the run did not read or write, each once, and no other.
    QStringList names;
    QString heading;
    if (action == QLatin1String("getall")) {
        heading = QStringLiteral("Another device was selected; these values were not read:");
        for (QWidget *asked : qAsConst(runInputs)) {
            if (!readAtClick.contains(asked)) {
                names.append(nameOf(page, asked));
            }
        }
    } else {
        heading = action == QLatin1String("write")
                      ? QStringLiteral("Another device was selected; these values were not "
                                       "written:")
                      : QStringLiteral("Another device was selected; these rows were not "
                                       "written:");
        QSet<int> landed;
        for (const Request &write : sentToFirst) {
            landed.insert(write.reg);
        }
        for (int i = 0; i < runInputs.size(); ++i) {
            QWidget *changed = runInputs.at(i);
            if (landed.contains(changed->property("address").toString().toInt(nullptr, 16))) {
                continue;
            }
            // An import names the workbook's row, below its header row.
            const QString name =
                action == QLatin1String("import")
                    ? QStringLiteral("Row %1 (%2)").arg(i + 2).arg(nameOf(page, changed))
                    : nameOf(page, changed);
            names.append(name + QStringLiteral(": not sent, another device was selected."));
        }
    }
    QVERIFY(!names.isEmpty());
    QCOMPARE(m_watcher->messages.size(), 1);
    const QStringList told = m_watcher->messages.first().split(QLatin1Char('\n'));
    QCOMPARE(told.first(), title + QLatin1Char('|') + heading);
    QVERIFY2(told.mid(1) == names, qPrintable(QStringLiteral("told:\n%1\nexpected:\n%2")
                                                  .arg(told.mid(1).join(QLatin1Char('\n')),
                                                       names.join(QLatin1Char('\n')))));

    // The page forgot unit 1's values at the first click: no input is left marked changed or
    // waiting, a state that would have the next Write send what the screen does not show.
    QStringList marked;
    for (const QWidget *bound : page.boundInputs()) {
        if (isChanged(bound) || isOutstanding(bound)) {
            marked << bound->objectName() + QLatin1Char('=') + shownText(bound);
        }
    }
    QCOMPARE(marked, QStringList());
    // Nor is an input it wrote to painted as written once its answer came: the page shows
    // nothing of unit 1 it did not read again. (A read's late answer is a value read.)
    if (action != QLatin1String("getall")) {
        QCOMPARE(filledInputs(page), QStringList());
    }
    const int selected = then != 0 ? then : away.last();
    m_line.clearReceivedFrames();
    ParameterTestKit::button(page, "btnWriteParm")->click();
    QStringList written = sentBefore(page, selected);
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const QString &frame) { return frame.mid(3, 2) != "10"; }),
                  written.end());
    QCOMPARE(written, QStringList());
    QCOMPARE(m_watcher->messages.size(), 1);
}

KARVEL_TEST_MAIN(TestParameterLine)

void TestParameterLine::lateUnitShowsItsOwnValues_data()
{
    // How long the unit takes over each request, in reply timeouts, and how far each answer's
    // delay strays from it, drawn afresh for every answer, in percent either way.
    QTest::addColumn<double>("lateTimeouts");
    QTest::addColumn<int>("spread");
    // At the link's installed second instead of the short test timeout.
    QTest::addColumn<bool>("installed");
    // The inputs read, from the first of the eight and how many.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("1.3 timeouts late, a quarter either way") << 1.3 << 25 << false << 0 << 8;
    QTest::newRow("1.9 timeouts late, a fifth either way") << 1.9 << 20 << false << 0 << 8;
    // A read takes some 8 s at the installed second: the eight inputs in two cases of four.
    QTest::newRow("1.9 s late, a fifth either way, installed timing, first four inputs")
        << 1.9 << 20 << true << 0 << 4;
    QTest::newRow("1.9 s late, a fifth either way, installed timing, last four inputs")
        << 1.9 << 20 << true << 4 << 4;
}

// A person reads parameters one after another with Read, each holding a value of its own, from a
// unit that answers in turn, late by a delay drawn afresh for every answer; the window's own reads
// of the unit go on beside. An input shows its own register's value, or nothing when its read
// failed: never the answer owed to the read before.
void TestParameterLine::lateUnitShowsItsOwnValues()
{
    QFETCH(double, lateTimeouts);
    QFETCH(int, spread);
    QFETCH(bool, installed);
    QFETCH(int, first);
    QFETCH(int, count);
    if (installed) {
        useInstalledTiming();
    }
    // Qt's client hears the late answers with nothing of theirs open, or run into another
    // answer, and says so.
    TestMessages::allow(
        QStringLiteral("^\\(RTU client\\) Cannot match response with open request"));
    TestMessages::allow(QStringLiteral("^\\(RTU client\\) Discarding response with wrong CRC"));
    // Whole numbers with room for all eight values, so a value taken for another's shows.
    const QStringList suffixes =
        QStringList{"10", "13", "18", "19", "20", "36", "R03", "R05"}.mid(first, count);
    const auto valueOf = [first](int i) { return 41 + first + i; };

    Configure *shown = showUnit(2);
    QVERIFY(shown);
    Configure &page = *shown;
    QList<QSpinBox *> inputs;
    for (int i = 0; i < suffixes.size(); ++i) {
        auto *spin = inputAs<QSpinBox>(page, suffixes.at(i));
        QVERIFY2(spin, qPrintable(suffixes.at(i)));
        inputs << spin;
        const int reg = spin->property("address").toString().toInt(nullptr, 16);
        QVERIFY(m_line.setRegisterValue(2, reg, valueOf(i)));
    }
    const int timeoutMs = LinkTiming::current().replyTimeoutMs;
    QCOMPARE(m_line.command(
                 QStringLiteral("delay 2 %1~%2").arg(qRound(lateTimeouts * timeoutMs)).arg(spread)),
             QStringLiteral("ok"));

    QPushButton *read = ParameterTestKit::button(page, "btnReadParm");
    QStringList wrong;
    int answered = 0;
    for (int i = 0; i < inputs.size(); ++i) {
        focus(page, inputs.at(i));
        QTRY_COMPARE(page.lastFocusedInput(), inputs.at(i));
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled() && settled(page),
                                 LinkTiming::current().answersWithinMs());
        const QString text = inputs.at(i)->text().trimmed();
        if (text.isEmpty()) {
            continue;
        }
        ++answered;
        if (text != QString::number(valueOf(i))) {
            wrong
                << QStringLiteral("%1 showed %2 for %3").arg(suffixes.at(i), text).arg(valueOf(i));
        }
    }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 read; ").arg(answered).arg(inputs.size()) +
                        wrong.join(QLatin1String(", "))));
    // Each answer inside the retry, whatever the draw: most reads are shown. Not every one: an
    // answer drawn close to one timeout is still coming in when the retry goes, and the client
    // empties what it holds of it for the retry's own answer, which comes too late.
    if (lateTimeouts * (100 + spread) / 100 < 1.9) {
        QVERIFY2(answered * 2 >= inputs.size(),
                 qPrintable(QStringLiteral("%1 of %2 read").arg(answered).arg(inputs.size())));
    }
}

#include "tst_parameterline.moc"
