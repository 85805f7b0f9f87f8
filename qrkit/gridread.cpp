#include "gridread.h"

#include "imagefilters.h"
#include "leastsquares.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessary {

namespace {

// Whether five runs (dark, light, dark, light, dark) stand as 1:1:3:1:1; the module size through `module`.
bool finderRatios(const std::array<int, 5>& runs, double* module)
{
    int total = 0;
    for (int r : runs)
        total += r;
    if (total < 7 * 2)
        return false;
    const double m = total / 7.0;
    const double slack = 0.7 * m;
    if (std::abs(runs[0] - m) > slack || std::abs(runs[1] - m) > slack || std::abs(runs[3] - m) > slack
        || std::abs(runs[4] - m) > slack || std::abs(runs[2] - 3 * m) > 2.2 * slack)
        return false;
    *module = m;
    return true;
}

// The runs down column x through row y, whose pixel is dark: the centre's run and two either side. Returns the
// centre's row, or a negative value when the runs do not stand as a finder pattern.
double crossCheckDown(const QImage& gray, int threshold, int x, int y, double expectedModule, double* module)
{
    const int h = gray.height();
    const auto dark = [&](int row) { return gray.constScanLine(row)[x] < threshold; };
    const int limit = int(std::ceil(expectedModule * 5));
    std::array<int, 5> runs {};
    int up = y, down = y;
    // The centre run, up and down.
    while (up - 1 >= 0 && dark(up - 1) && y - up < limit)
        --up;
    while (down + 1 < h && dark(down + 1) && down - y < limit)
        ++down;
    runs[2] = down - up + 1;
    int edge = up;
    for (int i = 1; i >= 0; --i) {
        const bool wantDark = i == 0;
        int n = 0;
        while (edge - 1 >= 0 && dark(edge - 1) == wantDark && n < limit)
            --edge, ++n;
        if (n == 0 || n >= limit)
            return -1;
        runs[size_t(i)] = n;
    }
    edge = down;
    for (int i = 3; i <= 4; ++i) {
        const bool wantDark = i == 4;
        int n = 0;
        while (edge + 1 < h && dark(edge + 1) == wantDark && n < limit)
            ++edge, ++n;
        if (n == 0 || n >= limit)
            return -1;
        runs[size_t(i)] = n;
    }
    if (!finderRatios(runs, module) || *module > 1.6 * expectedModule || *module < expectedModule / 1.6)
        return -1;
    return (up + down) / 2.0;
}

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double cross(const QPointF& a, const QPointF& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// A grey image's pixels as the samplers read them, without QImage's calls on every pixel.
struct GrayPixels
{
    explicit GrayPixels(const QImage& gray)
        : bits(gray.constBits())
        , stride(gray.bytesPerLine())
        , width(gray.width())
        , height(gray.height())
    {
    }
    const uchar* bits;
    qsizetype stride;
    int width, height;
};

double bilinear(const GrayPixels& gray, double x, double y)
{
    x = std::clamp(x - 0.5, 0.0, gray.width - 1.001);
    y = std::clamp(y - 0.5, 0.0, gray.height - 1.001);
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, gray.width - 1), y1 = std::min(y0 + 1, gray.height - 1);
    const double fx = x - x0, fy = y - y0;
    const uchar* a = gray.bits + y0 * gray.stride;
    const uchar* b = gray.bits + y1 * gray.stride;
    return (a[x0] * (1 - fx) + a[x1] * fx) * (1 - fy) + (b[x0] * (1 - fx) + b[x1] * fx) * fy;
}

// The map from module coordinates to the image, through the three finder centres and a fourth point: the
// bottom-right alignment pattern's centre where there is one, else the parallelogram's corner.
QTransform gridTransform(int dimension, const QPointF& topLeft, const QPointF& topRight, const QPointF& bottomLeft,
                         const QPointF& fourthModule, const QPointF& fourthImage)
{
    const double far = dimension - 3.5;
    QPolygonF modules, image;
    modules << QPointF(3.5, 3.5) << QPointF(far, 3.5) << fourthModule << QPointF(3.5, far);
    image << topLeft << topRight << fourthImage << bottomLeft;
    QTransform t;
    QTransform::quadToQuad(modules, image, t);
    return t;
}

// How well the alignment pattern (a dark ring of 5 × 5 modules, a light ring, a dark centre) sits at `centre`, in
// module coordinates, through `t`.
double alignmentScore(const QImage& image, const QTransform& t, const QPointF& centre)
{
    const GrayPixels gray(image);
    double darkSum = 0, lightSum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPointF p = t.map(centre + QPointF(dx, dy));
            const double v = bilinear(gray, p.x(), p.y());
            const int ring = std::max(std::abs(dx), std::abs(dy));
            if (ring == 1)
                lightSum += v;
            else
                darkSum += v;
        }
    return lightSum / 8 - darkSum / 17;
}

// How well the timing patterns alternate for a grid: the share of their modules that stand darker or lighter than
// the mean of their two neighbours along the line, as they should. Blur takes most of the contrast between
// neighbouring modules, but not the sign of the difference.
double timingScore(const std::vector<double>& samples, int dimension)
{
    int agree = 0, total = 0;
    const auto at = [&](int row, int col) { return samples[size_t(row) * dimension + col]; };
    for (int i = 8; i < dimension - 8; ++i) {
        const bool wantDark = i % 2 == 0;
        agree += (at(6, i) < (at(6, i - 1) + at(6, i + 1)) / 2) == wantDark;
        agree += (at(i, 6) < (at(i - 1, 6) + at(i + 1, 6)) / 2) == wantDark;
        total += 2;
    }
    return total ? double(agree) / total : 0;
}

std::vector<double> sampleShades(const QImage& image, const ModuleGrid& grid)
{
    const GrayPixels gray(image);
    const int n = grid.dimension;
    std::vector<double> v(size_t(n) * n);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            const QPointF p = grid.toImage.map(QPointF(col + 0.5, row + 0.5));
            v[size_t(row) * n + col] = bilinear(gray, p.x(), p.y());
        }
    return v;
}

// Alignment pattern centres of versions 2 to 6, which have one (in module coordinates, as its row and column).
int singleAlignmentCentre(int dimension)
{
    const int version = (dimension - 17) / 4;
    return version >= 2 && version <= 6 ? dimension - 7 : -1;
}

// Writes the function patterns every symbol of this size has, so the detector reading the drawing finds them.
void drawFunctionPatterns(QrModules& modules)
{
    const int n = modules.side;
    const auto set = [&](int row, int col, bool value) {
        if (row >= 0 && col >= 0 && row < n && col < n)
            modules.dark[row * n + col] = value;
    };
    const int corners[3][2] = {{0, 0}, {0, n - 7}, {n - 7, 0}};
    for (const auto& c : corners) {
        for (int dy = -1; dy <= 7; ++dy)
            for (int dx = -1; dx <= 7; ++dx) {
                const int ring = std::max(std::abs(2 * dy - 6), std::abs(2 * dx - 6)) / 2; // 0 centre .. 4 separator
                set(c[0] + dy, c[1] + dx, ring != 2 && ring != 4);
            }
    }
    for (int i = 8; i < n - 8; ++i) {
        set(6, i, i % 2 == 0);
        set(i, 6, i % 2 == 0);
    }
    const int a = singleAlignmentCentre(n);
    if (a > 0) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                set(a + dy, a + dx, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
}

} // namespace

std::vector<FinderPattern> findFinderPatterns(const QImage& gray, int threshold)
{
    std::vector<FinderPattern> found;
    const int w = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        // Runs along the row: starts and lengths, the first dark.
        std::array<int, 6> starts {};
        std::array<int, 5> runs {};
        int count = 0;
        int x = 0;
        while (x < w && line[x] >= threshold)
            ++x;
        while (x < w) {
            const bool isDark = line[x] < threshold;
            const int start = x;
            while (x < w && (line[x] < threshold) == isDark)
                ++x;
            if (count == 5) {
                std::copy(runs.begin() + 1, runs.end(), runs.begin());
                std::copy(starts.begin() + 1, starts.end() - 1, starts.begin());
                --count;
            }
            runs[size_t(count)] = x - start;
            starts[size_t(count)] = start;
            ++count;
            if (count < 5 || !isDark)
                continue;
            double module = 0;
            if (!finderRatios(runs, &module))
                continue;
            const int centreX = starts[2] + runs[2] / 2;
            double downModule = 0;
            const double centreY = crossCheckDown(gray, threshold, centreX, y, module, &downModule);
            if (centreY < 0)
                continue;
            const QPointF centre(starts[2] + runs[2] / 2.0, centreY + 0.5);
            const double m = (module + downModule) / 2;
            auto near = std::find_if(found.begin(), found.end(), [&](const FinderPattern& f) {
                return distance(f.centre, centre) < 2 * f.module && m < 1.5 * f.module && f.module < 1.5 * m;
            });
            if (near == found.end()) {
                found.push_back({centre, m, 1});
                continue;
            }
            const double k = 1.0 / (near->hits + 1);
            near->centre = near->centre * (1 - k) + centre * k;
            near->module = near->module * (1 - k) + m * k;
            ++near->hits;
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FinderPattern& a, const FinderPattern& b) { return a.hits > b.hits; });
    return found;
}

std::vector<FinderTriple> finderTriples(const std::vector<FinderPattern>& finders, size_t considered)
{
    std::vector<FinderTriple> triples;
    const size_t n = std::min(considered, finders.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                if (j == i || k == i)
                    continue;
                const FinderPattern &c = finders[i], &p = finders[j], &q = finders[k];
                const QPointF a = p.centre - c.centre, b = q.centre - c.centre;
                const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
                const double cosine = std::abs(a.x() * b.x() + a.y() * b.y()) / (la * lb);
                const double lengths = std::max(la, lb) / std::min(la, lb);
                const double modules
                    = std::max({c.module, p.module, q.module}) / std::min({c.module, p.module, q.module});
                if (cosine > 0.3 || lengths > 1.3 || modules > 1.6 || std::min(la, lb) < 10 * c.module)
                    continue;
                const bool swapped = cross(a, b) < 0;
                triples.push_back({i, swapped ? k : j, swapped ? j : k, cosine + (lengths - 1) + (modules - 1) / 2});
            }
    return triples;
}

QrModules sampleModules(const QImage& gray, const ModuleGrid& grid)
{
    const int n = grid.dimension;
    const std::vector<double> v = sampleShades(gray, grid);
    const auto at = [n](int row, int col) { return size_t(row) * n + size_t(col); };
    // First decision: against the mean of the 5 × 5 modules around, which follows uneven light.
    std::vector<uchar> dark(v.size());
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            double sum = 0;
            int count = 0;
            for (int r = std::max(0, row - 2); r <= std::min(n - 1, row + 2); ++r)
                for (int c = std::max(0, col - 2); c <= std::min(n - 1, col + 2); ++c)
                    sum += v[at(r, c)], ++count;
            dark[at(row, col)] = v[at(row, col)] * count < sum;
        }
    // Then the blur: a shade is a plane of light (c0 + cx x + cy y), the module's own darkness (a) and what its
    // four side and four corner neighbours' darkness spill into it (e, f). Fitted by least squares to the current
    // decisions, then each module decided again with its neighbours' spill taken off: a decision-feedback
    // equaliser.
    std::vector<uchar> sides(v.size()), corners(v.size());
    std::vector<uchar> next(v.size());
    for (int pass = 0; pass < 3; ++pass) {
        // Outside the symbol is the light quiet zone.
        const auto isDark
            = [&](int row, int col) { return row >= 0 && col >= 0 && row < n && col < n && dark[at(row, col)]; };
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col) {
                sides[at(row, col)]
                    = uchar(isDark(row - 1, col) + isDark(row + 1, col) + isDark(row, col - 1) + isDark(row, col + 1));
                corners[at(row, col)] = uchar(isDark(row - 1, col - 1) + isDark(row - 1, col + 1)
                                              + isDark(row + 1, col - 1) + isDark(row + 1, col + 1));
            }
        LeastSquares<6> fit;
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col) {
                const size_t i = at(row, col);
                fit.add({1, (col - n / 2.0) / n, (row - n / 2.0) / n, double(dark[i]), double(sides[i]),
                         double(corners[i])},
                        v[i]);
            }
        // A module's own darkness must darken it, or the fit has found no code.
        std::array<double, 6> atb;
        if (!fit.solve(&atb) || atb[3] >= 0)
            break;
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col) {
                const size_t i = at(row, col);
                const double base = atb[0] + atb[1] * (col - n / 2.0) / n + atb[2] * (row - n / 2.0) / n
                    + atb[4] * sides[i] + atb[5] * corners[i];
                next[i] = v[i] < base + atb[3] / 2;
            }
        if (next == dark)
            break;
        dark.swap(next);
    }
    QrModules modules;
    modules.side = n;
    modules.dark.resize(n * n);
    std::copy(dark.begin(), dark.end(), modules.dark.begin());
    return modules;
}

QrRead gridRead(const QImage& gray)
{
    if (gray.width() < 21 || gray.height() < 21)
        return QrRead();
    return gridReadDeblurred(unsharp(smoothed(gray), 3, 16));
}

QrRead gridReadDeblurred(const QImage& deblurred)
{
    if (deblurred.width() < 21 || deblurred.height() < 21)
        return QrRead();
    // Finders at twice the size where the image is small enough to hold only small modules: a two-pixel module has
    // four there, and the runs' ratios survive rounding.
    const int upscale = std::max(deblurred.width(), deblurred.height()) <= 360 ? 2 : 1;
    const QImage finderImage = upscale == 2 ? doubled(deblurred, true) : deblurred;
    const std::vector<FinderPattern> finders = findFinderPatterns(finderImage, otsuThreshold(finderImage));
    // The best triple only: a second one has never read where the first did not.
    const std::vector<FinderTriple> triples = finderTriples(finders, std::min<size_t>(finders.size(), 6));
    const auto best
        = std::min_element(triples.begin(), triples.end(),
                           [](const FinderTriple& a, const FinderTriple& b) { return a.badness < b.badness; });
    if (best != triples.end()) {
        const FinderPattern &c = finders[best->corner], &r = finders[best->right], &d = finders[best->down];
        const QPointF tl = c.centre / upscale, tr = r.centre / upscale, bl = d.centre / upscale;
        const double module = (c.module + r.module + d.module) / 3 / upscale;
        const double across = (distance(tl, tr) + distance(tl, bl)) / 2 / module + 7;
        const int version = int(std::lround((across - 17) / 4));
        // The finders' module size is a guess under blur: the sizes around it, the one the timing patterns agree
        // with best first.
        std::vector<std::pair<double, ModuleGrid>> grids;
        for (int v = std::max(1, version - 1); v <= std::min(40, version + 1); ++v) {
            ModuleGrid grid;
            grid.dimension = 17 + 4 * v;
            const double far = grid.dimension - 3.5;
            grid.toImage = gridTransform(grid.dimension, tl, tr, bl, QPointF(far, far), tr + bl - tl);
            grids.emplace_back(timingScore(sampleShades(deblurred, grid), grid.dimension), grid);
        }
        std::stable_sort(grids.begin(), grids.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // Two sizes at most: a third has never read where these two did not.
        grids.resize(std::min<size_t>(grids.size(), 2));
        for (auto& entry : grids) {
            ModuleGrid& grid = entry.second;
            const int n = grid.dimension;
            // Perspective: the bottom-right alignment pattern, which every symbol past the smallest has, found near
            // where the parallelogram puts it.
            if (n > 21) {
                const QPointF expected(n - 6.5, n - 6.5);
                QPointF found = expected;
                double score = -1e9;
                for (double dy = -3; dy <= 3; dy += 0.25)
                    for (double dx = -3; dx <= 3; dx += 0.25) {
                        const double s = alignmentScore(deblurred, grid.toImage, expected + QPointF(dx, dy));
                        if (s > score)
                            score = s, found = expected + QPointF(dx, dy);
                    }
                if (score > 0)
                    grid.toImage = gridTransform(n, tl, tr, bl, expected, grid.toImage.map(found));
            }
            QrModules modules = sampleModules(deblurred, grid);
            drawFunctionPatterns(modules);
            QrRead read = zxingRead(drawModules(modules), ZXing::Binarizer::FixedThreshold, false);
            if (read.isEmpty())
                continue;
            read.position.clear();
            read.position << grid.toImage.map(QPointF(0, 0)) << grid.toImage.map(QPointF(n, 0))
                          << grid.toImage.map(QPointF(n, n)) << grid.toImage.map(QPointF(0, n));
            return read;
        }
    }
    return QrRead();
}

} // namespace tessary
