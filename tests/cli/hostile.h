#pragma once

// Tiny files that declare far more than they hold: each decodes to gigabytes when taken at its word.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace hostile {

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray smallImage(const char* format)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    return encoded(image, format);
}

/// A JPEG of 16 × 16 pixels whose frame header declares width × height.
inline QByteArray jpegDeclaring(int width, int height)
{
    QByteArray jpeg = smallImage("JPEG");
    const int sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (sof < 0)
        return {};
    qToBigEndian<quint16>(static_cast<quint16>(height), jpeg.data() + sof + 5);
    qToBigEndian<quint16>(static_cast<quint16>(width), jpeg.data() + sof + 7);
    return jpeg;
}

/// A progressive JPEG of 16 × 16 pixels, in colour or grey, whose frame header declares width × height.
inline QByteArray progressiveJpegDeclaring(int width, int height, bool grey)
{
    QImage image(16, 16, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        return {};
    const int sof = jpeg.indexOf(QByteArray("\xff\xc2", 2));
    if (sof < 0)
        return {};
    qToBigEndian<quint16>(static_cast<quint16>(height), jpeg.data() + sof + 5);
    qToBigEndian<quint16>(static_cast<quint16>(width), jpeg.data() + sof + 7);
    return jpeg;
}

/// A grey progressive JPEG of 16 × 16 pixels whose frame header declares width × height, followed by `scans`
/// empty DC scans: each is short, and each makes the decoder go over the whole declared picture.
inline QByteArray progressiveJpegWithScans(int width, int height, int scans)
{
    QByteArray jpeg = progressiveJpegDeclaring(width, height, true);
    const int sof = jpeg.indexOf(QByteArray("\xff\xc2", 2));
    if (sof < 0 || !jpeg.endsWith("\xff\xd9"))
        return {};
    const char component = jpeg.at(sof + 10);
    QByteArray scan("\xff\xda\x00\x08\x01", 5);
    scan.append(component);
    scan.append("\x00\x00\x00\x00", 4); // its tables, Ss = Se = 0, Ah = Al = 0
    jpeg.chop(2);
    return jpeg + scan.repeated(scans) + QByteArray("\xff\xd9");
}

/// A PNG of 16 × 16 pixels whose header declares width × height (with its checksum made to match).
inline QByteArray pngDeclaring(int width, int height)
{
    QByteArray png = smallImage("PNG");
    const int ihdr = png.indexOf("IHDR");
    if (ihdr < 0)
        return {};
    qToBigEndian<quint32>(static_cast<quint32>(width), png.data() + ihdr + 4);
    qToBigEndian<quint32>(static_cast<quint32>(height), png.data() + ihdr + 8);
    qToBigEndian<quint32>(crc32(png.mid(ihdr, 17)), png.data() + ihdr + 17);
    return png;
}

/// A one-bit grey PNG of width × height, all black: a few kilobytes that decode to width × height pixels.
inline QByteArray monoPng(int width, int height)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(data.size()), bytes.data());
        const QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(crc32(body), crc.data());
        return bytes + body + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 1; // bits a pixel; grey, no interlace
    const QByteArray row = QByteArray(1 + (width + 7) / 8, '\0');
    // qCompress is a zlib stream after its four bytes of size.
    const QByteArray pixels = qCompress(row.repeated(height), 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels)
        + chunk("IEND", QByteArray());
}

/// An animated GIF of `frames` one-pixel frames on a logical screen of width × height; disposal 3 restores the
/// screen as it was before each frame, which makes a reader keep a second copy of it.
inline QByteArray gifScreen(int width, int height, int frames, int disposal = 0)
{
    QByteArray gif("GIF89a");
    char size[4];
    qToLittleEndian<quint16>(static_cast<quint16>(width), size);
    qToLittleEndian<quint16>(static_cast<quint16>(height), size + 2);
    gif.append(size, 4);
    gif.append("\x80\x00\x00", 3); // a global table of two colours
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < frames; ++i) {
        gif.append("\x21\xf9\x04", 3);
        gif.append(char(disposal << 2));
        gif.append("\x0a\x00\x00\x00", 4); // 0.1 s a frame
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif.append("\x02\x02\x44\x01\x00", 5);
    }
    gif.append('\x3b');
    return gif;
}

} // namespace hostile
