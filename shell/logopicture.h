#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures of the branding file, read with a bound. A logo is a few hundred pixels wide;
// a picture of tens of thousands must take neither seconds to decode nor gigabytes of
// memory, so its size is read from its header before anything is decoded.
namespace LogoPicture {

// What the branding dialog accepts.
constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
constexpr int MaxSide = 4096;
// Larger pictures are decoded scaled down to this box; the header shows far less.
const QSize DecodeBox(1024, 1024);

// The picture in `bytes`, scaled while reading to fit DecodeBox; a null image when the
// bytes are no picture, or one too large to decode within the bound.
QImage decode(const QByteArray &bytes);

// Why the picture file at `path` is refused for the branding file; empty when it is fine.
QString refusal(const QString &path);

} // namespace LogoPicture
