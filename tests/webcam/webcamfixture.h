#pragma once

// Frames for the simulated webcam (libtessary_webcam.so) and its settings, for the tests and benchmarks
// that run the real camera stack under it.

#include "testframes.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

namespace tessary::testsupport {

/// A camera picture of the sender's screen: the QR code of the text on a white panel filling the frame's
/// height, on a grey surround.
inline QImage webcamScene(const QString& text, QSize size)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(qRgb(128, 128, 128));
    const int side = std::min(size.width(), size.height());
    QPainter painter(&frame);
    painter.drawImage((size.width() - side) / 2, (size.height() - side) / 2, codeOnPanel(text, side));
    return frame;
}

/// The image as one raw frame of a V4L2 format (BT.601 full range for the YUV formats), or a JPEG for MJPG.
inline QByteArray webcamFrame(const QImage& image, const QByteArray& fourcc)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    if (fourcc == "MJPG") {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        rgb.save(&buffer, "JPEG", 90);
        return jpeg;
    }
    auto px = [&](int x, int y) { return rgb.constScanLine(y) + 3 * x; };
    auto luma = [](const uchar* p) { return static_cast<char>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8); };
    auto cb = [](const uchar* p) { return static_cast<char>(((-43 * p[0] - 85 * p[1] + 128 * p[2]) >> 8) + 128); };
    auto cr = [](const uchar* p) { return static_cast<char>(((128 * p[0] - 107 * p[1] - 21 * p[2]) >> 8) + 128); };
    QByteArray out;
    if (fourcc == "YUYV" || fourcc == "UYVY") {
        const bool yuyv = fourcc == "YUYV";
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; x += 2) {
                const uchar* a = px(x, y);
                const uchar* b = px(std::min(x + 1, w - 1), y);
                if (yuyv)
                    out.append(luma(a)).append(cb(a)).append(luma(b)).append(cr(a));
                else
                    out.append(cb(a)).append(luma(a)).append(cr(a)).append(luma(b));
            }
        }
    } else if (fourcc == "NV12" || fourcc == "YU12") {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                out.append(luma(px(x, y)));
        }
        QByteArray u;
        QByteArray v;
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; x += 2) {
                u.append(cb(px(x, y)));
                v.append(cr(px(x, y)));
            }
        }
        if (fourcc == "YU12") {
            out.append(u).append(v);
        } else {
            for (int i = 0; i < u.size(); ++i)
                out.append(u.at(i)).append(v.at(i));
        }
    } else if (fourcc == "RGB3" || fourcc == "BGR3") {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uchar* p = px(x, y);
                if (fourcc == "RGB3")
                    out.append(static_cast<char>(p[0])).append(static_cast<char>(p[1])).append(static_cast<char>(p[2]));
                else
                    out.append(static_cast<char>(p[2])).append(static_cast<char>(p[1])).append(static_cast<char>(p[0]));
            }
        }
    } else if (fourcc == "GREY") {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                out.append(luma(px(x, y)));
        }
    }
    return out;
}

/// Writes the frames back to back, through a temporary file renamed over the path, so a device that is
/// playing the old file switches to the new one whole.
inline bool writeWebcamFile(const QString& path, const QList<QByteArray>& frames)
{
    const QString temporary = path + ".new";
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QByteArray& frame : frames) {
        if (file.write(frame) != frame.size())
            return false;
    }
    file.close();
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

/// The simulated webcam's settings; every test sets all of them, so none carries over.
struct WebcamSettings
{
    QByteArray file;
    QByteArray format = "YUYV";
    QSize size = QSize(640, 480);
    int fps = 30;
    QByteArray io;
    QByteArray fail;
    QSize source; ///< grey source frames, drawn centred
    int scale = 1;
    int repeat = 1;
    QByteArray sizes; ///< with source: every size offered, "WxH,WxH"
    QByteArray report; ///< a file that gets the size of each stream started
    QByteArray modes; ///< several modes, "FMT WxH@FPS FILE;..." (the other settings then do not count)
};

inline void applyWebcam(const WebcamSettings& s)
{
    qputenv("TESSARY_WEBCAM_FILE", s.file);
    qputenv("TESSARY_WEBCAM_FORMAT", s.format);
    qputenv("TESSARY_WEBCAM_SIZE", QByteArray::number(s.size.width()) + "x" + QByteArray::number(s.size.height()));
    qputenv("TESSARY_WEBCAM_FPS", QByteArray::number(s.fps));
    qputenv("TESSARY_WEBCAM_IO", s.io);
    qputenv("TESSARY_WEBCAM_FAIL", s.fail);
    qputenv("TESSARY_WEBCAM_SOURCE",
            s.source.isValid() ? QByteArray::number(s.source.width()) + "x" + QByteArray::number(s.source.height())
                               : QByteArray());
    qputenv("TESSARY_WEBCAM_SCALE", QByteArray::number(s.scale));
    qputenv("TESSARY_WEBCAM_REPEAT", QByteArray::number(s.repeat));
    qputenv("TESSARY_WEBCAM_SIZES", s.sizes);
    qputenv("TESSARY_WEBCAM_REPORT", s.report);
    qputenv("TESSARY_WEBCAM_MODES", s.modes);
}

/// The format a camera test gives the simulated webcam: the one it asks for, or MJPG when its CTest entry runs
/// it as a webcam that offers only MJPEG (TESSARY_WEBCAM_ONLY_MJPG=1), as many do at 1280x720.
inline QByteArray webcamFormat(const QByteArray& wanted)
{
    return qEnvironmentVariable("TESSARY_WEBCAM_ONLY_MJPG") == QLatin1String("1") ? QByteArray("MJPG") : wanted;
}

/// True when the simulated webcam is loaded into this process.
inline bool webcamLoaded()
{
    return qgetenv("LD_PRELOAD").contains("tessary_webcam");
}

} // namespace tessary::testsupport
