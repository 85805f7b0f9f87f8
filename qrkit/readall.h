#pragma once

#include "secondlook.h"

#include <QImage>

#include <vector>

namespace tessary {

/// Every QR code in one picture, each once, with its text, level and corners in the picture's pixels (as QrRead).
/// The one-code read comes first, as QZXing::decodeImage does it; only when the picture holds more finder patterns
/// than that code's three are the codes found by their finders, each read in its own area (zxing-cpp reads one
/// code of an area reliably, but misses codes of a grid read at once). A code its area's reader misses is tried
/// mirrored as well. Codes whose finders are lost are not found.
std::vector<QrRead> readAllCodes(const QImage& image);

/// The areas readAllCodes reads: the quadrilateral around each symbol whose three finder patterns were found, in
/// `gray`'s pixels (top-left, top-right, bottom-right, bottom-left of the symbol with a margin of three modules),
/// smallest first. Finders belong to one symbol only.
std::vector<QPolygonF> codeAreas(const QImage& gray);

} // namespace tessary
