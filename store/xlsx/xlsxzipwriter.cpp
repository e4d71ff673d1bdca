#include "xlsxzipwriter.h"

#include <QBuffer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace QXlsx {

void ZipWriter::addFile(const QString &name, const QByteArray &data)
{
    m_files.append(qMakePair(name, data));
}

bool ZipWriter::pack(QByteArray *archive) const
{
    archive->clear();
    QBuffer buffer(archive);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    // Sizes go into the local headers (the buffer can seek back) rather than
    // into trailing data descriptors, which some readers handle badly.
    zip.setDataDescriptorWritingEnabled(false);
    if (!zip.open(QuaZip::mdCreate)) {
        return false;
    }
    bool ok = true;
    for (const auto &file : m_files) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(file.first))) {
            ok = false;
            break;
        }
        ok = entry.write(file.second) == file.second.size();
        entry.close();
        if (!ok || entry.getZipError() != ZIP_OK) {
            ok = false;
            break;
        }
    }
    zip.close();
    if (!ok || zip.getZipError() != ZIP_OK) {
        archive->clear();
        return false;
    }
    return true;
}

} // namespace QXlsx
