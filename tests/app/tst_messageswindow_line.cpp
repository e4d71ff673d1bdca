// Messages in the program's window, built as the program builds it, against the simulated
// line: nothing makes the message box beforehand, and a message from each page that shows one
// reaches the screen, over the window.
#include "apppages.h"
#include "configure.h"
#include "curvepanel.h"
#include "history.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "startup.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Dialogs are top-level widgets even when they have a parent, so the window's own box is found
// here too. The match is by meta-object class name, so subclasses of MsgBox count, and an empty
// list means no box has been built yet.
QList<QDialog *> messageBoxes()
{
    QList<QDialog *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("MsgBox")) {
            boxes << qobject_cast<QDialog *>(window);
        }
    }
    return boxes;
}

// "title|text" of each box the user answered, " (loose)" when it was not over the main window.
QStringList seen(const MessageWatcher &user, const QWidget *mainWindow)
{
    QStringList seen;
    // The watcher's messages and parents line up by index. QList::value gives null for an index
    // past the end of parents, so an answered box with no recorded parent reads as loose.
    for (int i = 0; i < user.messages.size(); ++i) {
        seen << user.messages.at(i) +
                    (user.parents.value(i) == mainWindow ? QString() : QStringLiteral(" (loose)"));
    }
    return seen;
}

} // namespace

// Each test builds its own ProgramWindow over one fixture, which initTestCase lays out once with
// unit 1 stored. The line that the first test starts stays running for the second.
class TestMessagesWindowLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPageReachesTheScreen();
    void newAddressMovesTheUnit();

private:
    LineFixture m_fixture;
};

void TestMessagesWindowLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString laidOut = installProgramFolder(m_fixture, QStringLiteral("en"));
    QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    // An empty result means the unit was stored, as with laidOut above.
    const QString stored = storeStandAloneUnits(m_fixture, {1});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    Startup::prepareApplication();
}

// Messages from the history, parameter and curve pages are each expected to reach the user through
// one box, parented to the window.
void TestMessagesWindowLine::everyPageReachesTheScreen()
{
    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    SimulatedLine &line = m_fixture.line();

    ProgramWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.home));
    QTRY_VERIFY(window.home.pagesAreComplete());
    // Nothing has shown a message yet, so there is no box at all.
    QVERIFY(messageBoxes().isEmpty());
    MessageWatcher user(m_fixture.besidePath(QStringLiteral("no such folder/c.xlsx")));

    auto *history = window.home.findChild<History *>();
    auto *parameters = window.home.findChild<Configure *>();
    auto *curves = window.home.findChild<CurvePanel *>();
    QVERIFY(history && parameters && curves);

    // Before any unit is selected.
    QVERIFY(!qApp->property("device").value<QObject *>());
    history->findChild<QPushButton *>(QStringLiteral("btnRefresh"))->click();
    QTRY_COMPARE(seen(user, &window.home),
                 QStringList{QStringLiteral("Refresh|Please select one device from left.")});

    QVERIFY(m_fixture.openPort());
    // The first unit to answer the online probe becomes the selected one.
    QTRY_VERIFY_WITH_TIMEOUT(qApp->property("device").value<QObject *>(), 20000);
    // Both lists are cleared together so their indexes stay paired. The refresh message above then
    // falls out of the counts 1 to 4 below.
    user.messages.clear();
    user.parents.clear();

    // The unit refuses a value.
    QCOMPARE(line.command(QStringLiteral("exception 1 0xE016 3")), QStringLiteral("ok"));
    // Register 0xE016 of unit 1 now answers with exception code 3, and the expected message ties
    // this input to that refusal: the write fails with the float charging voltage named.
    parameters->findChild<QDoubleSpinBox *>(QStringLiteral("inputValue11"))->setValue(53.6);
    parameters->findChild<QPushButton *>(QStringLiteral("btnWriteParm"))->click();
    // Writing goes over the line, hence the longer wait. Waiting for each message before the next
    // step fixes the order compared below.
    QTRY_COMPARE_WITH_TIMEOUT(user.messages.size(), 1, 10000);

    // These bytes are not an Excel workbook, so the import is expected to report that nothing was
    // imported.
    const QString garbage = m_fixture.besidePath(QStringLiteral("garbage.xlsx"));
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a workbook");
    file.close();
    parameters->importWorkbook(garbage);
    QTRY_COMPARE(user.messages.size(), 2);

    parameters->exportWorkbook(m_fixture.besidePath(QStringLiteral("parameters.xlsx")));
    QTRY_COMPARE(user.messages.size(), 3);

    // Unit 1 has been online only briefly, and the export is expected to fail with no samples to
    // export.
    curves->findChild<QPushButton *>(QStringLiteral("btnExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(user.messages.size(), 4, 10000);

    QCOMPARE(seen(user, &window.home),
             (QStringList{QStringLiteral("Write|These values were not written:\n"
                                         "Float charging voltage(V): refused by the device "
                                         "(exception code 3)."),
                          QStringLiteral("Import parameter|Nothing was imported.\n"
                                         "The file is not an Excel workbook that can be read."),
                          QStringLiteral("Export parameter|Export complete."),
                          QStringLiteral("Exporting...|Export fail.\n"
                                         "Device 1 has no samples to export.")}));
    // One box all along, the window's own.
    QCOMPARE(messageBoxes().size(), 1);
    // The one box shown over and over is the window's own child, not a loose window.
    QCOMPARE(messageBoxes().first()->parentWidget(), &window.home);
    // The exception is switched off because newAddressMovesTheUnit reuses the running line and
    // writes to the same unit.
    QCOMPARE(line.command(QStringLiteral("exception 1 off")), QStringLiteral("ok"));
}

void TestMessagesWindowLine::newAddressMovesTheUnit()
{
    // The line is started here only when this test runs without the one before it.
    if (!m_fixture.line().isRunning()) {
        QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    }
    SimulatedLine &line = m_fixture.line();
    ProgramWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.home));
    QTRY_VERIFY(window.home.pagesAreComplete());
    MessageWatcher user{QString()};
    QVERIFY(m_fixture.openPort());
    QTRY_VERIFY_WITH_TIMEOUT(qApp->property("device").value<QObject *>(), 20000);
    auto *entry = qobject_cast<TreeItem *>(qApp->property("device").value<QObject *>());
    QVERIFY(entry);
    // The selected unit still answers at address 1 before the write.
    QCOMPARE(entry->address(), ushort(1));

    // The user gives unit 1 the RS485 address 9 and writes it.
    auto *parameters = window.home.findChild<Configure *>();
    parameters->findChild<QSpinBox *>(QStringLiteral("inputValue30"))->setValue(9);
    parameters->findChild<QPushButton *>(QStringLiteral("btnWriteParm"))->click();
    // The value reaching register 0xE00B on the line shows the write left the program.
    QTRY_COMPARE_WITH_TIMEOUT(line.registerValue(1, 0xE00B), 9, 10000);
    // The write button coming back enabled marks the end of the write.
    QTRY_VERIFY_WITH_TIMEOUT(
        parameters->findChild<QPushButton *>(QStringLiteral("btnWriteParm"))->isEnabled(), 10000);
    // An address change the unit accepts raises no message at all.
    QCOMPARE(seen(user, &window.home), QStringList());

    // The tree names the unit where it now answers, and so does data.db3 for the next start.
    QCOMPARE(entry->address(), ushort(9));
    QCOMPARE(entry->text(), QStringLiteral("address:09"));
    FixtureConnection db(m_fixture.filePath(QStringLiteral("data.db3")), QStringLiteral("moved"));
    // group_concat over every row yields "9" only when a single unit is stored, at 9, with the old
    // 1 gone.
    QTRY_COMPARE(db.scalar(QStringLiteral("select group_concat(device_no) from Device")).toString(),
                 QStringLiteral("9"));
    // The register goes back to 1, its value before this test.
    QVERIFY(line.setRegisterValue(1, 0xE00B, 1));
}

KARVEL_TEST_MAIN(TestMessagesWindowLine)
#include "tst_messageswindow_line.moc"
