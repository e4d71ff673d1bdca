/*
 * Holds the worksheets of a workbook and the index of the current one, and moves them to and from
 * an .xlsx package. Loading walks the package in a fixed order: the package relationships lead to
 * the workbook part, which gives sheet names, the active tab and the date system. The workbook
 * relationships then lead to shared strings, styles and each worksheet, the worksheets being
 * parsed from a device under one shared budget. Saving goes the other way: worksheets write their
 * XML first, filling fresh shared strings and styles, then every part is given a fixed path and
 * packed. A failed load leaves no sheets and m_current at -1.
 */
#include "xlsxworkbook.h"

#include "xlsxrelationships.h"
#include "xlsxsharedstrings.h"
#include "xlsxstyles.h"
#include "xlsxworksheet.h"
#include "xlsxxmlpart.h"
#include "xlsxzipreader.h"
#include "xlsxzipwriter.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace QXlsx {

namespace {

constexpr int MaxSheetNameLength = 31;

const QString WorkbookContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
const QString WorksheetContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString StylesContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
const QString SharedStringsContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");

// A sheet as the workbook part lists it: its name and the id of the relationship that leads to its
// part.
struct SheetEntry
{
    QString name;
    QString relationshipId;
};

// What loading takes from the workbook part: the sheets in tab order, the tab shown on opening,
// and whether dates count from 1904.
struct WorkbookPart
{
    QVector<SheetEntry> sheets;
    int activeTab = 0;
    bool date1904 = false;
};

bool isTrue(const QStringRef &value)
{
    // Boolean attributes may be written as 1 or true; anything else, absence included, reads as
    // false.
    return value == QLatin1String("1") || value == QLatin1String("true");
}

bool parseWorkbook(const QByteArray &data, WorkbookPart *part)
{
    QXmlStreamReader xml(data);
    if (!XmlPart::enterRoot(xml, QStringLiteral("workbook"))) {
        return false;
    }
    bool viewSeen = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("workbookPr")) {
            part->date1904 = isTrue(xml.attributes().value(QLatin1String("date1904")));
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("bookViews")) {
            while (xml.readNextStartElement()) {
                // Only the first workbookView counts; the activeTab of later views is ignored.
                if (xml.name() == QLatin1String("workbookView") && !viewSeen) {
                    viewSeen = true;
                    // A missing or unreadable activeTab gives 0, the first sheet.
                    part->activeTab = xml.attributes().value(QLatin1String("activeTab")).toInt();
                }
                xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("sheets")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("sheet")) {
                    const QXmlStreamAttributes attributes = xml.attributes();
                    part->sheets.append(
                        SheetEntry{attributes.value(QLatin1String("name")).toString(),
                                   XmlPart::relationshipId(attributes)});
                }
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return !xml.hasError();
}

QByteArray contentTypesXml(int sheetCount, bool withSharedStrings)
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    XmlPart::startDocument(xml);
    xml.writeStartElement(QStringLiteral("Types"));
    xml.writeDefaultNamespace(XmlPart::ContentTypesNamespace);
    // The defaults cover .rels and .xml by extension; the overrides give each part savePackage
    // writes its own type, so these paths must match the ones savePackage uses.
    xml.writeEmptyElement(QStringLiteral("Default"));
    xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("rels"));
    xml.writeAttribute(QStringLiteral("ContentType"),
                       QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
    xml.writeEmptyElement(QStringLiteral("Default"));
    xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("xml"));
    xml.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("application/xml"));
    auto writeOverride = [&xml](const QString &partName, const QString &contentType) {
        xml.writeEmptyElement(QStringLiteral("Override"));
        xml.writeAttribute(QStringLiteral("PartName"), partName);
        xml.writeAttribute(QStringLiteral("ContentType"), contentType);
    };
    writeOverride(QStringLiteral("/xl/workbook.xml"), WorkbookContentType);
    // Sheet parts are numbered from 1 in tab order, as in savePackage.
    for (int i = 1; i <= sheetCount; ++i) {
        writeOverride(QStringLiteral("/xl/worksheets/sheet%1.xml").arg(i), WorksheetContentType);
    }
    writeOverride(QStringLiteral("/xl/styles.xml"), StylesContentType);
    if (withSharedStrings) {
        writeOverride(QStringLiteral("/xl/sharedStrings.xml"), SharedStringsContentType);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

QByteArray workbookXml(const QStringList &names, const QStringList &relationshipIds, int activeTab)
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    XmlPart::startDocument(xml);
    xml.writeStartElement(QStringLiteral("workbook"));
    xml.writeDefaultNamespace(XmlPart::SpreadsheetNamespace);
    xml.writeNamespace(XmlPart::RelationshipsNamespace, QStringLiteral("r"));
    xml.writeStartElement(QStringLiteral("bookViews"));
    xml.writeEmptyElement(QStringLiteral("workbookView"));
    xml.writeAttribute(QStringLiteral("activeTab"), QString::number(activeTab));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("sheets"));
    for (int i = 0; i < names.size(); ++i) {
        xml.writeEmptyElement(QStringLiteral("sheet"));
        xml.writeAttribute(QStringLiteral("name"), names.at(i));
        // sheetId is the 1-based tab position; ids from a loaded file are not kept.
        xml.writeAttribute(QStringLiteral("sheetId"), QString::number(i + 1));
        xml.writeAttribute(XmlPart::RelationshipsNamespace, QStringLiteral("id"),
                           relationshipIds.at(i));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

} // namespace

Workbook::Workbook() = default;

Workbook::~Workbook() = default;

bool Workbook::isValidSheetName(const QString &name)
{
    if (name.isEmpty() || name.size() > MaxSheetNameLength || name.startsWith(QLatin1Char('\'')) ||
        name.endsWith(QLatin1Char('\''))) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral(":\\/?*[]").contains(c)) {
            return false;
        }
    }
    return true;
}

bool Workbook::addSheet(const QString &name, AbstractSheet::SheetType type)
{
    // Only worksheets can be added; any other sheet type is refused with false.
    if (type != AbstractSheet::ST_WorkSheet) {
        return false;
    }
    const QString sheetName = name.isEmpty() ? defaultSheetName() : name;
    // Names are compared without regard to case, so "Data" is refused when "DATA" exists.
    if (!isValidSheetName(sheetName) || hasSheet(sheetName)) {
        return false;
    }
    m_sheets.push_back(std::make_unique<Worksheet>(sheetName));
    // The new sheet becomes the current one, which write and read then use.
    m_current = static_cast<int>(m_sheets.size()) - 1;
    return true;
}

Worksheet *Workbook::currentWorksheet() const
{
    // m_current is -1 on a fresh or cleared workbook, so this gives null until a sheet exists.
    if (m_current < 0 || m_current >= static_cast<int>(m_sheets.size())) {
        return nullptr;
    }
    return m_sheets.at(m_current).get();
}

Worksheet *Workbook::ensureWorksheet()
{
    // With no sheet, one with an unused SheetN name is added, so write always has a sheet to use.
    if (!currentWorksheet()) {
        addSheet(QString(), AbstractSheet::ST_WorkSheet);
    }
    return currentWorksheet();
}

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const auto &sheet : m_sheets) {
        names.append(sheet->sheetName());
    }
    return names;
}

bool Workbook::hasSheet(const QString &name) const
{
    for (const auto &sheet : m_sheets) {
        if (sheet->sheetName().compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString Workbook::defaultSheetName() const
{
    // Starts from the count plus one and steps past taken names, e.g. with Sheet1 and Sheet3
    // present it tries Sheet3, then gives Sheet4.
    int number = static_cast<int>(m_sheets.size()) + 1;
    while (hasSheet(QStringLiteral("Sheet%1").arg(number))) {
        ++number;
    }
    return QStringLiteral("Sheet%1").arg(number);
}

void Workbook::clear()
{
    m_sheets.clear();
    m_current = -1;
}

LoadFailure Workbook::load(const QString &fileName, const LoadLimits &limits)
{
    // Clearing before and after keeps sheets from an earlier file, or from a half-read one, out of
    // the workbook.
    clear();
    const LoadFailure failure = loadPackage(fileName, limits);
    if (failure != LoadFailure::None) {
        clear();
    }
    return failure;
}

LoadFailure Workbook::loadPackage(const QString &fileName, const LoadLimits &limits)
{
    ZipReader zip(fileName, limits.maxPartSize);
    if (!zip.open()) {
        return LoadFailure::Unreadable;
    }
    // A part given up for its size or a stop request says so; anything else
    // wrong with the file makes it unreadable.
    const auto failed = [&zip](LoadFailure otherwise = LoadFailure::Unreadable) {
        switch (zip.failure()) {
        case ZipReader::Failure::TooLarge:
            return LoadFailure::PartTooLarge;
        case ZipReader::Failure::Interrupted:
            return LoadFailure::Interrupted;
        case ZipReader::Failure::Damaged:
        case ZipReader::Failure::None:
            break;
        }
        return otherwise;
    };
    QByteArray data;

    // The package relationships name the workbook part; a package without
    // them is taken to use the usual name.
    QString workbookPartName = QStringLiteral("xl/workbook.xml");
    // Only an absent _rels/.rels falls back to the usual name; one that is present but broken, or
    // that lacks an officeDocument relationship, makes the file unreadable.
    const QString packageRelationships = QStringLiteral("_rels/.rels");
    if (zip.contains(packageRelationships)) {
        Relationships relationships;
        if (!zip.read(packageRelationships, &data) || !relationships.loadFromXml(data)) {
            return failed();
        }
        const Relationships::Relationship *document =
            relationships.findByKind(QStringLiteral("officeDocument"));
        if (!document) {
            return LoadFailure::Unreadable;
        }
        // Resolved from the package root: the empty source leaves a relative target relative to
        // the top of the archive.
        workbookPartName = Relationships::resolve(QString(), document->target);
    }
    WorkbookPart workbook;
    // resolve gives an empty name for a target that leads out of the package, and that is refused
    // here before any read.
    if (workbookPartName.isEmpty() || !zip.read(workbookPartName, &data) ||
        !parseWorkbook(data, &workbook)) {
        return failed();
    }

    Relationships relationships;
    if (!zip.read(Relationships::relationshipsPartOf(workbookPartName), &data) ||
        !relationships.loadFromXml(data)) {
        return failed();
    }
    auto partOf = [&workbookPartName](const Relationships::Relationship *relationship) {
        return Relationships::resolve(workbookPartName, relationship->target);
    };

    SharedStrings strings;
    // Shared strings and styles are optional; without them strings stays empty and styles keeps
    // its default entry.
    if (const auto *relationship = relationships.findByKind(QStringLiteral("sharedStrings"))) {
        if (!zip.read(partOf(relationship), &data) || !strings.loadFromXml(data)) {
            return failed();
        }
    }
    Styles styles;
    if (const auto *relationship = relationships.findByKind(QStringLiteral("styles"))) {
        if (!zip.read(partOf(relationship), &data) || !styles.loadFromXml(data)) {
            return failed();
        }
    }
    data.clear();

    Worksheet::Budget budget;
    budget.cells = MaxCells;
    // One budget object is handed to every sheet in turn and carries back, in budget.failure, the
    // limit a sheet broke.
    budget.maxRows = limits.maxRows;
    int activeWorksheet = 0;
    for (int i = 0; i < workbook.sheets.size(); ++i) {
        const SheetEntry &entry = workbook.sheets.at(i);
        const Relationships::Relationship *relationship =
            relationships.findById(entry.relationshipId);
        // A sheet whose id matches no relationship, or that points outside the package, makes the
        // whole file unreadable rather than being passed over.
        if (!relationship || relationship->external) {
            return LoadFailure::Unreadable;
        }
        // Chart and macro sheets are passed over; only grids of cells are read.
        if (!relationship->type.endsWith(QLatin1String("/worksheet"))) {
            continue;
        }
        auto sheet = std::make_unique<Worksheet>(entry.name);
        const std::unique_ptr<QIODevice> part = zip.openPart(partOf(relationship));
        if (!part) {
            return failed();
        }
        const bool loaded =
            sheet->loadFromXml(part.get(), strings, styles, workbook.date1904, &budget);
        part->close();
        // zip.failure() is checked even when parsing succeeded, so a part the reader gave up on is
        // never kept as a cut-short sheet.
        if (!loaded || zip.failure() != ZipReader::Failure::None) {
            // A part given up for its size ends early, which the parser takes for
            // broken XML: the size is the cause to tell.
            return failed(budget.failure == LoadFailure::None ? LoadFailure::Unreadable
                                                              : budget.failure);
        }
        // activeTab counts every sheet in the workbook part, including skipped chart sheets, so it
        // is compared with i and mapped to the index among loaded sheets; e.g. worksheet, chart,
        // worksheet with activeTab 2 gives current sheet 1.
        if (i == workbook.activeTab) {
            activeWorksheet = static_cast<int>(m_sheets.size());
        }
        m_sheets.push_back(std::move(sheet));
    }
    // A workbook with only chart or macro sheets, or with none, is refused, so a loaded workbook
    // always has a current sheet.
    if (m_sheets.empty()) {
        return LoadFailure::Unreadable;
    }
    m_current = activeWorksheet;
    return LoadFailure::None;
}

bool Workbook::savePackage(QByteArray *archive) const
{
    // An empty workbook still gets one empty sheet named Sheet1 in the file; m_sheets itself is
    // left unchanged.
    const Worksheet placeholder(QStringLiteral("Sheet1"));
    QVector<const Worksheet *> sheets;
    for (const auto &sheet : m_sheets) {
        sheets.append(sheet.get());
    }
    if (sheets.isEmpty()) {
        sheets.append(&placeholder);
    }
    const int activeTab = currentWorksheet() ? m_current : 0;

    // Strings and styles are rebuilt on each save and are filled as each worksheet writes its XML,
    // so they are complete before their own parts are written below.
    SharedStrings strings;
    Styles styles;
    Relationships workbookRelationships;
    QStringList names;
    QStringList relationshipIds;
    QVector<QByteArray> sheetParts;
    for (int i = 0; i < sheets.size(); ++i) {
        sheetParts.append(sheets.at(i)->toXml(&strings, &styles, i == activeTab));
        names.append(sheets.at(i)->sheetName());
        // Sheet relationships are added first to a fresh list, so sheet i gets rId(i+1), which
        // workbookXml writes next to its name.
        relationshipIds.append(workbookRelationships.add(
            Relationships::WorksheetType, QStringLiteral("worksheets/sheet%1.xml").arg(i + 1)));
    }
    workbookRelationships.add(Relationships::StylesType, QStringLiteral("styles.xml"));
    // The shared strings part, its relationship and its content type are written only when some
    // cell added a string.
    const bool withSharedStrings = strings.count() > 0;
    if (withSharedStrings) {
        workbookRelationships.add(Relationships::SharedStringsType,
                                  QStringLiteral("sharedStrings.xml"));
    }
    Relationships packageRelationships;
    packageRelationships.add(Relationships::OfficeDocumentType, QStringLiteral("xl/workbook.xml"));

    ZipWriter zip;
    zip.addFile(QStringLiteral("[Content_Types].xml"),
                contentTypesXml(sheets.size(), withSharedStrings));
    zip.addFile(QStringLiteral("_rels/.rels"), packageRelationships.toXml());
    zip.addFile(QStringLiteral("xl/workbook.xml"), workbookXml(names, relationshipIds, activeTab));
    zip.addFile(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRelationships.toXml());
    zip.addFile(QStringLiteral("xl/styles.xml"), styles.toXml());
    if (withSharedStrings) {
        zip.addFile(QStringLiteral("xl/sharedStrings.xml"), strings.toXml());
    }
    for (int i = 0; i < sheetParts.size(); ++i) {
        zip.addFile(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheetParts.at(i));
    }
    return zip.pack(archive);
}

} // namespace QXlsx
