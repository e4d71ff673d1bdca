/*
 * Turns a key into a file and opens it with the desktop's handler. The key "help" gives the help
 * PDF for the current language, and any other key gives the text of the same-named element in
 * app.xml, resolved against the program folder. file() shows the first failed check in a message
 * box and returns empty, and open() launches only a non-empty result.
 */
#include "externaltools.h"

#include "appfolder.h"
#include "desktop.h"
#include "msgbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>
#include <QXmlStreamReader>

namespace {

void showError(const QString &text)
{
    MsgBox::instance();
    MsgBox::error(QString(), text);
}

enum class AppSetting { NoDocument, Missing, Found };

// Looks up the first element `key` under the document element "node". A document
// that is not well-formed counts as no document at all, as a DOM parse would.
AppSetting readAppSetting(QIODevice *device, const QString &key, QString *text)
{
    QXmlStreamReader xml(device);
    AppSetting result = AppSetting::NoDocument;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1 && xml.name() == QLatin1String("node")) {
                // A key counts only under a root named node, and the first match wins because a
                // later one finds result already Found.
                result = AppSetting::Missing;
            } else if (depth == 2 && result == AppSetting::Missing && xml.name() == key) {
                *text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText consumes the element's end tag, so its depth is undone here; the
                // loop never sees that end event.
                --depth;
                result = AppSetting::Found;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // A parse error anywhere, even after the key was found, discards the result.
    return xml.hasError() ? AppSetting::NoDocument : result;
}

} // namespace

void ExternalTools::open(const QString &key)
{
    const QString target = file(key);
    if (!target.isEmpty()) {
        launch(target);
    }
}

QString ExternalTools::file(const QString &key)
{
    if (key.isEmpty()) {
        return QString();
    }

    if (key == QLatin1String("help")) {
        const QDir helpFolder(AppFolder::filePath(QStringLiteral("help")));
        // For a language property of "de" this names help/help-de.pdf.
        const QString document = helpFolder.filePath(
            QStringLiteral("help-%1.pdf").arg(qApp->property("language").toString()));
        if (!helpFolder.exists() || !QFileInfo(document).isFile()) {
            showError(QCoreApplication::translate("Home", "Dest file is not exists."));
            return QString();
        }
        return document;
    }

    QFile appXml(AppFolder::filePath(QStringLiteral("xml/app.xml")));
    if (!QFileInfo(appXml.fileName()).isFile() || !appXml.open(QIODevice::ReadOnly)) {
        showError(QCoreApplication::translate("Home", "Can not find app.xml"));
        return QString();
    }
    QString text;
    switch (readAppSetting(&appXml, key, &text)) {
    // A missing or malformed document returns empty without a message, unlike every other failure.
    case AppSetting::NoDocument:
        return QString();
    case AppSetting::Missing:
        showError(QCoreApplication::translate("Home", "Can not find %1 in app.xml").arg(key));
        return QString();
    case AppSetting::Found:
        break;
    }
    // An element holding only whitespace counts as empty.
    text = text.trimmed();
    if (text.isEmpty()) {
        showError(QCoreApplication::translate("Home", "%1 is not a valid path").arg(key));
        return QString();
    }
    // A relative path names a file installed beside the program, wherever the program
    // was started from.
    const QString target = QDir(AppFolder::path()).absoluteFilePath(text);
    if (!QFileInfo::exists(target)) {
        // The path is where the user has to put the file.
        showError(QCoreApplication::translate("Home", "Dest file is not exists.") +
                  QLatin1Char('\n') + QDir::toNativeSeparators(target));
        return QString();
    }
    return target;
}

void ExternalTools::launch(const QString &file)
{
    if (!Desktop::openUrl(QUrl::fromLocalFile(file))) {
        showError(QCoreApplication::translate("Home", "Starting dest file fail."));
    }
}
