#include "qtcameracapture.h"

// Placeholder bodies until the frame surface is built.
QtCameraCapture::QtCameraCapture(QObject* parent)
    : QAbstractVideoSurface(parent)
{
}

QList<QVideoFrame::PixelFormat> QtCameraCapture::supportedPixelFormats(QAbstractVideoBuffer::HandleType) const
{
    return {};
}

bool QtCameraCapture::isFormatSupported(const QVideoSurfaceFormat&) const
{
    return false;
}

bool QtCameraCapture::start(const QVideoSurfaceFormat& format)
{
    return QAbstractVideoSurface::start(format);
}

void QtCameraCapture::stop()
{
    QAbstractVideoSurface::stop();
}

bool QtCameraCapture::present(const QVideoFrame&)
{
    return false;
}
