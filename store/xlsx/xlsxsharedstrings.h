#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace QXlsx {

// The shared string table: every text cell of the workbook refers to one
// entry by its index.
class SharedStrings
{
public:
    // Longest text a cell may hold in a spreadsheet program.
    static constexpr int MaxTextLength = 32767;

    // Writing: the index of the text, adding it on first use.
    int addString(const QString &text);
    QByteArray toXml() const;

    // Reading.
    bool loadFromXml(const QByteArray &data);
    int count() const { return m_strings.size(); }
    QString stringAt(int index) const { return m_strings.at(index); }

    // Reads one string item (<si> or an inline <is>) at its start element,
    // joining plain and rich-text runs and leaving out phonetic hints.
    static QString readStringItem(QXmlStreamReader &xml);

    // XML 1.0 cannot carry most control characters; the file format spells
    // them _xHHHH_, and a literal "_xHHHH_" escapes its underscore.
    static QString encodeText(const QString &text);
    static QString decodeText(const QString &text);

private:
    QStringList m_strings;
    QHash<QString, int> m_index;
    int m_references = 0;
};

} // namespace QXlsx
