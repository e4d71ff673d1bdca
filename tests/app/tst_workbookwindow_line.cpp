// Workbooks far too large for a parameter list, imported through the parameter page of the
// program's window built as the program builds it, with a unit answering on the simulated
// line: the window goes on answering while the file is read, the refusal names the bound the
// file broke, and nothing reaches the unit.
#include "apppages.h"
#include "configure.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parameterworkbook.h"
#include "programfolder.h"
#include "programwindow.h"
#include "startup.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// How far a loaded build machine may stretch the window's longest wait.
double slowdown()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("KARVEL_TEST_SLOWDOWN").toDouble(&ok);
    return ok && factor >= 1.0 ? factor : 1.0;
}

// Longest the window may leave its event loop alone: the user sees no stall below it.
qint64 longestStallMs()
{
    return qRound64(100 * slowdown());
}

// Ticks every 10 ms on the window's thread and keeps the longest time between two ticks:
// how long the window could not have answered a click or repainted.
class LoopProbe : public QObject
{
public:
    LoopProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &LoopProbe::tick);
        m_clock.start();
        m_timer.start(10);
    }

    qint64 longestGapMs() const { return qMax(m_longest, m_clock.elapsed() - m_last); }
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

// Writes a workbook with openpyxl's side of the parameter workbook tests.
bool makeWorkbook(const QString &kind, const QString &file, int size)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(PARAMETER_TEST_SCRIPTS "/parameter_workbook.py"), kind, file,
                   QString::number(size)});
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << "openpyxl:" << process.readAllStandardError();
        return false;
    }
    return QFileInfo::exists(file);
}

} // namespace

class TestWorkbookWindowLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hugeWorkbookIsRefusedWhileTheWindowGoesOn_data();
    void hugeWorkbookIsRefusedWhileTheWindowGoesOn();

private:
    LineFixture m_fixture;
};

void TestWorkbookWindowLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString laidOut = installProgramFolder(m_fixture, QStringLiteral("en"));
    QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    const QString stored = storeStandAloneUnits(m_fixture, {1});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    Startup::prepareApplication();
    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
}

void TestWorkbookWindowLine::hugeWorkbookIsRefusedWhileTheWindowGoesOn_data()
{
    QTest::addColumn<QString>("kind"); // what the script writes
    QTest::addColumn<int>("size");     // rows, or megabytes the sheet inflates to
    QTest::addColumn<QString>("bound");

    QTest::newRow("300,000 rows")
        << "long" << 300000
        << QStringLiteral("The workbook has more than %1 rows; a parameter workbook has one row "
                          "per parameter, far fewer.")
               .arg(ParameterWorkbook::MaxSheetRows);
    QTest::newRow("a few hundred kilobytes inflating to 256 MB")
        << "bomb" << 256
        << QStringLiteral("The workbook unpacks to more than %1 MB in one part; a parameter "
                          "workbook is far smaller.")
               .arg(ParameterWorkbook::MaxPartBytes / (1024 * 1024));
}

void TestWorkbookWindowLine::hugeWorkbookIsRefusedWhileTheWindowGoesOn()
{
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(QString, bound);

    const QString file = m_fixture.besidePath(kind + QStringLiteral(".xlsx"));
    QVERIFY(makeWorkbook(kind, file, size));

    ProgramWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.home));
    MessageWatcher watcher;
    QVERIFY(m_fixture.openPort());
    // The first unit to answer the online probe becomes the selected one.
    QTRY_VERIFY_WITH_TIMEOUT(qApp->property("device").value<QObject *>(), 20000);
    auto *parameters = window.home.findChild<Configure *>();
    QVERIFY(parameters);
    QVERIFY(m_fixture.drain());
    m_fixture.line().clearReceivedFrames();
    auto *importButton = parameters->findChild<QPushButton *>(QStringLiteral("btnImportParm"));
    QVERIFY(importButton && importButton->isEnabled());

    const LoopProbe probe;
    bool buttonOffMeanwhile = false;
    QTimer::singleShot(0, parameters, [&] { parameters->importWorkbook(file); });
    QTimer looker;
    connect(&looker, &QTimer::timeout, this,
            [&] { buttonOffMeanwhile = buttonOffMeanwhile || !importButton->isEnabled(); });
    looker.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages.size(), 1, 60000);
    const qint64 longestGap = probe.longestGapMs();
    looker.stop();
    qInfo("longest gap %lld ms over %d ticks", longestGap, probe.ticks());

    QCOMPARE(watcher.messages.first(),
             QStringLiteral("Import parameter|Nothing was imported.\n") + bound);
    QVERIFY2(longestGap <= longestStallMs(),
             qPrintable(QStringLiteral("the window stood still for %1 ms (%2 ticks)")
                            .arg(longestGap)
                            .arg(probe.ticks())));
    // The page waited for the reader with its buttons off, and gave them back.
    QVERIFY(buttonOffMeanwhile);
    QTRY_VERIFY(importButton->isEnabled());
    // Not one write went to the unit.
    QTest::qWait(200);
    for (const QString &frame : m_fixture.line().receivedFrames()) {
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        QVERIFY2(bytes.size() > 1 && quint8(bytes.at(1)) != 0x10, qPrintable(frame));
    }
}

KARVEL_TEST_MAIN(TestWorkbookWindowLine)
#include "tst_workbookwindow_line.moc"
