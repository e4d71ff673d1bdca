/*
 * Tests the parameter page's workbook export against the simulated line. Each case opens a window
 * through ParameterWindow, reads values from a unit and calls exportWorkbook. It then checks the
 * message MessageWatcher caught and reads the file back two ways: through openpyxl's JSON dump and
 * through QXlsx::Document. initTestCase prepares the installed folder and the watcher once, and
 * init and cleanup bracket every case, so each starts with a fresh window, an empty message list
 * and a quiet line. The failure rows use FullDisk or a folder that was never created, and check
 * that the chosen name keeps what it held.
 */
#include "configure.h"
#include "fulldisk.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parametertestkit.h"
#include "programwindow.h"
#include "temporaryhome.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"
#include "xlsxdocument.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace ParameterTestKit;

namespace {

// How long an import's writes may take to be answered before the page counts as settled; far above
// the short test timeouts, so a loaded machine does not fail the wait.
constexpr int SettleMs = 20000;

// Parses the script's standard output as one JSON object. A failed run gives empty output, which
// parses to an empty object, so the checks after it fail on missing keys instead of crashing. Keys
// used here: "sheets", "widths" and "cells", whose values are [type, value] pairs.
QJsonObject readWithOpenpyxl(const QString &file)
{
    return QJsonDocument::fromJson(openpyxl({QStringLiteral("read"), file})).object();
}

} // namespace

// The parameter workbook's export, read back by openpyxl and by our own layer, in the file
// dialog's folder and the interface's language, and a save that fails. The page is the
// window's, shown from its menu, and the units those a search of the line puts in its tree.
class TestParameterExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportReadBack();
    void exportHeadersFollowTheLanguage();
    void exportFails_data();
    void exportFails();
    void exportRefusedBeforeAnyRead();
    void exportHoldsOnlyTheSelectedUnitsReads();
    void fileDialogsOpenInDocuments();

private:
    // The window's page with the unit selected, once it has read every parameter of it.

    LineFixture m_fixture;
    // Bound to the fixture's line; it depends on m_fixture, which is declared first and therefore
    // built first.
    SimulatedLine &m_line = m_fixture.line();
    // Built from m_fixture, so it must stay declared after it.
    ParameterWindow m_window{m_fixture};
    // Made once in initTestCase as a child of the test object, so it outlives every case; init
    // empties its messages.
    MessageWatcher *m_watcher = nullptr;
};

void TestParameterExport::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    // Short timeouts must be set before prepare(), which sets up the line the cases use.
    m_fixture.useShortTimeouts();
    const QString prepared = m_window.prepare();
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    // Created only once the folder and line are prepared; its message list collects every message
    // box the cases raise.
    m_watcher = new MessageWatcher(this);
}

void TestParameterExport::init()
{
    // Each case opens the port at the short timeouts unless it asks for the installed ones.
    m_fixture.useShortTimeouts();
    // startCase leaves no stored unit and clears the line's frames, so each tree is what that
    // case's own search finds.
    const QString started = m_window.startCase();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // Without this, a QTRY_COMPARE on the whole message list would also see earlier cases'
    // messages.
    m_watcher->messages.clear();
}

void TestParameterExport::cleanup()
{
    // The next case starts on a quiet line, with its own window; the entry without an
    // address goes too.
    m_line.command(QStringLiteral("delay 6 0"));
    // Ending runs before the check, so removeEntries still runs when the line never fell quiet;
    // only then is the failure reported.
    const bool ended = m_window.endCase();
    m_fixture.removeEntries();
    QVERIFY(ended);
}

void TestParameterExport::exportReadBack()
{
    // The register holds tenths: 566 must appear as the text "56.6" in column D of the bulk row.
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 566));
    // The unit's clock at 09:30:52: its seconds go into the workbook too.
    QVERIFY(m_line.setRegisterValue(1, 0xE032, 0x1E34));
    // showReadUnit reads every parameter, so every bound row except the passwords gets a value.
    const auto page = m_window.showReadUnit(1);
    QVERIFY(page);

    // Passwords typed on the page do not go into the workbook.
    inputAs<QLineEdit>(*page, QStringLiteral("R01"))->setText(QStringLiteral("1234"));
    inputAs<QLineEdit>(*page, QStringLiteral("R02"))->setText(QStringLiteral("4321"));
    const QString chosen = m_fixture.filePath(QStringLiteral("parameters"));
    // Given a name without an extension, the export appends ".xlsx" and creates nothing under the
    // bare name, as the next checks show.
    page->exportWorkbook(chosen);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Export parameter|Export complete.")});
    const QString file = chosen + QStringLiteral(".xlsx");
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(chosen));
    // The button must come back enabled once the export finishes.
    QVERIFY(button(*page, "btnExportParm")->isEnabled());

    const QJsonObject read = readWithOpenpyxl(file);
    QCOMPARE(read.value(QStringLiteral("sheets")).toArray().size(), 1);
    const QJsonObject cells = read.value(QStringLiteral("cells")).toObject();
    // Each cell is a [type, value] pair, e.g. ["str", "Name"] or ["int", 1].
    const auto cell = [&](const QString &reference) { return cells.value(reference).toArray(); };
    const auto text = [&](const QString &reference) {
        return QJsonArray{QStringLiteral("str"), reference};
    };
    Q_UNUSED(text)
    QCOMPARE(cell(QStringLiteral("A1")),
             (QJsonArray{QStringLiteral("str"), QStringLiteral("sequence")}));
    QCOMPARE(cell(QStringLiteral("B1")),
             (QJsonArray{QStringLiteral("str"), QStringLiteral("*Address")}));
    QCOMPARE(cell(QStringLiteral("C1")),
             (QJsonArray{QStringLiteral("str"), QStringLiteral("Name")}));
    QCOMPARE(cell(QStringLiteral("D1")),
             (QJsonArray{QStringLiteral("str"), QStringLiteral("*Value")}));
    const QJsonObject widths = read.value(QStringLiteral("widths")).toObject();
    // Only columns C and D get a set width; A keeps the default, so openpyxl reports no width for
    // it.
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 33.0);
    QCOMPARE(widths.value(QStringLiteral("D")).toDouble(), 17.0);
    QVERIFY(!widths.contains(QStringLiteral("A")));

    // One row per bound parameter, in the order of the file, nothing below.
    const int count = page->boundInputs().size();
    // Rows 2 to count + 1 hold the count bound parameters, so row count + 2 must be absent. With
    // 40 inputs, for example, row 42 must be empty.
    QVERIFY(!cells.contains(QStringLiteral("A%1").arg(count + 2)));
    QVERIFY(!cells.contains(QStringLiteral("B%1").arg(count + 2)));
    QDoubleSpinBox *bulk = inputAs<QDoubleSpinBox>(*page, QStringLiteral("09"));
    // A holds the sequence number as an int, B the input's "address" property, C the label's text.
    for (int i = 0; i < count; ++i) {
        const QString row = QString::number(i + 2);
        QWidget *bound = page->boundInputs().at(i);
        QCOMPARE(cell(QStringLiteral("A") + row), (QJsonArray{QStringLiteral("int"), i + 1}));
        QCOMPARE(cell(QStringLiteral("B") + row).at(1).toString(),
                 bound->property("address").toString());
        QString name = page->boundLabels().at(i)->text();
        // The label's last character is dropped before comparing, so "Bulk charging voltage(V)" in
        // the sheet matches a label one character longer.
        name.chop(1);
        QCOMPARE(cell(QStringLiteral("C") + row).at(1).toString(), name);
        if (bound == bulk) {
            QCOMPARE(cell(QStringLiteral("C") + row).at(1).toString(),
                     QStringLiteral("Bulk charging voltage(V)"));
            QCOMPARE(cell(QStringLiteral("D") + row),
                     (QJsonArray{QStringLiteral("str"), QStringLiteral("56.6")}));
        }
    }
    for (const char *password : {"R01", "R02"}) {
        // indexOf returns -1 for an unbound input, giving row 1; the next check rejects that.
        const int row = page->boundInputs().indexOf(input(*page, QLatin1String(password))) + 2;
        QVERIFY(row >= 2);
        QCOMPARE(cell(QStringLiteral("B%1").arg(row)).at(1).toString(),
                 input(*page, QLatin1String(password))->property("address").toString());
        // The password row keeps its address but gets no D cell at all.
        QVERIFY2(!cells.contains(QStringLiteral("D%1").arg(row)), password);
    }
    const int priorityRow = page->boundInputs().indexOf(input(*page, QStringLiteral("01"))) + 2;
    // A choice is written as its register value, not its name.
    QCOMPARE(cell(QStringLiteral("D%1").arg(priorityRow)),
             (QJsonArray{QStringLiteral("str"), QStringLiteral("1")}));
    // The clock's value is written as text with its seconds, from the unit's clock register.
    const int clockRow = page->boundInputs().indexOf(input(*page, QStringLiteral("39"))) + 2;
    QCOMPARE(cell(QStringLiteral("D%1").arg(clockRow)),
             (QJsonArray{QStringLiteral("str"), QStringLiteral("2025/03/14 09:30:52")}));

    // Our own layer reads the same.
    const QXlsx::Document document(file);
    // QXlsx counts rows and columns from 1, matching the openpyxl references: read(1, 2) is B1.
    QVERIFY(document.isLoadPackage());
    QCOMPARE(document.read(1, 2).toString(), QStringLiteral("*Address"));
    QCOMPARE(document.read(2, 1).toInt(), 1);
    QCOMPARE(document.columnWidth(3), 33.0);
    QCOMPARE(document.read(clockRow, 4).toString(), QStringLiteral("2025/03/14 09:30:52"));
    // The last data row, count + 1, carries sequence number count, and nothing follows it.
    QCOMPARE(document.read(count + 1, 1).toInt(), count);
    QVERIFY(!document.read(count + 2, 2).isValid());
}

void TestParameterExport::exportHeadersFollowTheLanguage()
{
    QTranslator translator;
    // The translator must be installed before translate() so the page and the export pick up its
    // strings.
    QVERIFY(translator.load(QStringLiteral(KARVEL_TRANSLATIONS_DIR "/lang_cn.qm")));
    QCoreApplication::installTranslator(&translator);
    qApp->setProperty("language", "cn");
    // Bulk charging voltage 56.3 V, read from unit 1 into the workbook.
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 563));
    const auto page = m_window.showReadUnit(1);
    QVERIFY(page);
    // translate() re-labels the page under the installed translator, so the export takes the
    // translated header and names.
    page->translate();
    const QString file = m_fixture.filePath(QStringLiteral("cn.xlsx"));
    page->exportWorkbook(file);
    // Removed only after the export has been started.
    QCoreApplication::removeTranslator(&translator);
    // Exactly one message, and it lacks the English word "Export", so it was shown translated.
    QTRY_COMPARE(m_watcher->messages.size(), 1);
    QVERIFY2(!m_watcher->messages.first().contains(QLatin1String("Export")),
             qPrintable(m_watcher->messages.first()));

    const QXlsx::Document document(file);
    QVERIFY(document.isLoadPackage());
    QCOMPARE(document.read(1, 1).toString(), QStringLiteral("序号"));
    QCOMPARE(document.read(1, 2).toString(), QStringLiteral("*地址"));
    QCOMPARE(document.read(1, 3).toString(), QStringLiteral("名称"));
    QCOMPARE(document.read(1, 4).toString(), QStringLiteral("*值"));
    const int row = page->boundInputs().indexOf(input(*page, QStringLiteral("09"))) + 2;
    QCOMPARE(document.read(row, 3).toString(), QStringLiteral("恒压充电电压(V)"));
    // 563 tenths read as 56.3.
    QCOMPARE(document.read(row, 4).toDouble(), 56.3);

    // A workbook written in Chinese imports under the English interface.
    qApp->setProperty("language", "en");
    // Emptied so the import's message is checked on its own.
    m_watcher->messages.clear();
    // Read from unit 1, the workbook gives it its own RS485 address.
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 500));
    Configure *english = page;
    // The same page, switched back to English, imports the workbook written under the other
    // language.
    english->translate();
    english->importWorkbook(file);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Import parameter|Import complete.")});
    // The import's writes go to the line; the register checks below are valid only once no input
    // waits for an answer.
    QTRY_VERIFY_WITH_TIMEOUT(settled(*english), SettleMs);
    QCOMPARE(m_line.registerValue(1, 0xE00B), 1);
    // The register was set to 500 before the import, so 563 here shows the workbook's value was
    // written back.
    QCOMPARE(m_line.registerValue(1, 0xE014), 563);
}

void TestParameterExport::exportFails_data()
{
    // The rows differ in where the file goes and in what the chosen name held before the export.
    QTest::addColumn<bool>("onFullDisk");   // else in a folder that does not exist
    QTest::addColumn<QByteArray>("before"); // what the chosen name held; empty: nothing
    QTest::addColumn<QString>("cause");

    QTest::newRow("folder gone") << false << QByteArray() << "No such file or directory";
    QTest::newRow("full disk") << true << QByteArray() << "No space left on device";
    QTest::newRow("full disk, earlier workbook under the name")
        << true << QByteArray("an earlier export") << "No space left on device";
}

void TestParameterExport::exportFails()
{
    QFETCH(bool, onFullDisk);
    QFETCH(QByteArray, before);
    QFETCH(QString, cause);

    // The disk exists only in the full-disk rows. Otherwise the folder is a path under the fixture
    // that is never created.
    std::unique_ptr<FullDisk> disk;
    QString folder = m_fixture.filePath(QStringLiteral("no such folder"));
    if (onFullDisk) {
        disk = std::make_unique<FullDisk>();
        if (!disk->isValid()) {
            // The case is skipped, with FullDisk's reason, where such a disk cannot be made.
            KARVEL_SKIP_ON_PURPOSE(qPrintable(disk->refusal()));
        }
        folder = disk->path();
    }
    const QString chosen = folder + QStringLiteral("/parameters.xlsx");
    // The earlier content is written before the disk is filled, so it is in place when the export
    // runs out of room.
    if (!before.isEmpty()) {
        QFile earlier(chosen);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QCOMPARE(earlier.write(before), qint64(before.size()));
    }
    if (disk) {
        QVERIFY(disk->fill());
    }

    // One value read is a workbook to save.
    Configure *page = m_window.showUnit(1);
    QVERIFY(page);
    // Focus on one input, then Read, reads just that input: one value is enough for the export to
    // have something to save.
    auto *bulk = inputAs<QDoubleSpinBox>(*page, QStringLiteral("09"));
    QApplication::setActiveWindow(page->window());
    bulk->setFocus(Qt::MouseFocusReason);
    // Waits until the page has recorded the focus; clicking earlier would read some other input.
    QTRY_COMPARE(page->lastFocusedInput(), bulk);
    button(*page, "btnReadParm")->click();
    // The wait also requires the export button to be enabled again before exporting.
    QTRY_VERIFY_WITH_TIMEOUT(isPlain(bulk) && button(*page, "btnExportParm")->isEnabled(), 5000);
    page->exportWorkbook(chosen);
    // The user is told the file and why, not only that it failed.
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Export parameter|Export fail.\nCannot save %1: %2")
                                 .arg(QDir::toNativeSeparators(chosen), cause)});
    QVERIFY(button(*page, "btnExportParm")->isEnabled());

    // No half workbook under the chosen name, and nothing left beside it.
    if (before.isEmpty()) {
        QVERIFY(!QFileInfo::exists(chosen));
    } else {
        QFile earlier(chosen);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), before);
    }
    if (disk) {
        // The disk's ".filler" is dropped from the listing. Any other file besides an earlier
        // workbook would be one the failed save left behind.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.removeAll(QStringLiteral(".filler"));
        QCOMPARE(left,
                 before.isEmpty() ? QStringList() : QStringList{QStringLiteral("parameters.xlsx")});
    }
}

void TestParameterExport::exportRefusedBeforeAnyRead()
{
    // showUnit reads nothing, so the export finds no value to write.
    Configure *shown = m_window.showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    const QString file = m_fixture.filePath(QStringLiteral("unread.xlsx"));
    page.exportWorkbook(file);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Export parameter|Nothing to export: no value was "
                                            "read from the selected unit. Read its parameters "
                                            "first.")});
    // The refusal comes before any file is written.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(button(page, "btnExportParm")->isEnabled());
}

void TestParameterExport::exportHoldsOnlyTheSelectedUnitsReads()
{
    // Different values per unit show which unit's reads the workbook holds.
    QVERIFY(m_line.setRegisterValue(1, 0xE014, 571));
    QVERIFY(m_line.setRegisterValue(2, 0xE014, 533));
    const auto page = m_window.showReadUnit(1);
    QVERIFY(page);

    // Another unit, and of it only the bulk charging voltage read.
    QVERIFY(m_window->select(2));
    auto *bulk = inputAs<QDoubleSpinBox>(*page, QStringLiteral("09"));
    QApplication::setActiveWindow(page->window());
    bulk->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(page->lastFocusedInput(), bulk);
    button(*page, "btnReadParm")->click();
    // 533 tenths shown as "53.3", read from unit 2 alone.
    QTRY_COMPARE_WITH_TIMEOUT(bulk->text(), QStringLiteral("53.3"), 5000);
    QTRY_VERIFY(button(*page, "btnExportParm")->isEnabled());

    const QString file = m_fixture.filePath(QStringLiteral("unit2.xlsx"));
    page->exportWorkbook(file);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Export parameter|Export complete.")});
    const QJsonObject cells = readWithOpenpyxl(file).value(QStringLiteral("cells")).toObject();
    QVERIFY(!cells.isEmpty());
    // Unit 2's one value, in its row; the rows of what was not read from it are left out.
    QStringList values;
    // Collects "address=value" for every D cell below the header; only rows that were read from
    // unit 2 may carry a value.
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1Char('D')) && it.key() != QLatin1String("D1")) {
            const QString row = it.key().mid(1);
            values << cells.value(QStringLiteral("B") + row).toArray().at(1).toString() +
                          QLatin1Char('=') + it.value().toArray().at(1).toVariant().toString();
        }
    }
    QCOMPARE(values, QStringList{QStringLiteral("E014=53.3")});
}

void TestParameterExport::fileDialogsOpenInDocuments()
{
    const TemporaryHome home;
    QVERIFY(home.isValid());
    // The home's Documents folder, where both file dialogs are expected to open.
    const QString documents = home.folder(QStringLiteral("Documents"), true);

    // The user looks where the dialog opened and cancels it.
    const MessageWatcher user{QString()};

    Configure *shown = m_window.start();
    QVERIFY(shown);
    Configure &page = *shown;
    // Both buttons open their dialogs even with an empty tree and a closed port.
    button(page, "btnExportParm")->click();
    button(page, "btnImportParm")->click();
    QCOMPARE(user.fileDialogs,
             (QStringList{QStringLiteral("Export parameter"), QStringLiteral("Import parameter")}));
    QCOMPARE(user.fileDialogFolders, (QStringList{documents, documents}));
    // A cancelled dialog raises no message box.
    QVERIFY(m_watcher->messages.isEmpty());
}

KARVEL_TEST_MAIN(TestParameterExport)
#include "tst_parameterexport.moc"
