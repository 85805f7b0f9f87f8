#pragma once

// Which camera mode to run in: the modes a device offers and the choice among them.

#include <QCameraViewfinderSettings>
#include <QList>
#include <QString>
#include <QVideoFrame>

namespace tessary {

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

/// Camera formats that reach the surface: every raw format (the backend converts between them), JPEG only
/// through a decoding source.
bool isUsableCameraFormat(QVideoFrame::PixelFormat format, bool decodesJpeg);

/// The usable formats among those the settings offer, in the order first offered.
QList<QVideoFrame::PixelFormat> usableFormats(const QList<QCameraViewfinderSettings>& all, bool decodesJpeg);

/// The modes a V4L2 device reports (format, size, frame rate), in its order; empty elsewhere or when the
/// device cannot be asked.
QList<QCameraViewfinderSettings> deviceSettings(const QString& device);

/// The two-line description of a camera setting shown beside the preview.
QString cameraInfoText(const QCameraViewfinderSettings& settings);

} // namespace tessary
