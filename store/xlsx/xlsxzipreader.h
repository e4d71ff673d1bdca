#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

class QIODevice;
class QuaZip;

namespace QXlsx {

// Reads the parts of a package. The sizes a zip file states about itself are
// not trusted: every part is inflated in chunks and given up past a limit.
class ZipReader
{
public:
    static constexpr int MaxEntries = 10000;
    static constexpr qint64 MaxPartSize = 64 * 1024 * 1024;
    static constexpr qint64 MaxTotalSize = 128 * 1024 * 1024;

    // Why the last part read or streamed was given up.
    enum class Failure {
        None,
        Damaged,     // missing, encrypted, or its data do not inflate or check
        TooLarge,    // past the part limit, or past MaxTotalSize for all parts
        Interrupted, // the reading thread was asked to stop
    };

    explicit ZipReader(const QString &fileName, qint64 partLimit = MaxPartSize);
    ~ZipReader();

    bool open();

    // Part names compare without case, as the package format wants.
    bool contains(const QString &partName) const;
    // False when the part is missing, damaged, encrypted or too large.
    bool read(const QString &partName, QByteArray *data);
    // The part as a stream for a parser that stops early, so a large part is
    // never held whole; null when it cannot be opened. The stream ends in an
    // error at the first byte past the limits, and failure() tells why once
    // it is closed.
    std::unique_ptr<QIODevice> openPart(const QString &partName);
    Failure failure() const { return m_failure; }

private:
    Q_DISABLE_COPY(ZipReader)
    friend class PartStream;

    std::unique_ptr<QuaZip> m_zip;
    QHash<QString, QString> m_entries;
    qint64 m_partLimit = MaxPartSize;
    qint64 m_totalRead = 0;
    Failure m_failure = Failure::None;
};

} // namespace QXlsx
