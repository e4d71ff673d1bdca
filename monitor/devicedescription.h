#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

class QObject;

// The device descriptions installed in the folder "xml": the register items of
// "information.xml" and the settings of "app.xml". Every reader of these files (the
// power-flow panel, the information dialog, its control, the main page) takes them from
// here, so a hostile or broken file is handled in one place.
class DeviceDescription
{
public:
    enum class Status {
        Ok,
        Missing,   // no folder "xml" or no such file in it
        Malformed, // unreadable, oversized, not XML, or without the expected root element
        Empty,     // the root element has no children
    };

    struct Option
    {
        QString no;
        QString cname;
        QString ename;
    };

    // One child element of "information": the texts of its child elements by tag name.
    struct Item
    {
        // Untrimmed text of the first child element of each tag; a tag without element is
        // not in the map, an empty element maps to an empty text.
        QHash<QString, QString> texts;
        // The children of "sel", in file order.
        QList<Option> options;

        bool has(const QString &tag) const { return texts.contains(tag); }
        QString raw(const QString &tag) const { return texts.value(tag); }
        QString value(const QString &tag) const { return texts.value(tag).trimmed(); }
        bool isSet(const QString &tag) const { return !value(tag).isEmpty(); }
        bool isVisible() const { return value(QStringLiteral("visible")) == QLatin1String("1"); }
        // The "sel" property of a value label: "no:cname:ename|" per option; empty when the
        // item has no options.
        QString optionsProperty() const;
    };

    // What "app.xml" says; a setting that is absent or not accepted keeps its default here.
    struct AppSettings
    {
        QString deviceAddress; // empty: the file names no probe register
        int infoInterval = 0;  // 0: not given or outside 1..999998
        int logInterval = 0;
        int frameInterval = 100; // 100 when absent, 0 when not a number
        int dbInterval = 0;
        int curveInterval = 0;
        QString faultHisAddress;
        QString firmwareUpgradePath;
    };

    // Larger files are refused: a real description is a few tens of kilobytes.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // What follows a name in the language of `nameKey` ("cname" or "ename") on a label: the
    // full-width colon after a Chinese name.
    static QString colonFor(const QString &nameKey);

    static QString informationPath();
    static QString appPath();

    static Status readInformation(QList<Item> *items);
    static Status parseInformation(const QByteArray &content, QList<Item> *items);

    static Status readApp(AppSettings *settings);
    static Status parseApp(const QByteArray &content, AppSettings *settings);

    // The read frames: the trimmed "address" text of every item with "address" and "maxLen"
    // to its register count, in the string order of the texts; a later item replaces an
    // earlier count.
    static QMap<QString, int> readFrames(const QList<Item> &items);

    // Puts an item's register description on its value label as the dynamic properties
    // "unit", "address", "rate", "format", "signed", "sel" and "len" that the decoders read.
    static void setRegisterProperties(QObject *valueLabel, const Item &item);

    // A register number written in hexadecimal, with or without "0x"; 0 when unreadable.
    // An item whose "address" is no such number loses it when the file is parsed, so it
    // never stands for register 0.
    static int hexAddress(const QString &text);
    static bool isHexAddress(const QString &text);

    // Tells on the notice board a file that cannot be read, naming it; Ok clears it.
    static void tellStatus(const QString &path, Status status);

    // The name key for the current application property "language".
    static QString nameKey();

private:
    static Status readFile(const QString &path, QByteArray *content);
};
