/*
 * Reads the curve description XML into a status, the groups walked and their items, with read()
 * also telling the notice board how the file fared. readFile() sorts a missing file from an
 * unusable one before parse() builds the groups, each with its child texts and its item maps. The
 * static helpers serve the readers of items: hexAddress and hasAddress decide which items name a
 * register, rateDecimals derives the decimals from an item's rate, and decimalValue rounds scaled
 * values to those decimals.
 */
#include "curvedescription.h"

#include "appfolder.h"
#include "noticeboard.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

QString CurveDescription::path()
{
    return AppFolder::filePath(QStringLiteral("xml/curve.xml"));
}

CurveDescription CurveDescription::read()
{
    CurveDescription description = readFile();
    // Three readers take the file; the board tells it once.
    NoticeBoard::tellFile(path(), description.status == Status::Ok ? NoticeBoard::FileState::Read
                                  : description.status == Status::Missing
                                      ? NoticeBoard::FileState::Missing
                                      : NoticeBoard::FileState::Unreadable);
    return description;
}

CurveDescription CurveDescription::readFile()
{
    CurveDescription description;
    const QFileInfo info(path());
    if (!info.dir().exists() || !info.exists()) {
        return description;
    }
    // From here on every early return reports Malformed; only a missing folder or file keeps the
    // default Missing.
    description.status = Status::Malformed;
    if (!info.isFile() || info.size() > MaxFileSize) {
        return description;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return description;
    }
    // The file can grow between the size check and the read.
    const QByteArray content = file.read(MaxFileSize + 1);
    if (content.size() > MaxFileSize) {
        return description;
    }
    return parse(content);
}

CurveDescription CurveDescription::parse(const QByteArray &content)
{
    CurveDescription description;
    description.status = Status::Malformed;
    // Checked again so content handed straight to parse obeys the same limit as the file.
    if (content.size() > MaxFileSize) {
        return description;
    }
    QDomDocument document;
    if (!document.setContent(content)) {
        return description;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("curve"));
    if (root.isNull()) {
        return description;
    }
    description.status = Status::Ok;

    bool stopped = false;
    // Any child node of the root counts as a group, whether or not it is an element.
    for (QDomNode node = root.firstChild(); !node.isNull() && !stopped; node = node.nextSibling()) {
        Group group;
        for (QDomElement child = node.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            // Only the first element of each tag is kept; later duplicates are ignored.
            if (!group.texts.contains(child.tagName())) {
                group.texts.insert(child.tagName(), child.text());
            }
        }
        const QDomElement items = node.firstChildElement(QStringLiteral("items"));
        group.hasItems = !items.isNull() && items.hasChildNodes();
        if (group.hasItems) {
            for (QDomNode itemNode = items.firstChild(); !itemNode.isNull();
                 itemNode = itemNode.nextSibling()) {
                QVariantMap item;
                for (QDomElement child = itemNode.firstChildElement(); !child.isNull();
                     child = child.nextSiblingElement()) {
                    if (!item.contains(child.tagName())) {
                        item.insert(child.tagName(), child.text());
                    }
                }
                const QString address = item.value(QStringLiteral("address")).toString();
                // An address that is given but does not parse is told on the board, while a blank
                // one is not. The item is kept either way, so the positions of the items still
                // match the file.
                if (!address.trimmed().isEmpty() && !hasAddress(item)) {
                    NoticeBoard::tellUnreadableAddress(path(), address);
                }
                group.items.append(item);
            }
        } else {
            stopped = true;
        }
        description.groups.append(group);
    }
    // For example, three groups that all have items give complete true; if the second lacks items,
    // groups holds two and complete is false.
    description.complete = !description.groups.isEmpty() && !stopped;
    return description;
}

int CurveDescription::Group::showInterval() const
{
    const QString interval = text(QStringLiteral("showInterval"));
    if (interval.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const int milliseconds = interval.toInt(&ok, 10);
    // "250" gives 250, while "abc", "0" or "-5" give DefaultShowInterval (5000).
    return ok && milliseconds >= 1 ? milliseconds : DefaultShowInterval;
}

int CurveDescription::hexAddress(const QString &text, bool *ok)
{
    QString digits = text.trimmed();
    // For example, " 0x1A2b " becomes "1A2b" and gives 6699; a lone "0x" leaves no digits and is
    // invalid.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
    }
    // Hex digits and nothing else: no sign, no blank, no second prefix.
    const bool onlyDigits =
        !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            const char l = c.toLatin1();
            return (l >= '0' && l <= '9') || (l >= 'a' && l <= 'f') || (l >= 'A' && l <= 'F');
        });
    bool parsed = false;
    // toUInt fails on a digit run too long for uint, which leaves parsed false; "10000" parses to
    // 65536 but fails the range check.
    const uint value = onlyDigits ? digits.toUInt(&parsed, 16) : 0;
    const bool valid = parsed && value <= 0xFFFF;
    if (ok) {
        *ok = valid;
    }
    return valid ? int(value) : 0;
}

bool CurveDescription::hasAddress(const QVariantMap &item)
{
    bool ok = false;
    hexAddress(item.value(QStringLiteral("address")).toString(), &ok);
    return ok;
}

int CurveDescription::rateDecimals(const QVariantMap &item)
{
    // A rate of zero, a negative rate or a non-number gives -1.
    const QString rate = item.value(QStringLiteral("rate")).toString().trimmed();
    bool ok = false;
    const double factor = rate.toDouble(&ok);
    // An exponent says nothing of the decimals shown.
    if (!ok || !(factor > 0) || !std::isfinite(factor) ||
        rate.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        return -1;
    }
    // "0.01" has size 4 and its point at 1, so it gives 2; "10" has no point and gives 0; "1."
    // gives 0.
    const int point = rate.indexOf(QLatin1Char('.'));
    // More than nine would ask for digits beyond what the device's float carries anyway.
    constexpr int MostDecimals = 9;
    return point < 0 ? 0 : qMin(int(rate.size()) - point - 1, MostDecimals);
}

double CurveDescription::decimalValue(double value, int decimals)
{
    if (!std::isfinite(value)) {
        return value;
    }
    // Through the printed text: the double nearest to the decimal, as a reader of the
    // stored value or the workbook gets it back.
    const QString text =
        decimals >= 0 ? QString::number(value, 'f', decimals) : QString::number(value, 'g', 7);
    // 229.3000030517578 with 1 decimal prints "229.3" and reads back as 229.3; with -1, 'g' with 7
    // digits gives the same.
    const double rounded = text.toDouble();
    // -0.04 with 1 decimal prints "-0.0", which reads back as negative zero and is returned as
    // 0.0.
    return rounded == 0 ? 0.0 : rounded; // no "-0"
}
