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
/// What a reader of one picture after another remembers between them: a reader that found one code alone in
/// its last search looks for more codes only every searchEvery pictures (the search costs about a first read),
/// one that found several looks in every picture.
struct GridMemory
{
    static constexpr int searchEvery = 8;
    int picturesSinceSearch = searchEvery; // the first picture is searched
    bool severalSeen = false;
};

/// memory: when given, a picture whose one-code read found a code (or none) after one-code pictures is taken as
/// a one-code picture unless a search is due; without it every picture is searched.
std::vector<QrRead> readAllCodes(const QImage& image, GridMemory* memory = nullptr);

/// The areas readAllCodes reads: the quadrilateral around each symbol whose three finder patterns were found, in
/// `gray`'s pixels (top-left, top-right, bottom-right, bottom-left of the symbol with a margin of three modules),
/// smallest first. Finders belong to one symbol only.
std::vector<QPolygonF> codeAreas(const QImage& gray);

} // namespace tessary
