/*
 * Reads branding pictures within a bound by checking the header's dimensions before any decoding.
 * decode turns stored bytes into an image: it refuses more than MaxSide squared pixels and scales
 * anything beyond DecodeBox while reading. refusal checks a file against MaxFileBytes and MaxSide,
 * returning a translated reason or an empty string.
 */
#include "logopicture.h"

#include "clog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Beyond this a picture is not decoded at all: not every decoder can scale while it reads.
constexpr qint64 MaxDecodedPixels = qint64(LogoPicture::MaxSide) * LogoPicture::MaxSide;

QString tr(const char *text)
{
    return QCoreApplication::translate("LogoPicture", text);
}

} // namespace

QImage LogoPicture::decode(const QByteArray &bytes)
{
    // QBuffer takes a non-const array, so the bytes are copied into one it can read.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return QImage();
    }
    // Multiplied in 64 bits: a header claiming 50000 x 50000 would overflow int.
    if (qint64(size.width()) * size.height() > MaxDecodedPixels) {
        CLOG(CLog::RWARNING, "branding logo of %d x %d pixels not decoded", size.width(),
             size.height());
        return QImage();
    }
    // For example, 4096 x 2048 is read as 1024 x 512.
    if (size.width() > DecodeBox.width() || size.height() > DecodeBox.height()) {
        reader.setScaledSize(size.scaled(DecodeBox, Qt::KeepAspectRatio));
    }
    return reader.read();
}

QString LogoPicture::refusal(const QString &path)
{
    const QFileInfo info(path);
    // One message serves both the file-size and pixel-size refusals; MaxFileBytes gives 4 MB here.
    const QString tooLarge = tr("%1 is too large for a logo: at most %2 x %3 pixels and %4 MB.")
                                 .arg(QDir::toNativeSeparators(path))
                                 .arg(MaxSide)
                                 .arg(MaxSide)
                                 .arg(MaxFileBytes / (1024 * 1024));
    // The file size is checked first, so an oversized file is refused without its header being
    // read.
    if (info.size() > MaxFileBytes) {
        return tooLarge;
    }
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return tr("%1 is not a picture.").arg(QDir::toNativeSeparators(path));
    }
    if (size.width() > MaxSide || size.height() > MaxSide) {
        return tooLarge;
    }
    return QString();
}
