/*
 * Maps Formats to cell style indexes and back. On save, xfIndex collects one entry per distinct
 * Format in order of first use. toXml then writes those entries as cellXfs, along with a fixed
 * font, fill, border and Normal style that every entry points to. The constructor seeds index 0
 * with the default Format, so cells with no number format get style 0. On load, loadFromXml reads
 * the custom format codes and the numFmtId of each cellXfs entry, and turns each entry into a
 * Format that cellFormat hands out by index.
 */
#include "xlsxstyles.h"

#include "xlsxxmlpart.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace QXlsx {

Styles::Styles()
    : m_xfs{Format()}
{
}

int Styles::xfIndex(const Format &format)
{
    // indexOf compares with Format::operator==, so two Formats with code "0.00" share one index,
    // while index 2 and code "0.00" get two.
    const int index = m_xfs.indexOf(format);
    if (index >= 0) {
        return index;
    }
    m_xfs.append(format);
    return m_xfs.size() - 1;
}

QByteArray Styles::toXml() const
{
    // Custom codes get ids of their own; an index without a code must name a
    // built-in format, or the file would point at one that is not there.
    QStringList codes;
    QVector<int> formatIds;
    for (const Format &format : m_xfs) {
        if (!format.numberFormat().isEmpty()) {
            // Codes are deduplicated across entries, so styles with the same code share one
            // numFmtId; the first distinct code gets 164, the second 165.
            int position = codes.indexOf(format.numberFormat());
            if (position < 0) {
                codes.append(format.numberFormat());
                position = codes.size() - 1;
            }
            formatIds.append(FirstCustomFormatId + position);
        } else {
            const int index = format.numberFormatIndex();
            // A negative index, or one at or past 164, falls back to 0 (General), e.g. index 200
            // with no code is written as numFmtId 0.
            formatIds.append(index >= 0 && index < FirstCustomFormatId ? index : 0);
        }
    }

    QByteArray data;
    QXmlStreamWriter xml(&data);
    XmlPart::startDocument(xml);
    xml.writeStartElement(QStringLiteral("styleSheet"));
    xml.writeDefaultNamespace(XmlPart::SpreadsheetNamespace);

    // numFmts is left out entirely when every entry uses a built-in index.
    if (!codes.isEmpty()) {
        xml.writeStartElement(QStringLiteral("numFmts"));
        xml.writeAttribute(QStringLiteral("count"), QString::number(codes.size()));
        for (int i = 0; i < codes.size(); ++i) {
            xml.writeStartElement(QStringLiteral("numFmt"));
            xml.writeAttribute(QStringLiteral("numFmtId"),
                               QString::number(FirstCustomFormatId + i));
            xml.writeAttribute(QStringLiteral("formatCode"), codes.at(i));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    // One font, one border and one style xf are written, and every cellXfs entry points at id 0 of
    // each, so these counts must stay in step with those ids.
    xml.writeStartElement(QStringLiteral("fonts"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("font"));
    xml.writeEmptyElement(QStringLiteral("sz"));
    xml.writeAttribute(QStringLiteral("val"), QStringLiteral("11"));
    xml.writeEmptyElement(QStringLiteral("name"));
    xml.writeAttribute(QStringLiteral("val"), QStringLiteral("Calibri"));
    xml.writeEmptyElement(QStringLiteral("family"));
    xml.writeAttribute(QStringLiteral("val"), QStringLiteral("2"));
    xml.writeEndElement();
    xml.writeEndElement();

    // The second fill is required by spreadsheet programs even if unused.
    xml.writeStartElement(QStringLiteral("fills"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("2"));
    for (const QString &pattern : {QStringLiteral("none"), QStringLiteral("gray125")}) {
        xml.writeStartElement(QStringLiteral("fill"));
        xml.writeEmptyElement(QStringLiteral("patternFill"));
        xml.writeAttribute(QStringLiteral("patternType"), pattern);
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("borders"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("border"));
    for (const QString &side :
         {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("top"),
          QStringLiteral("bottom"), QStringLiteral("diagonal")}) {
        xml.writeEmptyElement(side);
    }
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("cellStyleXfs"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(QStringLiteral("xf"));
    xml.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("fontId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("fillId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("borderId"), QStringLiteral("0"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("cellXfs"));
    // The count and order of entries match m_xfs, so the index a worksheet got from xfIndex names
    // the same Format in the file.
    xml.writeAttribute(QStringLiteral("count"), QString::number(formatIds.size()));
    for (const int formatId : formatIds) {
        xml.writeEmptyElement(QStringLiteral("xf"));
        xml.writeAttribute(QStringLiteral("numFmtId"), QString::number(formatId));
        xml.writeAttribute(QStringLiteral("fontId"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("fillId"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("borderId"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
        // applyNumberFormat is set only where the format differs from General.
        if (formatId != 0) {
            xml.writeAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
        }
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("cellStyles"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(QStringLiteral("cellStyle"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Normal"));
    xml.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("builtinId"), QStringLiteral("0"));
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

bool Styles::loadFromXml(const QByteArray &data)
{
    // The default entry from the constructor is dropped; a styles part without cellXfs leaves the
    // list empty, and cellFormat then gives the default Format for any index.
    m_xfs.clear();
    QXmlStreamReader xml(data);
    if (!XmlPart::enterRoot(xml, QStringLiteral("styleSheet"))) {
        return false;
    }
    QHash<int, QString> codes;
    QVector<int> formatIds;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("numFmts")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("numFmt")) {
                    const QXmlStreamAttributes attributes = xml.attributes();
                    bool ok = false;
                    // A numFmt without a readable id is ignored; for a repeated id the last code
                    // read wins, since insert overwrites.
                    const int id = attributes.value(QLatin1String("numFmtId")).toInt(&ok);
                    if (ok) {
                        codes.insert(id, attributes.value(QLatin1String("formatCode")).toString());
                    }
                }
                // Every child of numFmts is skipped after its attributes are read, so the loop
                // stays at that level whatever the child contains.
                xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("cellXfs")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("xf")) {
                    // A missing or unreadable id is the General format.
                    formatIds.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
                }
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        return false;
    }
    // Formats are resolved once all of them are known: numFmts may come
    // after cellXfs in files of careless writers.
    m_xfs.reserve(formatIds.size());
    for (const int id : formatIds) {
        Format format;
        const auto code = codes.constFind(id);
        // A known, non-empty code takes precedence; otherwise the id is kept as a built-in index,
        // e.g. numFmtId 14 with no numFmt entry gives a Format with index 14.
        if (code != codes.constEnd() && !code.value().isEmpty()) {
            format.setNumberFormat(code.value());
        } else {
            format.setNumberFormatIndex(id);
        }
        m_xfs.append(format);
    }
    return true;
}

Format Styles::cellFormat(int xfIndex) const
{
    // Indexes out of range, negative ones included, give the default Format, so a cell pointing
    // past cellXfs still reads.
    if (xfIndex < 0 || xfIndex >= m_xfs.size()) {
        return Format();
    }
    return m_xfs.at(xfIndex);
}

} // namespace QXlsx
