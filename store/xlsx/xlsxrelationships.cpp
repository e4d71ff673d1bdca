/*
 * Parses and writes the relationship lists of an OPC package and turns their targets into part
 * names inside the archive. A loaded list is searched by kind or by id. A list being written gets
 * its ids in the order relationships are added. The static helpers lead from a part to its .rels
 * part and from a target back to a part name.
 */
#include "xlsxrelationships.h"

#include "xlsxxmlpart.h"

#include <QDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace QXlsx {

const QString Relationships::OfficeDocumentType = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
const QString Relationships::WorksheetType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
const QString Relationships::SharedStringsType = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
const QString Relationships::StylesType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");

bool Relationships::loadFromXml(const QByteArray &data)
{
    // Clearing first keeps relationships from an earlier call out of the result.
    m_relationships.clear();
    QXmlStreamReader xml(data);
    if (!XmlPart::enterRoot(xml, QStringLiteral("Relationships"))) {
        return false;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            Relationship relationship;
            relationship.id = attributes.value(QLatin1String("Id")).toString();
            relationship.type = attributes.value(QLatin1String("Type")).toString();
            relationship.target = attributes.value(QLatin1String("Target")).toString();
            // Only the exact value External marks an outside target; findByKind skips those, so a
            // link outside the package is never taken for one of its parts.
            relationship.external =
                attributes.value(QLatin1String("TargetMode")) == QLatin1String("External");
            m_relationships.append(relationship);
        }
        // Every child is skipped after its attributes are read, Relationship or not, so the loop
        // stays at the level of the root's children whatever they contain.
        xml.skipCurrentElement();
    }
    return !xml.hasError();
}

QByteArray Relationships::toXml() const
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    XmlPart::startDocument(xml);
    xml.writeStartElement(QStringLiteral("Relationships"));
    xml.writeDefaultNamespace(XmlPart::PackageRelationshipsNamespace);
    for (const Relationship &relationship : m_relationships) {
        xml.writeStartElement(QStringLiteral("Relationship"));
        xml.writeAttribute(QStringLiteral("Id"), relationship.id);
        xml.writeAttribute(QStringLiteral("Type"), relationship.type);
        xml.writeAttribute(QStringLiteral("Target"), relationship.target);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

QString Relationships::add(const QString &type, const QString &target)
{
    Relationship relationship;
    // Ids follow the list size, e.g. the third relationship added to an empty list gets rId3.
    relationship.id = QStringLiteral("rId%1").arg(m_relationships.size() + 1);
    relationship.type = type;
    relationship.target = target;
    m_relationships.append(relationship);
    return relationship.id;
}

const Relationships::Relationship *Relationships::findByKind(const QString &kind) const
{
    // The leading slash keeps a kind from matching the tail of a longer name: "sheet" does not
    // match ".../worksheet".
    const QString suffix = QLatin1Char('/') + kind;
    for (const Relationship &relationship : m_relationships) {
        if (!relationship.external && relationship.type.endsWith(suffix)) {
            return &relationship;
        }
    }
    return nullptr;
}

const Relationships::Relationship *Relationships::findById(const QString &id) const
{
    for (const Relationship &relationship : m_relationships) {
        if (relationship.id == id) {
            return &relationship;
        }
    }
    return nullptr;
}

QString Relationships::resolve(const QString &sourcePart, const QString &target)
{
    // Targets may be percent-encoded and may use backslashes; both are normalised before the path
    // is built.
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A leading slash makes the target absolute within the package; otherwise it is relative to
    // the source part's folder, e.g. source xl/workbook.xml with target worksheets/sheet1.xml
    // gives xl/worksheets/sheet1.xml. An empty sourcePart leaves a relative target as it stands.
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    } else {
        const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) {
            path.prepend(sourcePart.left(slash + 1));
        }
    }
    // cleanPath folds "." and "x/.." steps; a result that still climbs above the root, or names
    // nothing, gives an empty string, e.g. source xl/workbook.xml with target ../../x.xml cleans
    // to ../x.xml and is refused.
    path = QDir::cleanPath(path);
    if (path.isEmpty() || path == QLatin1String(".") || path == QLatin1String("..") ||
        path.startsWith(QLatin1String("../")) || path.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    return path;
}

QString Relationships::relationshipsPartOf(const QString &partName)
{
    // With no slash, lastIndexOf gives -1 and left(0) is empty, so workbook.xml maps to
    // _rels/workbook.xml.rels, while xl/workbook.xml maps to xl/_rels/workbook.xml.rels.
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    return partName.left(slash + 1) + QLatin1String("_rels/") + partName.mid(slash + 1) +
           QLatin1String(".rels");
}

} // namespace QXlsx
