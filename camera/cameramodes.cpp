/*
 * Works out which mode a camera should run in. On Linux the device is asked through V4L2 for its
 * formats, sizes and frame rates, and each combination becomes one settings entry. The formats in
 * such a list are then narrowed to the usable ones, and the remaining entries are ranked against
 * each other to give one choice plus the list of candidates. The same ranking serves a list that
 * came from the Qt backend instead. Nothing is kept between calls, so results depend only on the
 * arguments and, for the query, on the device.
 */
#include "cameramodes.h"

#include "framegeometry.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr quint64 kNoScore = std::numeric_limits<quint64>::max();

// Doubles to whole numbers by dropping the fraction; out-of-range values (negative sizes or rates
// of odd settings) are pinned instead of being undefined.
quint64 wholePart(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up as 0 instead
    // of reaching the cast.
    if (!(value > 0.0))
        return 0;
    // The literal is 2^64, the first value the cast below cannot hold. It is exact as a double,
    // while the largest quint64 is not.
    if (value >= 18446744073709551616.0)
        return kNoScore;
    return static_cast<quint64>(value);
}

bool atLeastCropSide(const QSize& size)
{
    return size.width() >= tessary::kCropSide && size.height() >= tessary::kCropSide;
}

} // namespace

namespace tessary {

namespace {

// How a mode ranks in the choice; the higher tuple wins.
struct ModeRank
{
    // The fields are compared in this order, so a later one counts only when all earlier ones are
    // equal.
    bool fullSpeedFilling;
    qint64 fps; ///< in thousandths, so that 29.97 and 30 stay apart but repeated reports of one rate do not
    qint64 nearness; ///< minus the distance of the sides from the preferred size
    bool raw;

    bool operator>(const ModeRank& other) const
    {
        return std::tie(fullSpeedFilling, fps, nearness, raw)
            > std::tie(other.fullSpeedFilling, other.fps, other.nearness, other.raw);
    }
};

ModeRank rankOf(const QCameraViewfinderSettings& s)
{
    const QSize size = s.resolution();
    const double fps = s.maximumFrameRate();
    // Widened before subtracting so that extreme sizes cannot overflow an int. 1920 x 1080 gives
    // 640 + 360 = 1000, stored as -1000, and so loses to 1280 x 720 at the same rate if both fill
    // the crop.
    const qint64 distance
        = std::abs(qint64(size.width()) - kPreferredWidth) + std::abs(qint64(size.height()) - kPreferredHeight);
    // Capping the rate at 1e9 keeps the product within what llround can return; 29.97 becomes
    // 29970.
    return {atLeastCropSide(size) && fps >= kFullSpeedFps, qint64(std::llround(std::min(fps, 1e9) * 1000.0)), -distance,
            s.pixelFormat() != QVideoFrame::Format_Jpeg};
}

} // namespace

ViewfinderChoice chooseViewfinderSettings(const QList<QCameraViewfinderSettings>& all,
                                          const QList<QVideoFrame::PixelFormat>& usable,
                                          const QCameraViewfinderSettings& current)
{
    ViewfinderChoice choice;
    choice.chosen = current;
    // The zeroed rank cannot stand for "nothing yet": its nearness of 0 would beat a real 640 x
    // 480 mode with rate 0, whose nearness is -880.
    bool found = false;
    ModeRank best {};
    for (const QCameraViewfinderSettings& s : all) {
        if (!usable.contains(s.pixelFormat()) || s.resolution().isEmpty())
            continue;
        choice.candidates.append(s);
        const ModeRank rank = rankOf(s);
        // Strictly better only: among equals the camera's first stays.
        if (!found || rank > best) {
            choice.chosen = s;
            best = rank;
            found = true;
        }
    }
    return choice;
}

bool isUsableCameraFormat(QVideoFrame::PixelFormat format, bool decodesJpeg)
{
    if (format == QVideoFrame::Format_Jpeg)
        return decodesJpeg;
    // Device formats without a Qt counterpart arrive as Format_Invalid and drop out here.
    return format != QVideoFrame::Format_Invalid;
}

QList<QVideoFrame::PixelFormat> usableFormats(const QList<QCameraViewfinderSettings>& all, bool decodesJpeg)
{
    QList<QVideoFrame::PixelFormat> formats;
    for (const QCameraViewfinderSettings& s : all) {
        // A format recurs for each size and rate it is offered in, hence the duplicate check.
        if (isUsableCameraFormat(s.pixelFormat(), decodesJpeg) && !formats.contains(s.pixelFormat()))
            formats.append(s.pixelFormat());
    }
    return formats;
}

QVideoFrame::PixelFormat pixelFormatOfFourcc(quint32 fourcc)
{
#ifdef Q_OS_LINUX
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return QVideoFrame::Format_YUYV;
    case V4L2_PIX_FMT_UYVY:
        return QVideoFrame::Format_UYVY;
    case V4L2_PIX_FMT_NV12:
        return QVideoFrame::Format_NV12;
    case V4L2_PIX_FMT_NV21:
        return QVideoFrame::Format_NV21;
    case V4L2_PIX_FMT_YUV420:
        return QVideoFrame::Format_YUV420P;
    case V4L2_PIX_FMT_YVU420:
        return QVideoFrame::Format_YV12;
    case V4L2_PIX_FMT_RGB24:
        return QVideoFrame::Format_RGB24;
    case V4L2_PIX_FMT_BGR24:
        return QVideoFrame::Format_BGR24;
    case V4L2_PIX_FMT_GREY:
        return QVideoFrame::Format_Y8;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return QVideoFrame::Format_Jpeg;
    default:
        break;
    }
#else
    Q_UNUSED(fourcc)
#endif
    return QVideoFrame::Format_Invalid;
}

QList<QCameraViewfinderSettings> deviceSettings(const QString& device)
{
    QList<QCameraViewfinderSettings> settings;
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // An empty list makes the camera worker fall back to the backend's modes once the camera has
    // loaded.
    if (fd < 0)
        return settings;
    auto query = [fd](unsigned long request, void* arg) {
        int result;
        // A signal can interrupt the call, which is then repeated. Any other failure, including
        // the one that marks the end of an enumeration, returns false and ends the calling loop.
        do
            result = ::ioctl(fd, request, arg);
        while (result < 0 && errno == EINTR);
        return result == 0;
    };
    v4l2_fmtdesc format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Bounded loops: a faulty driver must not keep the camera thread here.
    for (format.index = 0; format.index < 64 && query(VIDIOC_ENUM_FMT, &format); ++format.index) {
        const QVideoFrame::PixelFormat pixelFormat = pixelFormatOfFourcc(format.pixelformat);
        v4l2_frmsizeenum size {};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; size.index < 256 && query(VIDIOC_ENUM_FRAMESIZES, &size); ++size.index) {
            // A stepwise or continuous range is represented by its largest size alone.
            const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
            const quint32 width = discrete ? size.discrete.width : size.stepwise.max_width;
            const quint32 height = discrete ? size.discrete.height : size.stepwise.max_height;
            v4l2_frmivalenum interval {};
            interval.pixel_format = format.pixelformat;
            interval.width = width;
            interval.height = height;
            for (interval.index = 0; interval.index < 64 && query(VIDIOC_ENUM_FRAMEINTERVALS, &interval);
                 ++interval.index) {
                // Intervals are seconds per frame, so the shortest one of a range gives its
                // highest rate.
                const v4l2_fract f
                    = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
                if (f.numerator == 0)
                    continue;
                QCameraViewfinderSettings s;
                s.setResolution(static_cast<int>(width), static_cast<int>(height));
                s.setPixelFormat(pixelFormat);
                // Inverting the interval gives the rate: 1001/30000 s becomes about 29.97.
                s.setMinimumFrameRate(double(f.denominator) / f.numerator);
                s.setMaximumFrameRate(double(f.denominator) / f.numerator);
                settings.append(s);
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
            }
            // A range is described by a single entry, so there is no further index to ask for.
            if (!discrete)
                break;
        }
    }
    ::close(fd);
#else
    Q_UNUSED(device)
#endif
    return settings;
}

QString cameraInfoText(const QCameraViewfinderSettings& settings)
{
    const QSize size = settings.resolution();
    // Rates lose their fraction here, so 29.97 is shown as 29.
    return QStringLiteral("分辨率：") + QString::number(size.width()) + QStringLiteral("×")
        + QString::number(size.height()) + QStringLiteral("\n帧率：")
        + QString::number(wholePart(settings.minimumFrameRate())) + QStringLiteral("~")
        + QString::number(wholePart(settings.maximumFrameRate()));
}

} // namespace tessary
