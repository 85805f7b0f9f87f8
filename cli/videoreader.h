#pragma once

#include <QImage>
#include <QString>

#include <memory>

namespace tessary::cli {

/// Frames of at most 2048 × 1152 pixels (Full HD and 2K recordings, upright or on their side): a decoder may
/// hold three dozen of them, which keeps a hostile 10 MB video within a few hundred megabytes.
constexpr int largestVideoFramePixels = 2048 * 1152;

/// Decodes the frames of a video file with FFmpeg's libraries, in presentation order, as RGB24 images of the
/// centred square the camera worker would cut. Only video files are opened: no playlists, no other protocols.
class VideoReader
{
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    /// False, with a reason, when the file is no video FFmpeg can decode.
    bool open(const QString& path, QString* error);
    /// The next frame; false at the end of the video (or when it cannot be decoded any further).
    bool next(QImage* frame);
    /// Set when the video ended early because of a decoding error.
    QString error() const { return m_error; }

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    QString m_error;
};

} // namespace tessary::cli
