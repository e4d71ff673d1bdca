// data.db3 taken away while the program runs, in the program's window built as the program
// builds it, with the port open and two units recorded: the file removed (as `rm data.db3*`
// does) or another put in its place. The next write notices it, the window's foot and the
// file log tell it, a removed file is made anew as installed, and both units' rows go on into
// the file that is there, none into the one taken away.
#include "clog.h"
#include "karvelresources.h"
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
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// The save worker's batches and the polling worker's passes: a sample taken is in data.db3
// soon after.
constexpr int DbIntervalMs = 500;
constexpr int ShowIntervalMs = 1000;
// A wait for the program, not a goal.
constexpr int StoredTimeoutMs = 30000;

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

private:
    QString databasePath() const { return m_fixture.filePath(QStringLiteral("data.db3")); }
    // Rows of the unit in the file data.db3 names now; -1 when there is none (it is never
    // made by looking).
    int storedRows(int unit) const;
    QString logOfToday() const;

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

    // Both units' rows land in the file that is there, which holds the installed tables.
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(1) > 0 && storedRows(2) > 0, StoredTimeoutMs);
    {
        FixtureConnection db(path, QStringLiteral("installed"));
        QVERIFY(db.scalar(QStringLiteral("select count(*) from fault")).toInt() > 0);
    }
    auto *notice = m_window->home.findChild<QLabel *>(QStringLiteral("lblNotice"));
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QVERIFY2(notice->toolTip().contains(path + QLatin1Char(' ') + told),
             qPrintable(notice->toolTip()));
    QVERIFY2(logOfToday().contains(path + QLatin1Char(' ') + logged), qPrintable(logOfToday()));

    // And they go on: more of each unit after the first.
    const int first = storedRows(1);
    const int second = storedRows(2);
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(1) > first && storedRows(2) > second, StoredTimeoutMs);
}

KARVEL_TEST_MAIN(TestStoreFileWindow)
#include "tst_storefile_window.moc"
