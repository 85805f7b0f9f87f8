/*
 * Puts a half-changed screen between successive grid pictures, so N pictures become 2N screens
 * when staggering applies.
 */
#include "stagger.h"

#include <QPainter>

namespace simcam {

QVector<QImage> staggeredPictures(const QVector<QImage>& pictures, int grid)
{
    if (grid < 2 || pictures.size() < 2)
        return pictures;
    QVector<QImage> screens;
    screens.reserve(2 * pictures.size());
    // The first picture is shown for both steps of its period.
    screens << pictures.first() << pictures.first();
    for (int i = 1; i < pictures.size(); ++i) {
        // Painting detaches this copy, so the caller's picture stays unchanged.
        QImage mixed = pictures.at(i - 1).convertToFormat(QImage::Format_RGB32);
        const QImage& next = pictures.at(i);
        const int cell = next.width() / grid;
        QPainter p(&mixed);
        for (int row = 0; row < grid; ++row) {
            // Row 0 starts at column 1 and row 1 at column 0, so the top-left cell changes in the
            // second step.
            for (int column = (row + 1) % 2; column < grid; column += 2) {
                const QRect r(column * cell, row * cell, cell, cell);
                p.drawImage(r, next, r);
            }
        }
        p.end();
        screens << mixed << pictures.at(i);
    }
    return screens;
}

} // namespace simcam
