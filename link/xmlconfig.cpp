/*
 * Keeps small settings maps as XML files in the application's "xml" folder, one element per entry
 * under the root. readXml parses a file back into a map of tag to text. writeXml rebuilds the
 * whole file from a map, making the folder first if needed. createXml lays down a stub file only
 * when none exists. fileName completes every name, and both writers go through saveDocument.
 */
#include "xmlconfig.h"

#include "appfolder.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

// writeXml returns without writing for any map that does not hold exactly this many entries, so a
// map of another size never replaces the file.
constexpr int kWrittenEntryCount = 6;

QString xmlFolder()
{
    return AppFolder::filePath(QStringLiteral("xml"));
}

// Written through a save file so that a reader in the device thread, or a crash
// half-way, never meets a half-written settings file.
bool saveDocument(const QString &path, const QDomDocument &doc)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    doc.save(out, 4, QDomNode::EncodingFromDocument);
    out.flush();
    // Nothing replaces the target until commit. A failed open or commit leaves the previous file
    // in place and returns false, which both callers here discard.
    return file.commit();
}

} // namespace

QString XmlConfig::fileName(const QString &name)
{
    // The check ignores case, so "Port.XML" is kept as given while "port" becomes "port.xml".
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
        return name;
    }
    return name + QLatin1String(".xml");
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
    // A file that parses but whose root has no children yields null rather than an empty map, the
    // same result as a missing file.
    if (!root.hasChildNodes()) {
        return nullptr;
    }
    auto map = std::make_unique<QVariantMap>();
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // Only each element's first child is read as text, so "<a>5</a>" gives a = "5". An empty
        // element, or one that starts with a nested element, gives an empty string. A repeated tag
        // keeps its later value.
        const QDomText text = child.firstChild().toText();
        map->insert(child.nodeName(), text.isNull() ? QString() : text.data());
    }
    return map;
}

void XmlConfig::writeXml(const QString &name, const QVariantMap &map) const
{
    if (map.size() != kWrittenEntryCount) {
        return;
    }
    QDir dir(AppFolder::path());
    if (!dir.exists(QStringLiteral("xml")) && !dir.mkdir(QStringLiteral("xml"))) {
        return;
    }
    if (!dir.cd(QStringLiteral("xml"))) {
        return;
    }
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("node"));
    doc.appendChild(root);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDomElement element = doc.createElement(it.key());
        element.appendChild(doc.createTextNode(it.value().toString()));
        root.appendChild(element);
    }
    saveDocument(dir.filePath(fileName(name)), doc);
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
