#pragma once

#include "secondlook.h"
#include "zxingcompat.h"

#include <QImage>

namespace tessary {

/// zxing-cpp's QR reader on a grey image with the given binarizer; tryDownscale lets it also look at the image
/// made smaller. Empty when nothing was read.
QrRead zxingRead(const QImage& gray, ZXing::Binarizer binarizer, bool tryDownscale = true);

/// Otsu's threshold: the grey level that best splits the image into a dark and a light class.
int otsuThreshold(const QImage& gray);

/// The image with its levels moved so that Otsu's threshold falls on the global binarizer's 127.
QImage levelledForGlobalThreshold(const QImage& gray);

/// The image at half its size, each pixel the rounded mean of a 2 × 2 square.
QImage halved(const QImage& gray);

/// The image at twice its size, each new pixel a quarter pixel from its source one: bilinear, or Catmull-Rom's
/// cubic, which keeps a small module's edges steeper.
QImage doubled(const QImage& gray, bool cubic);

/// The 1-2-1 smoothing in both directions, `passes` times (1 to 4): takes the edge off sensor noise and JPEG
/// blocks.
QImage smoothed(const QImage& gray, int passes = 1);

/// Unsharp masking: the image pushed away from its own smoothing (`passes` times) by amountHalves / 2, so blurred
/// module edges steepen.
QImage unsharp(const QImage& gray, int passes, int amountHalves);

} // namespace tessary
