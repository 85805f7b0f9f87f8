#pragma once

#include <QImage>
#include <QVector>

namespace simcam {

/// A sender that changes half the codes of its grid pictures at a time: the cells of one checkerboard colour
/// step to the next picture, then, half a picture period later, the others. Returns the screens to play at twice
/// the picture rate: each code stays two steps, as long as in the plain sequence, and the sequence takes as long.
/// Pictures are `grid` equal square cells a side; a grid of 1 or fewer than two pictures is returned as it is.
QVector<QImage> staggeredPictures(const QVector<QImage>& pictures, int grid);

} // namespace simcam
