/*
 * Exercises SearchDevicePanel against a simulated serial line from LineFixture and a SQLite copy
 * of the device table. initTestCase builds that database with the sqlite3 tool, opens it under a
 * named connection and starts the line; init rewrites communication.xml to point at the line's
 * master port and resets the "deviceAddress" property before every case. All cases share the
 * ModBus singleton, whose open or closed port carries from one case to the next, so each case
 * first sets it with setPortOpen; cleanupTestCase closes it and deletes the singleton.
 * MessageCatcher answers the panel's modal MsgBox dialogs so refusals can be checked without
 * blocking, and the private helpers reach the panel's widgets by object name.
 */
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "modbus.h"
#include "msgbox.h"
#include "searchdevicepanel.h"
#include "selectionpublisher.h"
#include "testmessages.h"
#include "testtime.h"
#include "xmlconfig.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Connection name shared by initTestCase, the two table helpers and cleanupTestCase; all of them
// must use the same name so that removeDatabase releases the connection that was opened.
const char kFixtureConnection[] = "fixture";

// Answers every message box with Ok and keeps what it said.
class MessageCatcher : public QObject
{
public:
    // The timer fires whenever the event loop runs, including any loop a modal box runs while it
    // is shown, so each box is read and closed a few milliseconds after it appears. A catcher
    // records only the boxes shown while it is alive.
    MessageCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *box = qobject_cast<MsgBox *>(QApplication::activeModalWidget());
            // A tick with no modal MsgBox on screen does nothing, so the timer can run for the
            // whole case.
            if (!box || !box->isVisible()) {
                return;
            }
            titles << box->windowTitle();
            // The text is taken before Ok is clicked, while the box and its children still exist.
            texts << box->findChild<QTextBrowser *>(QStringLiteral("txtText"))->toPlainText();
            box->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        });
        m_timer.start(5);
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer m_timer;
};

// Tells the switch's state from its looks: the button's icon and each of the on and off resource
// pictures are all rendered at 90x26 and compared pixel for pixel. Returns "on" or "off" for a
// match and "?" when neither matches.
QString switchPicture(SearchDevicePanel &panel)
{
    const QSize size(90, 26);
    const QImage shown = panel.findChild<QToolButton *>(QStringLiteral("btnOpenComm"))
                             ->icon()
                             .pixmap(size)
                             .toImage();
    for (const char *state : {"on", "off"}) {
        const QImage picture =
            QIcon(QStringLiteral(":/mainpage/pic/mainpage/switch_%1.png").arg(QLatin1String(state)))
                .pixmap(size)
                .toImage();
        // The isNull check keeps a missing resource picture from matching an empty icon.
        if (!picture.isNull() && shown == picture) {
            return QLatin1String(state);
        }
    }
    return QStringLiteral("?");
}

// Translator that wraps every SearchDevicePanel source text in guillemets, so a retranslated label
// shows which of its texts went through tr(). An empty result for other contexts counts as "no
// translation" and leaves those texts alone.
class Translations : public QTranslator
{
public:
    // Reporting not empty makes QCoreApplication::installTranslator return true for a translator
    // that has no loaded file.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "SearchDevicePanel") != 0) {
            return QString();
        }
        return QStringLiteral("«%1»").arg(QString::fromUtf8(sourceText));
    }
};

} // namespace

// Test cases for SearchDevicePanel. They share one LineFixture for the whole run, so anything a
// case changes in the settings file, the Device table, the ModBus singleton or the application
// properties is seen by the cases after it, unless init or the case itself puts it back.
class TestSearchDevicePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void searchStart_data();
    void searchStart();
    void searchEndsWithLastAddress();
    void searchEndsWhenThePortIsLost();
    void searchEndsWhenTheLinkNeverReports();
    void searchBehindQueuedProbes();
    void openPort_data();
    void openPort();
    void closePort();
    void portList();
    void portListFollowsTheFolders();
    void pressGivesFocus();
    void translate();

private:
    // Brings the shared ModBus port to the requested state; does nothing if it is already there.
    void setPortOpen(bool open);
    // Reads device_no to device_status from the fixture's Device table.
    QMap<int, int> deviceStatuses();
    // Replaces the Device table with devices 1, 2 and 7, all with status 1.
    void markDevicesActive();
    QToolButton *switchButton(SearchDevicePanel &panel);
    QPushButton *searchButton(SearchDevicePanel &panel);
    QString settingsPath() const;

    // Holds the fixture directory and the simulated line for all cases; settingsPath and the
    // database live inside it.
    LineFixture m_fixture;
};

void TestSearchDevicePanel::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());

    QProcess sqlite;
    // The working directory matters: ".read data.sql" names the script relative to it. With -bail,
    // sqlite3 stops at the first failing statement, so the exit code check catches a broken
    // script.
    sqlite.setWorkingDirectory(QStringLiteral(KARVEL_DEPLOY_DIR));
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-bail"), m_fixture.filePath(QStringLiteral("data.db3")),
                  QStringLiteral(".read data.sql")});
    // Allows sqlite3 up to 30 s to build data.db3.
    QVERIFY(sqlite.waitForFinished(30000));
    QCOMPARE(sqlite.exitCode(), 0);
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kFixtureConnection));
    db.setDatabaseName(m_fixture.filePath(QStringLiteral("data.db3")));
    QVERIFY(db.open());

    // The line is started last, after the database is ready.
    QVERIFY(m_fixture.startLine());
}

void TestSearchDevicePanel::init()
{
    // Rewritten before every case because openPort, portList and portListFollowsTheFolders remove
    // or change this file.
    QVERIFY(SimulatedLine::writeCommunicationXml(m_fixture.path(), m_fixture.line().masterPort()));
    // searchStart changes or clears this property for each row; here it goes back to the probe
    // register E201.
    qApp->setProperty("deviceAddress", QStringLiteral("E201"));
}

void TestSearchDevicePanel::cleanupTestCase()
{
    // The port is closed before the singleton is deleted.
    setPortOpen(false);
    delete ModBus::instance();
    // The temporary handle is destroyed at the end of this statement, so no copy of the connection
    // is still alive when removeDatabase runs.
    QSqlDatabase::database(QLatin1String(kFixtureConnection)).close();
    QSqlDatabase::removeDatabase(QLatin1String(kFixtureConnection));
}

QString TestSearchDevicePanel::settingsPath() const
{
    return m_fixture.filePath(QStringLiteral("xml/communication.xml"));
}

void TestSearchDevicePanel::setPortOpen(bool open)
{
    ModBus *bus = ModBus::instance();
    // Compares against the bus's own flag, so a port opened or closed through the panel's switch
    // is seen here too.
    if (bus->connected == open) {
        return;
    }
    if (!open) {
        // Closing goes straight to the bus; opening goes through the fixture, which knows the
        // line's port.
        bus->disconnectDevice();
        return;
    }
    QVERIFY(m_fixture.openPort());
    QVERIFY(bus->connected);
}

QMap<int, int> TestSearchDevicePanel::deviceStatuses()
{
    QMap<int, int> statuses;
    QSqlQuery query(QSqlDatabase::database(QLatin1String(kFixtureConnection)));
    // A failing query yields an empty map, which then fails the comparison in the calling case.
    if (!query.exec(QStringLiteral("select device_no,device_status from Device"))) {
        return statuses;
    }
    while (query.next()) {
        statuses.insert(query.value(0).toInt(), query.value(1).toInt());
    }
    return statuses;
}

void TestSearchDevicePanel::markDevicesActive()
{
    QSqlQuery query(QSqlDatabase::database(QLatin1String(kFixtureConnection)));
    QVERIFY(query.exec(QStringLiteral("delete from Device")));
    // The three devices get group 0, colour 'G' and status 1, so a search that starts should be
    // seen resetting every one of them to 0.
    for (int no : {1, 2, 7}) {
        QVERIFY(query.prepare(QStringLiteral(
            "insert into Device (device_no,device_group_id,device_status,device_color) "
            "values (:no,0,1,'G')")));
        query.bindValue(QStringLiteral(":no"), no);
        QVERIFY(query.exec());
    }
}

QToolButton *TestSearchDevicePanel::switchButton(SearchDevicePanel &panel)
{
    return panel.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
}

QPushButton *TestSearchDevicePanel::searchButton(SearchDevicePanel &panel)
{
    return panel.findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
}

void TestSearchDevicePanel::searchStart_data()
{
    // The probe column is hex text published as the "deviceAddress" property; probeRegister is the
    // number the panel is expected to pass to the link, for example "E201" and "0xE201" both give
    // 0xE201, and "zz" gives 0.
    QTest::addColumn<QString>("probe"); // empty: not published
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("message"); // empty: the search starts
    QTest::addColumn<int>("probeRegister");

    const QString noProbe = QStringLiteral("Can not read RS485 modbus address.");
    const QString closed = QStringLiteral("Com port is not opened!");
    const QString order = QStringLiteral("End address must greater than start address!");

    // The refused rows fix the order of the checks: with no probe register the message is about
    // the probe even when the port is open and the range is reversed, and a closed port is
    // reported before a reversed range.
    QTest::newRow("no probe register published, port closed")
        << "" << false << 1 << 3 << noProbe << 0;
    QTest::newRow("no probe register published comes first, port open")
        << "" << true << 9 << 5 << noProbe << 0;
    QTest::newRow("port closed") << "E201" << false << 1 << 3 << closed << 0;
    QTest::newRow("port closed comes before the range") << "E201" << false << 9 << 5 << closed << 0;
    QTest::newRow("end before start") << "E201" << true << 9 << 5 << order << 0;
    // Start equal to end is accepted: only an end below the start is refused.
    QTest::newRow("one address") << "E201" << true << 4 << 4 << "" << 0xE201;
    QTest::newRow("probe register with 0x") << "0xE201" << true << 1 << 2 << "" << 0xE201;
    // Text that does not parse as hex is not refused; the search starts with register 0.
    QTest::newRow("probe register that is not hex") << "zz" << true << 2 << 3 << "" << 0;
}

// Runs one refused or accepted search per row. A refusal must leave everything as it was,
// including the end address of the earlier search. A start must clear the selection before
// emitting searchDevice, reset the device statuses only after that signal, disable both buttons
// and ask the link once with start, end and probe register.
void TestSearchDevicePanel::searchStart()
{
    QFETCH(QString, probe);
    QFETCH(bool, portOpen);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, message);
    QFETCH(int, probeRegister);

    // An earlier search of two answering units: a search refused later keeps its last address.
    constexpr int EarlierEnd = 6;
    SearchDevicePanel panel;
    setPortOpen(true);
    // A real search of addresses 5 to 6 runs first, so searchEndAddress holds 6 before the case's
    // own click.
    panel.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(EarlierEnd - 1);
    panel.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(EarlierEnd);
    searchButton(panel)->click();
    QVERIFY(!searchButton(panel)->isEnabled());
    // Waits up to 15 s for that earlier search to end.
    QTRY_VERIFY_WITH_TIMEOUT(searchButton(panel)->isEnabled(), 15000);
    QCOMPARE(panel.searchEndAddress(), EarlierEnd);

    // An empty probe removes the property altogether: an invalid QVariant stands for "not
    // published".
    qApp->setProperty("deviceAddress", probe.isEmpty() ? QVariant() : QVariant(probe));
    if (!portOpen) {
        // The port is closed through the panel's own switch so the panel's state follows it; the
        // wait for the switch lets the close finish before the search is tried.
        switchButton(panel)->click();
        QTRY_VERIFY(!ModBus::instance()->connected);
        QTRY_VERIFY(switchButton(panel)->isEnabled());
    }
    markDevicesActive();
    const QMap<int, int> active = deviceStatuses();
    QCOMPARE(active.size(), 3);

    panel.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(start);
    panel.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(end);
    QObject selected;
    // A selection is published both ways so the case can see that a started search clears "device"
    // and "devices".
    SelectionPublisher::publish(QVariant::fromValue(&selected));
    qApp->setProperty("devices", QVariant::fromValue(QList<QObject *>{&selected}));

    ModBus *bus = ModBus::instance();
    QSignalSpy linkAsked(bus, &ModBus::searchDeviceSignal);
    QSignalSpy starting(&panel, &SearchDevicePanel::searchDevice);
    // The tree empties itself on searchDevice: by then the selection is gone and
    // the table not yet reset.
    bool selectionGoneFirst = false;
    QMap<int, int> statusesSeenByTree;
    // Records the state at the moment searchDevice is emitted; the table must still hold the
    // statuses from markDevicesActive at that point.
    connect(&panel, &SearchDevicePanel::searchDevice, this, [&]() {
        selectionGoneFirst =
            !qApp->property("device").isValid() && !qApp->property("devices").isValid();
        statusesSeenByTree = deviceStatuses();
    });

    // Created before the click so any box the click opens is answered.
    MessageCatcher catcher;
    searchButton(panel)->click();

    if (!message.isEmpty()) {
        QCOMPARE(catcher.texts, QStringList{message});
        QCOMPARE(catcher.titles, QStringList{QStringLiteral("Search device")});
        QCOMPARE(starting.count(), 0);
        QCOMPARE(linkAsked.count(), 0);
        QCOMPARE(deviceStatuses(), active);
        QCOMPARE(panel.searchEndAddress(), EarlierEnd);
        QVERIFY(qApp->property("device").isValid());
        QVERIFY(qApp->property("devices").isValid());
        QVERIFY(searchButton(panel)->isEnabled());
        QVERIFY(switchButton(panel)->isEnabled());
        return;
    }

    QVERIFY(catcher.texts.isEmpty());
    QCOMPARE(starting.count(), 1);
    QVERIFY(selectionGoneFirst);
    QCOMPARE(statusesSeenByTree, active);
    // After the start every marked device has status 0.
    QCOMPARE(deviceStatuses(), (QMap<int, int>{{1, 0}, {2, 0}, {7, 0}}));
    QCOMPARE(panel.searchEndAddress(), end);
    QVERIFY(!searchButton(panel)->isEnabled());
    QVERIFY(!switchButton(panel)->isEnabled());
    QCOMPARE(linkAsked.count(), 1);
    QCOMPARE(linkAsked.at(0), (QList<QVariant>{start, end, probeRegister}));

    // Waits for the search to end so the next row begins with an idle panel.
    QTRY_VERIFY_WITH_TIMEOUT(searchButton(panel)->isEnabled(), 15000);
    QVERIFY(switchButton(panel)->isEnabled());
}

// Searches addresses 2 to 4 on the fixture line. Each address is reported once through
// searchProgress and scanResult, and only the report of the last address gives both buttons back.
// No searchDeviceFinished is emitted because the search is not given up.
void TestSearchDevicePanel::searchEndsWithLastAddress()
{
    setPortOpen(true);
    SearchDevicePanel panel;
    panel.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(2);
    panel.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(4);

    // The panel's own handler runs first: this records its effect per address.
    QList<QPair<int, bool>> afterProgress;
    ModBus *bus = ModBus::instance();
    // Connected after the panel was built, so Qt calls the panel's slot for the same signal first;
    // the value recorded is the button state after the panel has handled that address.
    connect(bus, &ModBus::searchProgress, &panel, [&](int server) {
        afterProgress.append(
            {server, searchButton(panel)->isEnabled() && switchButton(panel)->isEnabled()});
    });
    QSignalSpy results(&panel, &SearchDevicePanel::scanResult);
    QSignalSpy abandoned(&panel, &SearchDevicePanel::searchDeviceFinished);

    searchButton(panel)->click();
    QTRY_COMPARE_WITH_TIMEOUT(afterProgress.size(), 3, 15000);
    QCOMPARE(afterProgress, (QList<QPair<int, bool>>{{2, false}, {3, false}, {4, true}}));
    QCOMPARE(results.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const int server = 2 + i;
        // Each result carries the address and that unit's value of register 0xE201 as the
        // simulated line holds it.
        QCOMPARE(results.at(i),
                 (QList<QVariant>{server, m_fixture.line().registerValue(server, 0xE201)}));
    }
    QCOMPARE(abandoned.count(), 0);
}

// Uses its own simulated line, started with the arguments "--units 1:0", and points the settings
// file at it. The shared port is closed first so the switch opens this line. Cutting the line
// mid-search must end the search with the port closed, the switch showing off, a last report for
// address 20 and no searchDeviceFinished. The next case's init points the settings back at the
// fixture line.
void TestSearchDevicePanel::searchEndsWhenThePortIsLost()
{
    // The link fails the probes still queued: the rest of the range reports silent. (With
    // quitting confirmed it reports nothing more; the main window's tests quit that way.)
    SimulatedLine line;
    QVERIFY(line.start({QStringLiteral("--units"), QStringLiteral("1:0")}));
    QVERIFY(SimulatedLine::writeCommunicationXml(m_fixture.path(), line.masterPort()));
    setPortOpen(false);
    SearchDevicePanel panel;
    panel.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(1);
    panel.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(20);
    switchButton(panel)->click();
    QTRY_VERIFY(ModBus::instance()->connected);
    QTRY_VERIFY(switchButton(panel)->isEnabled());
    QCOMPARE(switchPicture(panel), QStringLiteral("on"));

    ModBus *bus = ModBus::instance();
    QSignalSpy progress(bus, &ModBus::searchProgress);
    QSignalSpy abandoned(&panel, &SearchDevicePanel::searchDeviceFinished);
    searchButton(panel)->click();
    QVERIFY(!searchButton(panel)->isEnabled());
    // Address 1 answers; the silent ones behind it would take some 40 s.
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 1, 5000);
    line.stopSocat();

    QTRY_VERIFY_WITH_TIMEOUT(searchButton(panel)->isEnabled(), 5000);
    QVERIFY(switchButton(panel)->isEnabled());
    QVERIFY(!bus->connected);
    QCOMPARE(switchPicture(panel), QStringLiteral("off"));
    // The tree learns that the search is over by its last address.
    QCOMPARE(progress.last().at(0).toInt(), 20);
    QCOMPARE(abandoned.count(), 0);
}

// First checks the installed silence allowance on a fresh panel: between 20 s and 60 s. It then
// shortens the allowance to 1.5 s and queues four probes of silent addresses ahead of the search,
// each at least a second, so the link stays silent well past 1.5 s. The watchdog must give the
// search up once, with a warning and one searchDeviceFinished. The link's later report must not
// end the search a second time.
void TestSearchDevicePanel::searchEndsWhenTheLinkNeverReports()
{
    {
        // The allowance is for silence, whatever the length of the range: ten silent
        // addresses in a row would report well within it.
        const SearchDevicePanel asInstalled;
        const auto *watchdog = asInstalled.findChild<QTimer *>(QStringLiteral("searchWatchdog"));
        QVERIFY(watchdog);
        // 10 silent addresses at 2000 ms each give the lower bound of 20000 ms.
        QVERIFY(watchdog->interval() >= 10 * 2000);
        QVERIFY(watchdog->interval() <= 60000);
    }
    // The search behind queued probes holds the line that long and is not given up; here
    // the allowance is shortened below what the probes ahead of a search hold the line.
    constexpr int ShortSilenceMs = 1500;
    SearchDevicePanel::setSearchSilenceMs(ShortSilenceMs);
    // Puts the allowance back when the case ends, pass or fail, so later cases see the installed
    // value.
    const auto restore = qScopeGuard([] { SearchDevicePanel::setSearchSilenceMs(0); });
    setPortOpen(true);
    SearchDevicePanel panel;
    panel.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(10);
    panel.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(10);
    QSignalSpy abandoned(&panel, &SearchDevicePanel::searchDeviceFinished);

    // Four probes of silent addresses go first, each at least the link's reply timeout of a
    // second: the link reports nothing of the search meanwhile.
    ModBus *bus = ModBus::instance();
    for (int silent = 100; silent < 104; ++silent) {
        // Addresses 100 to 103 on register 0xE201 are queued on the bus before the search's own
        // probe.
        bus->checkDeviceOnline(silent, 0xE201);
    }
    QSignalSpy progress(bus, &ModBus::searchProgress);
    searchButton(panel)->click();
    QVERIFY(!searchButton(panel)->isEnabled());
    QVERIFY(!switchButton(panel)->isEnabled());

    auto *watchdog = panel.findChild<QTimer *>(QStringLiteral("searchWatchdog"));
    QVERIFY(watchdog);
    QVERIFY(watchdog->isActive());
    QCOMPARE(watchdog->interval(), ShortSilenceMs);

    // Declared before the warning can appear; QtTest then fails the case if no message matching
    // "search given up" arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("search given up")));
    // The limit adds 30 s to the allowance for the button to come back.
    QTRY_VERIFY_WITH_TIMEOUT(searchButton(panel)->isEnabled(), watchdog->interval() + 30000);
    QVERIFY(switchButton(panel)->isEnabled());
    QVERIFY(!panel.isSearching());
    QCOMPARE(abandoned.count(), 1);
    // The four queued probes take at least 4 s, longer than the 1.5 s allowance, so the watchdog
    // fires before the link reports anything.
    QCOMPARE(progress.count(), 0);

    // The link still searches; its late report ends nothing twice.
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 30000);
    QCOMPARE(abandoned.count(), 1);
    QVERIFY(searchButton(panel)->isEnabled());
    QVERIFY(!panel.isSearching());
}

// Worked timing from the case's own figures: the six queued probes hold about 12 reply timeouts,
// so the first report of the search comes after about 14, under the allowance of 20, and each
// later address comes about 2 timeouts after the one before. The search therefore has to finish
// without being given up, reporting 7 to 14 in order.
void TestSearchDevicePanel::searchBehindQueuedProbes()
{
    // Six probes of silent addresses hold the line for twelve reply timeouts before the
    // search's first probe goes out, and its own eight silent addresses take sixteen more:
    // longer than a budget for the whole search would allow, but it never falls silent. At the
    // short test timeout and the allowance shortened alike (twenty timeouts, as installed):
    // the installed timing runs in searchEndsWhenTheLinkNeverReports. The port closes after
    // the case, so the next one opens it at the installed timing again.
    const LinkTiming installed = LinkTiming::current();
    LinkTiming timing = installed;
    timing.replyTimeoutMs = TestTime::shortReplyTimeoutMs();
    LinkTiming::set(timing);
    SearchDevicePanel::setSearchSilenceMs(20 * timing.replyTimeoutMs);
    // The guard restores the timing and the allowance and closes the port, so the next case opens
    // it again at the installed timing.
    const auto restore = qScopeGuard([installed] {
        LinkTiming::set(installed);
        SearchDevicePanel::setSearchSilenceMs(0);
        ModBus::instance()->disconnectDevice();
    });
    // Closing and reopening makes the port open at the shortened timing set just above.
    setPortOpen(false);
    setPortOpen(true);
    ModBus *bus = ModBus::instance();
    for (int silent = 100; silent < 106; ++silent) {
        bus->checkDeviceOnline(silent, 0xE201);
    }
    SearchDevicePanel panel;
    panel.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(7);
    panel.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(14);
    QSignalSpy abandoned(&panel, &SearchDevicePanel::searchDeviceFinished);
    QSignalSpy progress(bus, &ModBus::searchProgress);

    searchButton(panel)->click();
    QVERIFY(!searchButton(panel)->isEnabled());
    // Up to 120 s for about 28 reply timeouts of probes.
    QTRY_VERIFY_WITH_TIMEOUT(searchButton(panel)->isEnabled(), 120000);
    QCOMPARE(abandoned.count(), 0);
    QList<int> reported;
    for (const QList<QVariant> &report : qAsConst(progress)) {
        reported << report.at(0).toInt();
    }
    QCOMPARE(reported, (QList<int>{7, 8, 9, 10, 11, 12, 13, 14}));
    QVERIFY(switchButton(panel)->isEnabled());
}

// openRequests counts reconnectDeviceSignal. A missing, empty or non-XML file yields the "cannot
// read" message and no request. An empty port list still sends a request, and the open then fails
// with "Open comm fail.".
void TestSearchDevicePanel::openPort_data()
{
    // "line": the six keys naming the simulated line; "extra": the same plus keys the
    // link only reads; "missing": no file; "no port": the list offers nothing;
    // "commented": the six keys with the installer's comments around them; "commented,
    // five keys": one setting fewer, so the comment once made up the sixth entry.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("openRequests");

    QTest::newRow("settings name the line") << "line" << true << QStringList() << 1;
    QTest::newRow("settings with keys the link only reads keep their file")
        << "extra" << true << QStringList() << 1;
    QTest::newRow("comments in the settings stay and the port opens")
        << "commented" << true << QStringList() << 1;
    QTest::newRow("a comment never stands in for a setting")
        << "commented, five keys" << true << QStringList() << 1;
    // Expected text is built from the same settingsPath the panel reads, with native separators.
    const QString unreadable = QStringLiteral("Cannot read the serial settings from %1.")
                                   .arg(QDir::toNativeSeparators(settingsPath()));
    QTest::newRow("no settings file") << "missing" << false << QStringList{unreadable} << 0;
    QTest::newRow("empty settings file") << "empty" << false << QStringList{unreadable} << 0;
    QTest::newRow("settings file not XML") << "garbage" << false << QStringList{unreadable} << 0;
    // With no port in the list an empty name is stored and the open fails.
    QTest::newRow("no port to choose")
        << "no port" << false << QStringList{QStringLiteral("Open comm fail.")} << 1;
}

// Builds the settings file the row describes, snapshots its bytes, presses the switch and then
// checks the request count, the port state, the switch picture, the messages, and what the file
// holds afterwards.
void TestSearchDevicePanel::openPort()
{
    QFETCH(QString, settings);
    QFETCH(bool, opens);
    QFETCH(QStringList, messages);
    QFETCH(int, openRequests);

    setPortOpen(false);
    // Removed first so "missing" really has no file and the other rows start from a fresh copy.
    QFile::remove(settingsPath());
    if (settings != QLatin1String("missing")) {
        QVERIFY(
            SimulatedLine::writeCommunicationXml(m_fixture.path(), m_fixture.line().masterPort()));
    }
    if (settings == QLatin1String("empty") || settings == QLatin1String("garbage")) {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "garbage" is a binary prefix followed by an unclosed element, so it does not parse as
        // XML; "empty" is a zero-length file.
        file.write(settings == QLatin1String("garbage") ? "\x89PNG\r\n<node><commPort>" : "");
    }
    if (settings == QLatin1String("extra")) {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Adds a key before the closing tag of node; this row's file must come back byte for byte.
        text.replace("</node>", "    <commStartAddress>1</commStartAddress>\n</node>");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    const bool commented = settings.startsWith(QLatin1String("commented"));
    if (commented) {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Puts comments around and inside node, the same shape the installer's comments take.
        text.replace("<node>", "<!-- bus A -->\n<node>\n    <!-- the adapter on the roof -->");
        text.replace("</node>", "    <!-- ask before changing -->\n</node>");
        if (settings.endsWith(QLatin1String("five keys"))) {
            // With the flow control line gone there are five settings and three comments in the
            // file; the row still has to open the port and write the chosen port back.
            text.replace("    <commFlowControl>0</commFlowControl>\n", "");
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Stays empty when there is no file to read.
    QByteArray before;
    {
        QFile file(settingsPath());
        if (file.open(QIODevice::ReadOnly)) {
            before = file.readAll();
        }
    }

    SearchDevicePanel panel;
    auto *ports = panel.findChild<QComboBox *>(QStringLiteral("cmbCommPort"));
    if (settings == QLatin1String("extra")) {
        // The user picked another port; the file cannot take it and keeps its own.
        ports->insertItem(0, QStringLiteral("ttyElsewhere"));
        ports->setCurrentIndex(0);
    } else if (settings == QLatin1String("no port")) {
        ports->clear();
    }
    ModBus *bus = ModBus::instance();
    QSignalSpy requests(bus, &ModBus::reconnectDeviceSignal);
    MessageCatcher catcher;

    switchButton(panel)->click();
    QTRY_VERIFY_WITH_TIMEOUT(switchButton(panel)->isEnabled(), 5000);
    QCOMPARE(requests.count(), openRequests);
    QCOMPARE(bool(bus->connected), opens);
    QCOMPARE(switchPicture(panel), opens ? QStringLiteral("on") : QStringLiteral("off"));
    QCOMPARE(catcher.texts, messages);
    if (!messages.isEmpty()) {
        // Boxes from opening the port have an empty title, unlike the "Search device" title of
        // search refusals.
        QCOMPARE(catcher.titles, QStringList{QString()});
    }

    QFile file(settingsPath());
    if (settings == QLatin1String("missing")) {
        QVERIFY(!file.exists());
    } else if (settings == QLatin1String("empty") || settings == QLatin1String("garbage")) {
        // An unreadable file is left as it is for the user to look at.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    } else if (settings == QLatin1String("extra")) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    } else if (commented) {
        // Still a settings file the link can open the port from, with every comment.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        for (const char *comment : {"<!-- bus A -->", "<!-- the adapter on the roof -->",
                                    "<!-- ask before changing -->"}) {
            QVERIFY2(after.contains(comment), after.constData());
        }
        // The text "#comment", which a DOM uses as a comment node's name, must not appear in the
        // file.
        QVERIFY2(!after.contains("#comment"), after.constData());
        const auto stored = XmlConfig().readXml(QStringLiteral("communication"));
        QVERIFY(stored);
        QCOMPARE(stored->value(QStringLiteral("commPort")).toString(), ports->currentText());
        // Closing and reopening through the bus alone shows that the rewritten file is still
        // enough to open the port.
        setPortOpen(false);
        QSignalSpy reopened(bus, &ModBus::reconnectDeviceFinishedSignal);
        QVERIFY(bus->reconnectDevice());
        QTRY_COMPARE(reopened.count(), 1);
        QVERIFY(bus->connected);
    } else {
        const auto stored = XmlConfig().readXml(QStringLiteral("communication"));
        QVERIFY(stored);
        QCOMPARE(stored->value(QStringLiteral("commPort")).toString(), ports->currentText());
    }
}

// Closing happens within the click: state and picture are checked without waiting, and no
// reconnect request is sent.
void TestSearchDevicePanel::closePort()
{
    setPortOpen(true);
    SearchDevicePanel panel;
    QSignalSpy requests(ModBus::instance(), &ModBus::reconnectDeviceSignal);
    switchButton(panel)->click();
    QVERIFY(!ModBus::instance()->connected);
    QVERIFY(switchButton(panel)->isEnabled());
    QCOMPARE(switchPicture(panel), QStringLiteral("off"));
    QCOMPARE(requests.count(), 0);
}

// Checks the port list against the stored settings. A single refresh must drop every port that has
// vanished, including two that sit side by side, and put the selection back on the stored port. A
// new load puts the selection back on the stored port, but only while the settings file is
// readable. A stored port that does not exist is not offered, and a refresh then also drops the
// old line and the unsaved pick.
void TestSearchDevicePanel::portList()
{
    SearchDevicePanel panel;
    auto *ports = panel.findChild<QComboBox *>(QStringLiteral("cmbCommPort"));
    const QString line = m_fixture.line().masterPort();
    QVERIFY(ports->findText(line) >= 0);
    QCOMPARE(ports->currentText(), line);

    // Ports that vanished, side by side in the list, go in one refresh; the
    // selection returns to the stored port.
    ports->insertItem(0, QStringLiteral("ttyGoneA"));
    ports->insertItem(1, QStringLiteral("ttyGoneB"));
    ports->addItem(QStringLiteral("ttyGoneC"));
    ports->setCurrentIndex(0);
    panel.readAvaiablePort();
    QCOMPARE(ports->findText(QStringLiteral("ttyGoneA")), -1);
    QCOMPARE(ports->findText(QStringLiteral("ttyGoneB")), -1);
    QCOMPARE(ports->findText(QStringLiteral("ttyGoneC")), -1);
    QCOMPARE(ports->currentText(), line);
    QStringList listed;
    for (int i = 0; i < ports->count(); ++i) {
        listed << ports->itemText(i);
    }
    // Apart from the stale ports, the list matches what SimulatedLine expects the panel to offer
    // for this line.
    QCOMPARE(listed, SimulatedLine::portsToOffer(line));

    // A choice not stored yet gives way to the stored port at the next load.
    ports->insertItem(0, QStringLiteral("ttyPicked"));
    ports->setCurrentIndex(0);
    panel.loadCommConfig();
    QCOMPARE(ports->currentText(), line);

    // Without readable settings the selection stays as the user left it.
    ports->setCurrentIndex(0);
    QFile::remove(settingsPath());
    panel.loadCommConfig();
    // With the file gone, loadCommConfig leaves the user's pick selected.
    QCOMPARE(ports->currentText(), QStringLiteral("ttyPicked"));

    // A configured port that is not there is not offered.
    QVERIFY(SimulatedLine::writeCommunicationXml(m_fixture.path(),
                                                 m_fixture.filePath(QStringLiteral("ttyGone"))));
    QVERIFY(
        !SearchDevicePanel::offeredPorts().contains(m_fixture.filePath(QStringLiteral("ttyGone"))));
    panel.readAvaiablePort();
    QCOMPARE(ports->findText(line), -1);
    QCOMPARE(ports->findText(QStringLiteral("ttyPicked")), -1);
}

// The stored port path does not exist at first. Creating the file must list it and select it
// within 5 s, without the polling timer running. After that file is removed, storing the fixture
// line must move the selection to the line and drop the removed port from the list.
void TestSearchDevicePanel::portListFollowsTheFolders()
{
    // The stored port is not there yet: its adapter is plugged in later.
    const QString plugged = m_fixture.filePath(QStringLiteral("ttyPlugged"));
    QFile::remove(plugged);
    QVERIFY(SimulatedLine::writeCommunicationXml(m_fixture.path(), plugged));
    SearchDevicePanel panel;
    auto *ports = panel.findChild<QComboBox *>(QStringLiteral("cmbCommPort"));
    QCOMPARE(ports->findText(plugged), -1);
    // Where the folders can be watched, nothing scans the ports while none comes or goes.
    auto *period = panel.findChild<QTimer *>(QStringLiteral("portListTimer"));
    QVERIFY(period);
    // The timer stays inactive at the start and at the end, so the list changes seen here come
    // from watching the folders.
    QVERIFY(!period->isActive());

    {
        QFile node(plugged);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ports->currentText(), plugged, 5000);
    // Pulled out again: the chosen port stays listed for the next open.
    QFile::remove(plugged);

    // The communication page stores another port: the selection follows the file, and the
    // port that is gone and no longer chosen leaves the list.
    const QString line = m_fixture.line().masterPort();
    QVERIFY(SimulatedLine::writeCommunicationXml(m_fixture.path(), line));
    QTRY_COMPARE_WITH_TIMEOUT(ports->currentText(), line, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ports->findText(plugged), -1, 5000);
    QVERIFY(!period->isActive());
}

void TestSearchDevicePanel::pressGivesFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new SearchDevicePanel;
    auto *label = new QLabel(QStringLiteral("a label takes no focus by itself"));
    layout->addWidget(panel);
    layout->addWidget(label);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *spinBox = panel->findChild<QSpinBox *>(QStringLiteral("sbStartAddr"));
    spinBox->setFocus();
    QCOMPARE(window.focusWidget(), spinBox);

    const QPoint centre = label->rect().center();
    // The cursor is put on the label too, so the press is at the same place as the pointer.
    QCursor::setPos(label->mapToGlobal(centre));
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, centre);
    // A plain QLabel does not take focus on its own, so the focus change comes from a press
    // handler outside the label.
    QCOMPARE(window.focusWidget(), label);
}

// The translator is removed again before the texts are read, so the check covers only what
// panel.translate() set while it was installed; the texts are compared in the order the label
// names are listed.
void TestSearchDevicePanel::translate()
{
    SearchDevicePanel panel;
    Translations translations;
    QVERIFY(QCoreApplication::installTranslator(&translations));
    panel.translate();
    QCoreApplication::removeTranslator(&translations);

    QStringList texts;
    for (const char *name : {"label", "label_2", "label_4", "label_5"}) {
        texts << panel.findChild<QLabel *>(QLatin1String(name))->text();
    }
    texts << searchButton(panel)->text();
    QCOMPARE(texts, (QStringList{"«Comm port:»", "«Open comm:»", "«Start address:»",
                                 "«End address:»", "«Search device»"}));
}

KARVEL_TEST_MAIN(TestSearchDevicePanel)
#include "tst_searchdevicepanel.moc"
