#pragma once

#include <QCamera>
#include <QCameraInfo>
#include <QCameraViewfinderSettings>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QVideoFrame>

class QCameraFocus;
class QCameraImageCapture;
class QTimer;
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

/// Camera formats that reach the surface: every raw format (the backend converts between them), JPEG only
/// through a decoding source.
bool isUsableCameraFormat(QVideoFrame::PixelFormat format, bool decodesJpeg);

/// The usable formats among those the settings offer, in the order first offered.
QList<QVideoFrame::PixelFormat> usableFormats(const QList<QCameraViewfinderSettings>& all, bool decodesJpeg);

/// The modes a V4L2 device reports (format, size, frame rate), in its order; empty elsewhere or when the
/// device cannot be asked.
QList<QCameraViewfinderSettings> deviceSettings(const QString& device);

/// True when the camera offers settings, all of them JPEG: it needs a decoding source.
bool offersOnlyJpeg(const QList<QCameraViewfinderSettings>& all);

/// The camera source for the backend that decodes a JPEG camera's frames. Qt's GStreamer backend splits
/// its setting at ',' and '=', so the device goes in as a URI, not as a property.
QByteArray jpegDecodingSource(const QString& device);

/// The camFail text for a camera error; empty for errors that leave the picture alone.
QString cameraFailureText(QCamera::Error error, const QString& detail, bool hadFrames);

/// The camFail text for a camera that delivered no picture in time.
QString noPictureText();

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

    /// How long an opened camera may take to deliver its first frame before camFail reports it.
    void setFirstFrameTimeout(int ms);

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

private slots:
    void cameraStatusChanged(QCamera::Status status);
    void cameraFailed(QCamera::Error error);
    void noPictureYet();

private:
    void openCamera(bool decodeJpeg);
    void restoreSourceSetting();
    void failOnce(const QString& text);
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
    qint32 openIndex = -1;
    int firstFrameTimeout;
    QTimer* firstFrameTimer = nullptr;
    bool settingsChosen = false;
    bool framesArrived = false;
    bool decodingJpeg = false;
    bool failed = false;
    bool sourceSettingSaved = false;
    QByteArray savedSourceSetting;
    QList<QCameraViewfinderSettings> modeList; ///< the device's modes as it reports them itself
};
