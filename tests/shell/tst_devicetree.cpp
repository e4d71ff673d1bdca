#include "apppages.h"
#include "communication.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "searchdevicepanel.h"
#include "selectionpublisher.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"
#include "windowfixture.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEventLoop>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const char kFixtureConnection[] = "devicetree";
const char kProbeRegister[] = "E201";
constexpr int kSearchTimeoutMs = 30000;

// One Device row as the tests write and read it.
struct DeviceRow
{
    int no;
    int group;
    QString color; // null for SQL NULL
    int status;
    QString phase;
};

// Active stand-alone rows of one colour for the addresses first to last.
QList<DeviceRow> standAloneRows(int first, int last, const QString &color)
{
    QList<DeviceRow> rows;
    for (int no = first; no <= last; ++no) {
        rows.append({no, 0, color, 1, QString()});
    }
    return rows;
}

QFrame *column(Home &home)
{
    return home.findChild<QFrame *>(QStringLiteral("frameEquip"));
}

// The scrolled part of the column that holds the headings and entries.
QWidget *treeWidget(Home &home)
{
    return home.findChild<QWidget *>(QStringLiteral("widgetEquipTree"));
}

SearchDevicePanel *searchPanel(Home &home)
{
    return home.findChild<SearchDevicePanel *>(QStringLiteral("widgetSearchDevice"));
}

// The tree as the user reads it, top to bottom: "M+ heading" (expanded), "M- heading"
// (collapsed), "G text" or "R text" for devices.
QStringList treeLines(Home &home)
{
    QStringList lines;
    QLayout *layout = treeWidget(home)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto *entry = qobject_cast<TreeItem *>(layout->itemAt(i)->widget());
        if (!entry) {
            continue;
        }
        QString kind = QChar::fromLatin1(entry->itemType());
        if (entry->itemType() == 'M') {
            kind += entry->isExpanded() ? QLatin1Char('+') : QLatin1Char('-');
        }
        lines << kind + QLatin1Char(' ') + entry->text();
    }
    return lines;
}

TreeItem *deviceEntry(Home &home, int address)
{
    const QList<TreeItem *> entries = column(home)->findChildren<TreeItem *>();
    for (TreeItem *entry : entries) {
        if (entry->isDevice() && entry->address() == address) {
            return entry;
        }
    }
    return nullptr;
}

TreeItem *headingEntry(Home &home, const QString &text)
{
    const QList<TreeItem *> entries = column(home)->findChildren<TreeItem *>();
    for (TreeItem *entry : entries) {
        if (entry->itemType() == 'M' && entry->text() == text) {
            return entry;
        }
    }
    return nullptr;
}

int deviceEntryCount(Home &home)
{
    int count = 0;
    const QList<TreeItem *> entries = column(home)->findChildren<TreeItem *>();
    for (TreeItem *entry : entries) {
        count += entry->isDevice() ? 1 : 0;
    }
    return count;
}

OnlineProbe *probe(Home &home)
{
    return home.findChild<OnlineProbe *>(QStringLiteral("onlineProbe"));
}

QTimer *onlineTimer(Home &home)
{
    QTimer *timer = home.findChild<QTimer *>(QStringLiteral("onlineTimer"));
    return timer && timer->interval() == 5000 ? timer : nullptr;
}

// The addresses of the entries in "devices", in order; -1 for an element that is no entry.
QList<int> publishedAddresses()
{
    QList<int> addresses;
    const QVariantList devices = qApp->property("devices").toList();
    for (const QVariant &device : devices) {
        auto *entry = qobject_cast<TreeItem *>(device.value<QObject *>());
        addresses << (entry ? int(entry->address()) : -1);
    }
    return addresses;
}

QList<int> listedAddresses()
{
    QList<int> addresses;
    const QVector<TreeItem::Listed> listed = TreeItem::listedDevices();
    for (const TreeItem::Listed &device : listed) {
        addresses << device.address;
    }
    return addresses;
}

TreeItem *selectedEntry()
{
    return qobject_cast<TreeItem *>(qApp->property("device").value<QObject *>());
}

} // namespace

Q_DECLARE_METATYPE(QList<DeviceRow>)

class TestDeviceTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadFromTable_data();
    void loadFromTable();
    void noTreeWithoutProbeRegister();

    void searchBuildsGroupsAndTable();
    void newSearchClearsAndRebuilds();
    void phaseAfterRestart();
    void searchResults_data();
    void searchResults();

    void onlineProbe();
    void silentEntriesTakeTurns();
    void clickedDuringFirstRoundAskedAgainInIt();
    void probeKeepsOneRequestOnTheLine();
    void searchBehindSilentProbes();
    void closedPortKeepsWhatWasHeard();
    void portSwitchedUnderARound_data();
    void portSwitchedUnderARound();
    void unitBackAfterShortSilence_data();
    void unitBackAfterShortSilence();
    void clickSelects();
    void doubleClickTogglesGroup();
    void searchDuringASelectionWait();

private:
    void writeDevices(const QList<DeviceRow> &rows);
    QList<DeviceRow> storedDevices();
    void openPort();
    void search(Home &home, int start, int end, int timeoutMs = kSearchTimeoutMs);
    void probeRound(Home &home, int *sent);
    bool probeOnLine(int address) const;

    std::unique_ptr<AppFolderFixture> m_app;
    std::unique_ptr<LineFixture> m_fixture;
};

void TestDeviceTree::initTestCase()
{
    initKarvelResources();
    qApp->setProperty("language", QStringLiteral("en"));
}

void TestDeviceTree::init()
{
    m_app = std::make_unique<AppFolderFixture>();
    QVERIFY(m_app->isValid());
    m_fixture = std::make_unique<LineFixture>(m_app->path());
    m_fixture->useShortTimeouts();
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kFixtureConnection));
    db.setDatabaseName(m_app->filePath(QStringLiteral("data.db3")));
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("delete from Device")));
    qApp->setProperty("deviceAddress", QLatin1String(kProbeRegister));
}

void TestDeviceTree::cleanup()
{
    m_fixture.reset();
    SelectionPublisher::publish(QVariant());
    qApp->setProperty("devices", QVariant());
    qApp->setProperty("deviceAddress", QVariant());
    QSqlDatabase::database(QLatin1String(kFixtureConnection)).close();
    QSqlDatabase::removeDatabase(QLatin1String(kFixtureConnection));
    m_app.reset();
}

void TestDeviceTree::writeDevices(const QList<DeviceRow> &rows)
{
    QSqlQuery query(QSqlDatabase::database(QLatin1String(kFixtureConnection)));
    for (const DeviceRow &row : rows) {
        QVERIFY(query.prepare(
            QStringLiteral("insert into Device (device_no,device_group_id,device_color,"
                           "device_status,phase) values (:no,:group,:color,:status,:phase)")));
        query.bindValue(QStringLiteral(":no"), row.no);
        query.bindValue(QStringLiteral(":group"), row.group);
        query.bindValue(QStringLiteral(":color"),
                        row.color.isNull() ? QVariant(QVariant::String) : QVariant(row.color));
        query.bindValue(QStringLiteral(":status"), row.status);
        query.bindValue(QStringLiteral(":phase"), row.phase);
        QVERIFY2(query.exec(), qPrintable(query.lastQuery()));
    }
}

QList<DeviceRow> TestDeviceTree::storedDevices()
{
    QList<DeviceRow> rows;
    QSqlQuery query(QSqlDatabase::database(QLatin1String(kFixtureConnection)));
    if (!query.exec(QStringLiteral("select device_no,device_group_id,device_color,device_status "
                                   "from Device order by device_no"))) {
        return rows;
    }
    while (query.next()) {
        rows.append({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toString(),
                     query.value(3).toInt(), QString()});
    }
    return rows;
}

void TestDeviceTree::openPort()
{
    QVERIFY(m_fixture->openPort());
    QVERIFY(m_fixture->bus()->connected);
}

// Starts a search from the panel as the user does and waits for the tree to publish it.
void TestDeviceTree::search(Home &home, int start, int end, int timeoutMs)
{
    SearchDevicePanel *panel = searchPanel(home);
    panel->findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(start);
    panel->findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(end);
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    MessageWatcher answerer;
    button->click();
    QVERIFY2(answerer.texts().isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), timeoutMs);
    QVERIFY(qApp->property("devices").isValid());
}

// Runs one round of the online probe as the timer does and waits for its end; `sent` is
// the number of probes it asked the link for.
void TestDeviceTree::probeRound(Home &home, int *sent)
{
    *sent = -1;
    OnlineProbe *rounds = probe(home);
    QVERIFY(rounds);
    // Opening the port starts a round of its own; this one follows it.
    QTRY_VERIFY_WITH_TIMEOUT(!rounds->isRunning(), 60000);
    QSignalSpy asked(ModBus::instance(), &ModBus::checkDeviceOnlineSignal);
    QSignalSpy finished(rounds, &OnlineProbe::roundFinished);
    home.checkDeviceOnline();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    *sent = asked.count();
    // The next round would follow the interval after this one; the test drives them.
    QVERIFY(onlineTimer(home)->isActive());
    onlineTimer(home)->stop();
}

// Whether the simulator received a probe of `address` (since the line's last clear).
bool TestDeviceTree::probeOnLine(int address) const
{
    const QString probeFrame =
        QStringLiteral("%1 03 e2 01 00 01").arg(address, 2, 16, QLatin1Char('0'));
    const QStringList frames = m_fixture->line().receivedFrames();
    return std::any_of(frames.cbegin(), frames.cend(),
                       [&](const QString &frame) { return frame.startsWith(probeFrame); });
}

void TestDeviceTree::loadFromTable_data()
{
    QTest::addColumn<QList<DeviceRow>>("rows");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QList<int>>("devices");

    const QString alone = QStringLiteral("Stand-alone");
    const QString single = QStringLiteral("Parallel system-single phase");
    const QString two = QStringLiteral("Parallel system-two phase");
    const QString three = QStringLiteral("Parallel system-tree phase");

    QTest::newRow("empty table: four collapsed headings")
        << QList<DeviceRow>()
        << QStringList{"M- " + alone, "M- " + single, "M- " + two, "M- " + three} << QList<int>();

    QTest::newRow("active rows under their groups")
        << QList<DeviceRow>{{12, 3, "G", 1, ""},
                            {3, 0, "R", 1, ""},
                            {7, 3, "R", 1, "B"},
                            {4, 2, "G", 1, "120°"},
                            {1, 0, "G", 1, ""}}
        << QStringList{"M+ " + alone,  "G address:01",
                       "R address:03", "M- " + single,
                       "M+ " + two,    "G address:04 phase 120°",
                       "M+ " + three,  "R address:07 phase B",
                       "G address:12"}
        // The table hands its rows out by address; the tree keeps that order.
        << QList<int>{1, 3, 4, 7, 12};

    QTest::newRow("inactive rows and unknown groups stay out")
        << QList<DeviceRow>{{2, 1, "G", 0, ""}, {5, 1, "G", 1, ""}, {6, 9, "G", 1, ""}}
        << QStringList{"M- " + alone, "M+ " + single, "G address:05", "M- " + two, "M- " + three}
        << QList<int>{5};

    QTest::newRow("a row without a colour shows as silent")
        << QList<DeviceRow>{{8, 0, QString(), 1, ""}, {9, 0, "", 1, ""}}
        << QStringList{"M+ " + alone,  "R address:08", "R address:09",
                       "M- " + single, "M- " + two,    "M- " + three}
        << QList<int>{8, 9};
}

void TestDeviceTree::loadFromTable()
{
    QFETCH(QList<DeviceRow>, rows);
    QFETCH(QStringList, tree);
    QFETCH(QList<int>, devices);

    writeDevices(rows);
    AppPages pages;
    Home home(pages);

    QCOMPARE(treeLines(home), tree);
    QVERIFY(qApp->property("devices").isValid());
    QCOMPARE(publishedAddresses(), devices);
    QCOMPARE(listedAddresses(), devices);
    QVERIFY(!qApp->property("device").isValid());

    // The entries stand above a spacer in the scrolled part; the search panel stays
    // below it, last in the column.
    QLayout *entries = treeWidget(home)->layout();
    QVERIFY(entries->itemAt(entries->count() - 1)->spacerItem());
    QLayout *layout = column(home)->layout();
    QCOMPARE(layout->itemAt(layout->count() - 1)->widget(), searchPanel(home));
    auto *scroll = qobject_cast<QScrollArea *>(layout->itemAt(layout->count() - 2)->widget());
    QVERIFY(scroll);
    QCOMPARE(scroll->widget(), treeWidget(home));

    QTimer *timer = onlineTimer(home);
    QVERIFY(timer);
    QVERIFY(timer->isActive());
}

void TestDeviceTree::noTreeWithoutProbeRegister()
{
    writeDevices({{1, 0, "G", 1, ""}});
    qApp->setProperty("deviceAddress", QVariant());
    AppPages pages;
    Home home(pages);
    QVERIFY(column(home)->findChildren<TreeItem *>().isEmpty());
    QVERIFY(!qApp->property("devices").isValid());
    QTimer *timer = onlineTimer(home);
    QVERIFY(timer);
    QVERIFY(!timer->isActive());

    // Results that arrive anyway have no heading to go under and are not stored.
    home.refreshEquip(1, 5);
    QVERIFY(column(home)->findChildren<TreeItem *>().isEmpty());
    QCOMPARE(storedDevices().size(), 1);
    QCOMPARE(storedDevices().first().group, 0);
}

void TestDeviceTree::searchBuildsGroupsAndTable()
{
    // Stand-alone, parallel single, two-phase (120°), three-phase (A), an unknown mode
    // and a silent unit, then an address where nothing listens.
    QVERIFY(
        m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:1,3:3,4:5,5:0,6:7"),
                              QStringLiteral("--silent"), QStringLiteral("6")}));
    QVERIFY(m_fixture->line().setRegisterValue(5, 0xE201, 9));
    // A device of an earlier search and an address that changed its group.
    writeDevices({{3, 0, "R", 1, ""}, {9, 1, "G", 1, ""}});

    AppPages pages;

    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    openPort();
    QSignalSpy selected(&home, &Home::deviceSelected);

    search(home, 1, 7);

    const QStringList tree{"M+ Stand-alone",
                           "G address:01",
                           "G address:05",
                           "R address:06",
                           "R address:07",
                           "M+ Parallel system-single phase",
                           "G address:02",
                           "M+ Parallel system-two phase",
                           "G address:03 phase 120°",
                           "M+ Parallel system-tree phase",
                           "G address:04 phase A"};
    QCOMPARE(treeLines(home), tree);
    // The entries of the earlier load went when the search started.
    QVERIFY(!deviceEntry(home, 9));
    const QList<TreeItem *> entries = column(home)->findChildren<TreeItem *>();
    for (TreeItem *entry : entries) {
        QVERIFY2(entry->isVisible(), qPrintable(entry->text()));
    }
    QCOMPARE(deviceEntry(home, 3)->id(), 3);
    QCOMPARE(deviceEntry(home, 5)->id(), 9);
    QCOMPARE(deviceEntry(home, 6)->id(), -1);

    // "devices" lists the entries as the results came, the listing the same values.
    QCOMPARE(publishedAddresses(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    const QVector<TreeItem::Listed> listed = TreeItem::listedDevices();
    QString types;
    // The search ends with the first answering unit of the tree selected, so the pages go on
    // at once.
    for (const TreeItem::Listed &device : listed) {
        types += QLatin1Char(device.itemType);
        QCOMPARE(device.selected, device.address == 1);
    }
    QCOMPARE(types, QStringLiteral("GGGGGRR"));
    QCOMPARE(listedAddresses(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(selected.count(), 1);

    // Address, group, colour, active.
    QStringList table;
    for (const DeviceRow &row : storedDevices()) {
        table << QStringLiteral("%1 %2 %3 %4")
                     .arg(row.no)
                     .arg(row.group)
                     .arg(row.color)
                     .arg(row.status);
    }
    QCOMPARE(table, (QStringList{"1 0 G 1", "2 1 G 1", "3 2 G 1", "4 3 G 1", "5 0 G 1", "6 0 R 1",
                                 "7 0 R 1", "9 1 G 0"}));
}

void TestDeviceTree::newSearchClearsAndRebuilds()
{
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:5,3:6")}));
    writeDevices({{1, 0, "G", 1, ""}, {2, 3, "G", 1, ""}});

    AppPages pages;

    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    openPort();

    // A selected device from the loaded tree.
    QPointer<TreeItem> first = deviceEntry(home, 1);
    QVERIFY(first);
    QTest::mouseClick(first, Qt::LeftButton);
    QCOMPARE(selectedEntry(), first.data());
    QVERIFY(TreeItem::listedDevices().first().selected);

    // What the tree looks like to a page that hears the search start.
    bool clearedAtStart = false;
    int entriesAtStart = -1;
    connect(searchPanel(home), &SearchDevicePanel::searchDevice, this, [&]() {
        clearedAtStart =
            !qApp->property("device").isValid() && !qApp->property("devices").isValid();
        entriesAtStart = deviceEntryCount(home);
    });

    m_fixture->line().command(QStringLiteral("set 1 0xE201 1"));
    search(home, 1, 3);

    QVERIFY(clearedAtStart);
    QCOMPARE(entriesAtStart, 0);
    QVERIFY(first.isNull());
    // The new tree's first answering unit is selected when the search ends.
    QCOMPARE(qApp->property("device").value<QObject *>(), deviceEntry(home, 1));
    QCOMPARE(treeLines(home),
             (QStringList{"M+ Stand-alone", "M+ Parallel system-single phase", "G address:01",
                          "M- Parallel system-two phase", "M+ Parallel system-tree phase",
                          "G address:02 phase A", "G address:03 phase B"}));
    QCOMPARE(publishedAddresses(), (QList<int>{1, 2, 3}));
    QCOMPARE(listedAddresses(), (QList<int>{1, 2, 3}));
    for (const TreeItem::Listed &device : TreeItem::listedDevices()) {
        QCOMPARE(device.selected, device.address == 1);
    }

    // A narrower search leaves the devices outside its range inactive.
    search(home, 2, 2);
    QCOMPARE(publishedAddresses(), (QList<int>{2}));
    QList<int> active;
    for (const DeviceRow &row : storedDevices()) {
        if (row.status == 1) {
            active << row.no;
        }
    }
    QCOMPARE(active, (QList<int>{2}));
}

void TestDeviceTree::phaseAfterRestart()
{
    // Two- and three-phase units, a stand-alone one and an address where nobody answers.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:2,2:4,3:7,4:0"),
                                  QStringLiteral("--silent"), QStringLiteral("4")}));
    // A search in a window of its own; then, as at the next start, the tree from the table.
    auto searchThenRestart = [this]() {
        {
            AppPages pages;
            Home home(pages);
            onlineTimer(home)->stop();
            home.show();
            if (!QTest::qWaitForWindowExposed(&home)) {
                return QStringList{QStringLiteral("window not shown")};
            }
            openPort();
            search(home, 1, 4);
        }
        AppPages restartedPages;
        Home restarted(restartedPages);
        return treeLines(restarted);
    };

    QCOMPARE(searchThenRestart(),
             (QStringList{"M+ Stand-alone", "R address:04", "M- Parallel system-single phase",
                          "M+ Parallel system-two phase", "G address:01 phase 0°",
                          "G address:02 phase 180°", "M+ Parallel system-tree phase",
                          "G address:03 phase C"}));

    // Unit 2 leaves its parallel system: after the next search and start it has no phase.
    QVERIFY(m_fixture->line().setRegisterValue(2, 0xE201, 0));
    QCOMPARE(searchThenRestart(),
             (QStringList{"M+ Stand-alone", "G address:02", "R address:04",
                          "M- Parallel system-single phase", "M+ Parallel system-two phase",
                          "G address:01 phase 0°", "M+ Parallel system-tree phase",
                          "G address:03 phase C"}));
}

void TestDeviceTree::searchResults_data()
{
    // Results as "address:result,..." (-1: no answer) in the order they reach the tree. The
    // trailing run of consecutive addresses is the search started in the panel, whose last
    // address ends it; each result before that run comes from a search of one address that
    // still runs in the link when the panel's starts (as one the panel gave up on), which
    // asks a register of its own.
    QTest::addColumn<QString>("results");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QList<int>>("devices");

    QTest::newRow("1 to 3, only 2 answers with 5") << "1:-1,2:5,3:-1"
                                                   << QStringList{"M+ Stand-alone",
                                                                  "R address:01",
                                                                  "R address:03",
                                                                  "M- Parallel system-single phase",
                                                                  "M- Parallel system-two phase",
                                                                  "M+ Parallel system-tree phase",
                                                                  "G address:02 phase A"}
                                                   << QList<int>{1, 2, 3};
    QTest::newRow("two-phase texts") << "1:2,2:3,3:4"
                                     << QStringList{"M- Stand-alone",
                                                    "M- Parallel system-single phase",
                                                    "M+ Parallel system-two phase",
                                                    "G address:01 phase 0°",
                                                    "G address:02 phase 120°",
                                                    "G address:03 phase 180°",
                                                    "M- Parallel system-tree phase"}
                                     << QList<int>{1, 2, 3};
    QTest::newRow("unknown modes are stand-alone without phase")
        << "3:9,4:200,5:8"
        << QStringList{"M+ Stand-alone",
                       "G address:03",
                       "G address:04",
                       "G address:05",
                       "M- Parallel system-single phase",
                       "M- Parallel system-two phase",
                       "M- Parallel system-tree phase"}
        << QList<int>{3, 4, 5};
    QTest::newRow("a later result moves the entry, placed by address")
        << "7:5,9:7,8:3,8:6"
        << QStringList{"M- Stand-alone",
                       "M- Parallel system-single phase",
                       "M+ Parallel system-two phase",
                       "M+ Parallel system-tree phase",
                       "G address:07 phase A",
                       "G address:08 phase B",
                       "G address:09 phase C"}
        << QList<int>{7, 9, 8};
    QTest::newRow("a moved entry goes behind the heading when all addresses are higher")
        << "5:1,6:1,3:0,3:1"
        << QStringList{"M+ Stand-alone",
                       "M+ Parallel system-single phase",
                       "G address:03",
                       "G address:05",
                       "G address:06",
                       "M- Parallel system-two phase",
                       "M- Parallel system-tree phase"}
        << QList<int>{5, 6, 3};
    QTest::newRow("a silent address that answers later turns G in its group")
        << "4:-1,4:1"
        << QStringList{"M+ Stand-alone", "M+ Parallel system-single phase", "G address:04",
                       "M- Parallel system-two phase", "M- Parallel system-tree phase"}
        << QList<int>{4};
    QTest::newRow("three-digit address")
        << "247:0"
        << QStringList{"M+ Stand-alone", "G address:247", "M- Parallel system-single phase",
                       "M- Parallel system-two phase", "M- Parallel system-tree phase"}
        << QList<int>{247};
}

void TestDeviceTree::searchResults()
{
    QFETCH(QString, results);
    QFETCH(QStringList, tree);
    QFETCH(QList<int>, devices);

    QList<QPair<int, int>> sequence;
    for (const QString &result : results.split(QLatin1Char(','))) {
        const QStringList parts = result.split(QLatin1Char(':'));
        sequence.append({parts.at(0).toInt(), parts.at(1).toInt()});
    }
    int searched = 1;
    while (searched < sequence.size() && sequence.at(sequence.size() - searched - 1).first ==
                                             sequence.at(sequence.size() - searched).first - 1) {
        ++searched;
    }
    const int earlier = sequence.size() - searched;

    // Every unit that answers anything is on the line; the others are addresses where nobody
    // listens.
    QStringList units;
    QSet<int> present;
    for (const auto &result : qAsConst(sequence)) {
        if (result.second >= 0 && !present.contains(result.first)) {
            present.insert(result.first);
            units << QStringLiteral("%1:0").arg(result.first);
        }
    }
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), units.join(QLatin1Char(','))}));
    SimulatedLine &line = m_fixture->line();
    constexpr int FirstEarlierRegister = 0x7E00;
    for (int i = 0; i < sequence.size(); ++i) {
        const int address = sequence.at(i).first;
        const int value = sequence.at(i).second;
        const int reg = i < earlier ? FirstEarlierRegister + i : 0xE201;
        if (value >= 0) {
            QVERIFY(line.setRegisterValue(address, reg, value));
        } else if (present.contains(address)) {
            // A unit that answers another search refuses this one's register.
            QVERIFY2(i < earlier, "a unit on the line answers the panel's search");
            QCOMPARE(line.command(QStringLiteral("exception %1 %2 2").arg(address).arg(reg)),
                     QStringLiteral("ok"));
        }
    }

    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(home.pagesAreComplete());
    openPort();

    // Each result as the tree has taken it, and whether the tree had published its list by
    // then.
    QList<QPair<int, int>> arrived;
    QList<bool> publishedBy;
    ModBus *bus = m_fixture->bus();
    connect(bus, &ModBus::searchDeviceResult, &home, [&](int address, int result) {
        arrived.append({address, result});
        publishedBy.append(qApp->property("devices").isValid());
    });

    for (int i = 0; i < earlier; ++i) {
        bus->searchDevice(sequence.at(i).first, sequence.at(i).first, FirstEarlierRegister + i);
    }
    SearchDevicePanel *panel = searchPanel(home);
    panel->findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))
        ->setValue(sequence.at(earlier).first);
    panel->findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(sequence.last().first);
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    button->click();
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), sequence.size(), kSearchTimeoutMs);
    QCOMPARE(arrived, sequence);
    QTRY_VERIFY(button->isEnabled());

    // Nothing is published before the search's last address reports.
    QMap<int, int> lastResult;
    bool ended = false;
    for (int i = 0; i < arrived.size(); ++i) {
        ended = ended || arrived.at(i).first == sequence.last().first;
        QCOMPARE(publishedBy.at(i), ended);
        lastResult.insert(arrived.at(i).first, arrived.at(i).second);
    }

    QCOMPARE(treeLines(home), tree);
    QCOMPARE(publishedAddresses(), devices);
    for (auto it = lastResult.cbegin(); it != lastResult.cend(); ++it) {
        TreeItem *entry = deviceEntry(home, it.key());
        QVERIFY(entry);
        QCOMPARE(entry->id(), it.value());
        QVERIFY2(entry->isVisible(), qPrintable(entry->text()));
    }

    // The table holds each address once, with the group and colour shown.
    const QList<DeviceRow> stored = storedDevices();
    QCOMPARE(stored.size(), lastResult.size());
    for (const DeviceRow &row : stored) {
        TreeItem *entry = deviceEntry(home, row.no);
        QVERIFY(entry);
        QCOMPARE(row.group, entry->group());
        QCOMPARE(row.color, QString(QChar::fromLatin1(entry->itemType())));
        QCOMPARE(row.status, 1);
    }
}

void TestDeviceTree::onlineProbe()
{
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0")}));
    // Address 1 answered when the tree was stored and is asked first; address 2 did not.
    writeDevices({{1, 0, "G", 1, ""}, {2, 0, "R", 1, ""}});

    AppPages pages;

    Home home(pages);
    onlineTimer(home)->stop();
    QSignalSpy selected(&home, &Home::deviceSelected);
    QSignalSpy asked(ModBus::instance(), &ModBus::checkDeviceOnlineSignal);
    openPort();
    TreeItem *one = deviceEntry(home, 1);
    TreeItem *two = deviceEntry(home, 2);
    QVERIFY(one && two);

    // The port opening asks both at once; the first to answer becomes the selected device,
    // the second does not take it over.
    QTRY_VERIFY_WITH_TIMEOUT(!probe(home)->isRunning() && asked.count() == 2, 20000);
    int sent = 0;
    probeRound(home, &sent);
    QCOMPARE(sent, 2);
    QCOMPARE(one->itemType(), 'G');
    QCOMPARE(two->itemType(), 'G');
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selectedEntry(), one);
    QVERIFY(one->isChecked());
    QVERIFY(!two->isChecked());
    QVERIFY(TreeItem::listedDevices().at(0).selected);

    // Address 2 stops answering and comes back. Silent after answering moments before, it
    // sits out the rounds until it is due again; the answering one is asked every round.
    QCOMPARE(m_fixture->line().command(QStringLiteral("silent 2 on")), QStringLiteral("ok"));
    probeRound(home, &sent);
    QCOMPARE(sent, 2);
    QCOMPARE(two->itemType(), 'R');
    QCOMPARE(one->itemType(), 'G');
    QCOMPARE(TreeItem::listedDevices().at(1).itemType, 'R');
    QCOMPARE(m_fixture->line().command(QStringLiteral("silent 2 off")), QStringLiteral("ok"));
    for (int round = 1; round < OnlineProbe::RecentProbeEvery; ++round) {
        probeRound(home, &sent);
        QCOMPARE(sent, 1);
        QCOMPARE(two->itemType(), 'R');
    }
    probeRound(home, &sent);
    QCOMPARE(sent, 2);
    QCOMPARE(two->itemType(), 'G');
    QCOMPARE(TreeItem::listedDevices().at(1).itemType, 'G');
    probeRound(home, &sent);
    QCOMPARE(sent, 2);

    QCOMPARE(selected.count(), 1);
    QCOMPARE(selectedEntry(), one);
}

void TestDeviceTree::silentEntriesTakeTurns()
{
    // Eight entries stored silent: opening the port asks every entry once; from then on each
    // round asks the answering one and, once an entry has sat out three rounds, one silent
    // entry, the one that waited longest.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    writeDevices(standAloneRows(1, 1, "G") + standAloneRows(11, 18, "R"));

    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    QMap<int, int> asked;
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineSignal, this,
            [&asked](int server, int) { ++asked[server]; });
    openPort();
    QTRY_VERIFY_WITH_TIMEOUT(!probe(home)->isRunning() && asked.size() == 9, 60000);
    for (int no = 11; no <= 18; ++no) {
        QCOMPARE(asked.value(no), 1);
    }

    QList<QList<int>> rounds;
    for (int round = 1; round < OnlineProbe::SilentProbeEvery + 8; ++round) {
        const QMap<int, int> before = asked;
        int sent = 0;
        probeRound(home, &sent);
        QList<int> silentAsked;
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            if (it.key() != 1 && it.value() != before.value(it.key())) {
                silentAsked << it.key();
            }
        }
        QCOMPARE(asked.value(1), round + 1);
        rounds << silentAsked;
    }
    QCOMPARE(rounds,
             (QList<QList<int>>{{}, {}, {}, {11}, {12}, {13}, {14}, {15}, {16}, {17}, {18}}));
    for (int no = 11; no <= 18; ++no) {
        QCOMPARE(asked.value(no), 2);
        QCOMPARE(deviceEntry(home, no)->itemType(), 'R');
    }
}

void TestDeviceTree::clickedDuringFirstRoundAskedAgainInIt()
{
    // Opening the port asks every entry once, a long round with many silent entries. A silent
    // unit the user clicks during that round is the watched one from then on: it is asked
    // again after every two failed probes of the round, so the user sees it answer again
    // before the other silent entries have all been asked.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,11:0")}));
    QVERIFY(m_fixture->line().command(QStringLiteral("silent 11 on")).startsWith("ok"));
    writeDevices(standAloneRows(1, 1, "G") + standAloneRows(11, 18, "G"));

    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QList<int> asked;
    int roundsEnded = 0;
    // The watches end with the case: the link outlives it.
    QObject watches;
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineSignal, &watches, [&](int server, int) {
        if (roundsEnded == 0) {
            asked << server;
        }
    });
    connect(probe(home), &OnlineProbe::roundFinished, this, [&roundsEnded]() { ++roundsEnded; });
    openPort();

    TreeItem *eleven = deviceEntry(home, 11);
    QVERIFY(eleven);
    QTRY_COMPARE_WITH_TIMEOUT(eleven->itemType(), 'R', 20000);
    QVERIFY2(!asked.contains(16), "the round went past 16 before 11 could be clicked");
    // The first unit to answer was selected meanwhile; the user picks the silent one.
    QTest::mouseClick(eleven, Qt::LeftButton);
    QCOMPARE(selectedEntry(), eleven);
    QVERIFY(m_fixture->line().command(QStringLiteral("silent 11 off")).startsWith("ok"));

    QTRY_VERIFY_WITH_TIMEOUT(roundsEnded > 0, 60000);
    QCOMPARE(eleven->itemType(), 'G');
    QStringList order;
    for (const int server : qAsConst(asked)) {
        order << QString::number(server);
    }
    QVERIFY2(asked.count(11) >= 2, qPrintable(order.join(QLatin1Char(' '))));
    for (int no = 12; no <= 18; ++no) {
        QCOMPARE(asked.count(no), 1);
        QCOMPARE(deviceEntry(home, no)->itemType(), 'R');
    }
}

void TestDeviceTree::probeKeepsOneRequestOnTheLine()
{
    // While the probe of a silent entry holds the line, a read of another requester
    // must go out next, before the probe of the next entry.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    // Not yet heard by the probe and shown answering: each is asked in the first round.
    writeDevices(standAloneRows(1, 1, "G") + standAloneRows(3, 6, "G"));

    // Counted from before the window exists, so that an answer is counted before the
    // window's own receivers act on it.
    ModBus *bus = ModBus::instance();
    int outstanding = 0;
    int most = 0;
    // The watches end with the case: the link outlives it.
    QObject watches;
    connect(bus, &ModBus::checkDeviceOnlineSignal, &watches,
            [&](int, int) { most = qMax(most, ++outstanding); });
    connect(bus, &ModBus::checkDeviceOnlineResult, &watches, [&](int, bool) { --outstanding; });
    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    openPort();

    const QString marker =
        SimulatedLine::toHex(SimulatedLine::withCrc(QByteArray::fromHex("0103e2010002")));
    auto frames = [this]() { return m_fixture->line().receivedFrames(); };
    auto isProbeOf = [](const QString &frame, int address) {
        return frame.startsWith(
            QStringLiteral("%1 03 e2 01 00 01").arg(address, 2, 16, QLatin1Char('0')));
    };
    m_fixture->line().clearReceivedFrames();
    home.checkDeviceOnline();

    for (int silent = 3; silent <= 6; ++silent) {
        auto onLine = [&]() {
            const QStringList line = frames();
            return std::any_of(line.cbegin(), line.cend(),
                               [&](const QString &frame) { return isProbeOf(frame, silent); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(onLine(), 20000);
        const int markersBefore = int(frames().count(marker));
        bus->readRegisterValue(1, 0xE201, 2);
        QTRY_VERIFY_WITH_TIMEOUT(frames().count(marker) > markersBefore, 20000);

        const QStringList line = frames();
        int probe = -1;
        for (int i = 0; i < line.size() && probe < 0; ++i) {
            probe = isProbeOf(line.at(i), silent) ? i : -1;
        }
        const int read = line.lastIndexOf(marker);
        QVERIFY(probe >= 0 && read > probe);
        for (int i = probe + 1; i < read; ++i) {
            for (int other = 3; other <= 6; ++other) {
                QVERIFY2(other == silent || !isProbeOf(line.at(i), other),
                         qPrintable(line.mid(probe, read - probe + 1).join(QLatin1Char('\n'))));
            }
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!probe(home)->isRunning(), 20000);
    QCOMPARE(most, 1);
    for (int no = 3; no <= 6; ++no) {
        QCOMPARE(deviceEntry(home, no)->itemType(), 'R');
    }
    QCOMPARE(deviceEntry(home, 1)->itemType(), 'G');
}

void TestDeviceTree::searchBehindSilentProbes()
{
    // Twelve silent entries would keep the line for 24 s if their probes were queued at
    // once; a search started meanwhile waits for one probe and then runs to its end,
    // with no probe round beside it.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0")}));
    writeDevices(standAloneRows(1, 2, "G") + standAloneRows(11, 22, "G"));

    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    openPort();
    ModBus *bus = ModBus::instance();
    m_fixture->line().clearReceivedFrames();
    // The timer keeps running: its ticks during the search must start no round.
    home.checkDeviceOnline();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_fixture->line().receivedFrames().filter(QStringLiteral("0b 03 e2 01")).size() > 0, 20000);

    QSignalSpy probes(bus, &ModBus::checkDeviceOnlineSignal);
    QSignalSpy progress(bus, &ModBus::searchProgress);
    QSignalSpy abandoned(searchPanel(home), &SearchDevicePanel::searchDeviceFinished);
    // The search ends with its last address's report, and a tick after it starts a round, as
    // it should. The timer's 5 s run out about when a search of ten addresses, eight of them
    // silent, ends: the probes are counted up to that report, and a tick is given in the
    // middle of the search, wherever the timer's own ticks fall.
    int probesDuringSearch = -1;
    QObject searchWatch;
    connect(bus, &ModBus::searchProgress, &searchWatch, [&](int server) {
        if (server == 5) {
            home.checkDeviceOnline();
        } else if (server == 10) {
            probesDuringSearch = int(probes.count());
        }
    });
    search(home, 1, 10, 90000);
    QCOMPARE(probesDuringSearch, 0);
    QCOMPARE(abandoned.count(), 0);
    QList<int> reported;
    for (const QList<QVariant> &report : qAsConst(progress)) {
        reported << report.at(0).toInt();
    }
    QCOMPARE(reported, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(
        treeLines(home),
        (QStringList{"M+ Stand-alone", "G address:01", "G address:02", "R address:03",
                     "R address:04", "R address:05", "R address:06", "R address:07", "R address:08",
                     "R address:09", "R address:10", "M- Parallel system-single phase",
                     "M- Parallel system-two phase", "M- Parallel system-tree phase"}));

    // Rounds go on after the search, and the addresses it found silent sit out the next.
    onlineTimer(home)->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!probe(home)->isRunning(), 20000);
    QSignalSpy after(bus, &ModBus::checkDeviceOnlineSignal);
    int sent = 0;
    probeRound(home, &sent);
    QList<int> asked;
    for (const QList<QVariant> &request : qAsConst(after)) {
        asked << request.at(0).toInt();
    }
    QCOMPARE(asked, (QList<int>{1, 2}));
}

void TestDeviceTree::closedPortKeepsWhatWasHeard()
{
    writeDevices({{1, 0, "R", 1, ""}, {2, 0, "G", 1, ""}, {3, 1, "R", 1, ""}});
    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QVERIFY(!ModBus::instance()->connected);

    // Nothing can be heard with the port closed: a tick of the probe asks nothing and shows
    // no unit answering that was not heard so.
    QSignalSpy probes(ModBus::instance(), &ModBus::checkDeviceOnlineSignal);
    home.checkDeviceOnline();
    QCOMPARE(treeLines(home),
             (QStringList{"M+ Stand-alone", "R address:01", "G address:02",
                          "M+ Parallel system-single phase", "R address:03",
                          "M- Parallel system-two phase", "M- Parallel system-tree phase"}));
    QCOMPARE(probes.count(), 0);

    // Without an open port a click selects nothing and leaves nothing looking selected.
    QSignalSpy selected(&home, &Home::deviceSelected);
    TreeItem *entry = deviceEntry(home, 2);
    QTest::mouseClick(entry, Qt::LeftButton);
    QCOMPARE(selected.count(), 0);
    QVERIFY(!qApp->property("device").isValid());
    QVERIFY(!entry->isChecked());
}

void TestDeviceTree::portSwitchedUnderARound_data()
{
    QTest::addColumn<bool>("waitingForTheLine");
    // The port goes while a silent entry's probe waits for its answer: the master ends it
    // without a word of the unit.
    QTest::newRow("a probe on the line") << false;
    // The port goes while the selected unit's probe waits behind a read: the link ends it
    // without a word of the unit either.
    QTest::newRow("a probe waiting for the line") << true;
}

void TestDeviceTree::portSwitchedUnderARound()
{
    // The port switch goes off under a round and on again: while it is off, every entry shows
    // what was last heard of its unit, and the opening starts a new round at once, whose
    // answers the tree shows.
    QFETCH(bool, waitingForTheLine);
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0,3:0")}));
    writeDevices(standAloneRows(1, 3, "G") + standAloneRows(11, 14, "G"));

    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    auto *portSwitch = home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
    QVERIFY(portSwitch);
    ModBus *bus = ModBus::instance();
    OnlineProbe *rounds = probe(home);
    QSignalSpy finished(rounds, &OnlineProbe::roundFinished);

    m_fixture->line().clearReceivedFrames();
    QTest::mouseClick(portSwitch, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bus->connected, 10000);
    if (!waitingForTheLine) {
        // The round the opening starts asks every entry; the first silent one holds the line
        // for two reply timeouts.
        QTRY_VERIFY_WITH_TIMEOUT(probeOnLine(11), 20000);
        QCOMPARE(finished.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        // The test starts the next round itself.
        onlineTimer(home)->stop();
        QCOMPARE(selectedEntry(), deviceEntry(home, 1));
        // A read to an address where nothing answers holds the line; the next round's first
        // probe, of the selected unit, waits behind it.
        m_fixture->line().clearReceivedFrames();
        bus->readRegisterValue(20, 0x0210, 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_fixture->line().receivedFrames().filter("14 03 02 10").size() > 0, 10000);
        QSignalSpy asked(bus, &ModBus::checkDeviceOnlineSignal);
        home.checkDeviceOnline();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().toInt(), 1);
    }
    const int roundsBefore = finished.count();
    const QStringList heard = treeLines(home);

    QTest::mouseClick(portSwitch, Qt::LeftButton);
    QVERIFY(!bus->connected);
    // The round ends with the closing, not after a lost answer's long wait.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), roundsBefore + 1, 5000);
    // A probe asked after the closing ends after every request the closing ended, whichever
    // way the link tells it.
    constexpr int kAfterClosing = 99;
    bool afterClosingEnded = false;
    const auto ended = [&afterClosingEnded](int server) {
        afterClosingEnded = afterClosingEnded || server == kAfterClosing;
    };
    connect(bus, &ModBus::checkDeviceOnlineResult, this,
            [ended](int server, bool) { ended(server); });
    connect(bus, &ModBus::checkDeviceOnlineCancelled, this, ended);
    bus->checkDeviceOnline(kAfterClosing, 0xE201);
    QTRY_VERIFY_WITH_TIMEOUT(afterClosingEnded, 5000);
    QCOMPARE(treeLines(home), heard);

    // Unit 2 goes silent while the port is closed; the new round tells it at once.
    QCOMPARE(m_fixture->line().command(QStringLiteral("silent 2 on")), QStringLiteral("ok"));
    QTest::mouseClick(portSwitch, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bus->connected, 10000);
    const QStringList expected{"M+ Stand-alone",
                               "G address:01",
                               "R address:02",
                               "G address:03",
                               "R address:11",
                               "R address:12",
                               "R address:13",
                               "R address:14",
                               "M- Parallel system-single phase",
                               "M- Parallel system-two phase",
                               "M- Parallel system-tree phase"};
    // One round asks the seven entries: five silent ones cost two reply timeouts each.
    QTRY_COMPARE_WITH_TIMEOUT(treeLines(home), expected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), roundsBefore + 2, 10000);
    QCOMPARE(selectedEntry(), deviceEntry(home, 1));
}

void TestDeviceTree::unitBackAfterShortSilence_data()
{
    QTest::addColumn<bool>("answersAgain");
    QTest::newRow("seen back within its turn") << true;
    QTest::newRow("long-silent entries keep their turn beside it") << false;
}

void TestDeviceTree::unitBackAfterShortSilence()
{
    // Unit 1 is selected, unit 2 answers and is not selected, and eight entries have no unit
    // on the line. Unit 2 goes silent: having answered minutes ago, it is looked for ahead of
    // the long-silent entries, each other round, so it is seen back within two rounds, where
    // its turn behind the eight would take eight (with the 24 entries of a real line, minutes
    // at the installed timeouts). The long-silent entries keep their slower turn in the rounds
    // between, one per round.
    QFETCH(bool, answersAgain);
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0")}));
    writeDevices(standAloneRows(1, 2, "G") + standAloneRows(11, 18, "R"));

    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    QList<int> asked;
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineSignal, this,
            [&asked](int server, int) { asked << server; });
    openPort();
    // The opening asks every entry once.
    QTRY_VERIFY_WITH_TIMEOUT(!probe(home)->isRunning() && asked.size() == 10, 60000);
    QCOMPARE(selectedEntry(), deviceEntry(home, 1));
    TreeItem *two = deviceEntry(home, 2);
    QCOMPARE(two->itemType(), 'G');
    // The silent entries sit out their rounds until they are due again.
    int sent = 0;
    for (int round = 1; round < OnlineProbe::SilentProbeEvery; ++round) {
        probeRound(home, &sent);
        QCOMPARE(sent, 2);
    }

    QCOMPARE(m_fixture->line().command(QStringLiteral("silent 2 on")), QStringLiteral("ok"));
    asked.clear();
    probeRound(home, &sent);
    QCOMPARE(asked, (QList<int>{1, 2, 11}));
    QCOMPARE(two->itemType(), 'R');

    if (answersAgain) {
        QCOMPARE(m_fixture->line().command(QStringLiteral("silent 2 off")), QStringLiteral("ok"));
        int rounds = 0;
        while (two->itemType() != 'G' && rounds < OnlineProbe::RecentProbeEvery) {
            probeRound(home, &sent);
            ++rounds;
        }
        QVERIFY2(two->itemType() == 'G',
                 qPrintable(QStringLiteral("unit 2 still shown silent %1 rounds after it answers "
                                           "again")
                                .arg(rounds)));
        QVERIFY(TreeItem::listedDevices().at(1).itemType == 'G');
        return;
    }

    // Unit 2 stays silent. Each round asks the selected unit and one silent entry, no more
    // than before: unit 2 each other round, the long-silent ones in turn between.
    QList<QList<int>> silentAsked;
    for (int round = 0; round < 8; ++round) {
        asked.clear();
        probeRound(home, &sent);
        QCOMPARE(asked.value(0), 1);
        silentAsked << asked.mid(1);
    }
    QCOMPARE(silentAsked, (QList<QList<int>>{{12}, {2}, {13}, {2}, {14}, {2}, {15}, {2}}));
    QCOMPARE(two->itemType(), 'R');
    for (int no = 11; no <= 18; ++no) {
        QCOMPARE(deviceEntry(home, no)->itemType(), 'R');
    }
}

void TestDeviceTree::clickSelects()
{
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    writeDevices({{1, 0, "G", 1, ""}, {2, 0, "R", 1, ""}});
    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    openPort();

    TreeItem *one = deviceEntry(home, 1);
    TreeItem *two = deviceEntry(home, 2);
    QSignalSpy selected(&home, &Home::deviceSelected);
    // What a page sees when told.
    QList<TreeItem *> seen;
    connect(&home, &Home::deviceSelected, this, [&seen]() { seen << selectedEntry(); });

    QTest::mouseClick(one, Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(seen, QList<TreeItem *>{one});
    QVERIFY(one->isChecked());

    // A silent device can be selected too; the earlier one is unchecked.
    QTest::mouseClick(two, Qt::LeftButton);
    QCOMPARE(seen, (QList<TreeItem *>{one, two}));
    QVERIFY(two->isChecked());
    QVERIFY(!one->isChecked());
    QVERIFY(TreeItem::listedDevices().at(1).selected);
    QVERIFY(!TreeItem::listedDevices().at(0).selected);

    // Every click tells the pages, also on the selected entry.
    QTest::mouseClick(two, Qt::LeftButton);
    QCOMPARE(selected.count(), 3);

    // Other buttons and the headings select nothing.
    QTest::mouseClick(one, Qt::RightButton);
    QTest::mouseClick(headingEntry(home, QStringLiteral("Stand-alone")), Qt::LeftButton);
    QCOMPARE(selected.count(), 3);
    QCOMPARE(selectedEntry(), two);
    QVERIFY(!one->isChecked());
}

void TestDeviceTree::doubleClickTogglesGroup()
{
    writeDevices({{1, 0, "G", 1, ""}, {2, 0, "R", 1, ""}, {3, 1, "G", 1, ""}});
    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));

    TreeItem *alone = headingEntry(home, QStringLiteral("Stand-alone"));
    QVERIFY(alone);
    QTest::mouseDClick(alone, Qt::LeftButton);
    QVERIFY(!alone->isExpanded());
    QVERIFY(!deviceEntry(home, 1)->isVisible());
    QVERIFY(!deviceEntry(home, 2)->isVisible());
    QVERIFY(deviceEntry(home, 3)->isVisible());

    QTest::mouseDClick(alone, Qt::LeftButton);
    QVERIFY(alone->isExpanded());
    QVERIFY(deviceEntry(home, 1)->isVisible());
    QVERIFY(deviceEntry(home, 2)->isVisible());

    // Device entries do not fold.
    QTest::mouseDClick(deviceEntry(home, 3), Qt::LeftButton);
    QVERIFY(deviceEntry(home, 3)->isVisible());
    QVERIFY(headingEntry(home, QStringLiteral("Parallel system-single phase"))->isExpanded());
}

void TestDeviceTree::searchDuringASelectionWait()
{
    // A page that waits after a selection while a search starts: here the search comes
    // by the communication page's road, which clears nothing itself.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    writeDevices({{1, 0, "G", 1, ""}, {2, 0, "G", 1, ""}});
    AppPages pages;
    Home home(pages);
    onlineTimer(home)->stop();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(home.pagesAreComplete());
    openPort();
    auto *communication = home.findChild<Communication *>(QStringLiteral("widgetCommunication"));
    QVERIFY(communication);

    QPointer<TreeItem> clicked = deviceEntry(home, 1);
    QPointer<QObject> heldAfterWait;
    bool heldBeforeWait = false;
    QVariant deviceAfterWait;
    connect(&home, &Home::deviceSelected, this, [&]() {
        QPointer<QObject> held = qApp->property("device").value<QObject *>();
        heldBeforeWait = !held.isNull();
        QTimer::singleShot(0, communication,
                           [communication]() { emit communication->searchDevice(); });
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec();
        heldAfterWait = held;
        deviceAfterWait = qApp->property("device");
    });

    // Press only: the entry is gone before a release could reach it.
    const QPoint centre = clicked->rect().center();
    const QPoint inWindow = clicked->mapTo(&home, centre);
    QTest::mousePress(clicked, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(&home, Qt::LeftButton, Qt::NoModifier, inWindow);

    QVERIFY(heldBeforeWait);
    QVERIFY(heldAfterWait.isNull());
    QVERIFY(!deviceAfterWait.isValid());
    QVERIFY(clicked.isNull());
    QCOMPARE(deviceEntryCount(home), 0);
    QVERIFY(!qApp->property("devices").isValid());
    QVERIFY(TreeItem::listedDevices().isEmpty());
}

KARVEL_TEST_MAIN(TestDeviceTree)
#include "tst_devicetree.moc"
