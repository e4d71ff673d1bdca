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

// Looks at the window every 5 ms from its own event loop, and counts the looks that found the
// import under way (its button off) with no message box up yet: the turns the window's loop
// took while the workbook was read. A read on the window's thread would leave none, whatever
// the machine's load; its longest gap between two looks is told, not bound, as the machine
// decides it as much as the program.
class LoopProbe : public QObject
{
public:
    explicit LoopProbe(const QWidget *importButton)
        : m_button(importButton)
    {
        connect(&m_timer, &QTimer::timeout, this, &LoopProbe::look);
        m_clock.start();
        m_timer.start(5);
    }

    int looksWhileReading() const { return m_whileReading; }
    bool buttonWasOff() const { return m_buttonOff; }
    qint64 longestGapWhileReadingMs() const { return m_longest; }

private:
    void look()
    {
        const qint64 now = m_clock.elapsed();
        const bool reading = !m_button->isEnabled() && !QApplication::activeModalWidget();
        m_buttonOff = m_buttonOff || !m_button->isEnabled();
        if (reading) {
            if (m_wasReading) {
                m_longest = qMax(m_longest, now - m_last);
            }
            ++m_whileReading;
        }
        m_wasReading = reading;
        m_last = now;
    }

    const QWidget *m_button;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_whileReading = 0;
    bool m_wasReading = false;
    bool m_buttonOff = false;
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

    const LoopProbe probe(importButton);
    QTimer::singleShot(0, parameters, [&] { parameters->importWorkbook(file); });
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages.size(), 1, 60000);
    qInfo("%d looks while the workbook was read, at most %lld ms apart", probe.looksWhileReading(),
          probe.longestGapWhileReadingMs());

    QCOMPARE(watcher.messages.first(),
             QStringLiteral("Import parameter|Nothing was imported.\n") + bound);
    // The window went on while the reader worked: its loop turned, its buttons off.
    QVERIFY(probe.buttonWasOff());
    QVERIFY2(probe.looksWhileReading() >= 2,
             qPrintable(QStringLiteral("the window's loop turned %1 times while the workbook "
                                       "was read")
                            .arg(probe.looksWhileReading())));
    // It gave the buttons back.
    QTRY_VERIFY(importButton->isEnabled());
    // Not one write went to the unit.
    QStringList sent;
    QVERIFY(m_fixture.barrier(1, &sent));
    for (const QString &frame : qAsConst(sent)) {
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        QVERIFY2(bytes.size() > 1 && quint8(bytes.at(1)) != 0x10, qPrintable(frame));
    }
}

KARVEL_TEST_MAIN(TestWorkbookWindowLine)
#include "tst_workbookwindow_line.moc"
