/*
 * Exercises the QXlsx Document layer end to end: values are written, saved into the temporary
 * folder, loaded back and compared, and the same Document must refuse what a workbook cannot hold.
 * Files from other writers come two ways: Python scripts using openpyxl read our saves and write
 * files for us, and Package assembles parts by hand that zipBytes packs with QuaZip, so single
 * cells, styles and broken parts can be shaped exactly. Hostile and oversized files must fail to
 * load yet leave an empty document that still saves, and LoadLimits must name which bound a file
 * broke. Test functions share only m_dir, each reusing its own fixed file name from row to row.
 */
#include "testmessages.h"
#include "xlsxdocument.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <climits>

using QXlsx::Document;

// Lets QTest::addColumn and QFETCH carry LoadFailure values in the loadLimits rows; without it the
// type has no metatype and the column cannot be declared.
Q_DECLARE_METATYPE(QXlsx::LoadFailure)

namespace {

using Parts = QVector<QPair<QString, QByteArray>>;

// Namespaces written into the root elements of the hand-built workbook, sheet, shared string,
// style and relationship parts.
const QByteArray MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray RelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray PackageRelationshipNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Packs parts into an in-memory archive in the given order, deflated at level 1, or stored when
// compressed is false. Any open failure returns an empty array, which a caller would then write as
// a zero-byte file. zip.close() must come before the return, since it writes the central directory
// that readers look for at the end.
QByteArray zipBytes(const Parts &parts, bool compressed = true)
{
    QByteArray archive;
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate)) {
        return QByteArray();
    }
    for (const auto &part : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first), nullptr, 0,
                       compressed ? Z_DEFLATED : 0, 1)) {
            return QByteArray();
        }
        file.write(part.second);
        file.close();
    }
    zip.close();
    return archive;
}

// Builds one relationship element whose Type is the relationship namespace, "/" and kind, so kind
// "styles" gives the styles relationship.
QByteArray relationship(const QByteArray &id, const QByteArray &kind, const QByteArray &target)
{
    return "<Relationship Id=\"" + id + "\" Type=\"" + RelationshipNamespace + "/" + kind +
           "\" Target=\"" + target + "\"/>";
}

// A hand-made package in the shape other programs write: the sheet, shared
// strings and styles are given as XML, the rest is filled in.
struct Package
{
    // Rows without the sheetData tags, placed inside a generated worksheet.
    QByteArray sheetData;
    QByteArray sharedStrings; // the <si> items; none means no shared string part
    QByteArray styles;        // a whole styles part; none means no styles part
    // Inserted as is inside the workbook element before sheets, e.g. a workbookPr element.
    QByteArray workbookProperties;
    // Relative to xl/, where the workbook lives; the part itself is always stored at
    // xl/worksheets/sheet1.xml, so changing this points the relationship elsewhere.
    QByteArray sheetTarget = "worksheets/sheet1.xml";
    QByteArray workbookTarget = "xl/workbook.xml";
    QByteArray sheetXml; // replaces the sheet built from sheetData when set

    // Part order is relied on by hostileFiles_data: index 2 is always the workbook and the sheet
    // always comes last, with the styles and shared string parts present only when their fields
    // are set. The single sheet, named Made, refers to rId1, the worksheet relationship; styles
    // and shared strings take rId2 and rId3.
    Parts parts() const
    {
        Parts result;
        // Content types give only extension defaults for rels and xml, with no override per part.
        result.append({QStringLiteral("[Content_Types].xml"),
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "content-types\"><Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
        result.append({QStringLiteral("_rels/.rels"),
                       "<Relationships xmlns=\"" + PackageRelationshipNamespace + "\">" +
                           relationship("rId1", "officeDocument", workbookTarget) +
                           "</Relationships>"});
        result.append({QStringLiteral("xl/workbook.xml"),
                       "<workbook xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
                           RelationshipNamespace + "\">" + workbookProperties +
                           "<sheets><sheet name=\"Made\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>"});
        QByteArray relationships = relationship("rId1", "worksheet", sheetTarget);
        if (!styles.isEmpty()) {
            relationships += relationship("rId2", "styles", "styles.xml");
            result.append({QStringLiteral("xl/styles.xml"), styles});
        }
        if (!sharedStrings.isEmpty()) {
            relationships += relationship("rId3", "sharedStrings", "sharedStrings.xml");
            result.append({QStringLiteral("xl/sharedStrings.xml"),
                           "<sst xmlns=\"" + MainNamespace + "\">" + sharedStrings + "</sst>"});
        }
        result.append({QStringLiteral("xl/_rels/workbook.xml.rels"),
                       "<Relationships xmlns=\"" + PackageRelationshipNamespace + "\">" +
                           relationships + "</Relationships>"});
        result.append({QStringLiteral("xl/worksheets/sheet1.xml"),
                       sheetXml.isEmpty()
                           ? "<worksheet xmlns=\"" + MainNamespace + "\"><sheetData>" + sheetData +
                                 "</sheetData></worksheet>"
                           : sheetXml});
        return result;
    }

    QByteArray bytes() const { return zipBytes(parts()); }
};

// A styles part whose cell style 1 has the number format given by id, or by
// code under id 164.
QByteArray stylesWithFormat(int id, const QByteArray &code)
{
    QByteArray numFmts;
    if (!code.isEmpty()) {
        numFmts = "<numFmts count=\"1\"><numFmt numFmtId=\"" + QByteArray::number(id) +
                  "\" formatCode=\"" + code + "\"/></numFmts>";
    }
    return "<styleSheet xmlns=\"" + MainNamespace + "\">" + numFmts +
           "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"" + QByteArray::number(id) +
           "\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
}

// Wraps cells in row 1; the cell references are left to the caller.
QByteArray oneCell(const QByteArray &cell)
{
    return "<row r=\"1\">" + cell + "</row>";
}

} // namespace

class TestXlsx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void roundTrip_data();
    void roundTrip();
    void refusedWrites_data();
    void refusedWrites();
    void numberFormats_data();
    void numberFormats();
    void sheetNames_data();
    void sheetNames();
    void sheetsAndActiveSheet();
    void documentWithoutSheets();
    void columnWidthRanges();
    void saveFailures();

    void openpyxlReadsOurWorkbook();
    void weReadOpenpyxlWorkbook();
    void cellsOfOtherWriters_data();
    void cellsOfOtherWriters();

    void hostileFiles_data();
    void hostileFiles();
    void loadLimits_data();
    void loadLimits();

private:
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QByteArray savedWorkbookBytes();
    QJsonObject runPython(const QString &script, const QString &file, bool expectJson);

    // Removed with its files when the test object goes away; tests overwrite their own fixed file
    // names from row to row.
    QTemporaryDir m_dir;
};

void TestXlsx::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Runs a script from XLSX_TEST_SCRIPTS on file under /usr/bin/python3 and gives up after 120000
// ms, killing the process and waiting for it to end. A timeout, a crash or a non-zero exit returns
// an empty object and logs standard error; with expectJson false success is a one-key object, so
// callers test success with isEmpty. Otherwise standard output is parsed as one JSON object, and
// output that is not one also comes back empty.
QJsonObject TestXlsx::runPython(const QString &script, const QString &file, bool expectJson)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(XLSX_TEST_SCRIPTS "/") + script, file});
    // A process that never started also makes waitForFinished return false, so a missing
    // interpreter ends here too.
    if (!python.waitForFinished(120000)) {
        python.kill();
        python.waitForFinished();
        qWarning("%s did not finish", qPrintable(script));
        return QJsonObject();
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(script), python.readAllStandardError().constData());
        return QJsonObject();
    }
    if (!expectJson) {
        return QJsonObject{{QStringLiteral("ok"), true}};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Forty rows give a workbook the caller requires to exceed 1000 bytes, so the cuts at 120 bytes,
// at half the size and 40 bytes short of the end each fall inside it. Returns empty when saving or
// reading back fails.
QByteArray TestXlsx::savedWorkbookBytes()
{
    Document document;
    document.addSheet();
    for (int row = 1; row <= 40; ++row) {
        document.write(row, 1, row);
        document.write(row, 2, QStringLiteral("text %1").arg(row));
    }
    const QString path = filePath(QStringLiteral("valid-source.xlsx"));
    if (!document.saveAs(path)) {
        return QByteArray();
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestXlsx::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    // Most rows expect the value back unchanged; the rows after them give a second value where the
    // stored cell form changes the type.
    auto same = [](const char *name, const QVariant &value) {
        QTest::newRow(name) << value << value;
    };
    same("chinese", QStringLiteral("电池电压 设定值"));
    same("xml special characters", QStringLiteral("<a href=\"x\">&amp; 'q'</a> & < >"));
    same("leading and trailing spaces", QStringLiteral("  padded  "));
    same("only spaces", QStringLiteral("   "));
    same("empty text", QStringLiteral(""));
    same("line feed and tab", QStringLiteral("line1\nline2\tend"));
    same("carriage return", QStringLiteral("a\r\nb"));
    same("control character", QString(QStringLiteral("bell")) + QChar(7));
    // The literal _x0041_ must come back as written, so text that already looks like an escape has
    // to be stored so that the reader does not decode it as one.
    same("text that looks like an escape", QStringLiteral("_x0041_ and _x005F_"));
    same("emoji", QString::fromUtf8("battery \xF0\x9F\x94\x8B"));
    // 32767 characters is the longest text write accepts; refusedWrites shows 32768 is refused.
    same("longest text", QString(32767, QLatin1Char('w')));
    same("int", 42);
    same("negative int", -17);
    same("zero", 0);
    same("int max", INT_MAX);
    same("int min", INT_MIN);
    same("negative double", -1234.5678);
    same("large double", 1.7976931348623157e308);
    same("tiny double", 2.2250738585072014e-308);
    same("one tenth", 0.1);
    same("bool true", true);
    same("bool false", false);
    same("date", QDate(2024, 2, 29));
    same("first day of 1900", QDate(1900, 1, 1));
    // The 1900 date system counts serial 60 as a day that never existed; these rows check the days
    // on either side of it survive writing and reading.
    same("last day before the fake leap day", QDate(1900, 2, 28));
    same("first day after the fake leap day", QDate(1900, 3, 1));
    same("last day of 9999", QDate(9999, 12, 31));
    same("date and time", QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30, 250)));
    same("time", QTime(6, 30, 15));
    // 3.0 is whole, so it reads back as int 3; 5000000000 is past INT_MAX (2147483647), so it can
    // only come back as double.
    QTest::newRow("whole double comes back as int") << QVariant(3.0) << QVariant(3);
    QTest::newRow("integer beyond int comes back as double")
        << QVariant(qlonglong(5000000000)) << QVariant(5000000000.0);
    QTest::newRow("byte array comes back as text")
        << QVariant(QByteArray("bytes")) << QVariant(QStringLiteral("bytes"));
    QTest::newRow("date at midnight as date and time")
        << QVariant(QDateTime(QDate(2020, 1, 1), QTime(0, 0)))
        << QVariant(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
}

void TestXlsx::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);

    // The writing Document lives in its own block so it is gone before the file is loaded.
    const QString path = filePath(QStringLiteral("roundtrip.xlsx"));
    {
        Document document;
        QVERIFY(document.addSheet());
        QVERIFY(document.write(3, 2, value));
        // The neighbour at (3,3) and the empty cells at (3,1) and (2,2) show the value stayed in
        // its own cell.
        QVERIFY(document.write(3, 3, QStringLiteral("neighbour")));
        QVERIFY(document.saveAs(path));
    }
    Document loaded(path);
    QVERIFY(loaded.isLoadPackage());
    const QVariant read = loaded.read(3, 2);
    // Types are compared first because QVariant equality can match across numeric types; doubles
    // are then compared as doubles so QCOMPARE's fuzzy comparison applies.
    QCOMPARE(read.userType(), expected.userType());
    if (expected.userType() == QMetaType::Double) {
        QCOMPARE(read.toDouble(), expected.toDouble());
    } else {
        QCOMPARE(read, expected);
    }
    QCOMPARE(loaded.read(3, 3), QVariant(QStringLiteral("neighbour")));
    QVERIFY(!loaded.read(3, 1).isValid());
    QVERIFY(!loaded.read(2, 2).isValid());
}

void TestXlsx::refusedWrites_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");

    // The grid is 1048576 rows by 16384 columns counted from 1; NaN and infinity, text over 32767
    // characters, dates before 1900, invalid dates and types with no cell form are all refused.
    QTest::newRow("row zero") << 0 << 1 << QVariant(1);
    QTest::newRow("column zero") << 1 << 0 << QVariant(1);
    QTest::newRow("negative row") << -3 << 1 << QVariant(1);
    QTest::newRow("row beyond the grid") << 1048577 << 1 << QVariant(1);
    QTest::newRow("column beyond the grid") << 1 << 16385 << QVariant(1);
    QTest::newRow("not a number") << 1 << 1 << QVariant(qQNaN());
    QTest::newRow("infinity") << 1 << 1 << QVariant(-qInf());
    QTest::newRow("text too long") << 1 << 1 << QVariant(QString(32768, QLatin1Char('x')));
    QTest::newRow("date before 1900") << 1 << 1 << QVariant(QDate(1899, 12, 31));
    QTest::newRow("invalid date") << 1 << 1 << QVariant(QDate());
    QTest::newRow("invalid date and time") << 1 << 1 << QVariant(QDateTime());
    QTest::newRow("type without a cell form") << 1 << 1 << QVariant(QSize(2, 3));
}

void TestXlsx::refusedWrites()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, value);

    Document document;
    // A write to a sheetless document normally adds the default sheet, yet a refused value leaves
    // nothing behind to read.
    QVERIFY(!document.write(row, column, value));
    QVERIFY(!document.read(row, column).isValid());

    // A refused value must not end up in the file either.
    QVERIFY(document.write(2, 2, QStringLiteral("kept")));
    const QString path = filePath(QStringLiteral("refused.xlsx"));
    QVERIFY(document.saveAs(path));
    Document loaded(path);
    QVERIFY(loaded.isLoadPackage());
    QCOMPARE(loaded.read(2, 2), QVariant(QStringLiteral("kept")));
    QVERIFY(!loaded.read(1, 1).isValid());
}

void TestXlsx::numberFormats_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("formatIndex");
    QTest::addColumn<QString>("formatCode");
    QTest::addColumn<QVariant>("expected");

    // Serial 0.75 under hh:mm is 0.75 × 24 = 18 hours; 45000.5 under built-in 22 keeps the half
    // day as noon. A date written with format "0" comes back as its serial 45293, an int since it
    // is whole.
    QTest::newRow("number shown as a date")
        << QVariant(45000) << 0 << QStringLiteral("yyyy-mm-dd") << QVariant(QDate(2023, 3, 15));
    QTest::newRow("number shown as a time")
        << QVariant(0.75) << 0 << QStringLiteral("hh:mm") << QVariant(QTime(18, 0));
    QTest::newRow("built-in date and time index")
        << QVariant(45000.5) << 22 << QString()
        << QVariant(QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    QTest::newRow("date shown as a number")
        << QVariant(QDate(2024, 1, 2)) << 0 << QStringLiteral("0") << QVariant(45293);
    // Built-in 10 is a percent format and 500 is not a built-in id, so both leave the double; text
    // under date format 14 stays text.
    QTest::newRow("percent") << QVariant(0.5) << 10 << QString() << QVariant(0.5);
    QTest::newRow("unknown built-in index is general")
        << QVariant(1.25) << 500 << QString() << QVariant(1.25);
    QTest::newRow("text keeps a date format")
        << QVariant(QStringLiteral("2024")) << 14 << QString() << QVariant(QStringLiteral("2024"));
}

void TestXlsx::numberFormats()
{
    QFETCH(QVariant, value);
    QFETCH(int, formatIndex);
    QFETCH(QString, formatCode);
    QFETCH(QVariant, expected);

    // An empty code selects the row's built-in index; otherwise the code becomes a custom format.
    QXlsx::Format format;
    if (formatCode.isEmpty()) {
        format.setNumberFormatIndex(formatIndex);
    } else {
        format.setNumberFormat(formatCode);
    }
    // A second custom format in the same file must keep its own id.
    QXlsx::Format other;
    other.setNumberFormat(QStringLiteral("0.000"));

    Document document;
    QVERIFY(document.write(1, 1, 7.5, other));
    QVERIFY(document.write(2, 1, value, format));
    const QString path = filePath(QStringLiteral("formats.xlsx"));
    QVERIFY(document.saveAs(path));
    Document loaded(path);
    QVERIFY(loaded.isLoadPackage());
    QCOMPARE(loaded.read(2, 1).userType(), expected.userType());
    QCOMPARE(loaded.read(2, 1), expected);
    // (1,1) still reads as a plain 7.5, not a date, so the custom code of row 2 did not take over
    // its id.
    QCOMPARE(loaded.read(1, 1), QVariant(7.5));
}

void TestXlsx::sheetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << QStringLiteral("Parameters") << true;
    QTest::newRow("chinese") << QStringLiteral("参数表") << true;
    QTest::newRow("31 characters") << QString(31, QLatin1Char('n')) << true;
    QTest::newRow("inner apostrophe") << QStringLiteral("Tom's") << true;
    QTest::newRow("32 characters") << QString(32, QLatin1Char('n')) << false;
    QTest::newRow("colon") << QStringLiteral("a:b") << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    QTest::newRow("question mark") << QStringLiteral("what?") << false;
    QTest::newRow("star") << QStringLiteral("a*") << false;
    QTest::newRow("brackets") << QStringLiteral("[x]") << false;
    QTest::newRow("leading apostrophe") << QStringLiteral("'quoted") << false;
    QTest::newRow("trailing apostrophe") << QStringLiteral("quoted'") << false;
    QTest::newRow("control character") << QStringLiteral("tab\there") << false;
}

void TestXlsx::sheetNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    Document document;
    // A refused name adds no sheet at all; an accepted one must survive save and load unchanged.
    QCOMPARE(document.addSheet(name), accepted);
    if (!accepted) {
        QVERIFY(document.sheetNames().isEmpty());
        return;
    }
    QVERIFY(document.write(1, 1, 5));
    const QString path = filePath(QStringLiteral("named.xlsx"));
    QVERIFY(document.saveAs(path));
    Document loaded(path);
    QCOMPARE(loaded.sheetNames(), QStringList{name});
    QCOMPARE(loaded.read(1, 1), QVariant(5));
}

void TestXlsx::sheetsAndActiveSheet()
{
    Document document;
    QVERIFY(document.addSheet());
    QVERIFY(document.write(1, 1, QStringLiteral("first")));
    QVERIFY(document.addSheet(QStringLiteral("Data")));
    // Names clash regardless of case, so "data" and "SHEET1" are refused, and chart sheets are
    // refused too. An empty name with the worksheet type gets Sheet3 here, as the third sheet.
    QVERIFY(!document.addSheet(QStringLiteral("data")));
    QVERIFY(!document.addSheet(QStringLiteral("SHEET1")));
    QVERIFY(!document.addSheet(QStringLiteral("Chart"), QXlsx::AbstractSheet::ST_ChartSheet));
    QVERIFY(document.addSheet(QString(), QXlsx::AbstractSheet::ST_WorkSheet));
    QCOMPARE(document.sheetNames(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Data"),
                                                 QStringLiteral("Sheet3")}));
    // Reads and writes follow the sheet added last.
    QVERIFY(!document.read(1, 1).isValid());
    QVERIFY(document.write(1, 1, QStringLiteral("third")));
    QVERIFY(document.setColumnWidth(2, 12.5));

    const QString path = filePath(QStringLiteral("sheets.xlsx"));
    QVERIFY(document.saveAs(path));
    Document loaded(path);
    QVERIFY(loaded.isLoadPackage());
    QCOMPARE(loaded.sheetNames(), document.sheetNames());
    // The reloaded document also reads from Sheet3, not Sheet1's "first", so the sheet in use is
    // saved with the file; column 1 never had a width and reads 0.0.
    QCOMPARE(loaded.read(1, 1), QVariant(QStringLiteral("third")));
    QCOMPARE(loaded.columnWidth(2), 12.5);
    QCOMPARE(loaded.columnWidth(1), 0.0);
}

void TestXlsx::documentWithoutSheets()
{
    Document empty;
    // A default-built Document is not loaded and has no sheet, yet read and sheetNames answer
    // without error.
    QVERIFY(!empty.isLoadPackage());
    QVERIFY(!empty.read(1, 1).isValid());
    QVERIFY(empty.sheetNames().isEmpty());

    // A workbook file needs a sheet, so an empty document still saves one.
    const QString emptyPath = filePath(QStringLiteral("empty.xlsx"));
    QVERIFY(empty.saveAs(emptyPath));
    Document reloaded(emptyPath);
    QVERIFY(reloaded.isLoadPackage());
    QCOMPARE(reloaded.sheetNames(), QStringList{QStringLiteral("Sheet1")});
    QVERIFY(!reloaded.read(1, 1).isValid());

    // Writing without a sheet adds the default one; save() uses the name the
    // document was opened with, even when that file did not exist.
    const QString newPath = filePath(QStringLiteral("new-by-name.xlsx"));
    Document named(newPath);
    QVERIFY(!named.isLoadPackage());
    // The bottom-right cell of the grid is the largest write accepted.
    QVERIFY(named.write(1048576, 16384, QStringLiteral("corner")));
    QVERIFY(named.write(1, 1, 1));
    QCOMPARE(named.sheetNames(), QStringList{QStringLiteral("Sheet1")});
    QVERIFY(named.save());
    Document corner(newPath);
    QVERIFY(corner.isLoadPackage());
    QCOMPARE(corner.read(1048576, 16384), QVariant(QStringLiteral("corner")));

    // An invalid value empties a cell.
    QVERIFY(corner.write(1, 1, QVariant()));
    QVERIFY(!corner.read(1, 1).isValid());
    // A Document built without a name has no path, so save() fails.
    QVERIFY(!Document().save());
}

void TestXlsx::columnWidthRanges()
{
    // Column ranges as other writers give them: 1 to 16384 at width 9, then 3 to 4 at 20 over it,
    // a reversed range 5 to 2 and a width of 999. The last two are dropped on load, so columns 5
    // and 7 keep 9 from the first range.
    Package package;
    package.sheetXml = "<worksheet xmlns=\"" + MainNamespace +
                       "\"><cols><col min=\"1\" max=\"16384\" width=\"9\"/>"
                       "<col min=\"3\" max=\"4\" width=\"20\"/>"
                       "<col min=\"5\" max=\"2\" width=\"30\"/>"
                       "<col min=\"7\" max=\"7\" width=\"999\"/></cols>"
                       "<sheetData/></worksheet>";
    const QString path = filePath(QStringLiteral("widths.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(package.bytes());
    file.close();

    Document document(path);
    QVERIFY(document.isLoadPackage());
    QCOMPARE(document.columnWidth(1), 9.0);
    QCOMPARE(document.columnWidth(3), 20.0);
    QCOMPARE(document.columnWidth(4), 20.0);
    QCOMPARE(document.columnWidth(5), 9.0);
    QCOMPARE(document.columnWidth(7), 9.0);
    QCOMPARE(document.columnWidth(16384), 9.0);

    // Setting column 4 splits the 3 to 4 range, leaving 3 at 20. Columns outside 1 to 16384 and
    // widths of 256 or below zero are refused and change nothing, so column 2 still reads 9 after
    // saving.
    QVERIFY(document.setColumnWidth(4, 33.0));
    QVERIFY(!document.setColumnWidth(0, 10.0));
    QVERIFY(!document.setColumnWidth(16385, 10.0));
    QVERIFY(!document.setColumnWidth(2, 256.0));
    QVERIFY(!document.setColumnWidth(2, -1.0));
    QVERIFY(document.save());
    Document again(path);
    QCOMPARE(again.columnWidth(3), 20.0);
    QCOMPARE(again.columnWidth(4), 33.0);
    QCOMPARE(again.columnWidth(5), 9.0);
    QCOMPARE(again.columnWidth(2), 9.0);
}

void TestXlsx::saveFailures()
{
    Document document;
    QVERIFY(document.write(1, 1, 1));
    // Missing parent folders are not created, and a failed save leaves no file behind.
    const QString missingFolder = filePath(QStringLiteral("missing/deeper/out.xlsx"));
    QVERIFY(!document.saveAs(missingFolder));
    QVERIFY(!QFile::exists(missingFolder));
    // A path naming a folder fails and leaves the folder as it was; an empty path fails as well.
    QVERIFY(!document.saveAs(m_dir.path()));
    QVERIFY(QFileInfo(m_dir.path()).isDir());
    QVERIFY(!document.saveAs(QString()));

    // A save over an existing file replaces it whole.
    const QString path = filePath(QStringLiteral("replaced.xlsx"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'o'));
    old.close();
    QVERIFY(document.saveAs(path));
    Document loaded(path);
    QVERIFY(loaded.isLoadPackage());
    QCOMPARE(loaded.read(1, 1), QVariant(1));
}

void TestXlsx::openpyxlReadsOurWorkbook()
{
    Document document;
    // The first sheet holds a cell but is not the one in use; the second, added last, gets the
    // default name Sheet2 and must be reported as active. Each Expected gives the cell, the value
    // written, and the Python type and value the script must report.
    QVERIFY(document.addSheet(QStringLiteral("Ignored")));
    QVERIFY(document.write(1, 1, QStringLiteral("not the active sheet")));
    QVERIFY(document.addSheet());
    struct Expected
    {
        const char *reference;
        int row;
        int column;
        QVariant value;
        const char *pythonType;
        QVariant pythonValue;
    };
    // AB is column 28, and 9007199254740992 is 2^53, which Python sees as int while JSON carries
    // it as a double. Dates and times come back as ISO text.
    const QVector<Expected> cells = {
        {"A1", 1, 1, QStringLiteral("sequence"), "str", QStringLiteral("sequence")},
        {"B1", 1, 2, QStringLiteral("设备"), "str", QStringLiteral("设备")},
        {"C1", 1, 3, QStringLiteral("<&>\"'"), "str", QStringLiteral("<&>\"'")},
        {"D1", 1, 4, QStringLiteral("  padded  "), "str", QStringLiteral("  padded  ")},
        {"E1", 1, 5, QStringLiteral("sequence"), "str", QStringLiteral("sequence")},
        {"A2", 2, 1, 1, "int", 1},
        {"B2", 2, 2, INT_MIN, "int", INT_MIN},
        {"C2", 2, 3, -7.25, "float", -7.25},
        {"D2", 2, 4, 1e20, "float", 1e20},
        {"E2", 2, 5, 0.1, "float", 0.1},
        {"F2", 2, 6, true, "bool", true},
        {"G2", 2, 7, false, "bool", false},
        {"A3", 3, 1, QDate(2024, 2, 29), "datetime", QStringLiteral("2024-02-29T00:00:00")},
        {"B3", 3, 2, QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30)), "datetime",
         QStringLiteral("2024-05-17T13:45:30")},
        {"C3", 3, 3, QTime(6, 30), "time", QStringLiteral("06:30:00")},
        {"AB12", 12, 28, qlonglong(9007199254740992), "int", 9007199254740992.0},
    };
    for (const Expected &cell : cells) {
        QVERIFY(document.write(cell.row, cell.column, cell.value));
    }
    QVERIFY(document.setColumnWidth(3, 20.0));
    QVERIFY(document.setColumnWidth(4, 17));
    const QString path = filePath(QStringLiteral("for-openpyxl.xlsx"));
    QVERIFY(document.saveAs(path));

    // The script prints one JSON object with the active sheet name, the sheet names, the cells as
    // [type, value] pairs keyed by reference and the widths keyed by column letter.
    const QJsonObject result = runPython(QStringLiteral("openpyxl_read.py"), path, true);
    QVERIFY2(!result.isEmpty(), "openpyxl could not read the workbook");
    QCOMPARE(result.value(QStringLiteral("active")).toString(), QStringLiteral("Sheet2"));
    QCOMPARE(result.value(QStringLiteral("sheets")).toVariant().toStringList(),
             (QStringList{QStringLiteral("Ignored"), QStringLiteral("Sheet2")}));
    const QJsonObject read = result.value(QStringLiteral("cells")).toObject();
    // The cell count must match the list, so no cell was reported beyond those written.
    QCOMPARE(read.size(), cells.size());

    for (const Expected &cell : cells) {
        const QJsonArray pair = read.value(QLatin1String(cell.reference)).toArray();
        QVERIFY2(pair.size() == 2, cell.reference);
        QCOMPARE(pair.at(0).toString(), QString::fromLatin1(cell.pythonType));
        // JSON numbers are compared as doubles, since an int from Python arrives as a JSON double
        // either way.
        if (pair.at(1).isDouble()) {
            QCOMPARE(pair.at(1).toDouble(), cell.pythonValue.toDouble());
        } else {
            QCOMPARE(pair.at(1).toVariant(), cell.pythonValue);
        }
    }

    const QJsonObject widths = result.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 20.0);
    QCOMPARE(widths.value(QStringLiteral("D")).toDouble(), 17.0);
    // Column A had no width set and must not appear among the widths.
    QVERIFY(!widths.contains(QStringLiteral("A")));
}

void TestXlsx::weReadOpenpyxlWorkbook()
{
    const QString path = filePath(QStringLiteral("from-openpyxl.xlsx"));
    // The write script runs with expectJson false, so only its exit status counts.
    QVERIFY2(!runPython(QStringLiteral("openpyxl_write.py"), path, false).isEmpty(),
             "openpyxl could not write the workbook");

    Document document(path);
    QVERIFY(document.isLoadPackage());
    QCOMPARE(document.sheetNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Data")}));
    // The sheet the file had open.
    QCOMPARE(document.read(1, 1), QVariant(QStringLiteral("sequence")));
    QCOMPARE(document.read(1, 2), QVariant(QStringLiteral("中文 值")));
    QCOMPARE(document.read(1, 3), QVariant(QStringLiteral("<&>\"'")));
    QCOMPARE(document.read(1, 4), QVariant(QStringLiteral("  padded  ")));
    QCOMPARE(document.read(2, 1), QVariant(42));
    QCOMPARE(document.read(2, 2), QVariant(-7.25));
    // 1e20 is beyond any int, so it must come back as double; -2147483649 is one below INT_MIN and
    // is a double for the same reason.
    QCOMPARE(document.read(2, 3).userType(), int(QMetaType::Double));
    QCOMPARE(document.read(2, 3).toDouble(), 1e20);
    QCOMPARE(document.read(2, 4), QVariant(true));
    QCOMPARE(document.read(2, 5), QVariant(false));
    QCOMPARE(document.read(2, 6), QVariant(-2147483649.0));
    QCOMPARE(document.read(3, 1), QVariant(QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30))));
    QCOMPARE(document.read(3, 2), QVariant(QDate(2023, 1, 2)));
    QCOMPARE(document.read(3, 3), QVariant(QTime(6, 30)));
    QCOMPARE(document.read(3, 4), QVariant(0.5));
    // Formulas give the result the file stored, nothing when it stored none.
    QCOMPARE(document.read(4, 1), QVariant(42));
    QCOMPARE(document.read(4, 2), QVariant(QStringLiteral("sequencex")));
    QVERIFY(!document.read(4, 3).isValid());
    QVERIFY(!document.read(9, 7).isValid());
    QCOMPARE(document.columnWidth(2), 33.0);
}

void TestXlsx::cellsOfOtherWriters_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QByteArray>("sharedStrings");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    // none is an empty array, so such a row has no shared string or styles part; styledA1 and
    // dated give cell A1 style 1.
    const QByteArray none;
    const QByteArray styledA1 = oneCell("<c r=\"A1\" s=\"1\"><v>45000</v></c>");
    auto cell = [](const QByteArray &xml) { return oneCell(xml); };
    auto dated = [](const QByteArray &value) {
        return oneCell("<c r=\"A1\" s=\"1\"><v>" + value + "</v></c>");
    };

    // Shared string indices count from 0, so <v>1</v> picks "one".
    QTest::newRow("shared string") << cell("<c r=\"A1\" t=\"s\"><v>1</v></c>")
                                   << QByteArray("<si><t>zero</t></si><si><t>one</t></si>") << none
                                   << false << 1 << 1 << QVariant(QStringLiteral("one"));
    // Rich text runs are joined and their formatting dropped; xml:space="preserve" keeps the
    // trailing space of "tery ".
    QTest::newRow("rich text runs")
        << cell("<c r=\"A1\" t=\"s\"><v>0</v></c>")
        << QByteArray("<si><r><rPr><b/></rPr><t>Bat</t></r><r><t xml:space=\"preserve\">tery "
                      "</t></r><r><t>V</t></r></si>")
        << none << false << 1 << 1 << QVariant(QStringLiteral("Battery V"));
    QTest::newRow("phonetic hint left out")
        << cell("<c r=\"A1\" t=\"s\"><v>0</v></c>")
        << QByteArray("<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>カンジ</t></rPh>"
                      "<phoneticPr fontId=\"1\"/></si>")
        << none << false << 1 << 1 << QVariant(QStringLiteral("漢字"));
    // _x000D_ in stored text is read back as a carriage return.
    QTest::newRow("escaped carriage return")
        << cell("<c r=\"A1\" t=\"s\"><v>0</v></c>") << QByteArray("<si><t>a_x000D_b</t></si>")
        << none << false << 1 << 1 << QVariant(QStringLiteral("a\rb"));
    QTest::newRow("empty shared string")
        << cell("<c r=\"A1\" t=\"s\"><v>0</v></c>") << QByteArray("<si><t/></si>") << none << false
        << 1 << 1 << QVariant(QStringLiteral(""));
    QTest::newRow("inline string")
        << cell("<c r=\"A1\" t=\"inlineStr\"><is><t>inline</t></is></c>") << none << none << false
        << 1 << 1 << QVariant(QStringLiteral("inline"));
    QTest::newRow("inline rich text")
        << cell("<c r=\"A1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>")
        << none << none << false << 1 << 1 << QVariant(QStringLiteral("inline"));
    // For formula cells the stored <v> result is read; the formula itself is not computed.
    QTest::newRow("formula with text result")
        << cell("<c r=\"A1\" t=\"str\"><f>B1&amp;\"x\"</f><v>yx</v></c>") << none << none << false
        << 1 << 1 << QVariant(QStringLiteral("yx"));
    QTest::newRow("formula with number result") << cell("<c r=\"A1\"><f>1+1</f><v>2</v></c>")
                                                << none << none << false << 1 << 1 << QVariant(2);
    QTest::newRow("shared formula result")
        << cell("<c r=\"A1\"><f t=\"shared\" si=\"0\"/><v>2.5</v></c>") << none << none << false
        << 1 << 1 << QVariant(2.5);
    QTest::newRow("formula without result")
        << cell("<c r=\"A1\"><f>1+1</f></c>") << none << none << false << 1 << 1 << QVariant();
    // An error cell reads as its error text.
    QTest::newRow("error value") << cell("<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>") << none
                                 << none << false << 1 << 1 << QVariant(QStringLiteral("#DIV/0!"));
    QTest::newRow("boolean") << cell("<c r=\"A1\" t=\"b\"><v>1</v></c>") << none << none << false
                             << 1 << 1 << QVariant(true);
    QTest::newRow("iso date") << cell("<c r=\"A1\" t=\"d\"><v>2024-03-01</v></c>") << none << none
                              << false << 1 << 1 << QVariant(QDate(2024, 3, 1));
    QTest::newRow("iso date and time")
        << cell("<c r=\"A1\" t=\"d\"><v>2024-03-01T08:15:00</v></c>") << none << none << false << 1
        << 1 << QVariant(QDateTime(QDate(2024, 3, 1), QTime(8, 15)));
    // 1.5E3 is 1500, a whole number, so it reads as int; 3000000000 is past INT_MAX and stays
    // double.
    QTest::newRow("number with exponent") << cell("<c r=\"A1\"><v>1.5E3</v></c>") << none << none
                                          << false << 1 << 1 << QVariant(1500);
    QTest::newRow("whole number beyond int")
        << cell("<c r=\"A1\" t=\"n\"><v>3000000000</v></c>") << none << none << false << 1 << 1
        << QVariant(3000000000.0);
    // A cell without r follows the cell before it in its row, so the second cell of row 4 is B4; a
    // row without r follows the row before it, so the second row is row 2.
    QTest::newRow("cells without reference")
        << QByteArray("<row r=\"4\"><c><v>1</v></c><c><v>2</v></c></row>") << none << none << false
        << 4 << 2 << QVariant(2);
    QTest::newRow("rows without number")
        << QByteArray("<row><c r=\"A1\"><v>1</v></c></row><row><c><v>7</v></c></row>") << none
        << none << false << 2 << 1 << QVariant(7);
    QTest::newRow("lower-case reference")
        << cell("<c r=\"b1\"><v>3</v></c>") << none << none << false << 1 << 2 << QVariant(3);
    // XFD1048576 is the last cell of the grid, column 16384.
    QTest::newRow("last cell of the grid")
        << QByteArray("<row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row>") << none << none
        << false << 1048576 << 16384 << QVariant(9);
    // A styled cell with no value is empty, and a style index past cellXfs falls back to the plain
    // number.
    QTest::newRow("styled empty cell")
        << cell("<c r=\"A1\" s=\"1\"/>") << none << stylesWithFormat(14, none) << false << 1 << 1
        << QVariant();
    QTest::newRow("style index out of range")
        << cell("<c r=\"A1\" s=\"99\"><v>5</v></c>") << none << stylesWithFormat(14, none) << false
        << 1 << 1 << QVariant(5);

    // Serial 45000 under built-in 14 reads as a date; 45000.25 under the same format has a time of
    // day, so it becomes a date and time at 0.25 × 24 = 6 hours.
    QTest::newRow("built-in date format") << styledA1 << none << stylesWithFormat(14, none) << false
                                          << 1 << 1 << QVariant(QDate(2023, 3, 15));
    QTest::newRow("built-in date and time format")
        << dated("45000.5") << none << stylesWithFormat(22, none) << false << 1 << 1
        << QVariant(QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    QTest::newRow("date format with a time of day")
        << dated("45000.25") << none << stylesWithFormat(14, none) << false << 1 << 1
        << QVariant(QDateTime(QDate(2023, 3, 15), QTime(6, 0)));
    // Built-in 20 is a time, and 0.75 of a day is 18 hours.
    QTest::newRow("built-in time format") << dated("0.75") << none << stylesWithFormat(20, none)
                                          << false << 1 << 1 << QVariant(QTime(18, 0));
    // Escaped characters and quoted literal text inside a code do not stop a date code from being
    // seen as one; &quot; is needed because the code sits in an XML attribute.
    QTest::newRow("custom date format")
        << styledA1 << none << stylesWithFormat(164, "yyyy\\-mm\\-dd") << false << 1 << 1
        << QVariant(QDate(2023, 3, 15));
    QTest::newRow("custom chinese date format")
        << styledA1 << none
        << stylesWithFormat(164, "yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;") << false << 1
        << 1 << QVariant(QDate(2023, 3, 15));
    // 0.000694444444444444 of a day times 86400 seconds is 60 seconds, read under mm:ss as one
    // minute.
    QTest::newRow("custom minutes and seconds")
        << dated("0.000694444444444444") << none << stylesWithFormat(164, "mm:ss") << false << 1
        << 1 << QVariant(QTime(0, 1));
    QTest::newRow("custom date and time format")
        << dated("45000.5") << none << stylesWithFormat(165, "dd/mm/yyyy hh:mm AM/PM") << false << 1
        << 1 << QVariant(QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    // A numFmt entry for id 14 replaces the built-in date format, so 45000 stays a number, an int
    // since it is whole.
    QTest::newRow("redefined built-in id")
        << styledA1 << none << stylesWithFormat(14, "0.00") << false << 1 << 1 << QVariant(45000);
    QTest::newRow("percent stays a number")
        << dated("0.5") << none << stylesWithFormat(10, none) << false << 1 << 1 << QVariant(0.5);
    // Date letters inside quotes, a colour in brackets and an elapsed-hours [h] code do not make a
    // date, so these values stay numbers.
    QTest::newRow("quoted letters are not a date")
        << dated("3.5") << none << stylesWithFormat(164, "0.0&quot; days&quot;") << false << 1 << 1
        << QVariant(3.5);
    QTest::newRow("colour in brackets is not a date")
        << dated("3.5") << none << stylesWithFormat(164, "[Red]0.00") << false << 1 << 1
        << QVariant(3.5);
    QTest::newRow("elapsed hours stay a number")
        << dated("1.5") << none << stylesWithFormat(164, "[h]:mm") << false << 1 << 1
        << QVariant(1.5);
    // In the 1900 system serial 1 is the first day and 60 is a day that never existed; 59 and 61
    // must land on the days either side of it.
    QTest::newRow("first serial of 1900") << dated("1") << none << stylesWithFormat(14, none)
                                          << false << 1 << 1 << QVariant(QDate(1900, 1, 1));
    QTest::newRow("serial before the fake leap day")
        << dated("59") << none << stylesWithFormat(14, none) << false << 1 << 1
        << QVariant(QDate(1900, 2, 28));
    QTest::newRow("serial after the fake leap day")
        << dated("61") << none << stylesWithFormat(14, none) << false << 1 << 1
        << QVariant(QDate(1900, 3, 1));
    // With date1904 set in workbookPr, serial 0 is the first day of 1904.
    QTest::newRow("1904 date system") << dated("0") << none << stylesWithFormat(14, none) << true
                                      << 1 << 1 << QVariant(QDate(1904, 1, 1));
    // Serials past the year 9999 or below zero cannot be dates and are read as plain numbers.
    QTest::newRow("serial beyond 9999 stays a number")
        << dated("3000000") << none << stylesWithFormat(14, none) << false << 1 << 1
        << QVariant(3000000);
    QTest::newRow("negative serial stays a number")
        << dated("-1") << none << stylesWithFormat(14, none) << false << 1 << 1 << QVariant(-1);
}

void TestXlsx::cellsOfOtherWriters()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QByteArray, sharedStrings);
    QFETCH(QByteArray, styles);
    QFETCH(bool, date1904);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);

    // Every row writes the same file name with one hand-made package, whose only sheet is Made.
    Package package;
    package.sheetData = sheetData;
    package.sharedStrings = sharedStrings;
    package.styles = styles;
    if (date1904) {
        package.workbookProperties = "<workbookPr date1904=\"1\"/>";
    }
    const QString path = filePath(QStringLiteral("other-writer.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(package.bytes());
    file.close();

    Document document(path);
    QVERIFY(document.isLoadPackage());
    QCOMPARE(document.sheetNames(), QStringList{QStringLiteral("Made")});
    const QVariant read = document.read(row, column);
    // Type first, as in roundTrip, so an int where a double was expected still fails.
    QCOMPARE(read.userType(), expected.userType());
    QCOMPARE(read, expected);
}

void TestXlsx::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("content");

    // A real saved workbook whose bytes the truncation and damage rows are cut from.
    const QByteArray valid = savedWorkbookBytes();
    QVERIFY(valid.size() > 1000);

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text file") << QByteArray("sequence,device,time\n1,1,2024-01-01\n");
    QByteArray random(8192, '\0');
    // A fixed seed keeps the random rows the same on every run.
    QRandomGenerator generator(20240517);
    for (char &byte : random) {
        byte = static_cast<char>(generator.bounded(256));
    }
    QTest::newRow("random bytes") << random;
    // A local file header signature followed by 26 zero bytes, the 30 bytes of one empty header.
    QTest::newRow("zip signature only") << QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0');
    QTest::newRow("truncated to half") << valid.left(valid.size() / 2);
    QTest::newRow("truncated inside the directory") << valid.left(valid.size() - 40);
    QTest::newRow("truncated inside the first part") << valid.left(120);
    // Without an archive comment the end of central directory record is the last 22 bytes, so this
    // row holds a directory pointing at parts that are not there.
    QTest::newRow("end record only") << valid.right(22);

    // Overwrite the compressed data, keep the directory at the end intact.
    const uchar *end = reinterpret_cast<const uchar *>(valid.constData()) + valid.size() - 22;
    // Bytes 16 to 19 of the end record hold the little-endian offset of the central directory,
    // read here to know where overwriting must stop; the loop replaces the bytes from 60 up to 8
    // bytes before that offset.
    const int directoryOffset = end[16] | end[17] << 8 | end[18] << 16 | end[19] << 24;
    QVERIFY(directoryOffset > 100 && directoryOffset < valid.size());
    QByteArray damaged = valid;
    for (int i = 60; i < directoryOffset - 8; ++i) {
        damaged[i] = static_cast<char>(generator.bounded(256));
    }
    QTest::newRow("damaged compressed data") << damaged;

    QTest::newRow("zip without workbook parts")
        << zipBytes({{QStringLiteral("readme.txt"), QByteArray("no workbook here")}});
    // Index 2 of parts() is the workbook part, and the sheet is always last.
    Parts withoutWorkbook = Package().parts();
    withoutWorkbook.removeAt(2);
    QTest::newRow("relationships without workbook part") << zipBytes(withoutWorkbook);
    Parts withoutSheet = Package().parts();
    withoutSheet.removeLast();
    QTest::newRow("sheet part missing") << zipBytes(withoutSheet);
    Parts emptySheets = Package().parts();
    emptySheets[2].second = "<workbook xmlns=\"" + MainNamespace + "\"><sheets/></workbook>";
    QTest::newRow("workbook without sheets") << zipBytes(emptySheets);
    // Relationship targets that climb above the package root with ../ make the load fail.
    Package outside;
    outside.workbookTarget = "../../etc/passwd";
    QTest::newRow("workbook outside the package") << outside.bytes();
    Package outsideSheet;
    outsideSheet.sheetTarget = "../../../sheet1.xml";
    QTest::newRow("sheet outside the package") << outsideSheet.bytes();

    auto sheet = [](const QByteArray &sheetData) {
        Package package;
        package.sheetData = sheetData;
        return package.bytes();
    };
    auto sheetWithStrings = [](const QByteArray &sheetData, const QByteArray &strings) {
        Package package;
        package.sheetData = sheetData;
        package.sharedStrings = strings;
        return package.bytes();
    };
    Package brokenXml;
    brokenXml.sheetXml = "<worksheet xmlns=\"" + MainNamespace +
                         "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row>";
    QTest::newRow("broken sheet xml") << brokenXml.bytes();
    QTest::newRow("broken shared strings")
        << sheetWithStrings(oneCell("<c r=\"A1\" t=\"s\"><v>0</v></c>"), "<si><t>open</si>");
    // Internal entities that nest into longer text; a part with such a document type makes the
    // load fail.
    Package entities;
    entities.sheetXml = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a "
                        "\"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                        "<worksheet xmlns=\"" +
                        MainNamespace +
                        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;"
                        "</t></is></c></row></sheetData></worksheet>";
    QTest::newRow("document type with entities") << entities.bytes();
    // References past row 1048576 or column XFD, without a row or with row 0, and row numbers that
    // are zero, negative or not numbers all fail the whole load rather than dropping the cell.
    QTest::newRow("row beyond the grid")
        << sheet("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>");
    QTest::newRow("column beyond the grid") << sheet(oneCell("<c r=\"XFE1\"><v>1</v></c>"));
    QTest::newRow("absurd reference")
        << sheet(oneCell("<c r=\"ZZZZZZZZZZZZ99999999999999999999\"><v>1</v></c>"));
    QTest::newRow("reference without row") << sheet(oneCell("<c r=\"AB\"><v>1</v></c>"));
    QTest::newRow("reference with row zero") << sheet(oneCell("<c r=\"A0\"><v>1</v></c>"));
    QTest::newRow("row number zero") << sheet("<row r=\"0\"><c><v>1</v></c></row>");
    QTest::newRow("negative row number") << sheet("<row r=\"-5\"><c><v>1</v></c></row>");
    QTest::newRow("row number not a number") << sheet("<row r=\"x\"><c><v>1</v></c></row>");
    // After XFD1 a cell without r would be column 16385, off the grid.
    QTest::newRow("cells running off the grid")
        << sheet("<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>");
    QTest::newRow("shared string index out of range")
        << sheetWithStrings(oneCell("<c r=\"A1\" t=\"s\"><v>5</v></c>"), "<si><t>only</t></si>");
    QTest::newRow("negative shared string index")
        << sheetWithStrings(oneCell("<c r=\"A1\" t=\"s\"><v>-1</v></c>"), "<si><t>only</t></si>");
    QTest::newRow("shared string without table")
        << sheet(oneCell("<c r=\"A1\" t=\"s\"><v>0</v></c>"));
    // Values that are not what their type says fail the load too: trailing letters, 1e999 which
    // overflows a double to infinity, a boolean of 2, an unknown type and an element inside <v>.
    QTest::newRow("number that is not a number") << sheet(oneCell("<c r=\"A1\"><v>12abc</v></c>"));
    QTest::newRow("infinite number") << sheet(oneCell("<c r=\"A1\"><v>1e999</v></c>"));
    QTest::newRow("boolean that is not a boolean")
        << sheet(oneCell("<c r=\"A1\" t=\"b\"><v>2</v></c>"));
    QTest::newRow("unknown cell type") << sheet(oneCell("<c r=\"A1\" t=\"q\"><v>1</v></c>"));
    QTest::newRow("element inside a value") << sheet(oneCell("<c r=\"A1\"><v>1<b>2</b></v></c>"));

    Parts manyEntries = Package().parts();
    // The package parts plus 10001 filler entries, stored uncompressed.
    for (int i = 0; i < 10001; ++i) {
        manyEntries.append({QStringLiteral("filler/%1.txt").arg(i), QByteArray("x")});
    }
    QTest::newRow("too many entries") << zipBytes(manyEntries, false);

    // Inflates past the part limit while the archive stays small.
    Package bomb;
    // 65 × 1024 × 1024 spaces inside sheetData; the check below requires the whole archive to stay
    // under 1 MiB.
    bomb.sheetXml = "<worksheet xmlns=\"" + MainNamespace + "\"><sheetData>" +
                    QByteArray(65 * 1024 * 1024, ' ') + "</sheetData></worksheet>";
    const QByteArray bombBytes = bomb.bytes();
    QVERIFY(bombBytes.size() < 1024 * 1024);
    QTest::newRow("part inflating beyond the limit") << bombBytes;
}

void TestXlsx::hostileFiles()
{
    QFETCH(QByteArray, content);

    const QString path = filePath(QStringLiteral("hostile.xlsx"));
    QFile file(path);
    // Truncate keeps a shorter row from leaving bytes of the row before it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    Document document(path);
    // Every hostile row must fail to load and leave a document with no sheets, no cells and width
    // 0.0 for column 1.
    QVERIFY(!document.isLoadPackage());
    QVERIFY(document.sheetNames().isEmpty());
    QVERIFY(!document.read(1, 1).isValid());
    QCOMPARE(document.columnWidth(1), 0.0);

    // What is left is an empty document that works like a new one.
    QVERIFY(document.write(1, 1, QStringLiteral("fresh")));
    // save() reuses the failed file's path and replaces its content.
    QVERIFY(document.save());
    Document reloaded(path);
    QVERIFY(reloaded.isLoadPackage());
    QCOMPARE(reloaded.sheetNames(), QStringList{QStringLiteral("Sheet1")});
    QCOMPARE(reloaded.read(1, 1), QVariant(QStringLiteral("fresh")));
}

void TestXlsx::loadLimits_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<qint64>("maxPartSize");
    QTest::addColumn<QXlsx::LoadFailure>("failure");

    constexpr qint64 Megabyte = 1024 * 1024;
    // Rows 1 to count, each with a number and a shared string.
    const auto rows = [](int count, int padding = 0) {
        QByteArray data;
        for (int row = 1; row <= count; ++row) {
            const QByteArray r = QByteArray::number(row);
            data += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r +
                    "\" t=\"s\"><v>0</v></c></row>" + QByteArray(padding, ' ');
        }
        return data;
    };
    const auto package = [](const QByteArray &sheetData, const QByteArray &strings) {
        Package made;
        made.sheetData = sheetData;
        made.sharedStrings = strings;
        return made.bytes();
    };
    const QByteArray oneString = "<si><t>text</t></si>";
    // The default part limit, so the first rows test the row bound alone.
    const qint64 defaultPart = QXlsx::LoadLimits().maxPartSize;

    // maxRows bounds row numbers: 10 rows pass at a bound of 10, row 11 fails, and a single value
    // at row 500000 fails though only two rows are present.
    QTest::newRow("values down to the last row allowed")
        << package(rows(10), oneString) << 10 << defaultPart << QXlsx::LoadFailure::None;
    QTest::newRow("a value one row further")
        << package(rows(11), oneString) << 10 << defaultPart << QXlsx::LoadFailure::TooManyRows;
    QTest::newRow("a lone value far down")
        << package(oneCell("<c r=\"A1\"><v>1</v></c>") +
                       "<row r=\"500000\"><c r=\"A500000\"><v>2</v></c></row>",
                   QByteArray())
        << 10 << defaultPart << QXlsx::LoadFailure::TooManyRows;
    // Spreadsheet programs leave formatted rows without values far down a short list.
    QTest::newRow("formatting only, far down")
        << package(rows(5) + "<row r=\"900000\" s=\"1\" customFormat=\"1\"/>"
                             "<row r=\"900001\"><c r=\"A900001\" s=\"0\"/></row>",
                   oneString)
        << 10 << defaultPart << QXlsx::LoadFailure::None;
    // At a 1 MiB part limit with 1000 rows allowed, the sheet's 2.5 MiB of padding fails as
    // PartTooLarge, as does a 2 MiB shared string. With maxRows 10 the same sheet fails as
    // TooManyRows: row 11 comes after about 10 × 65536 = 655360 padding bytes, under 1048576, so
    // the row bound is met first.
    QTest::newRow("sheet inflating past the part limit")
        << package(rows(40, 64 * 1024), oneString) << 1000 << Megabyte
        << QXlsx::LoadFailure::PartTooLarge;
    QTest::newRow("shared strings inflating past the part limit")
        << package(rows(1), "<si><t>" + QByteArray(2 * Megabyte, 'x') + "</t></si>") << 1000
        << Megabyte << QXlsx::LoadFailure::PartTooLarge;
    // Read as it inflates: the row bound stops the sheet long before the part limit would.
    QTest::newRow("row bound met before the part limit")
        << package(rows(40, 64 * 1024), oneString) << 10 << Megabyte
        << QXlsx::LoadFailure::TooManyRows;
    // Bytes that start like a zip but are not one fail as Unreadable, not as a broken limit.
    QTest::newRow("damaged under the limits") << QByteArray("PK\x03\x04 not really a zip") << 10
                                              << Megabyte << QXlsx::LoadFailure::Unreadable;
}

void TestXlsx::loadLimits()
{
    QFETCH(QByteArray, content);
    QFETCH(int, maxRows);
    QFETCH(qint64, maxPartSize);
    QFETCH(QXlsx::LoadFailure, failure);

    const QString path = filePath(QStringLiteral("limits.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    QXlsx::LoadLimits limits;
    limits.maxRows = maxRows;
    limits.maxPartSize = maxPartSize;
    // Limits are given at construction; loadFailure names the bound that stopped the load, and the
    // load counts as done only when it is None.
    const Document document(path, limits);
    QCOMPARE(document.loadFailure(), failure);
    QCOMPARE(document.isLoadPackage(), failure == QXlsx::LoadFailure::None);
    if (failure == QXlsx::LoadFailure::None) {
        QCOMPARE(document.read(1, 1), QVariant(1));
        // Row 5 column B is shared string 0, "text", read through the shared string part.
        QCOMPARE(document.read(5, 2), QVariant(QStringLiteral("text")));
    } else {
        QVERIFY(document.sheetNames().isEmpty());
    }

    // The same file without limits of the caller's: only what breaks the layer's own fails.
    const Document unbounded(path);
    // Under the default limits every row loads except the Unreadable one, so the defaults allow a
    // value at row 500000 and a sheet of over 2.5 MiB.
    QCOMPARE(unbounded.isLoadPackage(), failure != QXlsx::LoadFailure::Unreadable);
}

KARVEL_TEST_GUILESS_MAIN(TestXlsx)
#include "tst_xlsx.moc"
