#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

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

    explicit ZipReader(const QString &fileName);
    ~ZipReader();

    bool open();

    // Part names compare without case, as the package format wants.
    bool contains(const QString &partName) const;
    // False when the part is missing, damaged, encrypted or too large.
    bool read(const QString &partName, QByteArray *data);

private:
    Q_DISABLE_COPY(ZipReader)

    std::unique_ptr<QuaZip> m_zip;
    QHash<QString, QString> m_entries;
    qint64 m_totalRead = 0;
};

} // namespace QXlsx
