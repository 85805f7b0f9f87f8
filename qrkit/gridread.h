#pragma once

#include "blend.h"
#include "secondlook.h"

#include <QImage>
#include <QPointF>
#include <QTransform>

#include <vector>

namespace tessary {

/// A finder pattern's centre as found in a binarised image, with its module size in pixels and how many scan lines
/// crossed it.
struct FinderPattern
{
    QPointF centre;
    double module = 0;
    int hits = 0;
};

/// The finder patterns (1:1:3:1:1 dark and light runs across and down) in a grey image where dark is below
/// threshold, strongest first.
std::vector<FinderPattern> findFinderPatterns(const QImage& gray, int threshold);

/// Three finder patterns (indexes into the list they were found in) that stand as one symbol's: two at about the
/// same distance from the corner one, at about a right angle, of about the same module size; `right` is clockwise
/// from `corner`. badness grows with how far they are from a perfect square.
struct FinderTriple
{
    size_t corner = 0, right = 0, down = 0;
    double badness = 0;
};

/// Every such triple among the first `considered` finders.
std::vector<FinderTriple> finderTriples(const std::vector<FinderPattern>& finders, size_t considered);

/// The module grid of a symbol of `dimension` modules a side seen in a grey image: the map from module
/// coordinates (0 to dimension across and down) to the image's pixels.
struct ModuleGrid
{
    int dimension = 0;
    QTransform toImage;
};

/// Each module's shade sampled at its centre from `gray` and decided against the modules around it, then
/// decided again with what its neighbours' blur adds to it (a decision-feedback equaliser): true for dark.
QrModules sampleModules(const QImage& gray, const ModuleGrid& grid);

/// The grid reader: finds the finder patterns and the module grid itself, samples the modules from the grey
/// shades rather than from a binarised picture, and hands a clean drawing of them to zxing-cpp. For codes whose
/// modules are only two or three pixels wide and blurred, where zxing-cpp's own detector and sampler lose them.
/// Corners in `gray`'s pixels.
QrRead gridRead(const QImage& gray);
/// The same on a grey image already smoothed and deblurred (unsharp masking).
QrRead gridReadDeblurred(const QImage& deblurred);

} // namespace tessary
