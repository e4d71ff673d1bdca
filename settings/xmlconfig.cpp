#include "xmlconfig.h"

#include "appfolder.h"
#include "safefile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QPair>
#include <QStringList>
#include <QTextStream>
#include <QVector>

namespace {

constexpr int kWrittenEntryCount = 6;

QString xmlFolder()
{
    return AppFolder::filePath(QStringLiteral("xml"));
}

// Written beside and renamed into place, so that a reader in the device thread, a full
// disk or a crash half-way never meets a half-written settings file. A file that already
// holds the same text is left alone: choosing the port that is stored costs no write, and
// so still opens it when the disk is full.
QString saveDocument(const QString &path, const QDomDocument &doc)
{
    QByteArray text;
    {
        QTextStream out(&text);
        out.setCodec("UTF-8");
        doc.save(out, 4, QDomNode::EncodingFromDocument);
    }
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text) {
        return QString();
    }
    existing.close();
    return SafeFile::write(path, text);
}

// An XML element name, simplified to what settings keys can be: a letter or "_"
// first, then letters, digits, marks, "_", "-" and ".". A key such as "#comment"
// would write a file that no reader accepts, and the port would never open again.
bool isElementName(const QString &key)
{
    if (key.isEmpty()) {
        return false;
    }
    const QChar first = key.at(0);
    if (!first.isLetter() && first != QLatin1Char('_')) {
        return false;
    }
    for (const QChar c : key) {
        if (!c.isLetterOrNumber() && !c.isMark() && c != QLatin1Char('_') &&
            c != QLatin1Char('-') && c != QLatin1Char('.')) {
            return false;
        }
    }
    return true;
}

// The text of a setting's element: its text and CDATA children, so that a comment
// written inside the element does not hide the value.
QString elementText(const QDomElement &element)
{
    QString text;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText()) { // CDATA sections are text nodes too
            text += node.toText().data();
        }
    }
    return text;
}

// The comments of a settings file, so that rewriting the settings keeps them: those
// before the root element, those in front of each setting inside it, and those after
// the last setting.
struct FileComments
{
    QStringList beforeRoot;
    // In document order, so comments whose setting is gone keep their order too.
    QVector<QPair<QString, QStringList>> beforeKey;
    QStringList atEnd;

    QStringList takeBefore(const QString &key)
    {
        QStringList taken;
        for (auto &entry : beforeKey) {
            if (entry.first == key) {
                taken << entry.second;
                entry.second.clear();
            }
        }
        return taken;
    }
};

FileComments readComments(const QString &path)
{
    FileComments comments;
    QFile file(path);
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file)) {
        return comments;
    }
    for (QDomNode node = doc.firstChild(); !node.isNull() && !node.isElement();
         node = node.nextSibling()) {
        if (node.isComment()) {
            comments.beforeRoot << node.toComment().data();
        }
    }
    QStringList pending;
    const QDomElement root = doc.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isComment()) {
            pending << node.toComment().data();
        } else if (node.isElement() && !pending.isEmpty()) {
            comments.beforeKey.append({node.nodeName(), pending});
            pending.clear();
        }
    }
    comments.atEnd = pending;
    return comments;
}

} // namespace

QString XmlConfig::fileName(const QString &name)
{
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
        return name;
    }
    return name + QLatin1String(".xml");
}

QString XmlConfig::filePath(const QString &name)
{
    return QDir(xmlFolder()).filePath(fileName(name));
}

std::unique_ptr<QVariantMap> XmlConfig::readXml(const QString &name) const
{
    const QDir dir(xmlFolder());
    if (!dir.exists()) {
        return nullptr;
    }
    QFile file(dir.filePath(fileName(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QDomDocument doc;
    if (!doc.setContent(&file)) {
        return nullptr;
    }
    const QDomElement root = doc.documentElement();
    if (!root.hasChildNodes()) {
        return nullptr;
    }
    auto map = std::make_unique<QVariantMap>();
    // Only elements are settings: a comment or a processing instruction under the
    // root is not one, and counting it would make a key no element can carry.
    for (QDomElement child = root.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        map->insert(child.tagName(), elementText(child));
    }
    if (map->isEmpty()) {
        return nullptr;
    }
    return map;
}

bool XmlConfig::writeXml(const QString &name, const QVariantMap &map, QString *failure) const
{
    if (map.size() != kWrittenEntryCount) {
        return true;
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isElementName(it.key())) {
            return true;
        }
    }
    QDir dir(AppFolder::path());
    if ((!dir.exists(QStringLiteral("xml")) && !dir.mkdir(QStringLiteral("xml"))) ||
        !dir.cd(QStringLiteral("xml"))) {
        if (failure) {
            *failure = SafeFile::failure(filePath(name), QStringLiteral("no folder \"xml\""));
        }
        return false;
    }
    const QString path = dir.filePath(fileName(name));
    // What the user wrote as comments stays with the setting it stood in front of; a
    // comment before a setting that is no longer written moves to the end.
    FileComments comments = readComments(path);
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    for (const QString &comment : qAsConst(comments.beforeRoot)) {
        doc.appendChild(doc.createComment(comment));
    }
    QDomElement root = doc.createElement(QStringLiteral("node"));
    doc.appendChild(root);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        for (const QString &comment : comments.takeBefore(it.key())) {
            root.appendChild(doc.createComment(comment));
        }
        QDomElement element = doc.createElement(it.key());
        element.appendChild(doc.createTextNode(it.value().toString()));
        root.appendChild(element);
    }
    QStringList trailing;
    for (const auto &entry : qAsConst(comments.beforeKey)) {
        trailing << entry.second;
    }
    trailing << comments.atEnd;
    for (const QString &comment : qAsConst(trailing)) {
        root.appendChild(doc.createComment(comment));
    }
    const QString cause = saveDocument(path, doc);
    if (!cause.isEmpty() && failure) {
        *failure = SafeFile::failure(path, cause);
    }
    return cause.isEmpty();
}

void XmlConfig::createXml(const QString &name) const
{
    const QString path = QDir(xmlFolder()).filePath(fileName(name));
    if (QFile::exists(path)) {
        return;
    }
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("root"));
    root.appendChild(doc.createElement(QStringLiteral("id")));
    doc.appendChild(root);
    saveDocument(path, doc);
}
