#pragma once

#include <QCamera>
#include <QCameraInfo>
#include <QCameraViewfinderSettings>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QVideoFrame>

#include "cameramodes.h"
#include "camerasource.h"
#include "cameratexts.h"
#include "camerawatch.h"
#include "framegeometry.h"

class QCameraFocus;
class QCameraImageCapture;
class QTimer;
class QtCameraCapture;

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

    /// How long an opened camera may take to deliver its first frame before camFail reports it, counted from
    /// startCam.
    void setFirstFrameTimeout(int ms);

    /// How long an open camera may go without a frame before it counts as stalled.
    void setStallTimeout(int ms);

    /// Whether startCam asks the device itself for its modes (on by default). Without them the setting is chosen
    /// from the backend's list once the camera has loaded, as for cameras that cannot be asked.
    void setAskDevice(bool ask);

signals:
    void newFrame(QImage camImage);
    void newCamInfo(QList<QCameraInfo> camInfo);
    void camFail(QString errMsg);
    void ui_camInfo(QString infoMsg);
    /// What the camera is doing, for the receive tab: opening, stalled, or an empty text once pictures come.
    void ui_camState(QString stateMsg);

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
    /// Looks for cameras again and sends the list (newCamInfo).
    void listCameras();

private slots:
    void cameraStatusChanged(QCamera::Status status);
    void cameraFailed(QCamera::Error error);
    void watchCamera();

private:
    void openCamera(bool decodeJpeg);
    void failOnce(const QString& text);
    void releaseCamera();
    void enumerateCameras();
    void rebuildTransform();
    void setCrop(const QRect& square);
    void scheduleWatch();

    bool started = false;
    QList<QCameraInfo> cameras;
    QCamera* activeCamera = nullptr;
    QCameraImageCapture* imageCapture = nullptr;
    QtCameraCapture* surface = nullptr;
    QCameraFocus* focus = nullptr;
    QList<QCameraViewfinderSettings> allSettings;
    QList<QCameraViewfinderSettings> candidateSettings;
    QCameraViewfinderSettings chosenSettings;
    QTransform frameTransform;
    bool mirrorHorizontal = false;
    bool mirrorVertical = false;
    quint8 rotationStep = 0;
    qint32 cropX = 0;
    qint32 cropY = 0;
    qint32 cropWidth = 0;
    qint32 cropHeight = 0;
    int maxFramesInFlight = 0;
    int framesInFlight = 0;
    qint32 openIndex = -1;
    int firstFrameTimeout;
    int stallTimeout;
    bool askDevice = true;
    QTimer* watchTimer = nullptr;
    QElapsedTimer clock;
    tessary::CameraWatch watch;
    bool settingsChosen = false;
    bool framesArrived = false;
    bool decodingJpeg = false;
    bool failed = false;
    QList<QCameraViewfinderSettings> modeList; ///< the device's modes as it reports them itself
    tessary::ViewfinderChoice deviceChoice; ///< the mode chosen from modeList before the camera opens
};
