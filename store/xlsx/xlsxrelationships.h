#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace QXlsx {

// The relationships part (.rels) of a package or of one of its parts.
class Relationships
{
public:
    struct Relationship
    {
        QString id;
        QString type;
        QString target;
        bool external = false;
    };

    static const QString OfficeDocumentType;
    static const QString WorksheetType;
    static const QString SharedStringsType;
    static const QString StylesType;

    bool loadFromXml(const QByteArray &data);
    QByteArray toXml() const;

    // Adds a relationship of one of the types above and returns its id.
    QString add(const QString &type, const QString &target);

    // The first internal relationship whose type ends in the given kind
    // ("worksheet", "styles", ...): both the transitional and the strict
    // namespaces name the kind last.
    const Relationship *findByKind(const QString &kind) const;
    const Relationship *findById(const QString &id) const;

    // The part name a target denotes, seen from the part that owns the
    // relationships; empty when it leads out of the package.
    static QString resolve(const QString &sourcePart, const QString &target);
    // The relationships part that belongs to a part.
    static QString relationshipsPartOf(const QString &partName);

private:
    QVector<Relationship> m_relationships;
};

} // namespace QXlsx
