/*
 * Reads "information.xml" and "app.xml" through one size-limited file read, parses them with
 * QDomDocument into Item lists and AppSettings, and reports each outcome on the notice board. The
 * read functions chain readFile, the matching parse and tellStatus. The parse functions work on
 * bytes alone and reset their output first, so Malformed or Empty results leave an empty list or
 * default settings. The remaining helpers turn parsed items into frame lengths and value-label
 * properties, and pass hexadecimal register numbers to CurveDescription.
 */
#include "devicedescription.h"

#include "appfolder.h"
#include "curvedescription.h"
#include "noticeboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QVariant>

namespace {

// "app.xml" intervals are accepted in this range only.
bool intervalValue(const QString &text, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // A value is taken only if it parses as decimal and lies in 1..999998. Inputs such as "0",
    // "1000000" or "5s" return false and leave *value untouched, so the default of 0 stays.
    if (!ok || number < 1 || number > 999998) {
        return false;
    }
    *value = number;
    return true;
}

} // namespace

QString DeviceDescription::Item::optionsProperty() const
{
    QString sel;
    for (const Option &option : options) {
        // The three-string arg fills %1..%3 in one pass, so a '%' inside a name is not substituted
        // again. Options {1,a,b} and {2,c,d} give "1:a:b|2:c:d|".
        sel += QStringLiteral("%1:%2:%3|").arg(option.no, option.cname, option.ename);
    }
    return sel;
}

QString DeviceDescription::colonFor(const QString &nameKey)
{
    // Any key other than "cname", including an empty one, gets the ASCII colon.
    return nameKey == QLatin1String("cname") ? QStringLiteral("：") : QStringLiteral(":");
}

QString DeviceDescription::informationPath()
{
    return AppFolder::filePath(QStringLiteral("xml/information.xml"));
}

QString DeviceDescription::appPath()
{
    return AppFolder::filePath(QStringLiteral("xml/app.xml"));
}

DeviceDescription::Status DeviceDescription::readFile(const QString &path, QByteArray *content)
{
    const QFileInfo info(path);
    if (!info.dir().exists() || !info.exists()) {
        return Status::Missing;
    }
    if (!info.isFile() || info.size() > MaxFileSize) {
        return Status::Malformed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Status::Malformed;
    }
    // The size can change between the check and the read; never take more than the limit.
    *content = file.read(MaxFileSize + 1);
    if (content->size() > MaxFileSize) {
        content->clear();
        return Status::Malformed;
    }
    return Status::Ok;
}

void DeviceDescription::tellStatus(const QString &path, Status status)
{
    // Malformed maps to Unreadable, as would any status not named before it.
    NoticeBoard::tellFile(path, status == Status::Ok        ? NoticeBoard::FileState::Read
                                : status == Status::Missing ? NoticeBoard::FileState::Missing
                                : status == Status::Empty   ? NoticeBoard::FileState::Empty
                                                            : NoticeBoard::FileState::Unreadable);
}

DeviceDescription::Status DeviceDescription::readInformation(QList<Item> *items)
{
    // Cleared before the read, so a missing or unreadable file hands back an empty list.
    items->clear();
    QByteArray content;
    Status status = readFile(informationPath(), &content);
    if (status == Status::Ok) {
        status = parseInformation(content, items);
    }
    tellStatus(informationPath(), status);
    return status;
}

DeviceDescription::Status DeviceDescription::parseInformation(const QByteArray &content,
                                                              QList<Item> *items)
{
    items->clear();
    if (content.size() > MaxFileSize) {
        return Status::Malformed;
    }
    QDomDocument document;
    if (!document.setContent(content)) {
        return Status::Malformed;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("information"));
    if (root.isNull()) {
        return Status::Malformed;
    }
    if (!root.hasChildNodes()) {
        return Status::Empty;
    }
    // Only element children of the root become items, one for each element even when it has no
    // children of its own. Text and comment nodes between them are skipped.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement()) {
            continue;
        }
        Item item;
        for (QDomElement child = node.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            const QString tag = child.tagName();
            if (item.texts.contains(tag)) {
                continue;
            }
            if (tag == QLatin1String("address") && !child.text().trimmed().isEmpty() &&
                !isHexAddress(child.text())) {
                // Read as 0 it would poll and show register 0; it names nothing instead.
                NoticeBoard::tellUnreadableAddress(informationPath(), child.text());
                // A rejected address is not stored, so a later address element of the same item
                // can still be taken. For example, "zz" followed by "10" reports "zz" and keeps
                // "10".
                continue;
            }
            item.texts.insert(tag, child.text());
            if (tag == QLatin1String("sel")) {
                for (QDomElement option = child.firstChildElement(); !option.isNull();
                     option = option.nextSiblingElement()) {
                    // Each child element of "sel" becomes an option whatever its tag. A missing
                    // no, cname or ename element gives an empty string in that place.
                    item.options.append({option.firstChildElement(QStringLiteral("no")).text(),
                                         option.firstChildElement(QStringLiteral("cname")).text(),
                                         option.firstChildElement(QStringLiteral("ename")).text()});
                }
            }
        }
        items->append(item);
    }
    return Status::Ok;
}

DeviceDescription::Status DeviceDescription::readApp(AppSettings *settings)
{
    *settings = AppSettings();
    QByteArray content;
    Status status = readFile(appPath(), &content);
    if (status == Status::Ok) {
        status = parseApp(content, settings);
    }
    tellStatus(appPath(), status);
    return status;
}

DeviceDescription::Status DeviceDescription::parseApp(const QByteArray &content,
                                                      AppSettings *settings)
{
    *settings = AppSettings();
    if (content.size() > MaxFileSize) {
        return Status::Malformed;
    }
    QDomDocument document;
    if (!document.setContent(content)) {
        return Status::Malformed;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("node"));
    if (root.isNull()) {
        return Status::Malformed;
    }
    auto setting = [&root](const char *tag, QString *text) {
        // Only the first element of each tag counts, and its text is trimmed, so " 10 " reads as
        // "10".
        const QDomElement element = root.firstChildElement(QLatin1String(tag));
        if (element.isNull()) {
            return false;
        }
        *text = element.text().trimmed();
        return true;
    };

    QString text;
    // A register that is no hexadecimal number would make the search and the probe read
    // nothing, with nothing said.
    const auto tellAddress = [](const char *tag, const QString &address) {
        if (!address.isEmpty() && !isHexAddress(address)) {
            NoticeBoard::tellEntry(
                appPath(), QStringLiteral("%1 \"%2\"").arg(QLatin1String(tag), address),
                [] { return NoticeBoard::tr("not a hexadecimal register address"); });
        }
    };
    if (setting("deviceAddress", &text)) {
        settings->deviceAddress = text;
        // The address is stored even when it is not hexadecimal; the notice only reports it.
        tellAddress("deviceAddress", text);
    }
    if (setting("infoInterval", &text)) {
        intervalValue(text, &settings->infoInterval);
    }
    if (setting("logInterval", &text)) {
        intervalValue(text, &settings->logInterval);
    }
    if (setting("frameInterval", &text)) {
        // Unlike the other intervals, this one has no range check: "abc" gives 0 and "-5" gives
        // -5, replacing the default of 100.
        settings->frameInterval = text.toInt(nullptr, 10);
    }
    if (setting("dbInterval", &text)) {
        intervalValue(text, &settings->dbInterval);
    }
    if (setting("curveInterval", &text)) {
        intervalValue(text, &settings->curveInterval);
    }
    if (setting("faultHisAddress", &text)) {
        settings->faultHisAddress = text;
        tellAddress("faultHisAddress", text);
    }
    if (setting("firmwareUpgradePath", &text)) {
        settings->firmwareUpgradePath = text;
    }
    // The result is Empty only when the root has no child nodes at all. A root holding only
    // unknown tags still returns Ok, with every default kept.
    return root.hasChildNodes() ? Status::Ok : Status::Empty;
}

QMap<QString, int> DeviceDescription::readFrames(const QList<Item> &items)
{
    QMap<QString, int> frames;
    for (const Item &item : items) {
        if (item.isSet(QStringLiteral("address")) && item.isSet(QStringLiteral("maxLen"))) {
            // The key is the trimmed text, so "0x10" and "10" are separate keys even though both
            // read as the same hexadecimal number. A non-numeric maxLen counts as 0.
            frames.insert(item.value(QStringLiteral("address")),
                          item.value(QStringLiteral("maxLen")).toInt(nullptr, 10));
        }
    }
    return frames;
}

void DeviceDescription::setRegisterProperties(QObject *valueLabel, const Item &item)
{
    if (!valueLabel) {
        return;
    }
    for (const char *tag : {"unit", "address", "rate", "format"}) {
        const QString text = item.value(QLatin1String(tag));
        // Empty texts set nothing, so a property left on the label by an earlier item stays when
        // this item lacks that tag.
        if (!text.isEmpty()) {
            valueLabel->setProperty(tag, text);
        }
    }
    const QString signedFlag = item.value(QStringLiteral("signed"));
    if (!signedFlag.isEmpty()) {
        // Uppercased, so "y" and "Y" reach the decoders as the same flag.
        valueLabel->setProperty("signed", signedFlag.toUpper());
    }
    if (!item.options.isEmpty()) {
        valueLabel->setProperty("sel", item.optionsProperty());
    }
    const QString len = item.value(QStringLiteral("len"));
    // A missing or blank len is set as one register.
    valueLabel->setProperty("len", len.isEmpty() ? QStringLiteral("1") : len);
}

int DeviceDescription::hexAddress(const QString &text)
{
    return CurveDescription::hexAddress(text);
}

bool DeviceDescription::isHexAddress(const QString &text)
{
    bool ok = false;
    CurveDescription::hexAddress(text, &ok);
    return ok;
}

QString DeviceDescription::nameKey()
{
    // Only "cn" selects the Chinese names. Any other value, or an unset property, selects "ename".
    return qApp->property("language").toString() == QLatin1String("cn") ? QStringLiteral("cname")
                                                                        : QStringLiteral("ename");
}
