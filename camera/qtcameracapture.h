#pragma once

#include <QAbstractVideoSurface>
#include <QImage>

/// The camera's viewfinder surface: turns every video frame into a QImage.
class QtCameraCapture : public QAbstractVideoSurface
{
    Q_OBJECT

public:
    explicit QtCameraCapture(QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType handleType = QAbstractVideoBuffer::NoHandle) const override;
    bool isFormatSupported(const QVideoSurfaceFormat& format) const override;
    bool start(const QVideoSurfaceFormat& format) override;
    void stop() override;
    bool present(const QVideoFrame& frame) override;

signals:
    void frameAvailable(QImage frame);
};
