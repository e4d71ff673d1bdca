// The file logger: the line it writes, which lines it drops, the file of the
// day, and lines from several threads at once.

#include "appfolder.h"
#include "clog.h"
#include "storeclock.h"
#include "testmessages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Fixed clock for every test: the stamp "[2024-06-15 09:08:07:654]" and the log file name
// "2024-06-15" in the expected output both come from this value.
const QDateTime now(QDate(2024, 6, 15), QTime(9, 8, 7, 654));

} // namespace

// Registers the enum so that it can be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(CLog::CLOG_LEVEL)

class TestCLog : public QObject
{
    Q_OBJECT

private slots:
    // Declared first so that it runs before anything calls CLog::init.
    void linesBeforeInitAreDropped();

    // QTest runs these around each test function, including the first one, so m_dir already exists
    // when linesBeforeInitAreDropped runs.
    void init();
    void cleanup();

    void lineFormat_data();
    void lineFormat();
    void levelFilter_data();
    void levelFilter();
    void levelTag_data();
    void levelTag();
    void outsideTextIsNeverAFormat_data();
    void outsideTextIsNeverAFormat();
    void fileOutputOffStillMakesTheFile();
    void unusableFolderDropsLines_data();
    void unusableFolderDropsLines();
    void oneFilePerDay();
    void linesFromThreadsStayWholeAndInOrder();

private:
    // Day files sit in "logs" under the temporary folder, which is the parent of the application
    // folder set in init.
    QString logPath(const QString &day) const
    {
        return m_dir->filePath(QStringLiteral("logs/%1.log").arg(day));
    }
    QByteArray logBytes(const QString &day = QStringLiteral("2024-06-15")) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

QByteArray TestCLog::logBytes(const QString &day) const
{
    QFile file(logPath(day));
    // A missing file reads as empty, so tests that expect no output also pass when the file was
    // never made.
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

void TestCLog::linesBeforeInitAreDropped()
{
    CLOG(CLog::RERROR, "before init %d", 1);
    CLOG_TEXT(CLog::RERROR, QStringLiteral("before init"));
    // Because CLog::init has not run, neither macro may create the logs folder.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("logs"))));
}

void TestCLog::init()
{
    // A new temporary folder for each test keeps one test's log files out of the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The logs go beside the application folder, so give that a parent of its own.
    const QString app = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(app));
    AppFolder::setPath(app);
    StoreClock::setNow(now);
}

void TestCLog::cleanup()
{
    // A null QDateTime gives StoreClock back the real clock, and an empty path clears the
    // application folder.
    StoreClock::setNow(QDateTime());
    AppFolder::setPath(QString());
    m_dir.reset();
}

void TestCLog::lineFormat_data()
{
    QTest::addColumn<CLog::CLOG_LEVEL>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    // The expected line is the stamp, then the tag, then the formatted text. For example, the
    // arguments 7 and 31 through "%d 0x%x" give "7 0x1f".
    QTest::newRow("info") << CLog::RINFO << "port opened"
                          << "[2024-06-15 09:08:07:654][RINFO]port opened 7 0x1f\n";
    QTest::newRow("warning") << CLog::RWARNING << "no answer"
                             << "[2024-06-15 09:08:07:654][RWARNING]no answer 7 0x1f\n";
    // With empty text, the "%s " in the format still leaves the space before 7.
    QTest::newRow("error") << CLog::RERROR << ""
                           << "[2024-06-15 09:08:07:654][RERROR] 7 0x1f\n";
    QTest::newRow("text outside ASCII") << CLog::RINFO << "电池过压 Ω"
                                        << "[2024-06-15 09:08:07:654][RINFO]电池过压 Ω 7 0x1f\n";
}

void TestCLog::lineFormat()
{
    QFETCH(CLog::CLOG_LEVEL, level);
    QFETCH(QString, text);
    QFETCH(QString, line);

    QVERIFY(CLog::init(CLogOptions()));
    // The text goes in as UTF-8 bytes through %s, and the expected line is the same text encoded
    // with toLocal8Bit.
    CLOG(level, "%s %d 0x%x", text.toUtf8().constData(), 7, 31);
    QCOMPARE(logBytes(), line.toLocal8Bit());
}

void TestCLog::levelFilter_data()
{
    QTest::addColumn<CLog::CLOG_LEVEL>("minLevel");
    QTest::addColumn<CLog::CLOG_LEVEL>("level");
    QTest::addColumn<bool>("written");

    // This gives 3 by 3 = 9 rows. A line is written when its level is at least the minimum: with a
    // minimum of RWARNING, RINFO is dropped and RWARNING and RERROR are kept.
    const CLog::CLOG_LEVEL levels[] = {CLog::RINFO, CLog::RWARNING, CLog::RERROR};
    for (CLog::CLOG_LEVEL minLevel : levels) {
        for (CLog::CLOG_LEVEL level : levels) {
            QTest::addRow("minimum %s, line %s", qPrintable(CLog::levelTag(minLevel)),
                          qPrintable(CLog::levelTag(level)))
                << minLevel << level << (level >= minLevel);
        }
    }
}

void TestCLog::levelFilter()
{
    QFETCH(CLog::CLOG_LEVEL, minLevel);
    QFETCH(CLog::CLOG_LEVEL, level);
    QFETCH(bool, written);

    CLogOptions options;
    options.minLevel = minLevel;
    QVERIFY(CLog::init(options));
    CLOG(level, "filtered");
    QCOMPARE(logBytes().contains("filtered"), written);
}

void TestCLog::levelTag_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("tag");

    // Levels are given as plain integers so that values outside the enum can be cast in. Both 7
    // and -1 have no name and give the tag "[]".
    QTest::newRow("info") << 0 << "[RINFO]";
    QTest::newRow("warning") << 1 << "[RWARNING]";
    QTest::newRow("error") << 2 << "[RERROR]";
    QTest::newRow("no such level") << 7 << "[]";
    QTest::newRow("negative") << -1 << "[]";
}

void TestCLog::levelTag()
{
    QFETCH(int, level);
    QFETCH(QString, tag);

    QCOMPARE(CLog::levelTag(static_cast<CLog::CLOG_LEVEL>(level)), tag);
    QVERIFY(CLog::init(CLogOptions()));
    CLOG(static_cast<CLog::CLOG_LEVEL>(level), "x");
    // A level without a name still passes the filter when above the minimum.
    if (level >= 0) {
        // Level 7 is written as "...[]x\n", while -1 falls below the default minimum and leaves
        // the file empty.
        QVERIFY(logBytes().endsWith((tag + QStringLiteral("x\n")).toLatin1()));
    } else {
        QVERIFY(logBytes().isEmpty());
    }
}

void TestCLog::outsideTextIsNeverAFormat_data()
{
    QTest::addColumn<QString>("text");

    // If CLOG_TEXT treated this text as a format, conversions such as %n and %s would reach for
    // arguments that were never passed.
    QTest::newRow("conversions") << "load 100% %s %n %d %x %p";
    QTest::newRow("long width") << "%999999999d%999999999s";
    // Each of the 100000 percent signs must come through; the expected line below allows no
    // truncation.
    QTest::newRow("oversized text") << QString(100000, QLatin1Char('%'));
    QTest::newRow("empty") << "";
}

void TestCLog::outsideTextIsNeverAFormat()
{
    QFETCH(QString, text);

    QVERIFY(CLog::init(CLogOptions()));
    CLOG_TEXT(CLog::RWARNING, text);
    // The text must appear byte for byte, with every percent sign intact.
    const QByteArray expected = "[2024-06-15 09:08:07:654][RWARNING]" + text.toLocal8Bit() + "\n";
    QCOMPARE(logBytes(), expected);
}

void TestCLog::fileOutputOffStillMakesTheFile()
{
    CLogOptions options;
    // With file output off, init still creates the day's file, but no line reaches it, so it stays
    // empty.
    options.toFile = false;
    QVERIFY(CLog::init(options));
    CLOG(CLog::RERROR, "never written");
    QVERIFY(QFileInfo(logPath(QStringLiteral("2024-06-15"))).isFile());
    QCOMPARE(logBytes(), QByteArray());
}

void TestCLog::unusableFolderDropsLines_data()
{
    QTest::addColumn<QString>("blocker"); // a plain file where a folder is needed

    QTest::newRow("log folder is a file") << "logs";
    // Here the parent path becomes a folder named like the day's file, with a plain file "x"
    // inside it.
    QTest::newRow("file of the day is a folder") << "logs/2024-06-15.log/x";
}

void TestCLog::unusableFolderDropsLines()
{
    QFETCH(QString, blocker);

    const QString path = m_dir->filePath(blocker);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // init reports the failure, and the next CLOG must drop its line without writing into the
    // blocking file, whose size stays 0.
    QVERIFY(!CLog::init(CLogOptions()));
    CLOG(CLog::RERROR, "dropped");
    QCOMPARE(QFileInfo(path).size(), qint64(0));
    QVERIFY(!QFileInfo(logPath(QStringLiteral("2024-06-15"))).isFile());
}

void TestCLog::oneFilePerDay()
{
    // One second before midnight, so the next line falls on the following day.
    StoreClock::setNow(QDateTime(QDate(2024, 6, 15), QTime(23, 59, 59)));
    QVERIFY(CLog::init(CLogOptions()));
    CLOG(CLog::RINFO, "first run");
    // A run that passes midnight keeps the file it started with.
    StoreClock::setNow(QDateTime(QDate(2024, 6, 16), QTime(0, 0, 1)));
    CLOG(CLog::RINFO, "after midnight");
    // The day's file is chosen when init runs, not for each line.
    QVERIFY(!QFileInfo::exists(logPath(QStringLiteral("2024-06-16"))));

    // The next start gets the new day's file, and a second start that day appends to it.
    QVERIFY(CLog::init(CLogOptions()));
    CLOG(CLog::RINFO, "second run");
    QVERIFY(CLog::init(CLogOptions()));
    CLOG(CLog::RINFO, "third run");

    // Each line carries the clock reading at the moment it was written, so "after midnight" shows
    // the 16th although it is stored in the 15th's file.
    QCOMPARE(logBytes(QStringLiteral("2024-06-15")),
             QByteArray("[2024-06-15 23:59:59:000][RINFO]first run\n"
                        "[2024-06-16 00:00:01:000][RINFO]after midnight\n"));
    QCOMPARE(logBytes(QStringLiteral("2024-06-16")),
             QByteArray("[2024-06-16 00:00:01:000][RINFO]second run\n"
                        "[2024-06-16 00:00:01:000][RINFO]third run\n"));
}

void TestCLog::linesFromThreadsStayWholeAndInOrder()
{
    // The real clock, so that the stamps show the order the lock was taken in.
    StoreClock::setNow(QDateTime());
    QVERIFY(CLog::init(CLogOptions()));
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    // Six threads times 1500 lines gives 9000 lines; splitting on '\n' after the final newline
    // adds one empty element, for 9001 in total.
    const int threads = 6;
    const int lines = 1500;
    const QByteArray payload(200, 'p');
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t, &payload]() {
            for (int i = 0; i < lines; ++i) {
                CLOG(CLog::RINFO, "thread %d line %d %s", t, i, payload.constData());
            }
        }));
    }
    for (auto &worker : workers) {
        worker->start();
    }
    for (auto &worker : workers) {
        // Each worker gets up to 60 seconds to finish its 1500 lines.
        QVERIFY(worker->wait(60000));
    }

    const QList<QByteArray> written = logBytes(day).split('\n');
    QCOMPARE(written.size(), threads * lines + 1);
    QVERIFY(written.last().isEmpty());
    // The pattern must cover a whole line: a single-digit thread index from 0 to 5 and exactly 200
    // 'p' characters. Any line broken up by another thread's output fails it.
    const QRegularExpression shape(
        QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3})\\]\\[RINFO\\]thread "
                       "(\\d) line (\\d+) "
                       "p{200}$"));
    std::vector<int> next(threads, 0);
    QString previousStamp;
    for (int n = 0; n < written.size() - 1; ++n) {
        const QRegularExpressionMatch match = shape.match(QString::fromLatin1(written.at(n)));
        QVERIFY2(match.hasMatch(), written.at(n).constData());
        // The stamps are zero-padded and fixed-width, so comparing them as strings orders them by
        // time and checks that they never go backwards.
        QVERIFY(match.captured(1) >= previousStamp);
        previousStamp = match.captured(1);
        const int thread = match.captured(2).toInt();
        // next holds, for each thread, the line number it should show next, so every thread's
        // lines must appear as 0, 1, 2 and so on with no gaps.
        QCOMPARE(match.captured(3).toInt(), next[thread]);
        ++next[thread];
    }
    // At the end, each counter must equal 1500, so no thread lost a line.
    for (int t = 0; t < threads; ++t) {
        QCOMPARE(next[t], lines);
    }
}

KARVEL_TEST_GUILESS_MAIN(TestCLog)
#include "tst_clog.moc"
