#include "xlsxzipreader.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace QXlsx {

ZipReader::ZipReader(const QString &fileName)
    : m_zip(std::make_unique<QuaZip>(fileName))
{
}

ZipReader::~ZipReader() = default;

bool ZipReader::open()
{
    m_entries.clear();
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdUnzip)) {
        return false;
    }
    const int count = m_zip->getEntriesCount();
    if (count <= 0 || count > MaxEntries) {
        return false;
    }
    for (bool more = m_zip->goToFirstFile(); more; more = m_zip->goToNextFile()) {
        const QString name = m_zip->getCurrentFileName();
        if (m_entries.size() >= MaxEntries) {
            return false;
        }
        QString key = name.toLower();
        if (key.startsWith(QLatin1Char('/'))) {
            key.remove(0, 1);
        }
        if (!m_entries.contains(key)) {
            m_entries.insert(key, name);
        }
    }
    return m_zip->getZipError() == UNZ_OK && !m_entries.isEmpty();
}

bool ZipReader::contains(const QString &partName) const
{
    return m_entries.contains(partName.toLower());
}

bool ZipReader::read(const QString &partName, QByteArray *data)
{
    data->clear();
    const auto entry = m_entries.constFind(partName.toLower());
    if (entry == m_entries.constEnd() ||
        !m_zip->setCurrentFile(entry.value(), QuaZip::csSensitive)) {
        return false;
    }
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    constexpr qint64 ChunkSize = 64 * 1024;
    bool ok = true;
    while (ok) {
        const QByteArray chunk = file.read(ChunkSize);
        if (chunk.isEmpty()) {
            ok = file.atEnd();
            break;
        }
        m_totalRead += chunk.size();
        if (data->size() + chunk.size() > MaxPartSize || m_totalRead > MaxTotalSize) {
            ok = false;
            break;
        }
        data->append(chunk);
    }
    file.close();
    // Closing is where the checksum of the inflated data is compared.
    if (!ok || file.getZipError() != UNZ_OK) {
        data->clear();
        return false;
    }
    return true;
}

} // namespace QXlsx
