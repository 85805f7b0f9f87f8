#include "videoreader.h"

#include "framegeometry.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace tessary::cli {

namespace {

// Demuxers of video files that hold their frames themselves. Playlists (hls, concat, dash, ...) are left out:
// they pull in other files or addresses and can loop or grow without end.
const char* const fileDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,flv,mpegts,mpeg,ogg,asf,nut,ivf,"
                                 "yuv4mpegpipe,h264,hevc,m4v,mjpeg,gif,apng,mxf,dv";

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromLocal8Bit(text);
}

struct FormatDeleter
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleDeleter
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

} // namespace

struct VideoReader::Context
{
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    SwsContext* scale = nullptr; // sws_getCachedContext replaces it when the frame size changes
    int stream = -1;
    bool draining = false;
    bool finished = false;

    ~Context() { ScaleDeleter()(scale); }
};

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

bool VideoReader::open(const QString& path, QString* error)
{
    // FFmpeg's own chatter about odd streams is no use here; a failure is reported through the return values.
    av_log_set_level(AV_LOG_QUIET);
    auto context = std::make_unique<Context>();

    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "format_whitelist", fileDemuxers, 0);
    av_dict_set(&settings, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&format, name.constData(), nullptr, &settings);
    av_dict_free(&settings);
    if (rc < 0) {
        // NOTE: a demuxer that is not on the list fails with EINVAL after probing.
        *error = rc == AVERROR(EINVAL) ? QStringLiteral("not a video file (playlists are not followed)") : avError(rc);
        return false;
    }
    context->format.reset(format);
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
        *error = avError(rc);
        return false;
    }
    const AVCodec* decoder = nullptr;
    context->stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (context->stream < 0 || !decoder) {
        *error = QStringLiteral("it holds no video stream that can be decoded");
        return false;
    }
    context->codec.reset(avcodec_alloc_context3(decoder));
    context->packet.reset(av_packet_alloc());
    context->frame.reset(av_frame_alloc());
    if (!context->codec || !context->packet || !context->frame) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    rc = avcodec_parameters_to_context(context->codec.get(), format->streams[context->stream]->codecpar);
    // The decoder refuses frames larger than this, also when a stream changes its size part way through.
    context->codec->max_pixels = largestVideoFramePixels;
    const AVCodecParameters* parameters = format->streams[context->stream]->codecpar;
    if (qint64(parameters->width) * parameters->height > largestVideoFramePixels) {
        *error = QStringLiteral("its frames of %1 × %2 pixels are larger than can be read; only the centred "
                                "720 × 720 square is used, so crop it first (ffmpeg -vf crop=720:720)")
                     .arg(parameters->width)
                     .arg(parameters->height);
        return false;
    }
    if (rc >= 0)
        rc = avcodec_open2(context->codec.get(), decoder, nullptr);
    if (rc < 0) {
        *error = avError(rc);
        return false;
    }
    m_context = std::move(context);
    m_error.clear();
    return true;
}

bool VideoReader::next(QImage* frame)
{
    Context* c = m_context.get();
    if (!c || c->finished)
        return false;
    for (;;) {
        int rc = avcodec_receive_frame(c->codec.get(), c->frame.get());
        if (rc == 0) {
            AVFrame* f = c->frame.get();
            // Only the centred square is ever used: cut it before converting, so the RGB copy stays small.
            const QRect square = centredSquare(QSize(f->width, f->height));
            if (!square.isEmpty()) {
                f->crop_left = static_cast<size_t>(square.left());
                f->crop_top = static_cast<size_t>(square.top());
                f->crop_right = static_cast<size_t>(f->width - square.right() - 1);
                f->crop_bottom = static_cast<size_t>(f->height - square.bottom() - 1);
                av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED);
            }
            // NOTE: swscale's fast YUV to RGB path leaves the last columns unwritten when the width is not a
            // multiple of 8; SWS_ACCURATE_RND takes the general path, which writes every pixel.
            c->scale = sws_getCachedContext(c->scale, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                            f->width, f->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND,
                                            nullptr, nullptr, nullptr);
            QImage image(f->width, f->height, QImage::Format_RGB888);
            if (!c->scale || image.isNull()) {
                m_error = QStringLiteral("cannot convert a frame of %1 × %2 pixels").arg(f->width).arg(f->height);
                c->finished = true;
                return false;
            }
            uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
            const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
            sws_scale(c->scale, f->data, f->linesize, 0, f->height, planes, strides);
            av_frame_unref(c->frame.get());
            *frame = image;
            return true;
        }
        if (rc == AVERROR_EOF) {
            c->finished = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            m_error = avError(rc);
            c->finished = true;
            return false;
        }
        // The decoder wants more input.
        if (c->draining) {
            c->finished = true;
            return false;
        }
        rc = av_read_frame(c->format.get(), c->packet.get());
        if (rc < 0) {
            // End of the file (or a read error): flush the frames the decoder still holds.
            if (rc != AVERROR_EOF)
                m_error = avError(rc);
            c->draining = true;
            avcodec_send_packet(c->codec.get(), nullptr);
            continue;
        }
        if (c->packet->stream_index == c->stream) {
            rc = avcodec_send_packet(c->codec.get(), c->packet.get());
            // NOTE: a damaged packet is skipped like a dropped camera frame; the next key frame recovers.
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                m_error = avError(rc);
                av_packet_unref(c->packet.get());
                c->finished = true;
                return false;
            }
        }
        av_packet_unref(c->packet.get());
    }
}

} // namespace tessary::cli
