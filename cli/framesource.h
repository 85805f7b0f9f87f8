#pragma once

#include "videoreader.h"

#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace tessary::cli {

struct Frame
{
    QString name; ///< the image's path, or "path#N" for frame N of a video or of a multi-image file
    QImage image; ///< the centred square the camera worker would cut; null when the file could not be read
};

/// The most memory one picture may take while it is decoded whole; a larger one is refused. Pictures whose
/// reader can cut the centred square while decoding (JPEG) never take more than the square.
constexpr qint64 largestDecodedImageBytes = 160LL * 1024 * 1024;
/// Frames taken from one video or animated image at most: about nine hours at 30 frames a second.
constexpr qint64 defaultFrameLimit = 1000000;

/// The size of the reader's picture and the memory decoding it whole takes, judged before decoding: a GIF by
/// its logical screen (twice: a frame that restores the screen keeps a copy of it), any picture at four bytes
/// a pixel at least (what it becomes to be read). -1 when its size cannot be read.
qint64 wholeDecodeBytes(QImageReader* reader, QSize* size);

/// Reads the next picture of the reader as its centred square, with bounded memory. False, with a reason,
/// when it cannot be read or would take more than largestDecodedImageBytes to decode.
bool readCentredSquare(QImageReader* reader, QImage* square, QString* error);

/// Name order in which runs of digits compare as numbers: "2.png" before "10.png", "a9" before "a10".
bool naturalLess(const QString& a, const QString& b);

/// The frames of a list of inputs in order: image files, folders of images (in natural name order, so "2.png"
/// comes before "10.png") and video files.
class FrameSource
{
public:
    /// False, with a reason, when an input does not exist or a file is neither an image nor a video.
    bool open(const QStringList& inputs, QString* error);
    /// The next frame; false when every input is used up.
    bool next(Frame* frame);
    /// Warnings about skipped files and videos that ended early, taken once.
    QStringList takeWarnings();
    /// Frames taken from one video or animated image at most; the rest of it is skipped with a warning.
    void setFrameLimit(qint64 frames) { m_frameLimit = frames; }

    /// The files of a folder in natural name order.
    static QStringList folderEntries(const QString& folder);

private:
    enum class Kind { Image, Video, Neither };
    static Kind kindOf(const QString& path, QString* error);
    bool startNext();

    QStringList m_queue; // files still to open, in order
    QSet<QString> m_imagesOnly; // files listed from a folder: only images are taken, others are skipped
    QString m_current;
    std::unique_ptr<QImageReader> m_image;
    std::unique_ptr<VideoReader> m_video;
    qint64 m_frameNumber = 0;
    qint64 m_frameLimit = defaultFrameLimit;
    bool m_multiImage = false;
    QStringList m_warnings;
};

} // namespace tessary::cli
