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

#include "camerasource.h"
#include "camerawatch.h"

class QCameraFocus;
class QCameraImageCapture;
class QTimer;
class QtCameraCapture;

namespace tessary {

/// Frames are cropped to at most this square before decoding.
constexpr int kCropSide = 720;

/// A mode at this frame rate or more runs at full speed: the sender shows at most 25 codes a second.
constexpr double kFullSpeedFps = 25.0;

/// The mode whose size the choice prefers among equally fast ones.
constexpr int kPreferredWidth = 1280;
constexpr int kPreferredHeight = 720;

struct ViewfinderChoice
{
    QCameraViewfinderSettings chosen;
    QList<QCameraViewfinderSettings> candidates; ///< the settings in a usable format, in the camera's order
};

/// Picks the camera mode to run in from those in a usable format: first the modes that fill the crop (both
/// sides at least kCropSide) at kFullSpeedFps or more, then the highest frame rate, then the size nearest
/// 1280 x 720, then a raw format before JPEG, then the camera's order. Keeps `current` when none is usable.
ViewfinderChoice chooseViewfinderSettings(const QList<QCameraViewfinderSettings>& all,
                                          const QList<QVideoFrame::PixelFormat>& usable,
                                          const QCameraViewfinderSettings& current);

/// The centred square cut from a frame of this size: kCropSide, or the shorter side when that is less;
/// an odd spare column or row stays on the right or bottom. Null for an empty size.
QRect centredSquare(QSize frame);

/// Camera formats that reach the surface: every raw format (the backend converts between them), JPEG only
/// through a decoding source.
bool isUsableCameraFormat(QVideoFrame::PixelFormat format, bool decodesJpeg);

/// The usable formats among those the settings offer, in the order first offered.
QList<QVideoFrame::PixelFormat> usableFormats(const QList<QCameraViewfinderSettings>& all, bool decodesJpeg);

/// The modes a V4L2 device reports (format, size, frame rate), in its order; empty elsewhere or when the
/// device cannot be asked.
QList<QCameraViewfinderSettings> deviceSettings(const QString& device);

/// The camFail text for a camera error; empty for errors that leave the picture alone.
QString cameraFailureText(QCamera::Error error, const QString& detail, bool hadFrames);

/// The camFail text for a camera that delivered no picture in time.
QString noPictureText();

/// What the receive tab shows while the camera opens, until its first picture.
QString openingText();

/// What the receive tab shows while an open camera sends no picture.
QString stalledText();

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
