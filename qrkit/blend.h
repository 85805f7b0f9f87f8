#pragma once

#include <QImage>
#include <QPolygonF>
#include <QVector>

namespace tessary {

/// The modules of a QR symbol, row by row; true for a dark module.
struct QrModules
{
    int side = 0;
    QVector<bool> dark;

    bool isEmpty() const { return side <= 0; }
    bool at(int x, int y) const { return dark.at(y * side + x); }
};

/// The other code of a camera frame exposed while the screen changed codes.
///
/// Where two codes of the same version share an exposure, their finder and timing patterns coincide, and every
/// data module shows one of four greys: both light, both dark, or one of two mixes. Knowing one code's modules
/// splits them into two groups (its light modules and its dark ones); within each group the other code is
/// light or dark, which one threshold of that group's own greys separates, whatever the exposure shares were.
///
/// gray: the frame as 8-bit grey. known: the modules of one of the codes. corners: the outer corners of that
/// symbol in the frame (top-left, top-right, bottom-right, bottom-left, as the reader reports them); they may
/// come from a neighbouring frame of a shaking camera, since a shift of up to eight pixels is searched for. Blur's
/// spill between neighbouring modules is taken off before the other code's modules are decided. Returns the other
/// code's modules, or none when the frame cannot hold such a mix. The modules every symbol of the known code's
/// version draws alike (finders, separators, timing and alignment patterns, version information) are the known
/// code's. asSeen, when given, receives the other code decided from the frame everywhere, finders included: a code
/// of another version (a transfer's shorter last block) draws its own patterns elsewhere.
QrModules separateBlend(const QImage& gray, const QrModules& known, const QPolygonF& corners,
                        QrModules* asSeen = nullptr);

/// The modules drawn as a clean 8-bit grey image with a quiet zone of four modules, for the reader.
QImage drawModules(const QrModules& modules, int modulePixels = 3);

} // namespace tessary
