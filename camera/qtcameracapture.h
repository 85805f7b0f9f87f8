#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QList>
#include <QVideoFrame>

namespace tessary {

/// The pixel formats the surface offers the camera, in the order it prefers them.
QList<QVideoFrame::PixelFormat> convertiblePixelFormats();

/// True for the formats the surface can turn into an image: YUYV, NV21 and whatever QImage maps directly.
bool isAcceptedPixelFormat(QVideoFrame::PixelFormat format);

/// Packed YUYV to RGB888. Reads at most srcBytes; pixels whose group lies beyond them come out black.
/// Leaves *out null when the size is empty.
void convertYUYV(int width, int height, const uchar* src, qsizetype srcBytes, QImage* out);

/// NV21 (luma plane, then interleaved chroma rows) to RGB888, with the same bounds rule as convertYUYV.
void convertNV21(int width, int height, const uchar* src, qsizetype srcBytes, QImage* out);

/// One camera frame as an image that owns its pixels; null when the frame cannot be mapped or decoded.
QImage convertFrame(const QVideoFrame& frame);

} // namespace tessary

/// The camera's viewfinder surface: turns every video frame into a QImage.
class QtCameraCapture : public QAbstractVideoSurface
{
    Q_OBJECT

public:
    explicit QtCameraCapture(QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType
                                                          = QAbstractVideoBuffer::NoHandle) const override;
    bool isFormatSupported(const QVideoSurfaceFormat& format) const override;
    bool start(const QVideoSurfaceFormat& format) override;
    void stop() override;
    bool present(const QVideoFrame& frame) override;

signals:
    void frameAvailable(QImage frame);
};
