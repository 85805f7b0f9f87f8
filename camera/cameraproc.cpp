#include "cameraproc.h"

// Placeholder bodies until the camera worker is built.
cameraProc::cameraProc(QObject* parent)
    : QObject(parent)
{
}

cameraProc::~cameraProc() = default;

void cameraProc::startCam(qint32 currentCam)
{
    Q_UNUSED(currentCam);
}

void cameraProc::stopCam() {}

void cameraProc::resetCam()
{
    emit newCamInfo(QCameraInfo::availableCameras());
    updateImg(QImage());
}

void cameraProc::updateImg(QImage image)
{
    emit newFrame(image);
}

void cameraProc::goHorizonMirror() {}
void cameraProc::goVerMirror() {}
void cameraProc::goRotate() {}

void cameraProc::setMaxFramesInFlight(int frames)
{
    Q_UNUSED(frames);
}

void cameraProc::frameTaken() {}
