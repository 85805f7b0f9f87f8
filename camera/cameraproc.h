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
};
