#include "readall.h"

#include "gridread.h"
#include "imagefilters.h"
#include "zxingcompat.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tessary {

namespace {

// Modules of margin read around a symbol: within its own quiet zone, off the next code's (eight modules away
// in a grid of codes with quiet zones of four).
constexpr double areaMargin = 3;
// What is read reaches further on the sides away from the finders: the parallelogram through three finders misses a
// turned code's far corner by a module or two where the camera looks at the screen at an angle. Still two modules
// off the next code.
constexpr double farMargin = 6;

double cross(const QPointF& a, const QPointF& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

double length(const QPointF& a)
{
    return std::hypot(a.x(), a.y());
}

// The crop of the picture under the area, with everything outside the area made the light of the code's own
// quiet zone: the neighbouring codes' modules would otherwise reach into a turned code's box.
QImage areaImage(const QImage& gray, const QPolygonF& area, QPoint* origin)
{
    const QRect box = area.boundingRect().toAlignedRect().intersected(gray.rect());
    *origin = box.topLeft();
    if (box.width() < 21 || box.height() < 21)
        return QImage();
    QImage crop = gray.copy(box);
    const QPolygonF local = area.translated(-box.topLeft());
    // The light level: the mean of the crop's pixels above its Otsu threshold.
    const int threshold = std::max(otsuThreshold(crop), 1);
    qint64 sum = 0, count = 0;
    for (int y = 0; y < crop.height(); ++y) {
        const uchar* line = crop.constScanLine(y);
        for (int x = 0; x < crop.width(); ++x)
            if (line[x] >= threshold)
                sum += line[x], ++count;
    }
    const uchar light = uchar(count ? sum / count : 255);
    // The area is a parallelogram: a pixel is inside when its coordinates along two of its sides are in 0 to 1.
    const QPointF o = local.at(0), a = local.at(1) - o, b = local.at(3) - o;
    const double det = cross(a, b);
    if (std::abs(det) < 1)
        return QImage();
    for (int y = 0; y < crop.height(); ++y) {
        uchar* line = crop.scanLine(y);
        for (int x = 0; x < crop.width(); ++x) {
            const QPointF d = QPointF(x + 0.5, y + 0.5) - o;
            const double u = cross(d, b) / det, v = cross(a, d) / det;
            if (u < 0 || u > 1 || v < 0 || v > 1)
                line[x] = light;
        }
    }
    return crop;
}

// A grid shown mirrored (a camera's preview, a mirror): each of its codes mirrored, which the reader takes for no
// code.
QrRead readMirrored(const QImage& crop)
{
    QrRead read = firstRead(crop.mirrored(true, false));
    for (QPointF& p : read.position)
        p.setX(crop.width() - p.x());
    return read;
}

// withLooks: the second look as well, when the first read misses (about ten first reads of the area).
QrRead readArea(const QImage& crop, bool withLooks)
{
    QrRead read = firstRead(crop);
#if TESSARY_ZXING_AT_LEAST(2, 0)
    // NOTE: from 2.0 on, zxing-cpp's local binarizer misses some sharp, whole codes cropped tight from a grid,
    // which 1.4 read; one global threshold reads them.
    if (read.isEmpty())
        read = zxingRead(crop, ZXing::Binarizer::GlobalHistogram);
#endif
    if (read.isEmpty() && withLooks)
        read = withSecondLook(crop, read);
    return read.isEmpty() ? readMirrored(crop) : read;
}

bool middleHoldsData(const QImage& gray, int threshold, const QPointF& tl, const QPointF& tr, const QPointF& bl)
{
    int dark = 0, total = 0;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const QPoint p = (tl + (tr - tl) * (0.3 + 0.05 * i) + (bl - tl) * (0.3 + 0.05 * j)).toPoint();
            if (!gray.rect().contains(p))
                continue;
            dark += gray.constScanLine(p.y())[p.x()] < threshold;
            ++total;
        }
    return total > 0 && dark >= total / 8 && dark <= total * 7 / 8;
}

double polygonArea(const QPolygonF& polygon)
{
    double twice = 0;
    for (int i = 0; i < polygon.size(); ++i)
        twice += cross(polygon.at(i), polygon.at((i + 1) % polygon.size()));
    return std::abs(twice) / 2;
}

bool sameCode(const QrRead& a, const QrRead& b)
{
    return a.text == b.text;
}

} // namespace

namespace {

// Three finders as a symbol has them, the length of the longer side between their centres.
struct Triple
{
    bool square;
    double side;
    FinderTriple finders;
};

// The finder patterns of a picture and the triples they make, best first.
struct Candidates
{
    int threshold = 1;
    std::vector<FinderPattern> finders;
    std::vector<Triple> triples;
};

Candidates findCandidates(const QImage& gray)
{
    Candidates found;
    // A finder's centre of three modules is crossed by about three scan lines a module; a pattern of the data
    // that stands as 1:1:3:1:1 on a few lines only is no finder.
    // Dark is below the threshold: Otsu's level of a black and white picture is black itself.
    const int threshold = std::max(otsuThreshold(gray), 1);
    found.threshold = threshold;
    std::vector<FinderPattern>& finders = found.finders;
    finders = findFinderPatterns(gray, threshold);
    finders.erase(
        std::remove_if(finders.begin(), finders.end(), [](const FinderPattern& f) { return f.hits < 2 * f.module; }),
        finders.end());
    // Three finders as a symbol has them, as gridRead chooses them. In a grid, the same finder of three
    // neighbouring codes stands as such a triple too, a code and its quiet zones apart: of the triples that stand
    // square, the smallest are taken first, then the others (a pattern of the data taken for a finder makes a
    // skewed one), each finder for one symbol only.
    std::vector<Triple>& triples = found.triples;
    for (const FinderTriple& t : finderTriples(finders, finders.size())) {
        const QPointF c = finders[t.corner].centre;
        triples.push_back(
            {t.badness < 0.06, std::max(length(finders[t.right].centre - c), length(finders[t.down].centre - c)), t});
    }
    std::stable_sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
        return a.square != b.square ? a.square : a.side < b.side;
    });
    return found;
}

// What `take` makes of an area: whether it is taken (a code read there) and, when known, where that code lies.
struct Taken
{
    bool taken = false;
    QPolygonF code;
};

// The areas of codeAreas, each offered to `take` in turn: only an area it takes (a code read there) claims
// finders, so a triple with a pattern of the data in it leaves the real finders to their own symbol. An area whose
// code's place is known claims the finders within that code, not its triple's: a triple of the same finder of three
// neighbouring codes (which stands square where a turned code's own triple does not) reads the code of its corner
// finder, and would otherwise take the other two from their own codes.
std::vector<QPolygonF>
claimAreas(const QImage& gray, const Candidates& candidates,
           const std::function<Taken(const QPolygonF&, const QPolygonF&, const FinderTriple&)>& take)
{
    const std::vector<FinderPattern>& finders = candidates.finders;
    const int threshold = candidates.threshold;
    std::vector<bool> used(finders.size(), false);
    std::vector<QPolygonF> areas;
    for (const Triple& triple : candidates.triples) {
        const FinderTriple& t = triple.finders;
        const QPointF tl = finders[t.corner].centre, tr = finders[t.right].centre, bl = finders[t.down].centre;
        if (used[t.corner] || used[t.right] || used[t.down])
            continue;
        // Between the finders of four neighbouring codes lies the light cross of their quiet zones; a symbol's
        // middle is data, about half of it dark.
        if (!middleHoldsData(gray, threshold, tl, tr, bl))
            continue;
        const double module = (finders[t.corner].module + finders[t.right].module + finders[t.down].module) / 3;
        // From the finders' centres out to the symbol's edge (three and a half modules) and the margin.
        const QPointF across = tr - tl, down = bl - tl;
        const double outA = (3.5 + areaMargin) * module / length(across);
        const double outD = (3.5 + areaMargin) * module / length(down);
        const auto at = [&](double u, double v) { return tl + across * u + down * v; };
        QPolygonF area;
        area << at(-outA, -outD) << at(1 + outA, -outD) << at(1 + outA, 1 + outD) << at(-outA, 1 + outD);
        const double farA = (3.5 + farMargin) * module / length(across);
        const double farD = (3.5 + farMargin) * module / length(down);
        QPolygonF wide;
        wide << at(-outA, -outD) << at(1 + farA, -outD) << at(1 + farA, 1 + farD) << at(-outA, 1 + farD);
        const Taken taken = take(area, wide, t);
        if (!taken.taken)
            continue;
        if (taken.code.isEmpty()) {
            used[t.corner] = used[t.right] = used[t.down] = true;
        } else {
            for (size_t i = 0; i < finders.size(); ++i)
                used[i] = used[i] || taken.code.containsPoint(finders[i].centre, Qt::OddEvenFill);
        }
        areas.push_back(area);
    }
    return areas;
}

} // namespace

AreaBudget::AreaBudget(size_t symbols, size_t finders, bool pressed)
    : m_looksLeft(looksPerSymbol * symbols)
    , m_firstReadsLeft(firstReadsPerSymbol * symbols)
    , m_looksOfFinder(finders, 0)
    , m_pressed(pressed)
{
}

AreaBudget::Read AreaBudget::next(const FinderTriple& triple) const
{
    const auto fresh = [this](size_t finder) {
        return finder >= m_looksOfFinder.size() || m_looksOfFinder[finder] < looksPerFinder;
    };
    const bool blendLikely = m_pressed && !m_found && m_looksMissed >= looksBeforeBlend;
    if (!blendLikely && m_looksLeft > 0 && fresh(triple.corner) && fresh(triple.right) && fresh(triple.down))
        return Read::WithLooks;
    return m_firstReadsLeft > 0 ? Read::FirstOnly : Read::Skip;
}

void AreaBudget::missed(Read how, const FinderTriple& triple)
{
    if (how == Read::FirstOnly) {
        m_firstReadsLeft -= m_firstReadsLeft > 0;
        return;
    }
    if (how != Read::WithLooks)
        return;
    m_looksLeft -= m_looksLeft > 0;
    ++m_looksMissed;
    for (size_t finder : {triple.corner, triple.right, triple.down})
        if (finder < m_looksOfFinder.size())
            ++m_looksOfFinder[finder];
}

std::vector<QPolygonF> codeAreas(const QImage& gray)
{
    return claimAreas(gray, findCandidates(gray), [](const QPolygonF&, const QPolygonF&, const FinderTriple&) {
        return Taken {true, {}};
    });
}

namespace {

std::vector<QrRead> oneOrNone(const QrRead& read)
{
    return read.isEmpty() ? std::vector<QrRead>() : std::vector<QrRead> {read};
}

} // namespace

std::vector<QrRead> readAllCodes(const QImage& image, GridMemory* memory)
{
    if (memory != nullptr)
        memory->areasLooked = memory->areasFirstReadOnly = 0;
    if (image.isNull())
        return {};
    const QImage gray
        = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return {};
    // After pictures of several codes the next most likely holds several too: their finders first, and the
    // whole picture's read (which with a grid's many finders costs several reads of one code) only when they
    // show one code or none.
    const bool gridLately = memory != nullptr && memory->severalSeen;
    QrRead first;
    if (!gridLately) {
        first = firstRead(gray);
        // A code of more than a quarter of the picture has no neighbour of its size: a grid's codes share the
        // picture.
        if (!first.isEmpty() && polygonArea(first.position) > gray.width() * gray.height() / 4.0)
            return {first};
        // After pictures of one code, the next is most likely one too: read as one code, as it always was.
        if (memory != nullptr && memory->picturesSinceSearch < GridMemory::searchEvery) {
            ++memory->picturesSinceSearch;
            return oneOrNone(withSecondLook(gray, first));
        }
    }
    const Candidates candidates = findCandidates(gray);
    const std::vector<QPolygonF> areas
        = claimAreas(gray, candidates, [](const QPolygonF&, const QPolygonF&, const FinderTriple&) {
              return Taken {true, {}};
          });
    if (memory != nullptr) {
        memory->picturesSinceSearch = 0;
        memory->searchedWithoutSeveral = areas.size() > 1 ? 0 : memory->searchedWithoutSeveral + 1;
        memory->severalSeen
            = areas.size() > 1 || (memory->severalSeen && memory->searchedWithoutSeveral < GridMemory::forgetAfter);
    }
    // One symbol's finders, or none: the picture is read as one code, as it always was.
    if (areas.size() <= 1)
        return oneOrNone(withSecondLook(gray, gridLately ? firstRead(gray) : first));
    std::vector<QrRead> reads = oneOrNone(first);
    AreaBudget budget(areas.size(), candidates.finders.size(), memory != nullptr && memory->pressed);
    if (!first.isEmpty())
        budget.found();
    claimAreas(gray, candidates, [&](const QPolygonF& area, const QPolygonF& wide, const FinderTriple& t) {
        // The code the first read found is not read again.
        if (!first.isEmpty() && first.position.containsPoint(area.boundingRect().center(), Qt::OddEvenFill))
            return Taken {true, first.position};
        const AreaBudget::Read how = budget.next(t);
        if (how == AreaBudget::Read::Skip)
            return Taken();
        QPoint origin;
        const QImage crop = areaImage(gray, wide, &origin);
        if (crop.isNull())
            return Taken();
        QrRead read = readArea(crop, how == AreaBudget::Read::WithLooks);
        if (memory != nullptr)
            ++(how == AreaBudget::Read::WithLooks ? memory->areasLooked : memory->areasFirstReadOnly);
        if (read.isEmpty()) {
            budget.missed(how, t);
            return Taken();
        }
        read.position.translate(origin);
        // A code read before, through a triple of other codes' finders, read nothing new: it spends as a miss.
        if (std::any_of(reads.begin(), reads.end(), [&](const QrRead& r) { return sameCode(r, read); })) {
            budget.missed(how, t);
        } else {
            reads.push_back(read);
            budget.found();
        }
        return Taken {true, read.position};
    });
    // Finders of the data or of the room, but no code in their areas: the picture gets the whole look a
    // one-code picture gets.
    if (reads.empty())
        return oneOrNone(withSecondLook(gray, gridLately ? firstRead(gray) : first));
    return reads;
}

} // namespace tessary
