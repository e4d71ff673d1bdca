#pragma once

#include <QString>

// Every file the program keeps "beside the executable" is found through here, so
// tests can point a whole run at a temporary folder of its own.
namespace AppFolder {

// The application folder: the executable's directory unless overridden.
QString path();

// A path inside the application folder.
QString filePath(const QString &relative);

// Points the application folder elsewhere; an empty path restores the default.
void setPath(const QString &folder);

} // namespace AppFolder
