#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

namespace QXlsx {

// Packs the parts of a workbook into a zip archive in memory, so the file
// itself is written in one step by the caller.
class ZipWriter
{
public:
    void addFile(const QString &name, const QByteArray &data);
    // The archive, or false when zlib failed.
    bool pack(QByteArray *archive) const;

private:
    QVector<QPair<QString, QByteArray>> m_files;
};

} // namespace QXlsx
