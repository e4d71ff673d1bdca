/*
 * Shared XML helpers for the package parts: the namespace URIs, the checked way in to a part's
 * root element, the relationship id lookup and the writer setup that every part uses.
 */
#include "xlsxxmlpart.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace QXlsx {

const QString XmlPart::SpreadsheetNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString XmlPart::RelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString XmlPart::PackageRelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString XmlPart::ContentTypesNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

bool XmlPart::enterRoot(QXmlStreamReader &xml, const QString &rootName)
{
    // Passes over the XML declaration, comments and whitespace before the root. atEnd also turns
    // true on a parse error, which then gives false.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            return xml.name() == rootName;
        default:
            break;
        }
    }
    return false;
}

QString XmlPart::relationshipId(const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        // Matches the local name id in any non-empty namespace, so an id attribute with no
        // namespace is not taken.
        if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty()) {
            return attribute.value().toString();
        }
    }
    return QString();
}

void XmlPart::startDocument(QXmlStreamWriter &xml)
{
    // No indentation, so no whitespace text nodes are added; the declaration says standalone.
    xml.setAutoFormatting(false);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
}

} // namespace QXlsx
