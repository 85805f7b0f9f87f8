#include "framesource.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tessary::cli {

QStringList FrameSource::folderEntries(const QString& folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::NoSort);
    QCollator collator(QLocale::c());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        // Names that compare equal numerically ("1.png", "01.png") keep a fixed order.
        return order != 0 ? order < 0 : a < b;
    });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths << dir.filePath(name);
    return paths;
}

FrameSource::Kind FrameSource::kindOf(const QString& path, QString* error)
{
    QImageReader probe(path);
    if (probe.canRead())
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
            *error = QStringLiteral("%1 is neither an image nor a video that can be read").arg(input);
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
        const Kind kind = m_imagesOnly.contains(m_current)
            ? (QImageReader(m_current).canRead() ? Kind::Image : Kind::Neither)
            : kindOf(m_current, &why);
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
        if (m_image) {
            if (m_frameNumber == 0 || m_image->canRead()) {
                QImage image;
                const bool read = m_image->read(&image);
                frame->name = m_multiImage ? m_current + QLatin1Char('#') + QString::number(m_frameNumber) : m_current;
                frame->image = read ? image : QImage();
                if (!read)
                    m_warnings << QStringLiteral("cannot read %1: %2").arg(frame->name, m_image->errorString());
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
