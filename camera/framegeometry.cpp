/*
 * Works out the crop square in whole pixels and the mirroring and turning as one matrix; no pixels
 * are touched.
 */
#include "framegeometry.h"

#include <algorithm>

namespace tessary {

QRect centredSquare(QSize frame)
{
    const int width = frame.width();
    const int height = frame.height();
    if (width <= 0 || height <= 0)
        return QRect();
    const int side = (width >= kCropSide && height >= kCropSide) ? kCropSide : std::min(width, height);
    // A 1280 x 720 frame gives a 720 square at (280, 0), a 640 x 480 one a 480 square at (80, 0).
    return QRect((width - side) >> 1, (height - side) >> 1, side, side);
}

QTransform mirrorRotateTransform(bool mirrorHorizontal, bool mirrorVertical, int rotationStep)
{
    QTransform transform;
    transform.reset();
    transform.scale(mirrorHorizontal ? -1.0 : 1.0, mirrorVertical ? -1.0 : 1.0);
    transform.rotate(90.0 * rotationStep, Qt::ZAxis);
    return transform;
}

} // namespace tessary
