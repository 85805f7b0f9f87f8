#pragma once

#include "gridpicture.h"
#include "payload.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QTransform>

namespace tessary::testsupport {

/// The payloads of a transfer of `count` blocks named `name`: blocks first to first + taken - 1, each of
/// `length` random Base64 characters drawn from `seed`.
inline QStringList transferPayloads(const QString& name, quint64 count, quint64 first, int taken, quint32 seed,
                                    int length = 140)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QStringList payloads;
    for (quint64 i = first; i < first + quint64(taken); ++i) {
        QRandomGenerator random(seed + quint32(i));
        QString block;
        for (int c = 0; c < length; ++c)
            block += QLatin1Char(alphabet[random.bounded(64)]);
        payloads << makePayload(i, block, countField(count), name);
    }
    return payloads;
}

/// The picture filmed: scaled to `side` pixels, turned by `degrees` and mirrored on request, on a grey room in a
/// 720 × 720 frame, the white a little grey as a screen filmed is. toFrame maps the picture's pixels to the frame's.
inline QImage filmed(const QImage& picture, int side, double degrees, bool mirrored, QTransform* toFrame = nullptr)
{
    QImage frame(720, 720, QImage::Format_Grayscale8);
    frame.fill(90);
    QTransform t;
    t.translate(360, 360);
    t.rotate(degrees);
    if (mirrored)
        t.scale(-1, 1);
    t.scale(double(side) / picture.width(), double(side) / picture.height());
    t.translate(-picture.width() / 2.0, -picture.height() / 2.0);
    QImage screen = picture.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < screen.height(); ++y) {
        uchar* line = screen.scanLine(y);
        for (int x = 0; x < screen.width(); ++x)
            line[x] = uchar(30 + line[x] * 190 / 255);
    }
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(t);
    p.drawImage(0, 0, screen);
    p.end();
    if (toFrame != nullptr)
        *toFrame = t;
    return frame;
}

/// A smear across the middle of cell `cell` of a grid picture: more than a code's error correction mends, its
/// finders untouched.
inline void damageCell(QImage* picture, int grid, int cell)
{
    const int side = picture->width() / grid;
    QPainter p(picture);
    p.fillRect(QRect((cell % grid) * side + side / 4, (cell / grid) * side + side / 3, side / 2, side / 3), Qt::black);
}

/// A camera frame of the sender's grid picture of these payloads, as filmed() shows it.
inline QImage gridFrame(const QStringList& payloads, int grid, int side = 700, double degrees = 0,
                        bool mirrored = false, int damaged = -1)
{
    QImage picture = gridPicture(payloads, grid, 200);
    if (damaged >= 0)
        damageCell(&picture, grid, damaged);
    return filmed(picture, side, degrees, mirrored);
}

} // namespace tessary::testsupport
