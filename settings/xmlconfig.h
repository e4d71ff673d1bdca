#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// The small settings files in the folder "xml" beside the executable: one child
// element per setting under a root element.
class XmlConfig
{
public:
    XmlConfig() = default;

    // The entries of the file, or null when the folder, the file or its content
    // cannot be read, or the root element is empty.
    std::unique_ptr<QVariantMap> readXml(const QString &name) const;

    // Replaces the file's content with the map, but only when the map holds
    // exactly the six serial keys' worth of entries; otherwise leaves it alone.
    // False when the file could not be replaced: it then holds what it held, and
    // `failure` names the file and the cause.
    bool writeXml(const QString &name, const QVariantMap &map, QString *failure = nullptr) const;

    // Creates the file with an empty skeleton when it does not exist yet.
    void createXml(const QString &name) const;

    static QString fileName(const QString &name);
    // Where the file of that name is, for telling the user which one failed.
    static QString filePath(const QString &name);
};
