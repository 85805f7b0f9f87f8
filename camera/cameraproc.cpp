#include "cameraproc.h"

#include "qtcameracapture.h"

#include <QCamera>
#include <QCameraFocus>
#include <QCameraImageCapture>
#include <QPointF>
#include <QTimer>
#include <QtGlobal>

namespace {

// Real cameras show their first frame within about a second of loading; a slow one gets several.
constexpr int kFirstFrameMs = 8000;

// Webcams send 15 to 30 pictures a second; three seconds without one is no hiccup.
constexpr int kStallMs = 3000;

} // namespace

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
        // Never early: a stall's length is told at each whole second, and an early look would tell one twice.
        watchTimer->setTimerType(Qt::PreciseTimer);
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
    const qint64 now = clock.elapsed();
    if (watch.check(now) && watch.state() == tessary::CameraWatch::State::NoPicture) {
        failOnce(tessary::noPictureText());
        return;
    }
    // Stalled: the blocks stay; the picture comes back by itself or the user reopens the camera. The stall's
    // length is told again at each whole second.
    if (watch.state() == tessary::CameraWatch::State::Stalled)
        emit ui_camState(tessary::stalledText(watch.stalledFor(now)));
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
