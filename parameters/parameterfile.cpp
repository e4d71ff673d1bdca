/*
 * Loads parameter.xml from the application's xml folder into a list of entries and reports the
 * outcome on the notice board. read wraps readFile, which checks the folder, the file and its size
 * before parse turns the XML into entries. Each child element of the first "parameters" element
 * becomes one entry, holding the text of its child tags and the options listed under its "sel"
 * element. A missing, oversized, unopenable or malformed file gives a status and an empty list.
 */
#include "parameterfile.h"

#include "appfolder.h"
#include "curvedescription.h"
#include "noticeboard.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

const QString RootTag = QStringLiteral("parameters");

// found is false when there is no such child; the text is then empty.
QString childText(const QDomElement &parent, const QString &tag, bool *found)
{
    const QDomElement element = parent.firstChildElement(tag);
    *found = !element.isNull();
    return element.text();
}

} // namespace

QString ParameterFile::path()
{
    return AppFolder::filePath(QStringLiteral("xml/parameter.xml"));
}

ParameterFile::Status ParameterFile::read(QList<Entry> *entries)
{
    const Status status = readFile(entries);
    // Such an entry is never read or written; a file whose every address is so would leave
    // Get all reading nothing, with nothing said.
    for (const Entry &entry : qAsConst(*entries)) {
        const QString address = entry.value(QStringLiteral("address"));
        bool ok = false;
        // Only a non-empty address that hexAddress rejects is reported; an entry without an
        // address is not.
        CurveDescription::hexAddress(address, &ok);
        if (!address.isEmpty() && !ok) {
            NoticeBoard::tellUnreadableAddress(path(), address);
        }
    }
    // Every read ends with one notice about the file, with Malformed reported as unreadable.
    NoticeBoard::tellFile(path(), status == Status::Ok        ? NoticeBoard::FileState::Read
                                  : status == Status::Missing ? NoticeBoard::FileState::Missing
                                  : status == Status::Empty   ? NoticeBoard::FileState::Empty
                                                              : NoticeBoard::FileState::Unreadable);
    return status;
}

ParameterFile::Status ParameterFile::readFile(QList<Entry> *entries)
{
    entries->clear();
    const QString folder = AppFolder::filePath(QStringLiteral("xml"));
    const QFileInfo info(path());
    if (!QDir(folder).exists() || !info.exists()) {
        return Status::Missing;
    }
    // A directory at the path, or a file over MaxFileSize, counts as Malformed rather than
    // Missing.
    if (!info.isFile() || info.size() > MaxFileSize) {
        return Status::Malformed;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return Status::Malformed;
    }
    // Read one byte more than allowed, so a file that grew since it was measured is caught.
    const QByteArray content = file.read(MaxFileSize + 1);
    if (content.size() > MaxFileSize) {
        return Status::Malformed;
    }
    return parse(content, entries);
}

ParameterFile::Status ParameterFile::parse(const QByteArray &content, QList<Entry> *entries)
{
    entries->clear();
    QDomDocument document;
    if (!document.setContent(content)) {
        return Status::Malformed;
    }
    // elementsByTagName searches the whole document, so the "parameters" element may sit below the
    // document root.
    const QDomElement root = document.elementsByTagName(RootTag).item(0).toElement();
    if (root.isNull()) {
        return Status::Malformed;
    }
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        Entry entry;
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            // Only the first child with a given tag counts; a repeated tag is ignored.
            if (!entry.texts.contains(child.tagName())) {
                entry.texts.insert(child.tagName(), child.text());
            }
        }
        // Without a "sel" element this is a null element, and the loop below adds no options.
        const QDomElement sel = element.firstChildElement(QStringLiteral("sel"));
        // Only elements are options: a comment or stray text inside "sel" is no choice.
        for (QDomElement item = sel.firstChildElement(); !item.isNull();
             item = item.nextSiblingElement()) {
            Option option;
            // The number is trimmed, while the names are kept as written; the has flags tell an
            // absent tag from an empty one.
            option.no = childText(item, QStringLiteral("no"), &option.hasNo).trimmed();
            option.cname = childText(item, QStringLiteral("cname"), &option.hasCname);
            option.ename = childText(item, QStringLiteral("ename"), &option.hasEname);
            entry.options.append(option);
        }
        entries->append(entry);
    }
    // A "parameters" element with no child elements gives Empty.
    return entries->isEmpty() ? Status::Empty : Status::Ok;
}
