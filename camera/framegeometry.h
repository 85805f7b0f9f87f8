#pragma once

// Where a camera frame is cut and how it is turned: shared by the camera worker, the decoders and the
// command line, which has no camera of its own.

#include <QRect>
#include <QSize>
#include <QTransform>

namespace tessary {

/// Frames are cropped to at most this square before decoding.
constexpr int kCropSide = 720;

/// The centred square cut from a frame of this size: kCropSide, or the shorter side when that is less;
/// an odd spare column or row stays on the right or bottom. Null for an empty size.
QRect centredSquare(QSize frame);

/// Mirroring first, then `rotationStep` quarter turns.
QTransform mirrorRotateTransform(bool mirrorHorizontal, bool mirrorVertical, int rotationStep);

} // namespace tessary
