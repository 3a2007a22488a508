/*
 * Loads skin pictures with Qt after refusing uncompressed BMP files that are shorter than their
 * header says. Only the BMP header is read for the check; any other file, or one that cannot be
 * opened, goes straight to QImage.
 */
#include "ImageFile.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace
{
std::uint32_t Read32(const QByteArray& bytes, int offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    // Little-endian read of four bytes; the size check of 34 bytes keeps every read here within
    // the header.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// True when an uncompressed BMP holds fewer bytes than its header announces.
bool IsTruncatedBmp(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(54);
    if (header.size() < 2 || header[0] != 'B' || header[1] != 'M')
        return false;
    if (header.size() < 34)
        return true;
    const std::int64_t offset = Read32(header, 10);
    const std::int64_t width = static_cast<std::int32_t>(Read32(header, 18));
    // Height is taken as absolute, because a negative height only flips the row order.
    const std::int64_t height = std::llabs(static_cast<std::int32_t>(Read32(header, 22)));
    const std::int64_t bits =
        (static_cast<unsigned char>(header[28]) | (static_cast<unsigned char>(header[29]) << 8));
    const std::uint32_t compression = Read32(header, 30);
    if (compression != 0 || width <= 0 || bits <= 0)
        return false; // compressed and other variants: the decoder's own checks apply
    // Rows are padded to four bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12 bytes.
    const std::int64_t rowBytes = ((width * bits + 31) / 32) * 4;
    return file.size() < offset + rowBytes * height;
}
} // namespace

QImage LoadSkinImage(const QString& path)
{
    if (IsTruncatedBmp(path))
        return QImage();
    return QImage(path);
}
