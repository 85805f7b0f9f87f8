#include "blend.h"

#include "leastsquares.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessary {

namespace {

// The largest shift, in frame pixels, looked for between the corners given and the symbol in this frame: a
// hand-held camera jitters by a few pixels each way from frame to frame, so two frames can differ by twice that.
const double maxShift = 8.0;

bool inFinder(int side, int x, int y)
{
    return (x < 7 && y < 7) || (x >= side - 7 && y < 7) || (x < 7 && y >= side - 7);
}

double sample(const QImage& gray, QPointF p)
{
    const double fx = std::floor(p.x()), fy = std::floor(p.y());
    const int x0 = int(fx), y0 = int(fy);
    const double ax = p.x() - fx, ay = p.y() - fy;
    auto pixel = [&gray](int x, int y) {
        x = qBound(0, x, gray.width() - 1);
        y = qBound(0, y, gray.height() - 1);
        return double(gray.constScanLine(y)[x]);
    };
    return (1 - ay) * ((1 - ax) * pixel(x0, y0) + ax * pixel(x0 + 1, y0))
        + ay * ((1 - ax) * pixel(x0, y0 + 1) + ax * pixel(x0 + 1, y0 + 1));
}

// Otsu's split of a group of greys into two classes; returns the threshold between them. A group whose two
// classes lie closer than a quarter of the frame's contrast is all one colour: it takes the frame's middle grey.
bool splitGroup(std::vector<double> values, double dark, double light, double* threshold)
{
    *threshold = (dark + light) / 2;
    if (values.size() < 2)
        return false;
    std::sort(values.begin(), values.end());
    double total = 0;
    for (double v : values)
        total += v;
    double below = 0, best = -1, split = *threshold, bestGap = 0;
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        below += values[i];
        const double n0 = double(i + 1), n1 = double(values.size()) - n0;
        const double gap = (total - below) / n1 - below / n0;
        const double between = n0 * n1 * gap * gap;
        if (between > best) {
            best = between;
            bestGap = gap;
            split = (values[i] + values[i + 1]) / 2;
        }
    }
    if (bestGap >= (light - dark) / 4)
        *threshold = split;
    return true;
}

// Blur spills each module's shade into its neighbours', in both codes of the mix. A least-squares fit of every
// module's grey to a plane of light, the two codes' own modules and the dark side and corner neighbours of each
// (the known code's exactly, the other's as decided so far) gives what each spills; the other code is then decided
// again with all the spill and the known module taken off, until its decisions settle.
void equalise(const std::vector<double>& greys, const QrModules& known, QrModules* other)
{
    const int n = known.side;
    const auto counts = [n](const QVector<bool>& dark, int x, int y, int* sides, int* corners) {
        *sides = *corners = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if ((!dx && !dy) || nx < 0 || ny < 0 || nx >= n || ny >= n || !dark.at(ny * n + nx))
                    continue;
                (dx && dy ? *corners : *sides) += 1;
            }
    };
    constexpr int terms = 9;
    std::vector<std::array<double, terms>> rows(greys.size());
    for (int pass = 0; pass < 3; ++pass) {
        LeastSquares<terms> fit;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const size_t i = size_t(y * n + x);
                int ks, kc, os, oc;
                counts(known.dark, x, y, &ks, &kc);
                counts(other->dark, x, y, &os, &oc);
                rows[i] = {1,
                           (x - n / 2.0) / n,
                           (y - n / 2.0) / n,
                           double(known.dark.at(int(i))),
                           double(ks),
                           double(kc),
                           double(other->dark.at(int(i))),
                           double(os),
                           double(oc)};
                fit.add(rows[i], greys[i]);
            }
        // The other code's own module must darken its grey, or there is no second code to find.
        std::array<double, terms> atb;
        if (!fit.solve(&atb) || atb[6] >= 0)
            return;
        QVector<bool> next = other->dark;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (inFinder(n, x, y))
                    continue;
                const size_t i = size_t(y * n + x);
                double rest = 0;
                for (size_t t = 0; t < terms; ++t)
                    if (t != 6)
                        rest += atb[t] * rows[i][t];
                next[int(i)] = greys[i] < rest + atb[6] / 2;
            }
        if (next == other->dark)
            return;
        other->dark = next;
    }
}

} // namespace

QrModules separateBlend(const QImage& gray, const QrModules& known, const QPolygonF& corners)
{
    const int side = known.side;
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8 || side < 21 || known.dark.size() != side * side
        || corners.size() != 4)
        return {};
    QPolygonF grid;
    grid << QPointF(0, 0) << QPointF(side, 0) << QPointF(side, side) << QPointF(0, side);
    QTransform toFrame;
    if (!QTransform::quadToQuad(grid, corners, toFrame))
        return {};
    std::vector<QPointF> centres(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            centres[size_t(y * side + x)] = toFrame.map(QPointF(x + 0.5, y + 0.5));
    }

    // The finder patterns are the same in both codes: the shift that shows them sharpest places the grid.
    std::vector<int> finderModules;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (inFinder(side, x, y))
                finderModules.push_back(y * side + x);
        }
    }
    QPointF shift;
    double sharpest = -1, finderLight = 255, finderDark = 0;
    const auto tryShift = [&](QPointF d) {
        double light = 0, dark = 0;
        int lightCount = 0, darkCount = 0;
        for (const int i : finderModules) {
            const double v = sample(gray, centres[size_t(i)] + d);
            if (known.dark.at(i)) {
                dark += v;
                ++darkCount;
            } else {
                light += v;
                ++lightCount;
            }
        }
        const double contrast = light / qMax(1, lightCount) - dark / qMax(1, darkCount);
        if (contrast > sharpest) {
            sharpest = contrast;
            shift = d;
            finderLight = light / qMax(1, lightCount);
            finderDark = dark / qMax(1, darkCount);
        }
    };
    // Whole pixels over the whole range, then quarter pixels around the best.
    for (double dy = -maxShift; dy <= maxShift; dy += 1)
        for (double dx = -maxShift; dx <= maxShift; dx += 1)
            tryShift(QPointF(dx, dy));
    const QPointF coarse = shift;
    for (double dy = -0.75; dy <= 0.75; dy += 0.25)
        for (double dx = -0.75; dx <= 0.75; dx += 0.25)
            tryShift(coarse + QPointF(dx, dy));

    std::vector<double> greys(centres.size());
    std::vector<double> underLight, underDark;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const size_t i = size_t(y * side + x);
            greys[i] = sample(gray, centres[i] + shift);
            if (inFinder(side, x, y))
                continue;
            (known.at(x, y) ? underDark : underLight).push_back(greys[i]);
        }
    }
    // NOTE: no pattern there, or not this symbol's.
    if (sharpest < 16)
        return {};
    double lightThreshold = 0, darkThreshold = 0;
    if (!splitGroup(underLight, finderDark, finderLight, &lightThreshold)
        || !splitGroup(underDark, finderDark, finderLight, &darkThreshold))
        return {};

    QrModules other;
    other.side = side;
    other.dark.resize(side * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int i = y * side + x;
            if (inFinder(side, x, y))
                other.dark[i] = known.dark.at(i);
            else
                other.dark[i] = greys[size_t(i)] < (known.dark.at(i) ? darkThreshold : lightThreshold);
        }
    }
    equalise(greys, known, &other);
    return other;
}

QImage drawModules(const QrModules& modules, int modulePixels)
{
    if (modules.isEmpty() || modulePixels < 1)
        return QImage();
    const int quiet = 4;
    const int size = (modules.side + 2 * quiet) * modulePixels;
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules.side; ++y) {
        for (int x = 0; x < modules.side; ++x) {
            if (!modules.at(x, y))
                continue;
            for (int py = 0; py < modulePixels; ++py) {
                uchar* line = image.scanLine((y + quiet) * modulePixels + py);
                std::fill_n(line + (x + quiet) * modulePixels, modulePixels, uchar(0));
            }
        }
    }
    return image;
}

} // namespace tessary
