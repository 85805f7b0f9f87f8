#pragma once

#include <QCameraInfo>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

/// Camera worker: lists and opens cameras and emits cropped, mirrored and rotated frames.
class cameraProc : public QObject
{
    Q_OBJECT

public:
    explicit cameraProc(QObject* parent = nullptr);
    ~cameraProc() override;

    /// At most this many frames may wait for the consumer's frameTaken(); 0, the default, sets no bound.
    /// The owner sets it before moving the worker to its thread.
    void setMaxFramesInFlight(int frames);

signals:
    void newFrame(QImage camImage);
    void newCamInfo(QList<QCameraInfo> camInfo);
    void camFail(QString errMsg);
    void ui_camInfo(QString infoMsg);

public slots:
    void startCam(qint32 currentCam);
    void stopCam();
    void resetCam();
    void updateImg(QImage image);
    void goHorizonMirror();
    void goVerMirror();
    void goRotate();
    /// The consumer has handled one emitted frame.
    void frameTaken();
};
