/*
 * Helpers for the parameter-page tests. They find inputs on a Configure page and read each one's
 * state from its style sheet, and they drive a ProgramWindow through a LineFixture to show a unit
 * and read it. They also decode captured Modbus frames and build Excel workbooks by passing JSON
 * descriptions to a Python openpyxl script. Data-driven rows come from here as well: refused
 * imports and the outcomes of a three-register write. For each outcome, OutcomeBench seeds unit
 * 1's registers, arm sets up the failure just before the click, disarm lifts the simulator
 * commands, and landedMismatch checks what the registers hold afterwards.
 */
#include "parametertestkit.h"

#include "configure.h"
#include "linefixture.h"
#include "linktiming.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "searchdevicepanel.h"
#include "testdatabase.h"
#include "treeitem.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace ParameterTestKit {

// Inputs are found by object name "inputValue" plus the suffix; the result is null when no such
// child exists.
QWidget *input(const Configure &page, const QString &suffix)
{
    return page.findChild<QWidget *>(QStringLiteral("inputValue") + suffix);
}

// Returns null for an unknown name, and callers such as showReadUnit click the result without
// checking.
QPushButton *button(const Configure &page, const char *name)
{
    return page.findChild<QPushButton *>(QLatin1String(name));
}

QByteArray deployedParameterXml()
{
    // With KARVEL_SOURCE_DIR unset or the file unreadable, the result is an empty array.
    QFile file(qEnvironmentVariable("KARVEL_SOURCE_DIR") +
               QStringLiteral("/deploy/xml/parameter.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray deployedParameterXmlOf(const QStringList &registers)
{
    const QByteArray deployed = deployedParameterXml();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<parameters>\n";
    for (const QString &reg : registers) {
        const int at = deployed.indexOf("<address>" + reg.toLatin1() + "</address>");
        if (at < 0) {
            return QByteArray();
        }
        const int begin = deployed.lastIndexOf("<parameter>", at);
        const int end = deployed.indexOf("</parameter>", at) + int(qstrlen("</parameter>"));
        xml += deployed.mid(begin, end - begin) + '\n';
    }
    return xml + "</parameters>\n";
}

bool writeParameterXml(const QString &folder, const QByteArray &content)
{
    // The xml subfolder is created first; the write counts as done only when every byte went out,
    // and the old file is truncated.
    if (!QDir(folder).mkpath(QStringLiteral("xml"))) {
        return false;
    }
    QFile file(folder + QStringLiteral("/xml/parameter.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// An edit at rest has a white background, and a non-editable combo box has only the empty
// QComboBox:!editable rule.
bool isPlain(const QWidget *input)
{
    const QString style = input->styleSheet();
    return style == QLatin1String("background-color:white;") ||
           style == QLatin1String("QComboBox:!editable{}");
}

// A containment test, unlike the exact matches beside it, because a changed input's style sheet
// may carry more rules than the red background.
bool isChanged(const QWidget *input)
{
    return input->styleSheet().contains(QLatin1String("background-color:red;"));
}

bool isOutstanding(const QWidget *input)
{
    return input->styleSheet() == QLatin1String("border-color:blue;");
}

// A style matching none of the three comes back verbatim, so a failing comparison shows what the
// input actually carried.
QString stateOf(const QWidget *input)
{
    if (isPlain(input)) {
        return QStringLiteral("plain");
    }
    if (isOutstanding(input)) {
        return QStringLiteral("outstanding");
    }
    if (isChanged(input)) {
        return QStringLiteral("changed");
    }
    return input->styleSheet();
}

// Only a reference is kept, so the fixture must outlive this object.
ParameterWindow::ParameterWindow(LineFixture &fixture)
    : m_fixture(fixture)
{
}

ParameterWindow::~ParameterWindow() = default;

QString ParameterWindow::prepare()
{
    return prepareProgramLine(m_fixture, {}, 10);
}

// The database is rebuilt in the fixture's folder and the language is set to English, so expected
// messages compare in English. Clearing the frames leaves the case only its own traffic; the
// build's result is passed back.
QString ParameterWindow::startCase()
{
    const QString built = TestDatabase::build(m_fixture.path());
    qApp->setProperty("language", "en");
    m_fixture.line().clearReceivedFrames();
    return built;
}

bool ParameterWindow::endCase()
{
    // The window is closed before the XML is reinstalled. installXml runs even if draining failed,
    // and the case passes only if both succeed.
    const bool drained = close();
    return m_fixture.installXml(QStringLiteral("parameter.xml")) && drained;
}

// Fails with a warning unless the window is rebuilt, has a Configure page, shows it through
// "btnConfigure", and that page ends up visible.
Configure *ParameterWindow::start()
{
    if (!ProgramWindow::remake(m_window)) {
        return nullptr;
    }
    auto *page = m_window->page<Configure>();
    if (!page || !m_window->showPage("btnConfigure") || !page->isVisible()) {
        qWarning("ParameterWindow: the window did not show its parameter page");
        return nullptr;
    }
    return page;
}

// The steps run in order and stop at the first failure: open the port, search units first to last,
// and wait up to 20 s for any unit to be selected. If the unit picked is not the one asked for, it
// is selected explicitly. The frames are then cleared, so the caller sees only traffic that
// follows.
Configure *ParameterWindow::showUnit(int unit, int first, int last)
{
    Configure *page = start();
    if (!page || !m_fixture.openPort() || !m_window->search(first, last) ||
        !QTest::qWaitFor([] { return ProgramWindow::selectedAddress() != 0; }, 20000) ||
        (ProgramWindow::selectedAddress() != unit && !m_window->select(unit))) {
        qWarning() << "ParameterWindow: the page with unit" << unit << "selected did not come up";
        return nullptr;
    }
    m_fixture.line().clearReceivedFrames();
    return page;
}

// Clicks Get all and waits up to 20 s until no bound input is still outstanding.
Configure *ParameterWindow::showReadUnit(int unit)
{
    Configure *page = showUnit(unit);
    if (!page) {
        return nullptr;
    }
    button(*page, "btnGetAllParm")->click();
    if (!QTest::qWaitFor([page] { return settled(*page); }, 20000)) {
        qWarning() << "ParameterWindow: Get all of unit" << unit << "did not settle";
        return nullptr;
    }
    m_fixture.line().clearReceivedFrames();
    return page;
}

bool ParameterWindow::close()
{
    // With no window there is nothing to drain, and this counts as drained; the window is dropped
    // either way.
    const bool drained = !m_window || m_fixture.drain();
    m_window.reset();
    return drained;
}

// The barrier on the unit collects what was sent before it, and pageFrames then drops reads the
// page does not own. A failed barrier yields a single explanatory entry, so a comparison with the
// expected frames fails and shows why.
QStringList ParameterWindow::sentBefore(const Configure &page, int unit)
{
    QStringList before;
    if (!m_fixture.barrier(unit, &before)) {
        return {QStringLiteral("(the barrier did not arrive)")};
    }
    return pageFrames(page, before);
}

QString openpyxlScript()
{
    // PARAMETER_TEST_SCRIPTS is a compile-time string, joined to the script name by literal
    // concatenation.
    return QStringLiteral(PARAMETER_TEST_SCRIPTS "/parameter_workbook.py");
}

// Runs the script under /usr/bin/python3 with the given arguments. A timeout after 60 s, a crash
// or a nonzero exit logs the standard error and returns an empty array; otherwise the standard
// output is returned.
QByteArray openpyxl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{openpyxlScript()} + arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << "openpyxl:" << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

bool writeWithOpenpyxl(const QString &file, const QJsonObject &description)
{
    // The description goes into a JSON file beside the target, named after it with ".json" added.
    QFile json(file + QStringLiteral(".json"));
    if (!json.open(QIODevice::WriteOnly)) {
        return false;
    }
    json.write(QJsonDocument(description).toJson());
    json.close();
    // The script's output is ignored: success is judged only by whether the workbook file exists
    // afterwards.
    openpyxl({QStringLiteral("write"), file, json.fileName()});
    return QFileInfo::exists(file);
}

QJsonObject sheet(const QString &title, const QJsonObject &cells)
{
    return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("cells"), cells}};
}

QJsonObject workbook(const QJsonArray &sheets, int active)
{
    // "active" is the index of the current sheet. In the "another sheet is the current one" row, 1
    // makes "Notes" current rather than "Parameters".
    return QJsonObject{{QStringLiteral("sheets"), sheets}, {QStringLiteral("active"), active}};
}

// Row 1 carries the four headers. Pair i goes to sheet row i+2 with sequence i+1 in column A, its
// address in B and its value in D, and a null address or value leaves that cell blank. Column C is
// never filled below the header. For {{E014, 56}, {null, null}}, row 2 holds 1, E014 and 56, and
// row 3 holds only 2 in A.
QJsonObject parameterCells(const QList<QPair<QJsonValue, QJsonValue>> &rows)
{
    QJsonObject cells{{QStringLiteral("A1"), QStringLiteral("sequence")},
                      {QStringLiteral("B1"), QStringLiteral("*Address")},
                      {QStringLiteral("C1"), QStringLiteral("Name")},
                      {QStringLiteral("D1"), QStringLiteral("*Value")}};
    for (int i = 0; i < rows.size(); ++i) {
        const QString row = QString::number(i + 2);
        cells.insert(QStringLiteral("A") + row, i + 1);
        if (!rows.at(i).first.isNull()) {
            cells.insert(QStringLiteral("B") + row, rows.at(i).first);
        }
        if (!rows.at(i).second.isNull()) {
            cells.insert(QStringLiteral("D") + row, rows.at(i).second);
        }
    }
    return cells;
}

QJsonValue dateTimeCell(const QString &iso)
{
    // The text is wrapped in an object under "datetime", so the workbook JSON is not a plain
    // string cell.
    return QJsonObject{{QStringLiteral("datetime"), iso}};
}

namespace {

// One row of the refused workbooks, gathered before the chosen ones become the test's rows.
struct RefusedWorkbook
{
    // Row name for the test; it also locates the row's file, through its position in the list.
    QString name;
    // Workbook JSON for openpyxl; empty when bytes alone decide the file.
    QJsonObject description;
    // The file's raw content, or one of the markers "truncate" and "missing".
    QByteArray bytes;
    // The expected message, or its opening part where the row says so.
    QString message;
};

// Fills the row just appended, found by its index in the list. Each << is chosen by type: a JSON
// object fills the description, bytes fill the bytes, and a string fills the message.
struct RefusedSink
{
    QList<RefusedWorkbook> *list;
    int at;
    RefusedSink &operator<<(const QJsonObject &description)
    {
        (*list)[at].description = description;
        return *this;
    }
    RefusedSink &operator<<(const QByteArray &bytes)
    {
        (*list)[at].bytes = bytes;
        return *this;
    }
    RefusedSink &operator<<(const QString &message)
    {
        (*list)[at].message = message;
        return *this;
    }
};

// The order is part of the contract: refusedWorkbookFile names each file by its position here, so
// inserting a row renames every file after it.
QList<RefusedWorkbook> refusedWorkbooks()
{
    QList<RefusedWorkbook> list;
    const auto row = [&list](const QString &name) {
        list.append(RefusedWorkbook{name, {}, {}, {}});
        return RefusedSink{&list, list.size() - 1};
    };

    const QString notAList = QStringLiteral(
        "The workbook holds no parameter list: the first row of its sheet lacks the columns "
        "\"*Address\" and \"*Value\".");
    const QString notReadable =
        QStringLiteral("The file is not an Excel workbook that can be read.");
    // A valid two-row list; the header rows below alter it one cell at a time.
    const QJsonObject good =
        parameterCells({{QStringLiteral("E014"), 56.0}, {QStringLiteral("E015"), 100}});

    row("another sheet is the current one")
        << workbook(
               {sheet(QStringLiteral("Parameters"), good),
                sheet(QStringLiteral("Notes"), {{QStringLiteral("A1"), QStringLiteral("notes")}})},
               1)
        << QByteArray() << notAList;
    // With A1 to D1 removed, row 1 is empty while the data still starts on row 2.
    QJsonObject headless = good;
    for (const char *header : {"A1", "B1", "C1", "D1"}) {
        headless.remove(QLatin1String(header));
    }
    row("no header row") << workbook({sheet(QStringLiteral("S"), headless)}) << QByteArray()
                         << notAList;
    QJsonObject plainHeaders = good;
    plainHeaders.insert(QStringLiteral("B1"), QStringLiteral("Address"));
    plainHeaders.insert(QStringLiteral("D1"), QStringLiteral("Value"));
    row("headers without markers")
        << workbook({sheet(QStringLiteral("S"), plainHeaders)}) << QByteArray() << notAList;
    QJsonObject numberHeader = good;
    numberHeader.insert(QStringLiteral("B1"), 1);
    row("number as header") << workbook({sheet(QStringLiteral("S"), numberHeader)}) << QByteArray()
                            << notAList;

    // Every workbook built through this lambda has a single sheet, "Sheet1", with the standard
    // headers.
    const auto rows = [](const QList<QPair<QJsonValue, QJsonValue>> &list) {
        return workbook({sheet(QStringLiteral("Sheet1"), parameterCells(list))});
    };
    const QString nothing = QStringLiteral("Nothing was imported.\n");
    // Parameter rows that stop at an empty row with more after it: the rows before it alone
    // would be a part of what the user meant.
    row("empty row between parameters")
        << rows({{QStringLiteral("E014"), 56.0},
                 {QJsonValue(), QJsonValue()},
                 {QStringLiteral("E015"), 100}})
        << QByteArray()
        << nothing + "Row 3 is empty, but parameter rows follow it: a parameter workbook has no "
                     "empty rows between its parameters.";
    // E014 and E015 sit on rows 2 and 3, the empty pair on row 4, and forty E015 rows follow it,
    // hence "Row 4" in the message.
    QList<QPair<QJsonValue, QJsonValue>> gapThenForty{{QStringLiteral("E014"), 56.0},
                                                      {QStringLiteral("E015"), 100},
                                                      {QJsonValue(), QJsonValue()}};
    for (int i = 0; i < 40; ++i) {
        gapThenForty.append({QStringLiteral("E015"), 100 + i});
    }
    row("empty row, forty rows after it")
        << rows(gapThenForty) << QByteArray() << nothing + "Row 4 is empty, but parameter rows";
    // A value whose address cell is empty: neither a gap to stop at nor a row to skip, since
    // the user meant it for some parameter.
    const QString noAddress = QStringLiteral(
        "Row %1 has a value but no address: it cannot be told which parameter the value is for.");
    // The third pair lands on sheet row 4, hence arg(4); in the next row the addressless value is
    // the second pair, on row 3.
    row("value without an address, last row") << rows({{QStringLiteral("E014"), 56.0},
                                                       {QStringLiteral("E015"), 100},
                                                       {QJsonValue(), 57.0}})
                                              << QByteArray() << nothing + noAddress.arg(4);
    row("value without an address, between rows")
        << rows(
               {{QStringLiteral("E014"), 56.0}, {QJsonValue(), 120}, {QStringLiteral("E015"), 100}})
        << QByteArray() << nothing + noAddress.arg(3);
    row("header row only") << rows({}) << QByteArray()
                           << nothing + "The workbook has no parameter rows: nothing to import.";
    // E014 is the second pair, so it lands on row 3.
    row("voltage above its range")
        << rows({{QStringLiteral("E015"), 100}, {QStringLiteral("E014"), 99.0}}) << QByteArray()
        << nothing + "Row 3 (Bulk charging voltage(V)): outside the allowed range";
    row("negative current") << rows({{QStringLiteral("E013"), -5}}) << QByteArray()
                            << nothing +
                                   "Row 2 (Max charging current(A)): outside the allowed range";
    row("text in a number cell") << rows({{QStringLiteral("E014"), 56.0},
                                          {QStringLiteral("E015"), QStringLiteral("two hours")}})
                                 << QByteArray()
                                 << nothing + "Row 3 (Bulk charging time(min)): not a number";
    row("boolean in a number cell") << rows({{QStringLiteral("E015"), true}}) << QByteArray()
                                    << nothing + "Row 2 (Bulk charging time(min)): not a number";
    row("choice not offered") << rows({{QStringLiteral("E012"), 9}}) << QByteArray()
                              << nothing +
                                     "Row 2 (Charger source priority): not one of the choices";
    row("choice by its name") << rows({{QStringLiteral("E012"), QStringLiteral("Solar only")}})
                              << QByteArray()
                              << nothing +
                                     "Row 2 (Charger source priority): not one of the choices";
    row("clock as words") << rows({{QStringLiteral("E030"), QStringLiteral("yesterday")}})
                          << QByteArray()
                          << nothing + "Row 2 (System date and time): not a date and time";
    row("clock beyond 2099") << rows({{QStringLiteral("E030"), QStringLiteral("2150/01/01 00:00")}})
                             << QByteArray()
                             << nothing + "Row 2 (System date and time): outside the allowed range";
    row("password in letters")
        << rows({{QStringLiteral("E100"), QStringLiteral("secret")}, {QStringLiteral("E015"), 100}})
        << QByteArray()
        << nothing + "Row 2 (Input password): the password must be a number from 0 to 65535";
    const QString password = QStringLiteral("the password must be a number from 0 to 65535");
    // Each typed text is put, as text, into the input password at row 2 and the new password at
    // row 3. That gives two rows per text, such as "password 1.5" and "new password 1.5".
    for (const char *typed : {"1.5", "1e3", "-1", "70000"}) {
        row(qPrintable(QStringLiteral("password %1").arg(QLatin1String(typed))))
            << rows({{QStringLiteral("E100"), QLatin1String(typed)}, {QStringLiteral("E015"), 100}})
            << QByteArray() << nothing + "Row 2 (Input password): " + password;
        row(qPrintable(QStringLiteral("new password %1").arg(QLatin1String(typed))))
            << rows({{QStringLiteral("E015"), 100}, {QStringLiteral("E101"), QLatin1String(typed)}})
            << QByteArray() << nothing + "Row 3 (New password): " + password;
    }
    // The same fraction as a number cell rather than as text.
    row("password as a fraction number") << rows({{QStringLiteral("E100"), 12.5}}) << QByteArray()
                                         << nothing + "Row 2 (Input password): " + password;
    row("formula without a result")
        << rows({{QStringLiteral("E015"), QStringLiteral("=E1*2")}}) << QByteArray()
        << nothing + "Row 2 (Bulk charging time(min)): not a number";
    // A 30000-character run of nines is given as text.
    row("very long text") << rows({{QStringLiteral("E014"), QString(30000, QLatin1Char('9'))}})
                          << QByteArray()
                          << nothing + "Row 2 (Bulk charging voltage(V)): not a number";
    QList<QPair<QJsonValue, QJsonValue>> many;
    const QStringList numbers = {
        QStringLiteral("E014"), QStringLiteral("E015"), QStringLiteral("E016"),
        QStringLiteral("E017"), QStringLiteral("E018"), QStringLiteral("E019"),
        QStringLiteral("E01A"), QStringLiteral("E01C"), QStringLiteral("E01D"),
        QStringLiteral("E01E"), QStringLiteral("E01F"), QStringLiteral("E021"),
        QStringLiteral("E022"), QStringLiteral("E023"), QStringLiteral("E024")};
    // The fifteen addresses, each holding "x", fill rows 2 to 16. The expected text only requires
    // "Row 16 (" to appear after a line break.
    for (const QString &address : numbers) {
        many.append({address, QStringLiteral("x")});
    }
    // Every one is named, the last too: the box's text scrolls.
    row("fifteen bad rows are all named")
        << rows(many) << QByteArray() << QStringLiteral("\nRow 16 (");

    // An empty description makes the bytes themselves the file; "truncate" and "missing" are
    // markers, handled by the writers below.
    row("garbage") << QJsonObject() << QByteArray("PK\x03\x04 not really a zip") << notReadable;
    row("empty file") << QJsonObject() << QByteArray("") << notReadable;
    row("text file") << QJsonObject() << QByteArray("*Address;*Value\nE014;56\n") << notReadable;
    row("truncated workbook") << QJsonObject() << QByteArray("truncate") << notReadable;
    row("missing file") << QJsonObject() << QByteArray("missing") << notReadable;

    return list;
}

} // namespace

// The description column stays empty for rows whose file is given by bytes. An empty list passed
// as only keeps every row; otherwise only the named rows are kept.
void addRefusedWorkbookRows(const QStringList &only)
{
    QTest::addColumn<QJsonObject>("description"); // empty: the file is `bytes`
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QList<RefusedWorkbook> list = refusedWorkbooks();
    for (const RefusedWorkbook &refused : list) {
        if (only.isEmpty() || only.contains(refused.name)) {
            QTest::newRow(qPrintable(refused.name))
                << refused.description << refused.bytes << refused.message;
        }
    }
}

// The file is numbered by the row's index in the full list; "no header row", the second row, gives
// refused-1.xlsx. An unknown name gives an empty path.
QString refusedWorkbookFile(const QString &folder, const QString &row)
{
    const QList<RefusedWorkbook> list = refusedWorkbooks();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).name == row) {
            return QDir(folder).filePath(QStringLiteral("refused-%1.xlsx").arg(i));
        }
    }
    return QString();
}

// Lays out every refused workbook with one run of the script. An empty result means success;
// otherwise it names the file that failed.
QString layRefusedWorkbooks(const QString &folder)
{
    const QList<RefusedWorkbook> list = refusedWorkbooks();
    // The script is given "write" followed by a workbook path and its JSON path for each described
    // row.
    QStringList pairs{QStringLiteral("write")};
    const QJsonObject halved =
        workbook({sheet(QStringLiteral("S"), parameterCells({{QStringLiteral("E014"), 56.0}}))});
    for (const RefusedWorkbook &refused : list) {
        const QString file = refusedWorkbookFile(folder, refused.name);
        // Any old file is removed first, so "missing" rows leave nothing behind and an existence
        // check cannot pass on a stale workbook.
        QFile::remove(file);
        // A "truncate" row is first written as a valid one-row workbook and cut to half its size
        // afterwards.
        const QJsonObject description = refused.bytes == "truncate" ? halved : refused.description;
        if (description.isEmpty()) {
            if (refused.bytes != "missing") {
                QFile raw(file);
                if (!raw.open(QIODevice::WriteOnly) ||
                    raw.write(refused.bytes) != refused.bytes.size()) {
                    return file + QStringLiteral(" could not be written");
                }
            }
            continue;
        }
        QFile json(file + QStringLiteral(".json"));
        if (!json.open(QIODevice::WriteOnly)) {
            return json.fileName() + QStringLiteral(" could not be written");
        }
        json.write(QJsonDocument(description).toJson());
        pairs << file << json.fileName();
    }
    // A single run writes all the described workbooks. Its result is not used: each file's
    // existence is checked below.
    openpyxl(pairs);
    for (const RefusedWorkbook &refused : list) {
        const QString file = refusedWorkbookFile(folder, refused.name);
        if (refused.bytes == "truncate") {
            QFile whole(file);
            // Cuts the workbook to half its length, for example 8000 bytes to 4000, leaving it
            // unreadable as a workbook.
            if (!whole.open(QIODevice::ReadWrite) || !whole.resize(whole.size() / 2)) {
                return file + QStringLiteral(" could not be cut");
            }
        } else if (!refused.description.isEmpty() && !QFileInfo::exists(file)) {
            return QStringLiteral("openpyxl did not write ") + file;
        }
    }
    return QString();
}

// Lays out one refused workbook with its own script run. The order of precedence is: a
// description, then "truncate", then raw bytes; "missing" leaves the path absent and returns true.
bool layRefusedWorkbook(const QString &file, const QJsonObject &description,
                        const QByteArray &bytes)
{
    QFile::remove(file);
    if (!description.isEmpty()) {
        return writeWithOpenpyxl(file, description);
    }
    if (bytes == "truncate") {
        if (!writeWithOpenpyxl(
                file, workbook({sheet(QStringLiteral("S"),
                                      parameterCells({{QStringLiteral("E014"), 56.0}}))}))) {
            return false;
        }
        QFile whole(file);
        return whole.open(QIODevice::ReadWrite) && whole.resize(whole.size() / 2);
    }
    if (bytes != "missing") {
        QFile raw(file);
        return raw.open(QIODevice::WriteOnly) && raw.write(bytes) == bytes.size();
    }
    return true;
}

// Each frame is hex text; characters that are not hex digits, such as spaces, are skipped. Frames
// under 8 bytes are dropped. Byte 0 is the unit, byte 1 the function, and bytes 2 and 3 the
// big-endian register. For a write, bytes 4 and 5 give the register count, byte 6 is skipped, and
// the values follow in pairs from byte 7.
QList<Request> requests(const QStringList &frames)
{
    QList<Request> list;
    for (const QString &frame : frames) {
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        if (bytes.size() < 8) {
            continue;
        }
        Request request;
        request.unit = quint8(bytes.at(0));
        request.function = quint8(bytes.at(1));
        request.reg = (quint8(bytes.at(2)) << 8) | quint8(bytes.at(3));
        if (request.function == WriteFunction && bytes.size() >= 7) {
            const int count = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
            // Stops at the count or at the frame's end, whichever comes first. With bytes 01 10 E0
            // 14 00 02 04 02 3C 00 96 as a write, unit 1 at E014 gets the values 572 and 150.
            for (int i = 0; i < count && 7 + 2 * i + 1 < bytes.size(); ++i) {
                request.values.append((quint8(bytes.at(7 + 2 * i)) << 8) |
                                      quint8(bytes.at(8 + 2 * i)));
            }
        }
        list.append(request);
    }
    return list;
}

// True when no bound input is outstanding; a page with no bound inputs counts as settled.
bool settled(const Configure &page)
{
    for (const QWidget *bound : page.boundInputs()) {
        if (isOutstanding(bound)) {
            return false;
        }
    }
    return true;
}

// The combo box is tried first, then the line edit, then the spin box; any other widget shows
// nothing.
QString shownText(const QWidget *input)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(input)) {
        return combo->currentText();
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(input)) {
        return edit->text();
    }
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(input)) {
        // A clock not read shows a blank.
        return spin->text().trimmed();
    }
    return QString();
}

// An input counts as filled when it shows text or carries any of the three known styles. Each one
// is listed as objectName=text.
QStringList filledInputs(const Configure &page)
{
    QStringList filled;
    for (const QWidget *bound : page.boundInputs()) {
        if (!shownText(bound).isEmpty() || isPlain(bound) || isChanged(bound) ||
            isOutstanding(bound)) {
            filled << bound->objectName() + QLatin1Char('=') + shownText(bound);
        }
    }
    return filled;
}

void useInstalledTiming()
{
    // Puts back the default link timing and turns off the pause during a search.
    LinkTiming::set(LinkTiming());
    SearchDevicePanel::setSearchSilenceMs(0);
}

// Drops read frames (function 0x03) whose start register is not bound to an input on the page. The
// hex "address" property "E014", for example, gives 0xE014. Writes, other reads and frames under 4
// bytes are kept.
QStringList pageFrames(const Configure &page, QStringList frames)
{
    QSet<int> bound;
    for (const QWidget *input : page.boundInputs()) {
        bound.insert(input->property("address").toString().toInt(nullptr, 16));
    }
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [&bound](const QString &frame) {
                                    const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
                                    return bytes.size() >= 4 && quint8(bytes.at(1)) == 0x03 &&
                                           !bound.contains((quint8(bytes.at(2)) << 8) |
                                                           quint8(bytes.at(3)));
                                }),
                 frames.end());
    return frames;
}

namespace {

const QString NoValidAnswer = QStringLiteral(
    ": no valid answer from the device; it may have taken the value, Read shows what it holds.");
const QString NotSentSilent = QStringLiteral(": not sent, the device does not answer.");

} // namespace

// When the message ends with a write refused unsent, the unanswered writes before it may have been
// refused unsent too, depending on timing. With lines A and B unanswered and C unsent, three texts
// are accepted: the original, then B turned unsent, then A and B both turned unsent.
QStringList acceptedOutcomeMessages(const QString &message)
{
    QStringList accepted{message};
    if (!message.contains(NotSentSilent)) {
        return accepted;
    }
    // From the last unanswered write back to the first, each may have been refused unsent.
    QString earlier = message;
    for (int at = earlier.lastIndexOf(NoValidAnswer); at >= 0;
         at = earlier.lastIndexOf(NoValidAnswer)) {
        earlier.replace(at, NoValidAnswer.size(), NotSentSilent);
        accepted << earlier;
    }
    return accepted;
}

bool atInstalledTiming(const QString &situation)
{
    // Only the "switch off" case runs at the installed link timing.
    return situation == QLatin1String("switch off");
}

// Adds seven rows, one per outcome of a three-register write. Each message begins "title|heading"
// and a line feed, the form MessageWatcher records. unsent and deselected are the states expected
// when the port is closed or no unit is selected. withProbe chooses the states after the "no
// answer" case.
void addOutcomeRows(const QString &title, const QString &heading, const QStringList &labels,
                    const QString &unsent, const QString &deselected, bool withProbe)
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    // The states of the three inputs afterwards.
    QTest::addColumn<QStringList>("states");
    // Whether each value reached the unit; empty when the line is gone to ask.
    QTest::addColumn<QList<bool>>("landed");

    const QString notWritten = title + QLatin1Char('|') + heading + QLatin1Char('\n');
    const QString &silent = NoValidAnswer;
    const QString notSent = QStringLiteral(": not sent: the port is closed.");
    const QString cutOff = QStringLiteral(
        ": the serial port was closed or lost before its answer came: the device may have "
        "taken the value.");
    const QList<bool> none{false, false, false};

    QTest::newRow("accepted") << "accepted" << QString() << QStringList{"plain", "plain", "plain"}
                              << QList<bool>{true, true, true};
    // The situation text is passed as-is to the simulator by arm: unit 1 refuses E015 with code 3,
    // so only the second value stays outstanding.
    QTest::newRow("refused with exception 3")
        << "exception 1 0xE015 3"
        << notWritten + labels.at(1) + ": refused by the device (exception code 3)."
        << QStringList{"plain", "outstanding", "plain"} << QList<bool>{true, false, true};
    // Two writes go unanswered, the link's probe finds the unit silent, and the third is
    // never sent: it is still to be written. In the window the unit turns silent, and its
    // values leave the page.
    QTest::newRow("no answer") << "silent 1 on"
                               << notWritten + labels.at(0) + silent + '\n' + labels.at(1) +
                                      silent + '\n' + labels.at(2) + NotSentSilent
                               << (withProbe ? QStringList{deselected, deselected, deselected}
                                             : QStringList{"outstanding", "outstanding", "changed"})
                               << none;
    // The writes after the loss never went out, and say so.
    QTest::newRow("port lost mid-sequence")
        << "lose port" << notWritten + labels.at(1) + notSent + '\n' + labels.at(2) + notSent
        << QStringList{"plain", "changed", "changed"} << QList<bool>();
    // The user switches the port off while the first write waits for a slow unit's answer:
    // it may have landed, the two behind it never left the program.
    QTest::newRow("port switched off mid-sequence")
        << "switch off"
        << notWritten + labels.at(0) + cutOff + '\n' + labels.at(1) + notSent + '\n' +
               labels.at(2) + notSent
        << QStringList{"changed", "changed", "changed"} << QList<bool>();
    // The "no device" and "port closed" rows expect a single box text, and no register takes its
    // value.
    QTest::newRow("no device") << "no device"
                               << title + QStringLiteral("|Please select one device from left.")
                               << QStringList{deselected, deselected, deselected} << none;
    QTest::newRow("port closed") << "port closed"
                                 << title + QStringLiteral("|Serial port is not opened.")
                                 << QStringList{unsent, unsent, unsent} << none;
}

namespace {

// The three registers are written in this order; landedMismatch expects OutcomeAfter where a value
// landed and OutcomeBefore where it did not.
const QList<int> OutcomeRegisters{0xE014, 0xE015, 0xE016};
const QList<int> OutcomeBefore{560, 120, 540};
const QList<int> OutcomeAfter{572, 150, 536};

} // namespace

// Seeds unit 1 with the before values. m_ready is set only after every step succeeds; any failure
// returns early and leaves it false.
OutcomeBench::OutcomeBench(LineFixture &fixture, const QString &situation)
    : m_fixture(fixture)
    , m_line(fixture.line())
    , m_situation(situation)
{
    for (int i = 0; i < OutcomeRegisters.size(); ++i) {
        if (!m_line.setRegisterValue(1, OutcomeRegisters.at(i), OutcomeBefore.at(i))) {
            return;
        }
    }
    if (situation == QLatin1String("lose port")) {
        // The units of the line it replaces: a unit the window knows but the new line lacks
        // would fail its probes, two timeouts each, and the first write waiting behind one
        // would leave the second to follow it onto the line before the loss.
        m_doomed = std::make_unique<SimulatedLine>();
        // The fixture is moved onto a fresh simulated line, which arm later stops mid-sequence.
        if (!m_doomed->start() || !fixture.switchPort(m_doomed->masterPort())) {
            return;
        }
        // Long enough a pause for the loss to be seen between two writes.
        m_frame = qApp->property("frame");
        qApp->setProperty("frame", 1500);
    }
    m_ready = true;
}

OutcomeBench::~OutcomeBench()
{
    // The poll is stopped first, so it cannot fire against a line being switched back.
    m_unplug.stop();
    if (m_doomed) {
        qApp->setProperty("frame", m_frame);
        m_fixture.switchPort(m_line.masterPort());
    }
    if (m_situation == QLatin1String("switch off")) {
        // The late answer to the write cut off on the line waits for the port: it is taken
        // and passed over here, in this case, not by the next one's opening.
        SimulatedLine::expectClientWarnings(QStringLiteral("delay"));
        QStringList before;
        // Opens the port if it is closed, so the barrier can collect the late answer now.
        if ((m_fixture.bus() && m_fixture.bus()->connected) || m_fixture.openPort()) {
            m_fixture.barrier(1, &before);
        }
    }
}

// Sets up the row's failure just before the write is clicked. first is the first input, whose
// return to plain marks the first write as answered. deselect and closePort, when set, replace the
// default ways of clearing the selection and closing the port.
void OutcomeBench::arm(const QWidget *first)
{
    if (m_situation == QLatin1String("no device")) {
        // Nothing may wait on the simulator between the deselection and the click: the new
        // search's first answering unit would be selected meanwhile on a loaded machine.
        m_line.clearReceivedFrames();
        if (deselect) {
            deselect();
        } else {
            TreeItem::clearPublished();
        }
        return;
    } else if (m_situation == QLatin1String("port closed")) {
        if (closePort) {
            closePort();
        } else {
            m_fixture.bus()->disconnectDevice();
        }
    } else if (m_situation == QLatin1String("switch off")) {
        // The unit answers late, so the first write is still on the line when the port goes.
        m_line.command(QStringLiteral("delay 1 600"));
        // Polls every 10 ms until a write to E014 from unit 1 shows on the line, then closes the
        // port while that write is still waiting for its delayed answer.
        connect(&m_unplug, &QTimer::timeout, this, [this] {
            const QStringList frames = m_line.receivedFrames();
            const bool firstOnLine =
                std::any_of(frames.cbegin(), frames.cend(), [](const QString &f) {
                    // Matches the spaced hex text in which the line reports frames.
                    return f.startsWith(QLatin1String("01 10 e0 14"), Qt::CaseInsensitive);
                });
            if (firstOnLine) {
                m_unplug.stop();
                if (closePort) {
                    closePort();
                } else {
                    m_fixture.bus()->disconnectDevice();
                }
            }
        });
        m_unplug.start(10);
    } else if (m_doomed) {
        // Once the first input turns plain, its write has been answered, and the line is cut
        // before the next write.
        connect(&m_unplug, &QTimer::timeout, this, [this, first] {
            if (isPlain(first)) {
                m_unplug.stop();
                m_doomed->stopSocat();
            }
        });
        m_unplug.start(10);
    } else if (m_situation.startsWith(QLatin1String("exception")) ||
               m_situation.startsWith(QLatin1String("silent"))) {
        // "exception …" and "silent …" situations are simulator commands in their own right.
        m_line.command(m_situation);
    }
    // Runs after the commands above, so the "switch off" poll looks only at frames sent after
    // arming.
    m_line.clearReceivedFrames();
}

// Lifts the delay, silence or exception set by arm; other situations need nothing undone.
void OutcomeBench::disarm()
{
    if (m_situation == QLatin1String("switch off")) {
        m_line.command(QStringLiteral("delay 1 0"));
    }
    if (m_situation.startsWith(QLatin1String("silent"))) {
        m_line.command(QStringLiteral("silent 1 off"));
    } else if (m_situation.startsWith(QLatin1String("exception"))) {
        m_line.command(QStringLiteral("exception 1 off"));
    }
}

// Returns an empty text when the registers match, or else a description of the first mismatch. For
// landed {true, false, true} the expected values are 572, 120 and 536. An empty landed list skips
// both checks.
QString OutcomeBench::landedMismatch(const QList<bool> &landed)
{
    for (int i = 0; i < landed.size(); ++i) {
        const int expected = landed.at(i) ? OutcomeAfter.at(i) : OutcomeBefore.at(i);
        const int actual = m_line.registerValue(1, OutcomeRegisters.at(i));
        if (actual != expected) {
            return QStringLiteral("register %1 holds %2, not %3")
                .arg(QString::number(OutcomeRegisters.at(i), 16))
                .arg(actual)
                .arg(expected);
        }
    }
    // Refused before sending means no write reached the line at all. In the window the
    // online probe, a search and the curve polling read beside the page; only the page writes.
    QStringList written = m_line.receivedFrames();
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const QString &frame) { return frame.mid(3, 2) != "10"; }),
                  written.end());
    // In the "silent" rows the writes do reach the line and just go unanswered, so they are
    // exempt.
    if (landed == QList<bool>{false, false, false} &&
        !m_situation.startsWith(QLatin1String("silent")) && !written.isEmpty()) {
        return QStringLiteral("writes reached the line: ") + written.join(QLatin1Char(','));
    }
    return QString();
}

} // namespace ParameterTestKit
