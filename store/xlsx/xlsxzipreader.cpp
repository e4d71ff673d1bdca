/*
 * Reads the parts of a zip package through QuaZip without trusting its stated sizes. open()
 * indexes entry names, openPart() selects one entry and wraps it in a PartStream that inflates on
 * demand, and read() drains such a stream into memory. Stream and reader share m_failure and
 * m_totalRead, so failure() describes the last part while the size total grows across every part.
 * A stream keeps a raw pointer to its reader and must be destroyed before it.
 */
#include "xlsxzipreader.h"

#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace QXlsx {

// One part of the package, inflated as its reader asks for more. It counts what
// it hands out against the reader's limits and gives up when the thread is
// asked to stop, so a worker reading a hostile file can always be ended.
class PartStream : public QIODevice
{
public:
    explicit PartStream(ZipReader *reader)
        : m_reader(reader)
        , m_file(reader->m_zip.get())
    {
    }

    // Closing also reports a failed checksum into the reader, so the reader must still be alive
    // here.
    ~PartStream() override { PartStream::close(); }

    bool openPart()
    {
        // Unbuffered, so QIODevice reads nothing ahead and the limits count only what the caller
        // takes.
        return m_file.open(QIODevice::ReadOnly) &&
               QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    void close() override
    {
        if (!m_file.isOpen()) {
            return;
        }
        m_file.close();
        // Closing is where the checksum of the inflated data is compared.
        if (m_file.getZipError() != UNZ_OK && m_reader->m_failure == ZipReader::Failure::None) {
            m_reader->m_failure = ZipReader::Failure::Damaged;
        }
        QIODevice::close();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Once a failure is recorded, every later read fails, even after a good chunk.
        if (m_reader->m_failure != ZipReader::Failure::None) {
            return -1;
        }
        if (QThread::currentThread()->isInterruptionRequested()) {
            m_reader->m_failure = ZipReader::Failure::Interrupted;
            return -1;
        }
        const qint64 count = m_file.read(data, maxSize);
        if (count < 0) {
            m_reader->m_failure = ZipReader::Failure::Damaged;
            return -1;
        }
        // No bytes before the end means the inflated data stopped short.
        if (count == 0 && !m_file.atEnd()) {
            m_reader->m_failure = ZipReader::Failure::Damaged;
            return -1;
        }
        m_partRead += count;
        m_reader->m_totalRead += count;
        // The comparison is strict: with a limit of 64 MiB, a part of exactly 64 MiB passes, and
        // one byte more fails.
        if (m_partRead > m_reader->m_partLimit || m_reader->m_totalRead > ZipReader::MaxTotalSize) {
            m_reader->m_failure = ZipReader::Failure::TooLarge;
            return -1;
        }
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    ZipReader *m_reader;
    QuaZipFile m_file;
    qint64 m_partRead = 0;
};

ZipReader::ZipReader(const QString &fileName, qint64 partLimit)
    : m_zip(std::make_unique<QuaZip>(fileName))
    , m_partLimit(partLimit)
{
}

ZipReader::~ZipReader() = default;

bool ZipReader::open()
{
    // Clearing lets a second open() start from an empty index.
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
        // The entry count was checked already, but this caps the walk itself if more entries turn
        // up.
        if (m_entries.size() >= MaxEntries) {
            return false;
        }
        // For example, "/xl/Workbook.xml" is stored under "xl/workbook.xml". For duplicate keys,
        // the first entry wins.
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

std::unique_ptr<QIODevice> ZipReader::openPart(const QString &partName)
{
    // Only the failure resets per part; m_totalRead keeps counting.
    m_failure = Failure::None;
    const auto entry = m_entries.constFind(partName.toLower());
    if (entry == m_entries.constEnd() ||
        !m_zip->setCurrentFile(entry.value(), QuaZip::csSensitive)) {
        m_failure = Failure::Damaged;
        return nullptr;
    }
    auto stream = std::make_unique<PartStream>(this);
    if (!stream->openPart()) {
        m_failure = Failure::Damaged;
        return nullptr;
    }
    return stream;
}

bool ZipReader::read(const QString &partName, QByteArray *data)
{
    data->clear();
    const std::unique_ptr<QIODevice> stream = openPart(partName);
    if (!stream) {
        return false;
    }
    constexpr qint64 ChunkSize = 64 * 1024;
    for (;;) {
        const QByteArray chunk = stream->read(ChunkSize);
        if (chunk.isEmpty()) {
            break;
        }
        data->append(chunk);
    }
    // The checksum is checked when the stream closes, so the failure is read only after close.
    stream->close();
    if (m_failure != Failure::None) {
        data->clear();
        return false;
    }
    return true;
}

} // namespace QXlsx
