#include "cameraproc.h"

#include "qtcameracapture.h"

#include <QCamera>
#include <QCameraFocus>
#include <QCameraImageCapture>
#include <QFile>
#include <QPointF>
#include <QTimer>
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

// Real cameras show their first frame within about a second of loading; a slow one gets several.
constexpr int kFirstFrameMs = 8000;

// Webcams send 15 to 30 pictures a second; three seconds without one is no hiccup.
constexpr int kStallMs = 3000;

// Doubles to whole numbers by dropping the fraction; out-of-range values (negative sizes or rates
// of odd settings) are pinned instead of being undefined.
quint64 wholePart(double value)
{
    if (!(value > 0.0))
        return 0;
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
    const qint64 distance
        = std::abs(qint64(size.width()) - kPreferredWidth) + std::abs(qint64(size.height()) - kPreferredHeight);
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

QRect centredSquare(QSize frame)
{
    const int width = frame.width();
    const int height = frame.height();
    if (width <= 0 || height <= 0)
        return QRect();
    const int side = (width >= kCropSide && height >= kCropSide) ? kCropSide : std::min(width, height);
    return QRect((width - side) >> 1, (height - side) >> 1, side, side);
}

bool isUsableCameraFormat(QVideoFrame::PixelFormat format, bool decodesJpeg)
{
    if (format == QVideoFrame::Format_Jpeg)
        return decodesJpeg;
    return format != QVideoFrame::Format_Invalid;
}

QList<QVideoFrame::PixelFormat> usableFormats(const QList<QCameraViewfinderSettings>& all, bool decodesJpeg)
{
    QList<QVideoFrame::PixelFormat> formats;
    for (const QCameraViewfinderSettings& s : all) {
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
    if (fd < 0)
        return settings;
    auto query = [fd](unsigned long request, void* arg) {
        int result;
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
            const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
            const quint32 width = discrete ? size.discrete.width : size.stepwise.max_width;
            const quint32 height = discrete ? size.discrete.height : size.stepwise.max_height;
            v4l2_frmivalenum interval {};
            interval.pixel_format = format.pixelformat;
            interval.width = width;
            interval.height = height;
            for (interval.index = 0; interval.index < 64 && query(VIDIOC_ENUM_FRAMEINTERVALS, &interval);
                 ++interval.index) {
                const v4l2_fract f
                    = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
                if (f.numerator == 0)
                    continue;
                QCameraViewfinderSettings s;
                s.setResolution(static_cast<int>(width), static_cast<int>(height));
                s.setPixelFormat(pixelFormat);
                s.setMinimumFrameRate(double(f.denominator) / f.numerator);
                s.setMaximumFrameRate(double(f.denominator) / f.numerator);
                settings.append(s);
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
            }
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

QString cameraFailureText(QCamera::Error error, const QString& detail, bool hadFrames)
{
    // The backend's own words (GStreamer's, in English) come last, marked as its detail.
    const QString reason = detail.isEmpty() ? QString() : QStringLiteral("\n驱动给出的详情：") + detail;
    switch (error) {
    case QCamera::ServiceMissingError:
        return QStringLiteral("打开摄像头失败：缺少摄像头服务（GStreamer 的 camerabin，"
                              "在 gstreamer1.0-plugins-bad 中）");
    case QCamera::CameraError:
        return (hadFrames ? QStringLiteral("摄像头出错，已停止") : QStringLiteral("打开摄像头失败")) + reason;
    default:
        // Unsupported focus or similar requests change nothing about the picture.
        return QString();
    }
}

QString noPictureText()
{
    return QStringLiteral("打开摄像头失败：摄像头没有送来画面");
}

QString openingText()
{
    return QStringLiteral("正在打开摄像头…");
}

QString stalledText()
{
    // Short lines: the text stands in the picture's place.
    // Said once when the pictures stop, so it names no length of time that would soon be untrue.
    return QStringLiteral("摄像头没有再送来画面\n已收到的块都还在\n画面恢复后自动继续，\n也可关闭相机再打开");
}

QString cameraInfoText(const QCameraViewfinderSettings& settings)
{
    const QSize size = settings.resolution();
    return QStringLiteral("分辨率：") + QString::number(size.width()) + QStringLiteral("×")
        + QString::number(size.height()) + QStringLiteral("\n帧率：")
        + QString::number(wholePart(settings.minimumFrameRate())) + QStringLiteral("~")
        + QString::number(wholePart(settings.maximumFrameRate()));
}

QTransform mirrorRotateTransform(bool mirrorHorizontal, bool mirrorVertical, int rotationStep)
{
    QTransform transform;
    transform.reset();
    transform.scale(mirrorHorizontal ? -1.0 : 1.0, mirrorVertical ? -1.0 : 1.0);
    transform.rotate(90.0 * rotationStep, Qt::ZAxis);
    return transform;
}

} // namespace tessary

cameraProc::cameraProc(QObject* parent)
    : QObject(parent)
    , firstFrameTimeout(kFirstFrameMs)
    , stallTimeout(kStallMs)
    , watch(kFirstFrameMs, kStallMs)
{
    clock.start();
    releaseCamera();
    enumerateCameras();
    rebuildTransform();
    convertibleFormats = tessary::convertiblePixelFormats();
}

cameraProc::~cameraProc()
{
    releaseCamera();
}

void cameraProc::setFirstFrameTimeout(int ms)
{
    firstFrameTimeout = std::max(ms, 1);
    watch = tessary::CameraWatch(firstFrameTimeout, stallTimeout);
}

void cameraProc::setStallTimeout(int ms)
{
    stallTimeout = std::max(ms, 1);
    watch = tessary::CameraWatch(firstFrameTimeout, stallTimeout);
}

void cameraProc::setAskDevice(bool ask)
{
    askDevice = ask;
}

void cameraProc::setMaxFramesInFlight(int frames)
{
    maxFramesInFlight = std::max(frames, 0);
}

void cameraProc::releaseCamera()
{
    watch.closed();
    delete watchTimer;
    watchTimer = nullptr;
    delete activeCamera;
    activeCamera = nullptr;
    // The camera owned the focus control.
    focus = nullptr;
    delete imageCapture;
    imageCapture = nullptr;
    delete surface;
    surface = nullptr;
    cameras.clear();
    started = false;
    allSettings.clear();
    candidateSettings.clear();
    setCrop(QRect(0, 0, 0, 0));
}

void cameraProc::listCameras()
{
    enumerateCameras();
}

void cameraProc::enumerateCameras()
{
    cameras = QCameraInfo::availableCameras();
    emit newCamInfo(cameras);
}

void cameraProc::rebuildTransform()
{
    frameTransform = tessary::mirrorRotateTransform(mirrorHorizontal, mirrorVertical, rotationStep);
}

void cameraProc::setCrop(const QRect& square)
{
    cropX = square.x();
    cropY = square.y();
    cropWidth = square.width();
    cropHeight = square.height();
}

void cameraProc::startCam(qint32 currentCam)
{
    // A camera plugged in (or back) since the list was made is found by looking again; the chooser was empty,
    // so the first one found is the one asked for.
    if (cameras.isEmpty()) {
        listCameras();
        currentCam = qMax(currentCam, 0);
    }
    if (cameras.isEmpty()) {
        emit camFail(QStringLiteral("未找到摄像头"));
        return;
    }
    if (currentCam < 0) {
        emit camFail(QStringLiteral("未选择摄像头"));
        return;
    }
    if (currentCam >= cameras.size()) {
        if (activeCamera)
            activeCamera->stop();
        emit camFail(QStringLiteral("选择摄像头错误"));
        return;
    }
    started = true;
    openIndex = currentCam;
    // The time to the first picture counts from here: building the camera can take seconds by itself.
    watch.opened(clock.elapsed());
    emit ui_camState(tessary::openingText());
    // What the device itself offers, JPEG modes included; Qt's backend lists neither JPEG nor grey modes. The
    // mode is chosen now because a JPEG one needs its decoding source, which is built when the camera loads.
    modeList
        = askDevice ? tessary::deviceSettings(cameras.at(currentCam).deviceName()) : QList<QCameraViewfinderSettings>();
    deviceChoice = tessary::chooseViewfinderSettings(
        modeList, tessary::usableFormats(modeList, tessary::cameraSourceDecodesJpeg()), chosenSettings);
    openCamera(!modeList.isEmpty() && deviceChoice.chosen.pixelFormat() == QVideoFrame::Format_Jpeg);
}

void cameraProc::openCamera(bool decodeJpeg)
{
    decodingJpeg = decodeJpeg;
    settingsChosen = false;
    framesArrived = false;
    failed = false;
    try {
        // Read by our camera source when the camera loads, on this thread.
        tessary::setDeviceDecodesJpeg(cameras.at(openIndex).deviceName(), decodeJpeg);
        activeCamera = new QCamera(cameras.at(openIndex), this);
        imageCapture = new QCameraImageCapture(activeCamera, this);
        surface = new QtCameraCapture(this);
        imageCapture->setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
        activeCamera->setCaptureMode(QCamera::CaptureVideo);
        focus = activeCamera->focus();
        focus->setFocusMode(QCameraFocus::ContinuousFocus);
        focus->setCustomFocusPoint(QPointF(0.5, 0.5));
        activeCamera->setViewfinder(surface);
        connect(surface, SIGNAL(frameAvailable(QImage)), this, SLOT(updateImg(QImage)), Qt::AutoConnection);
        connect(activeCamera, SIGNAL(statusChanged(QCamera::Status)), this, SLOT(cameraStatusChanged(QCamera::Status)));
        connect(activeCamera, SIGNAL(errorOccurred(QCamera::Error)), this, SLOT(cameraFailed(QCamera::Error)));
        watchTimer = new QTimer(this);
        watchTimer->setSingleShot(true);
        connect(watchTimer, SIGNAL(timeout()), this, SLOT(watchCamera()));
        scheduleWatch();
        // The backend lists its settings only once loaded; the setting is applied then, before it starts.
        activeCamera->load();
    } catch (...) {
        watch.closed();
        if (activeCamera)
            activeCamera->stop();
        emit camFail(QStringLiteral("打开摄像头错误"));
    }
}

void cameraProc::cameraStatusChanged(QCamera::Status status)
{
    if (status != QCamera::LoadedStatus || settingsChosen || !activeCamera)
        return;
    settingsChosen = true;
    allSettings = activeCamera->supportedViewfinderSettings(QCameraViewfinderSettings());
    // The device's own list, where there is one, knows every mode; the backend's is the fallback.
    const tessary::ViewfinderChoice choice = modeList.isEmpty()
        ? tessary::chooseViewfinderSettings(allSettings, tessary::usableFormats(allSettings, decodingJpeg),
                                            chosenSettings)
        : deviceChoice;
    candidateSettings.append(choice.candidates);
    chosenSettings = choice.chosen;
    emit ui_camInfo(tessary::cameraInfoText(chosenSettings));
    // Size and rate only: the backend converts the camera's format into one the surface takes, and a JPEG
    // camera's decoding source takes the JPEG mode of that size and rate.
    QCameraViewfinderSettings applied = chosenSettings;
    applied.setPixelFormat(QVideoFrame::Format_Invalid);
    activeCamera->setViewfinderSettings(applied);
    // Only a first guess: updateImg takes the square from each frame's own size, since the
    // backend may ignore the setting or none may have been chosen.
    setCrop(tessary::centredSquare(chosenSettings.resolution()));
    activeCamera->start();
}

void cameraProc::cameraFailed(QCamera::Error error)
{
    const QString detail = activeCamera ? activeCamera->errorString() : QString();
    const QString text = tessary::cameraFailureText(error, detail, framesArrived);
    if (!text.isEmpty())
        failOnce(text);
}

void cameraProc::scheduleWatch()
{
    if (!watchTimer)
        return;
    const qint64 wait = watch.untilNextCheck(clock.elapsed());
    if (wait < 0)
        watchTimer->stop();
    else
        watchTimer->start(static_cast<int>(std::min<qint64>(wait, 60000)));
}

void cameraProc::watchCamera()
{
    if (watch.check(clock.elapsed())) {
        if (watch.state() == tessary::CameraWatch::State::NoPicture) {
            failOnce(tessary::noPictureText());
            return;
        }
        // Stalled: the blocks stay; the picture comes back by itself or the user reopens the camera.
        emit ui_camState(tessary::stalledText());
    }
    scheduleWatch();
}

void cameraProc::failOnce(const QString& text)
{
    if (failed)
        return;
    failed = true;
    watch.closed();
    if (watchTimer)
        watchTimer->stop();
    if (activeCamera)
        activeCamera->stop();
    emit camFail(text);
}

void cameraProc::stopCam()
{
    watch.closed();
    if (watchTimer)
        watchTimer->stop();
    if (activeCamera)
        activeCamera->stop();
}

void cameraProc::resetCam()
{
    if (started && activeCamera)
        activeCamera->stop();
    releaseCamera();
    enumerateCameras();
    framesInFlight = 0;
    updateImg(QImage());
}

void cameraProc::updateImg(QImage image)
{
    if (image.isNull()) {
        emit newFrame(QImage());
        return;
    }
    framesArrived = true;
    if (watch.pictureArrived(clock.elapsed())) {
        emit ui_camState(QString());
        scheduleWatch();
    }
    // A consumer stuck in a modal dialog would otherwise let frames pile up in its queue.
    if (maxFramesInFlight > 0 && framesInFlight >= maxFramesInFlight)
        return;
    setCrop(tessary::centredSquare(image.size()));
    const QImage frame
        = image.copy(cropX, cropY, cropWidth, cropHeight).transformed(frameTransform, Qt::FastTransformation);
    if (maxFramesInFlight > 0 && !frame.isNull())
        ++framesInFlight;
    emit newFrame(frame);
}

void cameraProc::goHorizonMirror()
{
    mirrorHorizontal = !mirrorHorizontal;
    rebuildTransform();
}

void cameraProc::goVerMirror()
{
    mirrorVertical = !mirrorVertical;
    rebuildTransform();
}

void cameraProc::goRotate()
{
    rotationStep = static_cast<quint8>(rotationStep < 3 ? rotationStep + 1 : 0);
    rebuildTransform();
}

void cameraProc::frameTaken()
{
    if (framesInFlight > 0)
        --framesInFlight;
}
