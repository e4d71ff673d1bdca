// A change kept while another program holds data.db3 locked, and then the program quits:
// the last try runs while the application still names the folder, so the change is stored
// when the lock has cleared, and the file log names it when it has not. The same holds for
// the curve rows the recording kept out in a session whose window stored nothing itself. The
// program is this test's own executable started again as a child, which quits as the user's
// program does.
#include "appfolder.h"
#include "clog.h"
#include "keptcurverows.h"
#include "logreader.h"
#include "pendingchanges.h"
#include "savecurvethread.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char kChildFlag[] = "--child";
const char kCurvesFlag[] = "--curves";
// Samples of every curve the recording took while the file was locked.
constexpr int kSamples = 6;
constexpr int kUnit = 3;

// The child: a program with its folder, one change kept behind the lock, then the quit the
// parent asks for on its standard input.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppFolder::setPath(QString::fromLocal8Bit(argv[2]));
    CLog::init(CLogOptions());
    {
        LogReader reader;
        reader.insertLog(7, QDateTime(QDate(2024, 6, 15), QTime(12, 0)),
                         QStringLiteral("kept at quit"));
    }
    std::cout << "kept " << PendingChanges::instance()->size() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// The child of a session that only recorded: the selected unit's samples go to the program's
// recording worker in its thread, whose last save at the end of the session meets the lock.
// Nothing else touches data.db3: no search, no language switch, no fault history.
int runCurvesChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppFolder::setPath(QString::fromLocal8Bit(argv[2]));
    CLog::init(CLogOptions());
    auto *worker = new SaveCurveThread;
    worker->setRecordingTag(QStringLiteral("20240615110000"));
    const QList<int> addresses = worker->itemAddresses();
    QThread thread;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(&thread, &QThread::started, worker, &SaveCurveThread::doSave);
    thread.start();
    for (int sample = 0; sample < kSamples; ++sample) {
        for (const int address : addresses) {
            QMetaObject::invokeMethod(worker, "appendValue", Qt::QueuedConnection,
                                      Q_ARG(int, kUnit), Q_ARG(int, address),
                                      Q_ARG(QVariant, 10.0 + sample));
        }
    }
    thread.quit();
    thread.wait();
    std::cout << "kept " << KeptCurveRows::size() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

QString logOfToday(const QString &folder)
{
    QFile log(QDir(folder).filePath(
        QStringLiteral("logs/%1.log")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

class TestKeptAtQuit : public QObject
{
    Q_OBJECT

private slots:
    void lastTryAtQuit_data();
    void lastTryAtQuit();
    void keptCurveRowsAtQuit_data();
    void keptCurveRowsAtQuit();

private:
    // Lays out <folder>/app with data.db3 (and curve.xml when asked); its path, or empty.
    QString layOut(const QTemporaryDir &folder, bool withCurves);
    // Runs the child session `flag` on `app` while another connection holds data.db3, gives
    // its first line, lets the lock go before the quit when `lockClears`, and waits for the
    // child to end; the lock is gone afterwards either way.
    void runLockedSession(const char *flag, const QString &app, bool lockClears, QByteArray *said);
};

QString TestKeptAtQuit::layOut(const QTemporaryDir &folder, bool withCurves)
{
    const QString app = QDir(folder.path()).filePath(QStringLiteral("app"));
    if (!QDir().mkpath(QDir(app).filePath(QStringLiteral("xml"))) ||
        !TestDatabase::build(app).isEmpty()) {
        return QString();
    }
    if (withCurves && !QFile::copy(TestDatabase::deployFolder() + QStringLiteral("/xml/curve.xml"),
                                   QDir(app).filePath(QStringLiteral("xml/curve.xml")))) {
        return QString();
    }
    return app;
}

void TestKeptAtQuit::runLockedSession(const char *flag, const QString &app, bool lockClears,
                                      QByteArray *said)
{
    const QString db = QDir(app).filePath(QStringLiteral("data.db3"));
    auto holder = std::make_unique<FixtureConnection>(db, QStringLiteral("holder"));
    QVERIFY(holder->exec(QStringLiteral("begin immediate")));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(flag), app});
    QVERIFY(child.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 20000);
    *said = child.readLine().trimmed();

    if (lockClears) {
        QVERIFY(holder->exec(QStringLiteral("rollback")));
        holder.reset();
    }
    child.write("quit\n");
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    if (holder) {
        QVERIFY(holder->exec(QStringLiteral("rollback")));
    }
}

void TestKeptAtQuit::lastTryAtQuit_data()
{
    QTest::addColumn<bool>("lockClears");
    QTest::newRow("the lock clears before the quit: stored") << true;
    QTest::newRow("the lock stays: the file log names the change") << false;
}

void TestKeptAtQuit::lastTryAtQuit()
{
    QFETCH(bool, lockClears);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString app = layOut(folder, false);
    QVERIFY(!app.isEmpty());
    QByteArray said;
    runLockedSession(kChildFlag, app, lockClears, &said);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(said, QByteArray("kept 1"));

    FixtureConnection check(QDir(app).filePath(QStringLiteral("data.db3")),
                            QStringLiteral("check"));
    const int stored =
        check.scalar(QStringLiteral("select count(*) from Log where log_text='kept at quit'"))
            .toInt();
    const QString logged = logOfToday(folder.path());
    const QString named = QStringLiteral("Not stored, data.db3 stayed locked: log text of device 7 "
                                         "at 20240615120000: kept at quit");
    QCOMPARE(stored, lockClears ? 1 : 0);
    QVERIFY2(logged.contains(named) != lockClears, qPrintable(logged));
}

void TestKeptAtQuit::keptCurveRowsAtQuit_data()
{
    QTest::addColumn<bool>("lockClears");
    QTest::newRow("the lock clears before the quit: stored") << true;
    QTest::newRow("the lock stays: the file log counts the rows") << false;
}

void TestKeptAtQuit::keptCurveRowsAtQuit()
{
    QFETCH(bool, lockClears);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString app = layOut(folder, true);
    QVERIFY(!app.isEmpty());
    QByteArray said;
    runLockedSession(kCurvesFlag, app, lockClears, &said);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY2(said.startsWith("kept "), said.constData());
    const int kept = said.mid(5).toInt();
    // Every sample of the session, none stored while the file was locked.
    QVERIFY2(kept >= kSamples && kept % kSamples == 0, said.constData());

    FixtureConnection check(QDir(app).filePath(QStringLiteral("data.db3")),
                            QStringLiteral("check"));
    const int stored =
        check.scalar(QStringLiteral("select count(*) from Curve where device=?"), {kUnit}).toInt();
    const QString logged = logOfToday(folder.path());
    const QString counted = QStringLiteral("Not stored, data.db3 stayed locked: curve rows of "
                                           "device %1: %2 rows from ")
                                .arg(kUnit)
                                .arg(kept);
    QCOMPARE(stored, lockClears ? kept : 0);
    QVERIFY2(logged.contains(counted) != lockClears, qPrintable(logged));
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        return runChild(argc, argv);
    }
    if (argc == 3 && std::strcmp(argv[1], kCurvesFlag) == 0) {
        return runCurvesChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestKeptAtQuit test;
    return TestMessages::exec(&test, argc, argv);
}

#include "tst_keptatquit.moc"
