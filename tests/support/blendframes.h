#pragma once

#include <QImage>

namespace tessary::testsupport {

/// Half of each frame's light, in grey: what a camera takes while the screen changes codes halfway through
/// its exposure. Both frames of the same size.
inline QImage evenBlend(const QImage& a, const QImage& b)
{
    QImage blend(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const int grey = (qGray(a.pixel(x, y)) + qGray(b.pixel(x, y)) + 1) / 2;
            blend.setPixel(x, y, qRgb(grey, grey, grey));
        }
    }
    return blend;
}

} // namespace tessary::testsupport
