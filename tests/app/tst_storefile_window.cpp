// data.db3 taken away while the program runs, in the program's window built as the program
// builds it, with the port open and two units recorded: the file removed (as `rm data.db3*`
// does) or another put in its place. The next write notices it, the window's foot and the
// file log tell it, a removed file is made anew as installed, and both units' rows go on into
// the file that is there, none into the one taken away.
#include "clog.h"
#include "karvelresources.h"
#include "keptcurverows.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The save worker's batches and the polling worker's passes: a sample taken is in data.db3
// soon after.
constexpr int DbIntervalMs = 500;
constexpr int ShowIntervalMs = 1000;
// A wait for the program, not a goal.
constexpr int StoredTimeoutMs = 30000;
// The longest a unit goes without a row at the pace above, a polling pass or a page's reading
// late on a loaded machine included; a quit that loses the rows of a few answers leaves more.
constexpr int LongestHoleSecs = 4;
const QString TimeFormat = QStringLiteral("yyyyMMddhhmmss");
// Samples of each unit taken while the file is locked before the quit: a loss of a few
// answers' rows shows as a hole among them.
constexpr int KeptSamples = 10;

// The longest stretch of [from, to] without one of `times`, in seconds.
qint64 longestHole(const QList<QDateTime> &times, const QDateTime &from, const QDateTime &to)
{
    qint64 longest = 0;
    QDateTime last = from;
    for (const QDateTime &time : times) {
        if (time < from || time > to) {
            continue;
        }
        longest = qMax(longest, last.secsTo(time));
        last = time;
    }
    return qMax(longest, last.secsTo(to));
}

} // namespace

class TestStoreFileWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void takenAwayWhileRecording_data();
    void takenAwayWhileRecording();
    void keptAtQuitAfterASwitch_data();
    void keptAtQuitAfterASwitch();

private:
    QString databasePath() const { return m_fixture.filePath(QStringLiteral("data.db3")); }
    // Rows of the unit in the file data.db3 names now; -1 when there is none (it is never
    // made by looking).
    int storedRows(int unit) const;
    QString logOfToday() const;
    // The times of the unit's rows stored from `from` on, oldest first.
    QList<QDateTime> storedTimes(int unit, const QDateTime &from) const;

    LineFixture m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
};

void TestStoreFileWindow::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString prepared =
        prepareProgramLine(m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0,2:0")});
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    for (const auto &setting :
         {std::make_pair(QStringLiteral("app.xml"),
                         std::make_pair(QStringLiteral("dbInterval"), DbIntervalMs)),
          std::make_pair(QStringLiteral("curve.xml"),
                         std::make_pair(QStringLiteral("showInterval"), ShowIntervalMs))}) {
        const QString set = setXmlSetting(m_fixture, setting.first, setting.second.first,
                                          QString::number(setting.second.second));
        QVERIFY2(set.isEmpty(), qPrintable(set));
    }
    new MessageWatcher(this);
}

void TestStoreFileWindow::init()
{
    QFile::remove(databasePath());
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    QVERIFY(ProgramWindow::remake(m_window));
    QVERIFY(m_window->openPort(m_fixture, 1));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->entry(1) && m_window->entry(2), 20000);
}

void TestStoreFileWindow::cleanup()
{
    m_window.reset();
}

int TestStoreFileWindow::storedRows(int unit) const
{
    if (!QFileInfo(databasePath()).isFile()) {
        return -1;
    }
    FixtureConnection db(databasePath(), QStringLiteral("look"));
    const QVariant rows =
        db.scalar(QStringLiteral("select count(*) from Curve where device=?"), {unit});
    return rows.isValid() ? rows.toInt() : -1;
}

QString TestStoreFileWindow::logOfToday() const
{
    QFile log(m_fixture.besidePath(
        QStringLiteral("logs/%1.log")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestStoreFileWindow::takenAwayWhileRecording_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("logged");
    QTest::newRow("removed") << false
                             << "was removed while the program ran: a new, empty one was made "
                                "in its place."
                             << "was removed while the program ran: made anew as installed";
    QTest::newRow("another file put in its place")
        << true
        << "was replaced while the program ran: what is stored from now on goes into "
           "the new file."
        << "was replaced while the program ran";
}

void TestStoreFileWindow::takenAwayWhileRecording()
{
    QFETCH(bool, replaced);
    QFETCH(QString, told);
    QFETCH(QString, logged);

    // Both units recorded: the selected one by its page, the other by the polling worker.
    QCOMPARE(ProgramWindow::selectedAddress(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(1) > 0 && storedRows(2) > 0, StoredTimeoutMs);

    const QString path = databasePath();
    if (replaced) {
        // Another installed file, renamed over it as a copy tool does.
        QTemporaryDir other;
        QVERIFY(other.isValid());
        QCOMPARE(TestDatabase::build(other.path()), QString());
        const QString copy = QDir(other.path()).filePath(QStringLiteral("data.db3"));
        QCOMPARE(
            std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()),
            0);
    } else {
        for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")}) {
            QFile::remove(path + suffix);
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // Told first: until the program lets go of the file it held, its log beside the name is
    // not to be opened with the new one.
    auto *notice = m_window->home.findChild<QLabel *>(QStringLiteral("lblNotice"));
    QVERIFY(notice);
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible() &&
                                 notice->toolTip().contains(path + QLatin1Char(' ') + told),
                             StoredTimeoutMs);
    QVERIFY2(logOfToday().contains(path + QLatin1Char(' ') + logged), qPrintable(logOfToday()));

    // Both units' rows land in the file that is there, which holds the installed tables.
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(1) > 0 && storedRows(2) > 0, StoredTimeoutMs);
    {
        FixtureConnection db(path, QStringLiteral("installed"));
        QVERIFY(db.scalar(QStringLiteral("select count(*) from fault")).toInt() > 0);
    }

    // And they go on: more of each unit after the first.
    const int first = storedRows(1);
    const int second = storedRows(2);
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(1) > first && storedRows(2) > second, StoredTimeoutMs);
}

QList<QDateTime> TestStoreFileWindow::storedTimes(int unit, const QDateTime &from) const
{
    FixtureConnection db(databasePath(), QStringLiteral("times"));
    QSqlQuery query(db.db());
    query.prepare(QStringLiteral("select distinct rcdtm from Curve where device=? and rcdtm>=? "
                                 "order by rcdtm"));
    query.addBindValue(unit);
    query.addBindValue(from.toString(TimeFormat));
    QList<QDateTime> times;
    if (query.exec()) {
        while (query.next()) {
            times.append(QDateTime::fromString(query.value(0).toString(), TimeFormat));
        }
    }
    return times;
}

void TestStoreFileWindow::keptAtQuitAfterASwitch_data()
{
    QTest::addColumn<bool>("lockEnds");
    QTest::newRow("the lock ends before the last try: stored") << true;
    QTest::newRow("the lock stays: the file log counts the rows") << false;
}

// Another program holds data.db3 locked in an exclusive transaction from just after a switch to the
// other unit until after the quit: every row of both units from then on, the one left and the
// one selected, is stored once the lock ends, or counted in the file log.
void TestStoreFileWindow::keptAtQuitAfterASwitch()
{
    QFETCH(bool, lockEnds);
    TestMessages::allow(QStringLiteral("database is locked"));
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(1) > 0 && storedRows(2) > 0, StoredTimeoutMs);

    QVERIFY(m_window->select(2));
    auto holder = std::make_unique<FixtureConnection>(databasePath(), QStringLiteral("holder"));
    QVERIFY(holder->exec(QStringLiteral("begin exclusive")));
    QVERIFY(holder->exec(QStringLiteral("insert into Log values (9,'20240615115900','held')")));
    const QDateTime locked = QDateTime::currentDateTime();

    // Both units' samples kept out for a while (the times of ten samples each), then the quit.
    const auto keptOf = [](int unit) {
        const QList<KeptCurveRows::Row> rows = KeptCurveRows::take();
        KeptCurveRows::giveBack(rows);
        QSet<QString> times;
        for (const KeptCurveRows::Row &row : rows) {
            if (row.device.toInt() == unit) {
                times.insert(row.rcdtm.toString());
            }
        }
        return times.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(keptOf(1) >= KeptSamples && keptOf(2) >= KeptSamples, StoredTimeoutMs);
    const QDateTime quit = QDateTime::currentDateTime();
    m_window.reset();

    if (lockEnds) {
        QVERIFY(holder->exec(QStringLiteral("rollback")));
        holder.reset();
    }
    // What the store still keeps once the window and its workers are gone.
    const QList<KeptCurveRows::Row> kept = KeptCurveRows::take();
    KeptCurveRows::giveBack(kept);
    // The quit hook, as the application object runs it when it goes.
    KeptCurveRows::lastTry();
    if (!lockEnds) {
        QVERIFY(holder->exec(QStringLiteral("rollback")));
        holder.reset();
        // Each unit's rows taken while the file was locked, counted in the file log, with no
        // hole in either unit's curve.
        const QString logged = logOfToday();
        QVERIFY2(
            logged.contains(QStringLiteral("Not stored, data.db3 stayed locked: curve rows of ") +
                            KeptCurveRows::describe(kept)),
            qPrintable(logged));
        for (const int unit : {1, 2}) {
            QList<QDateTime> times;
            for (const KeptCurveRows::Row &row : kept) {
                if (row.device.toInt() == unit) {
                    times.append(QDateTime::fromString(row.rcdtm.toString(), TimeFormat));
                }
            }
            std::sort(times.begin(), times.end());
            QVERIFY2(longestHole(times, locked, quit) <= LongestHoleSecs,
                     qPrintable(QStringLiteral("unit %1: a hole of %2 s in what was counted")
                                    .arg(unit)
                                    .arg(longestHole(times, locked, quit))));
        }
        return;
    }
    // Every row of the time the lock held, stored: no hole in either unit's curve.
    for (const int unit : {1, 2}) {
        const QList<QDateTime> times = storedTimes(unit, locked.addSecs(-LongestHoleSecs));
        QVERIFY2(longestHole(times, locked, quit) <= LongestHoleSecs,
                 qPrintable(QStringLiteral("unit %1: a hole of %2 s between %3 and %4")
                                .arg(unit)
                                .arg(longestHole(times, locked, quit))
                                .arg(locked.toString(QStringLiteral("hh:mm:ss")),
                                     quit.toString(QStringLiteral("hh:mm:ss")))));
    }
}

KARVEL_TEST_MAIN(TestStoreFileWindow)
#include "tst_storefile_window.moc"
