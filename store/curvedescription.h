#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// "curve.xml" in the folder "xml": the curve groups (load, PV, battery, in this order) and
// their items. The polling worker, the save worker and the curve panel all take the file
// from here, so a missing, oversized or broken file is handled in one place.
//
// Every reader walks the groups in order and stops at the first group without items; that
// group is still listed (the panel shows its title), the ones after it are not, and what a
// reader does after a complete walk is left out.
class CurveDescription
{
public:
    enum class Status {
        Ok,
        Missing,   // no folder "xml" or no such file in it
        Malformed, // unreadable, oversized, not XML, or without the root element "curve"
    };

    struct Group
    {
        // Untrimmed text of the group's first child element of each tag.
        QHash<QString, QString> texts;
        // The group has an "items" element with child nodes.
        bool hasItems = false;
        // One map per child node of "items", in document order: tag name of each child
        // element to its untrimmed text (the first element of a tag wins). A node that is
        // no element, or an element without children, gives an empty map, so an item's
        // position is its position in the file.
        QList<QVariantMap> items;

        bool has(const QString &tag) const { return texts.contains(tag); }
        QString text(const QString &tag) const { return texts.value(tag); }
        // Its "showInterval" in milliseconds: 0 when it gives none (missing or empty), and
        // DefaultShowInterval for a text that is no whole number of at least 1, so every
        // reader paces alike.
        int showInterval() const;
    };

    // The pace of charts, samples and saves when "showInterval" gives no usable one.
    static constexpr int DefaultShowInterval = 5000;

    // The real thing is a few kilobytes; anything this large is not a curve description.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    Status status = Status::Missing;
    // The groups walked: every one up to and including the first without items.
    QList<Group> groups;
    // At least one group, and all of them have items.
    bool complete = false;

    static QString path();
    // Reads the file; one that is missing or cannot be read is told on the notice board.
    static CurveDescription read();
    static CurveDescription parse(const QByteArray &content);

    // A register number written in hexadecimal, with or without "0x", 0..0xFFFF; 0 (and
    // false in ok) when the text is no such number.
    static int hexAddress(const QString &text, bool *ok = nullptr);
    // An item's "address" is such a number; any other text names no register at all.
    static bool hasAddress(const QVariantMap &item);

    // The decimals of an item's scaled values: those its "rate" is written with ("0.1"
    // gives 1, "1" gives 0); -1 when the item has no usable rate in plain decimal form.
    static int rateDecimals(const QVariantMap &item);
    // A scaled value as the decimal the user was shown: rounded to the given decimals, or,
    // for -1, to the seven significant digits a 32-bit float holds. Scaling in binary
    // floating point leaves noise (229.3000030517578) that nobody ever saw.
    static double decimalValue(double value, int decimals);

private:
    static CurveDescription readFile();
};
