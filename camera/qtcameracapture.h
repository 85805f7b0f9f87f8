#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QList>
#include <QVideoFrame>

namespace tessary {

/// The pixel formats the surface offers the camera, in the order it prefers them.
QList<QVideoFrame::PixelFormat> convertiblePixelFormats();

/// True for the formats the surface can turn into an image: YUYV, NV21, YUV420P, JPEG and whatever QImage
/// maps directly.
bool isAcceptedPixelFormat(QVideoFrame::PixelFormat format);

/// Packed YUYV to RGB888. Reads at most srcBytes; pixels whose group lies beyond them come out black.
/// Leaves *out null when the size is empty.
void convertYUYV(int width, int height, const uchar* src, qsizetype srcBytes, QImage* out);

/// NV21 (luma plane, then interleaved chroma rows) to RGB888, with the same bounds rule as convertYUYV.
void convertNV21(int width, int height, const uchar* src, qsizetype srcBytes, QImage* out);

/// YUYV whose every row starts a new group, `bytesPerLine` apart (as the camera backend pads them).
void convertYUYVRows(int width, int height, const uchar* src, qsizetype bytesPerLine, QImage* out);

/// NV21 with its own row lengths for the luma and the chroma plane.
void convertNV21Planes(int width, int height, const uchar* luma, qsizetype lumaStride, const uchar* chroma,
                       qsizetype chromaStride, QImage* out);

/// Planar 4:2:0 (I420: luma, Cb, Cr planes) to RGB888 with the factors of the YUYV conversion.
void convertYUV420P(int width, int height, const uchar* luma, qsizetype lumaStride, const uchar* cb, qsizetype cbStride,
                    const uchar* cr, qsizetype crStride, QImage* out);

/// One camera frame as an image that owns its pixels; null when the frame cannot be mapped or decoded.
QImage convertFrame(const QVideoFrame& frame);

} // namespace tessary

/// The camera's viewfinder surface: turns every video frame into a QImage, handed on from the surface's
/// event loop after present() has returned.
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

private:
    quint64 stops = 0;
};
