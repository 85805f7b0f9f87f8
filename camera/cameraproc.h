#pragma once

#include <QCameraInfo>
#include <QCameraViewfinderSettings>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QVideoFrame>

class QCamera;
class QCameraFocus;
class QCameraImageCapture;
class QtCameraCapture;

namespace tessary {

/// Frames are cropped to at most this square before decoding.
constexpr int kCropSide = 720;

struct ViewfinderChoice
{
    QCameraViewfinderSettings chosen;
    bool large = false; ///< some candidate is at least kCropSide on both sides
    QList<QCameraViewfinderSettings> candidates;
};

/// Picks the camera setting to use from those in a convertible format; keeps `current` when none qualifies.
ViewfinderChoice chooseViewfinderSettings(const QList<QCameraViewfinderSettings>& all,
                                          const QList<QVideoFrame::PixelFormat>& convertible,
                                          const QCameraViewfinderSettings& current);

/// The centred square cut from a frame of this size: kCropSide, or the shorter side when that is less;
/// an odd spare column or row stays on the right or bottom. Null for an empty size.
QRect centredSquare(QSize frame);

/// The two-line description of a camera setting shown beside the preview.
QString cameraInfoText(const QCameraViewfinderSettings& settings);

/// Mirroring first, then `rotationStep` quarter turns.
QTransform mirrorRotateTransform(bool mirrorHorizontal, bool mirrorVertical, int rotationStep);

} // namespace tessary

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

private:
    void releaseCamera();
    void enumerateCameras();
    void rebuildTransform();
    void setCrop(const QRect& square);

    bool started = false;
    QList<QCameraInfo> cameras;
    QCamera* activeCamera = nullptr;
    QCameraImageCapture* imageCapture = nullptr;
    QtCameraCapture* surface = nullptr;
    QCameraFocus* focus = nullptr;
    QList<QVideoFrame::PixelFormat> convertibleFormats;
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
};
