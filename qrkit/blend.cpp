#include "blend.h"

#include "leastsquares.h"

#include <QLineF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>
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

// The modules every symbol of this size draws alike, whatever it holds: the finders and their separators, the
// timing patterns, the alignment patterns, the version information and the dark module. Two codes of one version
// differ only in the others (their format information too, which names their masks).
std::vector<bool> sharedModules(int side)
{
    std::vector<bool> shared(size_t(side) * size_t(side), false);
    const auto mark = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < side && y < side)
            shared[size_t(y * side + x)] = true;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool nearCorner = (x < 8 && y < 8) || (x >= side - 8 && y < 8) || (x < 8 && y >= side - 8);
            if (nearCorner || x == 6 || y == 6)
                mark(x, y);
        }
    const int version = (side - 17) / 4;
    if (version >= 2 && (side - 17) % 4 == 0) {
        // Where the alignment patterns stand: from 6 to side - 7 in even, equal steps (version 32's are 26).
        const int count = version / 7 + 2;
        const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
        std::vector<int> at(size_t(count), 6);
        for (int i = count - 1, pos = side - 7; i > 0; --i, pos -= step)
            at[size_t(i)] = pos;
        for (const int cy : at)
            for (const int cx : at) {
                // None where a finder stands.
                if ((cx == 6 && cy == 6) || (cx == 6 && cy == side - 7) || (cx == side - 7 && cy == 6))
                    continue;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        mark(cx + dx, cy + dy);
            }
    }
    if (version >= 7) {
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 3; ++j) {
                mark(side - 11 + j, i);
                mark(i, side - 11 + j);
            }
    }
    mark(8, side - 8);
    return shared;
}

double sample(const QImage& gray, QPointF p)
{
    const double fx = std::floor(p.x()), fy = std::floor(p.y());
    const int x0 = int(fx), y0 = int(fy);
    const double ax = p.x() - fx, ay = p.y() - fy;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < gray.width() && y0 + 1 < gray.height()) {
        const uchar* top = gray.constScanLine(y0) + x0;
        const uchar* bottom = top + gray.bytesPerLine();
        return (1 - ay) * ((1 - ax) * top[0] + ax * top[1]) + ay * ((1 - ax) * bottom[0] + ax * bottom[1]);
    }
    auto pixel = [&gray](int x, int y) {
        x = qBound(0, x, gray.width() - 1);
        y = qBound(0, y, gray.height() - 1);
        return double(gray.constScanLine(y)[x]);
    };
    return (1 - ay) * ((1 - ax) * pixel(x0, y0) + ax * pixel(x0 + 1, y0))
        + ay * ((1 - ax) * pixel(x0, y0 + 1) + ax * pixel(x0 + 1, y0 + 1));
}

// The centres of the modules of a symbol of `side` modules whose outer corners are `corners`, row by row; none when
// the corners make no quadrilateral.
std::vector<QPointF> moduleCentres(const QPolygonF& grid, const QPolygonF& corners, int side)
{
    QTransform toFrame;
    if (!QTransform::quadToQuad(grid, corners, toFrame))
        return {};
    std::vector<QPointF> centres(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            centres[size_t(y * side + x)] = toFrame.map(QPointF(x + 0.5, y + 0.5));
    }
    return centres;
}

// The mean grey of the known code's light modules and that of its dark ones, over `modules` (indices), sampled at
// the centres moved by `shift`.
std::pair<double, double> meanGreys(const QImage& gray, const QrModules& known, const std::vector<QPointF>& centres,
                                    const std::vector<int>& modules, QPointF shift = QPointF())
{
    double light = 0, dark = 0;
    int lightCount = 0, darkCount = 0;
    for (const int i : modules) {
        const double v = sample(gray, centres[size_t(i)] + shift);
        if (known.dark.at(i)) {
            dark += v;
            ++darkCount;
        } else {
            light += v;
            ++lightCount;
        }
    }
    return {light / qMax(1, lightCount), dark / qMax(1, darkCount)};
}

// How much the known code's light modules stand out from its dark ones.
double contrast(const QImage& gray, const QrModules& known, const std::vector<QPointF>& centres,
                const std::vector<int>& modules, QPointF shift)
{
    const auto [light, dark] = meanGreys(gray, known, centres, modules, shift);
    return light - dark;
}

// Each corner moved by halving steps, within a module of where it was given, while the known code's modules stand
// out more. Every third module is enough to place the symbol, and keeps this a few milliseconds.
QPolygonF refineCorners(const QImage& gray, const QrModules& known, QPolygonF corners, int side)
{
    QPolygonF grid;
    grid << QPointF(0, 0) << QPointF(side, 0) << QPointF(side, side) << QPointF(0, side);
    std::vector<QPointF> darkAt, lightAt;
    for (int i = 0; i < side * side; i += 3)
        (known.dark.at(i) ? darkAt : lightAt).push_back(QPointF(i % side + 0.5, i / side + 0.5));
    if (darkAt.empty() || lightAt.empty())
        return corners;
    const QPolygonF start = corners;
    const double reach = QLineF(corners.at(0), corners.at(1)).length() / side;
    const auto mean = [&gray](const QTransform& t, const std::vector<QPointF>& points) {
        double sum = 0;
        for (const QPointF& p : points)
            sum += sample(gray, t.map(p));
        return sum / double(points.size());
    };
    const auto score = [&](const QPolygonF& c) {
        QTransform toFrame;
        if (!QTransform::quadToQuad(grid, c, toFrame))
            return -1e9;
        return mean(toFrame, lightAt) - mean(toFrame, darkAt);
    };
    double best = score(corners);
    for (double step = 1; step >= 0.25; step /= 2) {
        for (int round = 0; round < 3; ++round) {
            bool moved = false;
            for (int corner = 0; corner < 4; ++corner) {
                for (const QPointF d : {QPointF(step, 0), QPointF(-step, 0), QPointF(0, step), QPointF(0, -step)}) {
                    QPolygonF trial = corners;
                    trial[corner] += d;
                    if (QLineF(trial.at(corner), start.at(corner)).length() > reach)
                        continue;
                    const double s = score(trial);
                    if (s > best) {
                        best = s;
                        corners = trial;
                        moved = true;
                        break;
                    }
                }
            }
            if (!moved)
                break;
        }
    }
    return corners;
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
void equalise(const std::vector<double>& greys, const QrModules& known, const std::vector<bool>& shared,
              QrModules* other)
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
                const size_t i = size_t(y * n + x);
                if (shared[i])
                    continue;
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

QrModules separateBlend(const QImage& gray, const QrModules& known, const QPolygonF& corners, QrModules* asSeen)
{
    if (asSeen != nullptr)
        *asSeen = QrModules();
    const int side = known.side;
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8 || side < 21 || known.dark.size() != side * side
        || corners.size() != 4)
        return {};
    QPolygonF grid;
    grid << QPointF(0, 0) << QPointF(side, 0) << QPointF(side, side) << QPointF(0, side);
    // The finder patterns are the same in both codes: the shift that shows them sharpest places the grid.
    std::vector<int> finderModules;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (inFinder(side, x, y))
                finderModules.push_back(y * side + x);
        }
    }
    const std::vector<QPointF> given = moduleCentres(grid, corners, side);
    if (given.empty())
        return {};
    QPointF shift;
    double sharpest = -1;
    const auto tryShift = [&](QPointF d) {
        const double c = contrast(gray, known, given, finderModules, d);
        if (c > sharpest) {
            sharpest = c;
            shift = d;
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
    // NOTE: no pattern there, or not this symbol's.
    if (sharpest < 16)
        return {};

    // Corners read in another frame, or by a reader that places the far corner by its alignment pattern, are off
    // by a pixel or two at one corner where the shift puts the others right: at four pixels a module that mixes up
    // a module's neighbours far from the finders. Every module of the known code shows in the mix, so each corner
    // is moved while the known code's modules stand out more clearly.
    const QPolygonF placed = refineCorners(gray, known, corners.translated(shift), side);
    const std::vector<QPointF> centres = moduleCentres(grid, placed, side);
    if (centres.empty())
        return {};
    const auto [finderLight, finderDark] = meanGreys(gray, known, centres, finderModules);

    const std::vector<bool> shared = sharedModules(side);
    std::vector<double> greys(centres.size());
    std::vector<double> underLight, underDark;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const size_t i = size_t(y * side + x);
            greys[i] = sample(gray, centres[i]);
            if (shared[i])
                continue;
            (known.at(x, y) ? underDark : underLight).push_back(greys[i]);
        }
    }
    double lightThreshold = 0, darkThreshold = 0;
    if (!splitGroup(underLight, finderDark, finderLight, &lightThreshold)
        || !splitGroup(underDark, finderDark, finderLight, &darkThreshold))
        return {};

    // The modules taken from the known code (`fixed`) as it is, the others decided by their greys.
    const auto decide = [&](const std::vector<bool>& fixed) {
        QrModules other;
        other.side = side;
        other.dark.resize(side * side);
        for (int i = 0; i < side * side; ++i) {
            if (fixed[size_t(i)])
                other.dark[i] = known.dark.at(i);
            else
                other.dark[i] = greys[size_t(i)] < (known.dark.at(i) ? darkThreshold : lightThreshold);
        }
        equalise(greys, known, fixed, &other);
        return other;
    };
    if (asSeen != nullptr)
        *asSeen = decide(std::vector<bool>(shared.size(), false));
    return decide(shared);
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
