#pragma once

#include <QString>

class QXmlStreamAttributes;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace QXlsx {

// What every XML part of a package shares: its namespaces, the way in to its
// root element and the relationship id attribute.
class XmlPart
{
public:
    static const QString SpreadsheetNamespace;
    static const QString RelationshipsNamespace;
    static const QString PackageRelationshipsNamespace;
    static const QString ContentTypesNamespace;

    // Reads up to the root element and checks its local name. A document type
    // declaration fails: no part carries one, and its entities are a way to
    // blow up memory.
    static bool enterRoot(QXmlStreamReader &xml, const QString &rootName);

    // The r:id attribute, whichever prefix or namespace version the writer used.
    static QString relationshipId(const QXmlStreamAttributes &attributes);

    static void startDocument(QXmlStreamWriter &xml);
};

} // namespace QXlsx
