#pragma once

#include <QByteArray>
#include <QString>

// Files the user keeps (settings, branding, workbooks) are replaced whole or not at all:
// the new content goes to a file beside the old one, reaches the disk, and only then
// takes the old one's name. A full disk or a crash half-way leaves the old file as it was.
namespace SafeFile {

// Replaces the file at `path` with `data`. Returns an empty text when it is done, else
// the cause as the system words it ("No space left on device"); the file is then untouched
// and nothing is left beside it.
QString write(const QString &path, const QByteArray &data);

// The message for a failed write: the file, in the platform's spelling, and the cause.
QString failure(const QString &path, const QString &cause);

} // namespace SafeFile
