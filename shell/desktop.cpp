/*
 * Opens URLs through one function that uses a replacement opener when one is set and the desktop
 * services otherwise. Also picks the folder where file dialogs start.
 */
#include "desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

Desktop::Opener &replacement()
{
    static Desktop::Opener opener;
    return opener;
}

} // namespace

namespace Desktop {

bool openUrl(const QUrl &url)
{
    if (replacement()) {
        return replacement()(url);
    }
    return QDesktopServices::openUrl(url);
}

void setOpenerForTesting(Opener opener)
{
    replacement() = std::move(opener);
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty location, or one that is not an existing folder, falls back to the home folder.
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

} // namespace Desktop
