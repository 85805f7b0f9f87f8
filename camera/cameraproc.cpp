#include "cameraproc.h"

#include "qtcameracapture.h"

#include <QCamera>
#include <QCameraFocus>
#include <QCameraImageCapture>
#include <QPointF>

#include <algorithm>
#include <limits>

namespace {

constexpr quint64 kNoScore = std::numeric_limits<quint64>::max();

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

double pixelCount(const QSize& size)
{
    return static_cast<double>(qint64(size.width()) * size.height());
}

} // namespace

namespace tessary {

ViewfinderChoice chooseViewfinderSettings(const QList<QCameraViewfinderSettings>& all,
                                          const QList<QVideoFrame::PixelFormat>& convertible,
                                          const QCameraViewfinderSettings& current)
{
    ViewfinderChoice choice;
    choice.chosen = current;
    for (const QCameraViewfinderSettings& s : all) {
        if (!convertible.contains(s.pixelFormat()))
            continue;
        choice.candidates.append(s);
        if (atLeastCropSide(s.resolution()))
            choice.large = true;
    }
    if (choice.large) {
        // The smallest resolution that fills the crop, traded against the frame rate.
        quint64 best = kNoScore;
        for (const QCameraViewfinderSettings& s : qAsConst(choice.candidates)) {
            const double fps = s.maximumFrameRate();
            if (fps >= 200.0) {
                choice.chosen = s;
                break;
            }
            if (!atLeastCropSide(s.resolution()))
                continue;
            const quint64 score = wholePart((200.0 - fps) * pixelCount(s.resolution()));
            if (score < best) {
                choice.chosen = s;
                best = score;
            }
        }
    } else {
        // Nothing fills the crop: take the most pixels per second.
        quint64 best = 0;
        for (const QCameraViewfinderSettings& s : qAsConst(choice.candidates)) {
            const quint64 score = wholePart(s.maximumFrameRate() * pixelCount(s.resolution()));
            if (score > best) {
                choice.chosen = s;
                best = score;
            }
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
{
    releaseCamera();
    enumerateCameras();
    rebuildTransform();
    convertibleFormats = tessary::convertiblePixelFormats();
}

cameraProc::~cameraProc()
{
    releaseCamera();
}

void cameraProc::setMaxFramesInFlight(int frames)
{
    maxFramesInFlight = std::max(frames, 0);
}

void cameraProc::releaseCamera()
{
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
    try {
        activeCamera = new QCamera(cameras.at(currentCam), this);
        imageCapture = new QCameraImageCapture(activeCamera, this);
        surface = new QtCameraCapture(this);
        imageCapture->setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
        activeCamera->setCaptureMode(QCamera::CaptureVideo);
        focus = activeCamera->focus();
        focus->setFocusMode(QCameraFocus::ContinuousFocus);
        focus->setCustomFocusPoint(QPointF(0.5, 0.5));
        activeCamera->setViewfinder(surface);
        connect(surface, SIGNAL(frameAvailable(QImage)), this, SLOT(updateImg(QImage)), Qt::AutoConnection);
        activeCamera->start();
        allSettings = activeCamera->supportedViewfinderSettings(QCameraViewfinderSettings());
        const tessary::ViewfinderChoice choice
            = tessary::chooseViewfinderSettings(allSettings, convertibleFormats, chosenSettings);
        candidateSettings.append(choice.candidates);
        chosenSettings = choice.chosen;
        emit ui_camInfo(tessary::cameraInfoText(chosenSettings));
        activeCamera->setViewfinderSettings(chosenSettings);
        // Only a first guess: updateImg takes the square from each frame's own size, since the
        // backend may ignore the setting or none may have been chosen.
        setCrop(tessary::centredSquare(chosenSettings.resolution()));
    } catch (...) {
        if (activeCamera)
            activeCamera->stop();
        emit camFail(QStringLiteral("打开摄像头错误"));
    }
}

void cameraProc::stopCam()
{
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
