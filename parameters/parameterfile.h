#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// "parameter.xml" in the folder "xml": which labels of the parameter page stand for which
// holding registers of the inverter, with their names, units, scale factors, print formats,
// ranges and choices. The file is installed beside the program and may be edited by hand,
// so it is read defensively: anything unexpected gives fewer entries, never a crash.
class ParameterFile
{
public:
    enum class Status {
        Ok,
        Missing,   // no folder "xml" or no file in it
        Malformed, // unreadable, oversized, not XML, or without the root "parameters"
        Empty,     // the root has no parameters
    };

    // One child of "sel": an option of a choice input.
    struct Option
    {
        bool hasNo = false;
        QString no; // trimmed
        bool hasCname = false;
        QString cname; // untrimmed
        bool hasEname = false;
        QString ename;
    };

    // One element child of the root, in file order.
    struct Entry
    {
        // Untrimmed text of the first child element of each tag; a missing element is not
        // in the map, an empty one maps to an empty text.
        QHash<QString, QString> texts;
        QList<Option> options;

        bool has(const QString &tag) const { return texts.contains(tag); }
        QString raw(const QString &tag) const { return texts.value(tag); }
        QString value(const QString &tag) const { return texts.value(tag).trimmed(); }
        bool isSet(const QString &tag) const { return !value(tag).isEmpty(); }
    };

    // A real description is a few tens of kilobytes.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    static QString path();
    // Reads the file; one that is missing or cannot be read is told on the notice board.
    static Status read(QList<Entry> *entries);
    static Status parse(const QByteArray &content, QList<Entry> *entries);

private:
    static Status readFile(QList<Entry> *entries);
};
