/*
 * Keeps the workbook's shared string table in two directions. While saving, addString hands out
 * indexes and removes duplicates through a hash, and toXml writes the table. While loading,
 * loadFromXml fills the list that stringAt reads by index. Text crosses into and out of XML
 * through encodeText and decodeText, which turn characters XML 1.0 cannot hold into _xHHHH_
 * escapes and back. The helpers in the anonymous namespace make the per-character checks for both
 * directions.
 */
#include "xlsxsharedstrings.h"

#include "xlsxxmlpart.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace QXlsx {

namespace {

// The value of one hex digit in either case, or -1 for any other character.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The code unit of "_xHHHH_" at position i, or -1.
int escapeAt(const QString &text, int i)
{
    // Seven units are needed: underscore, x, four hex digits, underscore; "_x0041_" gives 0x41,
    // while "_x41_" or "_xG041_" gives -1.
    if (i + 7 > text.size() || text.at(i) != QLatin1Char('_') ||
        text.at(i + 1) != QLatin1Char('x') || text.at(i + 6) != QLatin1Char('_')) {
        return -1;
    }
    int value = 0;
    for (int k = 2; k < 6; ++k) {
        const int digit = hexValue(text.at(i + k));
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

bool needsEscape(const QString &text, int i)
{
    const char16_t u = text.at(i).unicode();
    if (u < 0x20) {
        // Tab and line feed pass as they are; carriage return and the other controls below 0x20
        // are escaped.
        return u != u'\t' && u != u'\n';
    }
    if (u == 0xFFFE || u == 0xFFFF) {
        return true;
    }
    if (QChar::isHighSurrogate(u)) {
        // A surrogate is escaped only when it is unpaired; a proper pair passes as two units and
        // stays one character.
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    }
    if (QChar::isLowSurrogate(u)) {
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    }
    return false;
}

void appendEscape(QString &out, char16_t u)
{
    out += QLatin1String("_x");
    // Four upper-case hex digits, zero-padded, e.g. unit 0x1 becomes "_x0001_".
    out += QString::number(static_cast<uint>(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    out += QLatin1Char('_');
}

void writeText(QXmlStreamWriter &xml, const QString &text)
{
    xml.writeStartElement(QStringLiteral("t"));
    // Without xml:space="preserve", a reader may drop leading or trailing whitespace of the text.
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace())) {
        xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    }
    xml.writeCharacters(SharedStrings::encodeText(text));
    xml.writeEndElement();
}

} // namespace

int SharedStrings::addString(const QString &text)
{
    // m_references counts every call, duplicates included, for the count attribute, while the
    // table size gives uniqueCount; e.g. adding "a", "b", "a" gives count 3 and uniqueCount 2.
    ++m_references;
    const auto found = m_index.constFind(text);
    if (found != m_index.constEnd()) {
        return found.value();
    }
    const int index = m_strings.size();
    m_strings.append(text);
    m_index.insert(text, index);
    return index;
}

QByteArray SharedStrings::toXml() const
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    XmlPart::startDocument(xml);
    xml.writeStartElement(QStringLiteral("sst"));
    xml.writeDefaultNamespace(XmlPart::SpreadsheetNamespace);
    xml.writeAttribute(QStringLiteral("count"), QString::number(m_references));
    xml.writeAttribute(QStringLiteral("uniqueCount"), QString::number(m_strings.size()));
    for (const QString &text : m_strings) {
        xml.writeStartElement(QStringLiteral("si"));
        writeText(xml, text);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

bool SharedStrings::loadFromXml(const QByteArray &data)
{
    m_strings.clear();
    m_index.clear();
    QXmlStreamReader xml(data);
    if (!XmlPart::enterRoot(xml, QStringLiteral("sst"))) {
        return false;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("si")) {
            // Each si appends, so the i-th item becomes index i; other children of sst are
            // skipped.
            m_strings.append(readStringItem(xml));
        } else {
            xml.skipCurrentElement();
        }
    }
    return !xml.hasError();
}

QString SharedStrings::readStringItem(QXmlStreamReader &xml)
{
    QString text;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("t")) {
            text += xml.readElementText();
        } else if (xml.name() == QLatin1String("r")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("t")) {
                    text += xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // Escapes are decoded once on the joined text, so an escape split across two runs is still
    // recognised.
    return decodeText(text);
}

QString SharedStrings::encodeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (needsEscape(text, i)) {
            appendEscape(out, text.at(i).unicode());
        } else if (escapeAt(text, i) >= 0) {
            appendEscape(out, u'_');
        } else {
            out += text.at(i);
        }
    }
    return out;
}

QString SharedStrings::decodeText(const QString &text)
{
    // Text without "_x" cannot hold an escape and is returned as it is.
    if (!text.contains(QLatin1String("_x"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int value = escapeAt(text, i);
        if (value >= 0) {
            out += QChar(static_cast<char16_t>(value));
            // Skips the rest of the seven-unit escape; the loop's own increment covers the last
            // unit.
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace QXlsx
