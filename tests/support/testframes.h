#pragma once

#include "qzxing.h"

#include <QImage>
#include <QPainter>
#include <QString>

namespace tessary::testsupport {

/// The sender's QR code of the text (260 × 260, level M) centred on a white square panel of the given side,
/// as a camera would see the sender's screen.
inline QImage codeOnPanel(const QString& text, int side)
{
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    QImage frame(side, side, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.drawImage((side - code.width()) / 2, (side - code.height()) / 2, code);
    return frame;
}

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
