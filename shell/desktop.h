#pragma once

#include <QString>

#include <functional>

class QUrl;

// The desktop's default handler for a file, behind one function so tests can see
// what would have been opened without starting a viewer.
namespace Desktop {

using Opener = std::function<bool(const QUrl &)>;

// Opens the URL with the desktop's default handler; false when that failed.
bool openUrl(const QUrl &url);

// Replaces the handler; an empty opener restores the desktop's own.
void setOpenerForTesting(Opener opener);

// Where file dialogs for the user's own files start: the documents folder, or the home
// folder where there is none.
QString documentsFolder();

} // namespace Desktop
