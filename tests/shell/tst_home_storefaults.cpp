// The main window when data.db3 fails: another program holding it locked during a search,
// a file that is missing or no database at start. The window keeps turning, nothing of the
// search is lost, and each trouble is told once, quietly, in the window's foot. A file
// missing at start is made anew, as installed, and what the session stores lands in it.
#include "messagewatcher.h"
#include "selectionpublisher.h"
#include "windowfixture.h"

#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "noticeboard.h"
#include "pendingchanges.h"
#include "searchdevicepanel.h"
#include "startup.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const char kProbeRegister[] = "E201";
const char kHolder[] = "otherprogram";
constexpr int kSearchTimeoutMs = 60000;
// Far above the GUI thread's short waits, far below the driver's own five seconds a
// statement that froze the window before.
constexpr int kLongestGapMs = 2000;

// The window as main starts the program: the application prepared first, then the window.
struct StartedAsMain
{
    bool prepared = [] {
        Startup::prepareApplication();
        qApp->setProperty("deviceAddress", QLatin1String(kProbeRegister));
        return true;
    }();
    AppPages pages;
    Home home{pages};
};

QLabel *noticeLine(Home &home)
{
    return home.findChild<QLabel *>(QStringLiteral("lblNotice"));
}

int deviceEntryCount(Home &home)
{
    int count = 0;
    const QList<TreeItem *> entries = home.findChildren<TreeItem *>();
    for (TreeItem *entry : entries) {
        count += entry->isDevice() ? 1 : 0;
    }
    return count;
}

void clearNotices()
{
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        NoticeBoard::clear(notice.kind);
    }
}

// Measures how long the event loop goes without turning: a timer that should fire every
// 50 ms notes the longest gap between two of its shots.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
            ++m_beats;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestGap() const { return qMax(m_longest, m_clock.elapsed()); }
    int beats() const { return m_beats; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_beats = 0;
};

} // namespace

class TestHomeStoreFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lockedDatabaseDuringSearch();
    void unreadableDatabaseAtStart_data();
    void unreadableDatabaseAtStart();
    void toldInTheWindowsLanguage_data();
    void toldInTheWindowsLanguage();

private:
    QString storedDevices();
    // Starts a search of first..last with the search panel's button; the button.
    QPushButton *startSearch(Home &home, int first, int last);
    void madeAnewAsInstalled(Home &home);

    std::unique_ptr<AppFolderFixture> m_app;
    std::unique_ptr<LineFixture> m_fixture;
};

void TestHomeStoreFaults::initTestCase()
{
    initKarvelResources();
    // The store fails on purpose in every case; the reader logs each failure.
    TestMessages::allow(
        QStringLiteral("^LogReader: |^QSqlDatabasePrivate::database: unable to open"));
}

void TestHomeStoreFaults::init()
{
    m_app = std::make_unique<AppFolderFixture>();
    QVERIFY(m_app->isValid());
    m_fixture = std::make_unique<LineFixture>(m_app->path());
    qApp->setProperty("language", QStringLiteral("en"));
    clearNotices();
}

void TestHomeStoreFaults::cleanup()
{
    m_fixture.reset();
    delete ModBus::instance();
    SelectionPublisher::publish(QVariant());
    qApp->setProperty("devices", QVariant());
    qApp->setProperty("deviceAddress", QVariant());
    if (QSqlDatabase::contains(QLatin1String(kHolder))) {
        QSqlDatabase::database(QLatin1String(kHolder)).close();
        QSqlDatabase::removeDatabase(QLatin1String(kHolder));
    }
    m_app.reset();
}

// address, colour, group and status of every row of Device, read by another connection.
QString TestHomeStoreFaults::storedDevices()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(m_app->filePath(QStringLiteral("data.db3")));
    QStringList rows;
    if (db.open()) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("select device_no||device_color||device_group_id||"
                                      "device_status from Device order by device_no"))) {
            while (query.next()) {
                rows << query.value(0).toString();
            }
        }
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return rows.join(QLatin1Char(','));
}

void TestHomeStoreFaults::lockedDatabaseDuringSearch()
{
    qApp->setProperty("deviceAddress", QLatin1String(kProbeRegister));
    QVERIFY(m_fixture->startLine(
        {QStringLiteral("--units"), QStringLiteral("1:0,2:0,3:0,4:0,5:0,6:0")}));

    AppPages pages;

    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QVERIFY(m_fixture->openPort());
    ModBus *bus = m_fixture->bus();
    QVERIFY(bus->connected);
    QCOMPARE(storedDevices(), QString());

    // Another program holds a write transaction on data.db3.
    QSqlDatabase holder =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kHolder));
    holder.setDatabaseName(m_app->filePath(QStringLiteral("data.db3")));
    QVERIFY(holder.open());
    QSqlQuery hold(holder);
    QVERIFY2(hold.exec(QStringLiteral("begin immediate")), qPrintable(hold.lastError().text()));
    QVERIFY(hold.exec(QStringLiteral("insert into Log values (9,'20240615115900','held')")));

    Heartbeat heartbeat;
    MessageWatcher answerer;
    QPushButton *button = startSearch(home, 1, 6);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kSearchTimeoutMs);

    // The search went through while the file was locked: every unit is in the tree, the
    // window kept turning, and the user is told the changes wait.
    QCOMPARE(deviceEntryCount(home), 6);
    QVERIFY(heartbeat.beats() > 0);
    QVERIFY2(heartbeat.longestGap() < TestTime::scaled(kLongestGapMs),
             qPrintable(QString::number(heartbeat.longestGap())));
    QVERIFY2(answerer.texts().isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
    QLabel *notice = noticeLine(home);
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    // The line lists every trouble; this folder has no curve.xml either.
    QVERIFY2(notice->toolTip().contains(m_app->filePath(QStringLiteral("data.db3")) +
                                        QStringLiteral(" is in use")),
             qPrintable(notice->toolTip()));
    QVERIFY(!PendingChanges::instance()->isEmpty());

    // More retries under the lock freeze nothing either.
    QTest::qWait(2 * PendingChanges::RetryMs + 300);
    QVERIFY2(heartbeat.longestGap() < TestTime::scaled(kLongestGapMs),
             qPrintable(QString::number(heartbeat.longestGap())));
    QCOMPARE(storedDevices(), QString());

    // The other program lets go: the search's rows land, the notice goes.
    QVERIFY(hold.exec(QStringLiteral("rollback")));
    hold.finish();
    QTRY_COMPARE_WITH_TIMEOUT(storedDevices(), QStringLiteral("1G01,2G01,3G01,4G01,5G01,6G01"),
                              15000);
    QTRY_VERIFY_WITH_TIMEOUT(!notice->toolTip().contains(QStringLiteral("data.db3")), 5000);
    QVERIFY(PendingChanges::instance()->isEmpty());
    QVERIFY2(heartbeat.longestGap() < TestTime::scaled(kLongestGapMs),
             qPrintable(QString::number(heartbeat.longestGap())));
}

void TestHomeStoreFaults::unreadableDatabaseAtStart_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("told");

    // Made anew, as installed, and used for the session.
    QTest::newRow("missing") << "missing"
                             << "was missing: a new, empty one was made in its place.";
    QTest::newRow("not a database") << "garbage"
                                    << "Read configuration from db fail.";
    QTest::newRow("a folder named data.db3") << "folder"
                                             << "Open db fail.";
}

void TestHomeStoreFaults::unreadableDatabaseAtStart()
{
    QFETCH(QString, layout);
    QFETCH(QString, told);

    const QString path = m_app->filePath(QStringLiteral("data.db3"));
    QVERIFY(QFile::remove(path));
    if (layout == QLatin1String("garbage")) {
        QByteArray garbage;
        for (int i = 0; i < 400; ++i) {
            garbage += "inverter export, not SQLite\n";
        }
        QVERIFY(m_app->writeFile(QStringLiteral("data.db3"), garbage));
    } else if (layout == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }

    MessageWatcher answerer;
    StartedAsMain started;
    Home &home = started.home;
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));

    QLabel *notice = noticeLine(home);
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    // The first trouble names the file and what failed; whatever else failed with it is
    // listed with it in the tool tip; none of it is a box.
    const QString first = notice->toolTip().section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(first.contains(path), qPrintable(notice->toolTip()));
    QVERIFY2(first.contains(told), qPrintable(notice->toolTip()));
    // The line shows it as far as the foot has room, marked where it is cut (a window of the
    // test screen's size leaves it next to none: tst_look reads it on a real screen's).
    const auto shownPart = [notice] {
        QString shown = notice->text().section(QStringLiteral(" (and"), 0, 0);
        if (shown.endsWith(QChar(0x2026))) {
            shown.chop(1);
        }
        return shown;
    };
    QTRY_VERIFY2(first.startsWith(shownPart()),
                 qPrintable(notice->text() + QStringLiteral(" / ") + first));
    if (layout == QLatin1String("missing")) {
        madeAnewAsInstalled(home);
    }
    QTest::qWait(200);
    QVERIFY2(answerer.texts().isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
    QCOMPARE(qApp->property("language").toString(), QStringLiteral("cn"));
}

void TestHomeStoreFaults::toldInTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("layout");
    // What the foot tells of data.db3 in Chinese, the window's language, and in English.
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    // Made anew before the language it holds could be read, and installed.
    QTest::newRow("missing") << "missing"
                             << "已丢失：已在原处新建一个空的数据库。"
                             << "was missing: a new, empty one was made in its place.";
    // Its language cannot be read: the window starts in Chinese, as the program does.
    QTest::newRow("not a database") << "garbage"
                                    << "：从数据库读取配置失败。"
                                    << ": The settings could not be read from the database.";
}

// What data.db3 did before the window's language was known is told in that language, and in
// the other one after a switch.
void TestHomeStoreFaults::toldInTheWindowsLanguage()
{
    QFETCH(QString, layout);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    QVERIFY(m_app->installTranslations(AppFolderFixture::allTranslations()));
    const QString path = m_app->filePath(QStringLiteral("data.db3"));
    QVERIFY(QFile::remove(path));
    if (layout == QLatin1String("garbage")) {
        QVERIFY(m_app->writeFile(QStringLiteral("data.db3"), "inverter export, not SQLite\n"));
    }

    MessageWatcher answerer;
    StartedAsMain started;
    QCOMPARE(qApp->property("language").toString(), QStringLiteral("cn"));
    Home &home = started.home;
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QLabel *notice = noticeLine(home);
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    const auto first = [notice] { return notice->toolTip().section(QLatin1Char('\n'), 0, 0); };
    QVERIFY2(first().contains(path) && first().contains(chinese), qPrintable(notice->toolTip()));

    auto *language = home.findChild<QToolButton *>(QStringLiteral("btnLang"));
    QVERIFY(language);
    language->click();
    QCOMPARE(qApp->property("language").toString(), QStringLiteral("en"));
    QVERIFY2(first().contains(path) && first().contains(english), qPrintable(notice->toolTip()));
    QVERIFY2(!notice->toolTip().contains(chinese), qPrintable(notice->toolTip()));
    // The window's next start reads Chinese again from a file made anew.
    language->click();
    QVERIFY(answerer.texts().isEmpty());
}

QPushButton *TestHomeStoreFaults::startSearch(Home &home, int first, int last)
{
    auto *panel = home.findChild<SearchDevicePanel *>(QStringLiteral("widgetSearchDevice"));
    panel->findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(first);
    panel->findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(last);
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    button->click();
    return button;
}

// The file made anew at start holds the installed tables and fault texts, the file log says it
// was made, and a search of the session is stored in it.
void TestHomeStoreFaults::madeAnewAsInstalled(Home &home)
{
    const QString path = m_app->filePath(QStringLiteral("data.db3"));
    QVERIFY(QFileInfo(path).isFile());
    QFile log(
        m_app->filePath(QStringLiteral("../logs/%1.log")
                            .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(path + QStringLiteral(" was missing: made anew as installed")),
             qPrintable(logged));

    // The installed file as the build makes it, to compare the new one with.
    QTemporaryDir installed;
    QVERIFY(installed.isValid());
    QCOMPARE(TestDatabase::build(installed.path()), QString());
    const QString faults = QStringLiteral("select group_concat(fault_code||fault_name_en,'|') "
                                          "from (select * from fault order by fault_code)");
    {
        FixtureConnection reference(QDir(installed.path()).filePath(QStringLiteral("data.db3")),
                                    QStringLiteral("installed"));
        FixtureConnection made(path, QStringLiteral("made"));
        const QString shipped = reference.scalar(faults).toString();
        QVERIFY(!shipped.isEmpty());
        QCOMPARE(made.scalar(faults).toString(), shipped);
        QCOMPARE(made.scalar(QStringLiteral("select code_v from config where code='LANGUAGE'"))
                     .toString(),
                 QStringLiteral("cn"));
    }

    // What the session stores is kept: the units a search finds.
    QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0")}));
    QVERIFY(m_fixture->openPort());
    QPushButton *button = startSearch(home, 1, 2);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kSearchTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(storedDevices(), QStringLiteral("1G01,2G01"), 15000);
}

KARVEL_TEST_MAIN(TestHomeStoreFaults)
#include "tst_home_storefaults.moc"
