#include "framesource.h"

#include "framegeometry.h"
#include "jpegheader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace tessary::cli {

namespace {

// Formats whose readers tell the picture's size from its header, before anything is decoded.
bool sizedFormat(const QByteArray& format)
{
    static const QList<QByteArray> formats = {"png", "jpeg", "jpg", "gif", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm"};
    return formats.contains(format.toLower());
}

// An animated PNG: an acTL chunk before the first IDAT. Qt reads only its first frame; FFmpeg's demuxer reads
// them all.
bool isAnimatedPng(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return false;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return false;
        const QByteArray type = header.mid(4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        const quint32 length = qFromBigEndian<quint32>(header.constData());
        if (!file.seek(file.pos() + qint64(length) + 4))
            return false;
    }
    return false;
}

bool isImage(const QString& path)
{
    QImageReader probe(path);
    return probe.canRead() && sizedFormat(probe.format()) && !isAnimatedPng(path);
}

// NOTE: Qt's GIF reader reports the first frame's size but draws every frame on the logical screen the
// header declares, which can be far larger.
QSize gifScreenSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(10);
    if (header.size() < 10)
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    return QSize(bytes[6] | (bytes[7] << 8), bytes[8] | (bytes[9] << 8));
}

} // namespace

qint64 wholeDecodeBytes(QImageReader* reader, QSize* size)
{
    *size = reader->size();
    const bool gif = reader->format() == "gif";
    if (gif)
        *size = size->expandedTo(gifScreenSize(reader->fileName()));
    if (size->isEmpty())
        return -1;
    // NOTE: a PNG of one bit a pixel is read as such, but the reader and the decoder take it at 32 bits.
    const int bits = qMax(32, int(QImage::toPixelFormat(reader->imageFormat()).bitsPerPixel()));
    return qint64(size->width()) * size->height() * (bits / 8) * (gif ? 2 : 1);
}

bool readCentredSquare(QImageReader* reader, QImage* square, QString* error)
{
    QSize size;
    const qint64 wholeBytes = wholeDecodeBytes(reader, &size);
    if (wholeBytes < 0) {
        *error = QStringLiteral("its size cannot be read");
        return false;
    }
    const auto tooLarge = [&] {
        *error
            = QStringLiteral("it declares %1 × %2 pixels, more than can be read").arg(size.width()).arg(size.height());
        return false;
    };
    // NOTE: cutting while decoding bounds a JPEG's memory only when it is one scan: libjpeg keeps the
    // coefficients of a whole progressive picture, however small the cut.
    const QByteArray format = reader->format().toLower();
    if (format == "jpeg" || format == "jpg") {
        const qint64 held = jpegDecodingBytes(reader->fileName());
        if (held < 0) {
            *error = QStringLiteral("its header cannot be read");
            return false;
        }
        if (held > largestDecodedImageBytes)
            return tooLarge();
        // Each scan goes over the whole picture again: many empty scans take minutes and hold little.
        const qint64 work = jpegScanWork(reader->fileName());
        if (work > largestJpegScanWork) {
            *error = QStringLiteral("its %1 × %2 pixels are gone over in more scans than can be read")
                         .arg(size.width())
                         .arg(size.height());
            return false;
        }
    }
    const QRect centre = centredSquare(size);
    QImage image;
    if (reader->supportsOption(QImageIOHandler::ClipRect)) {
        reader->setClipRect(centre);
        if (!reader->read(&image)) {
            *error = reader->errorString();
            return false;
        }
        *square = image;
        return true;
    }
    // NOTE: without a clip the reader decodes the whole picture however large its header says it is.
    if (wholeBytes > largestDecodedImageBytes)
        return tooLarge();
    if (!reader->read(&image)) {
        *error = reader->errorString();
        return false;
    }
    *square = image.copy(centredSquare(image.size()));
    return true;
}

bool naturalLess(const QString& a, const QString& b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            // Compare the two runs of digits as numbers: without leading zeros the longer is larger.
            int endA = i;
            int endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            int startA = i;
            int startB = j;
            while (startA + 1 < endA && a.at(startA) == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b.at(startB) == QLatin1Char('0'))
                ++startB;
            const int lengthA = endA - startA;
            const int lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order = QStringRef(&a, startA, lengthA).compare(QStringRef(&b, startB, lengthB));
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    // Equal as numbers ("1.png" and "01.png"): plain order keeps them apart.
    return a < b;
}

QStringList FrameSource::folderEntries(const QString& folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::NoSort);
    std::sort(names.begin(), names.end(), naturalLess);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths << dir.filePath(name);
    return paths;
}

FrameSource::Kind FrameSource::kindOf(const QString& path, QString* error)
{
    if (isImage(path))
        return Kind::Image;
    VideoReader video;
    if (video.open(path, error))
        return Kind::Video;
    return Kind::Neither;
}

bool FrameSource::open(const QStringList& inputs, QString* error)
{
    m_queue.clear();
    m_imagesOnly.clear();
    m_warnings.clear();
    m_image.reset();
    m_video.reset();
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        if (!info.exists()) {
            *error = QStringLiteral("%1 does not exist").arg(input);
            return false;
        }
        if (info.isDir()) {
            const QStringList entries = folderEntries(input);
            m_queue << entries;
            for (const QString& entry : entries)
                m_imagesOnly.insert(entry);
            continue;
        }
        QString why;
        if (kindOf(input, &why) == Kind::Neither) {
            *error = QStringLiteral("%1 is neither an image nor a video that can be read").arg(input)
                + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            return false;
        }
        m_queue << input;
    }
    return true;
}

bool FrameSource::startNext()
{
    while (!m_queue.isEmpty()) {
        m_current = m_queue.takeFirst();
        m_frameNumber = 0;
        QString why;
        // A folder holds images; a stray text file could pass for a video with FFmpeg's text demuxer.
        const Kind kind = !m_imagesOnly.contains(m_current) ? kindOf(m_current, &why)
            : isImage(m_current)                            ? Kind::Image
            : isAnimatedPng(m_current)                      ? Kind::Video
                                                            : Kind::Neither;
        switch (kind) {
        case Kind::Image:
            m_image = std::make_unique<QImageReader>(m_current);
            m_multiImage = m_image->imageCount() > 1;
            return true;
        case Kind::Video:
            m_video = std::make_unique<VideoReader>();
            if (m_video->open(m_current, &why))
                return true;
            m_video.reset();
            break;
        case Kind::Neither:
            break;
        }
        m_warnings << QStringLiteral("skipped %1: not an image").arg(m_current);
    }
    return false;
}

bool FrameSource::next(Frame* frame)
{
    for (;;) {
        if ((m_image || m_video) && m_frameNumber >= m_frameLimit) {
            m_warnings << QStringLiteral("%1: only its first %2 frames were read").arg(m_current).arg(m_frameLimit);
            m_image.reset();
            m_video.reset();
        }
        if (m_image) {
            if (m_frameNumber == 0 || m_image->canRead()) {
                QString why;
                QImage image;
                const bool read = readCentredSquare(m_image.get(), &image, &why);
                frame->name = m_multiImage ? m_current + QLatin1Char('#') + QString::number(m_frameNumber) : m_current;
                frame->image = read ? image : QImage();
                if (!read)
                    m_warnings << QStringLiteral("cannot read %1: %2").arg(frame->name, why);
                ++m_frameNumber;
                if (!read || !m_multiImage)
                    m_image.reset();
                return true;
            }
            m_image.reset();
        }
        if (m_video) {
            QImage image;
            if (m_video->next(&image)) {
                frame->name = m_current + QLatin1Char('#') + QString::number(m_frameNumber++);
                frame->image = image;
                return true;
            }
            if (!m_video->error().isEmpty())
                m_warnings << QStringLiteral("%1 ended early: %2").arg(m_current, m_video->error());
            m_video.reset();
        }
        if (!startNext())
            return false;
    }
}

QStringList FrameSource::takeWarnings()
{
    QStringList warnings;
    warnings.swap(m_warnings);
    return warnings;
}

} // namespace tessary::cli
