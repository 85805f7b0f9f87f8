#include "secondlook.h"

#include "gridread.h"
#include "imagefilters.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace tessary {

namespace {

QImage sharpened(const QImage& gray)
{
    return unsharp(gray, 1, 2);
}

QrRead readLocal(const QImage& gray)
{
    return zxingRead(gray, ZXing::Binarizer::LocalAverage);
}

QrRead readOtsu(const QImage& gray)
{
    // NOTE: a camera frame exposed while the screen changed codes holds both; where their modules differ,
    // zxing's local-average binarizer splits the grey at random, while one threshold between the frame's
    // dark and light levels keeps the code that was on the screen longer.
    return zxingRead(levelledForGlobalThreshold(gray), ZXing::Binarizer::FixedThreshold);
}

QrRead readHistogram(const QImage& gray)
{
    return zxingRead(gray, ZXing::Binarizer::GlobalHistogram);
}

QrRead readSmoothed(const QImage& gray)
{
    return zxingRead(smoothed(gray), ZXing::Binarizer::LocalAverage);
}

QrRead readSmoothedTwice(const QImage& gray)
{
    return zxingRead(smoothed(smoothed(gray)), ZXing::Binarizer::LocalAverage);
}

QrRead readSmoothedOtsu(const QImage& gray)
{
    return readOtsu(smoothed(gray));
}

QrRead readSharpened(const QImage& gray)
{
    return zxingRead(sharpened(gray), ZXing::Binarizer::LocalAverage);
}

// The middle of the frame, where the user aims the camera; two thirds of its side.
QrRead readZbarCentre(const QImage& gray)
{
    const QRect middle(gray.width() / 6, gray.height() / 6, gray.width() * 2 / 3, gray.height() * 2 / 3);
    QrRead read = zbarRead(gray.copy(middle));
    read.position.translate(middle.topLeft());
    return read;
}

// Every second row and column only: a quarter of the scanning.
QrRead readZbarSparse(const QImage& gray)
{
    return zbarSparseRead(gray, 2, 2);
}

// The crop at twice its size, read as it is.
QrRead readDoubledLinear(const QImage& gray)
{
    return zxingRead(doubled(gray, false), ZXing::Binarizer::LocalAverage, false);
}

QrRead readDoubledCubic(const QImage& gray)
{
    return zxingRead(doubled(gray, true), ZXing::Binarizer::LocalAverage, false);
}

// Blurred small modules (a far or cheap camera, hand shake): sensor noise and JPEG blocks smoothed away first
// (Presmooth passes), then the module edges steepened again by unsharp masking against a wider smoothing, read with
// one threshold at Otsu's level or with zxing-cpp's local average; Doubled: at twice the size.
template<int Presmooth, int Passes, int Halves, bool Otsu, bool Doubled = false>
QrRead readDeblurred(const QImage& gray)
{
    QImage image = Doubled ? doubled(gray, true) : gray;
    if (Presmooth > 0)
        image = smoothed(image, Presmooth);
    image = unsharp(image, Passes, Halves);
    if (Otsu)
        return zxingRead(levelledForGlobalThreshold(image), ZXing::Binarizer::FixedThreshold, !Doubled);
    return zxingRead(image, ZXing::Binarizer::LocalAverage, !Doubled);
}

// The deblurring done at the crop's size, where it costs a quarter; only the detector gets twice the pixels.
template<int Passes, int Halves> QrRead readDeblurredThenDoubled(const QImage& smoothedGray)
{
    const QImage levelled = levelledForGlobalThreshold(unsharp(smoothedGray, Passes, Halves));
    return zxingRead(doubled(levelled, true), ZXing::Binarizer::FixedThreshold, false);
}

QrRead readZbarDoubled(const QImage& gray)
{
    return zbarRead(doubled(smoothed(gray), true));
}

template<QrRead (*Look)(const QImage&)> QrRead onWholeFrame(const MissedFrame& frame)
{
    return Look(frame.gray());
}

template<QrRead (*Look)(const QImage&)> QrRead onSmoothedRegion(const MissedFrame& frame)
{
    QrRead read = Look(frame.smoothedRegion());
    read.position.translate(frame.regionOrigin());
    return read;
}

// zbar on the dense patch itself, without most of the margin: it needs little quiet zone, and its cost grows with
// the pixels. A patch this large holds a code of large modules, whose edges the patch may miss by a module: zbar
// reads the whole crop then, at half its size and about a third of the cost.
template<int Density> QrRead zbarOnInnerSmoothedRegion(const MissedFrame& frame)
{
    const QImage& region = frame.smoothedRegion();
    const QRect patch = frame.patch();
    if (std::max(patch.width(), patch.height()) <= 400) {
        QrRead read = zbarSparseRead(region.copy(patch), Density, Density);
        read.position.translate(frame.regionOrigin() + patch.topLeft());
        return read;
    }
    QrRead read = zbarSparseRead(halved(region), Density, Density);
    for (QPointF& p : read.position)
        p = p * 2.0 + QPointF(frame.regionOrigin());
    return read;
}

// zbar on a dense patch small enough to hold small modules only; on a larger one (the whole crop at half size) it
// never read a frame that the looks before it missed, at a cost of about one first read.
QrRead zbarOnSmallPatch(const MissedFrame& frame)
{
    if (std::max(frame.patch().width(), frame.patch().height()) > 400)
        return QrRead();
    return zbarOnInnerSmoothedRegion<1>(frame);
}

QrRead onInnerSmoothedRegion(const MissedFrame& frame)
{
    return zbarOnInnerSmoothedRegion<1>(frame);
}

// A crop small enough to hold only a code of small modules, read at twice its size (the read's corners halved):
// zxing-cpp's detector wants a few pixels per module more than a far webcam gives. Doubled, such a crop is at most
// the 720 × 720 that the first read reads, which bounds the look's cost.
const int doubledRegionSide = 360;

template<const QImage& (MissedFrame::*Region)() const, QrRead (*Look)(const QImage&)>
QrRead onDoubled(const MissedFrame& frame)
{
    const QImage& region = (frame.*Region)();
    if (std::max(region.width(), region.height()) > doubledRegionSide)
        return QrRead();
    QrRead read = Look(region);
    for (QPointF& p : read.position)
        p = p / 2.0 + QPointF(frame.regionOrigin());
    return read;
}

template<QrRead (*Look)(const QImage&)> QrRead onDoubledRegion(const MissedFrame& frame)
{
    return onDoubled<&MissedFrame::region, Look>(frame);
}

template<QrRead (*Look)(const QImage&)> QrRead onDoubledSmoothedRegion(const MissedFrame& frame)
{
    return onDoubled<&MissedFrame::smoothedRegion, Look>(frame);
}

// Only the crop around the code: a fraction of the pixels, and levels taken from the code and its quiet zone
// rather than from the room around the screen.
template<QrRead (*Look)(const QImage&)> QrRead onRegion(const MissedFrame& frame)
{
    QrRead read = Look(frame.region());
    read.position.translate(frame.regionOrigin());
    return read;
}

// The module grid found and sampled by the program itself (gridRead), on the deblurred crop.
QrRead readInverted(const QImage& gray)
{
    // A screen in an inverted or high-contrast colour mode shows the code light on dark, which zxing-cpp 1.4
    // never looks for; with the grey turned over it is an ordinary code for the first read's binarizer.
    QImage turned = gray.copy();
    turned.invertPixels();
    return readLocal(turned);
}

QrRead onDeblurredRegionGrid(const MissedFrame& frame)
{
    // Larger crops hold larger modules, which the looks before read where anything does; this bounds the cost.
    if (std::max(frame.region().width(), frame.region().height()) > doubledRegionSide)
        return QrRead();
    QrRead read = gridReadDeblurred(frame.deblurredRegion());
    read.position.translate(frame.regionOrigin());
    return read;
}

} // namespace

QRect denseEdgeRegion(const QImage& gray, QRect* inner)
{
    const int cell = 8;
    const int gw = gray.width() / cell, gh = gray.height() / cell;
    if (gw < 4 || gh < 4)
        return QRect();
    const int hw = gw * cell / 2, hh = gh * cell / 2; // the halved frame
    std::vector<quint16> half(size_t(hw) * hh);
    for (int y = 0; y < hh; ++y) {
        const uchar* a = gray.constScanLine(2 * y);
        const uchar* b = gray.constScanLine(2 * y + 1);
        quint16* h = half.data() + size_t(y) * hw;
        for (int x = 0; x < hw; ++x)
            h[x] = quint16(a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
    }
    std::vector<quint32> energy(size_t(gw) * gh, 0);
    const int step = cell / 2; // halved pixels per cell
    for (int y = 0; y + 1 < hh; ++y) {
        const quint16* h = half.data() + size_t(y) * hw;
        const quint16* below = h + hw;
        quint32* e = energy.data() + size_t(y / step) * gw;
        for (int x = 0; x + 1 < hw; ++x)
            e[x / step] += quint32(std::abs(int(h[x + 1]) - int(h[x])) + std::abs(int(below[x]) - int(h[x])));
    }
    std::vector<quint32> sorted = energy;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const quint32 usual = sorted[sorted.size() / 2];
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 98 / 100, sorted.end());
    const quint32 high = sorted[sorted.size() * 98 / 100];
    if (high <= usual + usual / 2)
        return QRect();
    const quint32 threshold = usual + (high - usual) / 3;

    // Joined patches: 8-neighbours over cells above the threshold, flood-filled.
    std::vector<int> label(energy.size(), -1);
    std::vector<int> stack;
    quint64 bestSum = 0;
    QRect best;
    for (int start = 0; start < int(energy.size()); ++start) {
        if (energy[start] < threshold || label[start] >= 0)
            continue;
        quint64 sum = 0;
        int x0 = gw, y0 = gh, x1 = -1, y1 = -1;
        stack.assign(1, start);
        label[start] = start;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int cx = i % gw, cy = i / gw;
            sum += energy[i];
            x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= gw || ny >= gh)
                        continue;
                    const int n = ny * gw + nx;
                    if (label[n] < 0 && energy[n] >= threshold) {
                        label[n] = start;
                        stack.push_back(n);
                    }
                }
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = QRect(QPoint(x0, y0), QPoint(x1, y1));
        }
    }
    if (best.isEmpty())
        return QRect();
    // The patch's edge cells are often below the threshold: a margin of an eighth of its side on each side, so the
    // code keeps its quiet zone.
    const QRect frameCells(0, 0, gw, gh);
    const auto pixels = [cell](const QRect& cells) {
        return QRect(cells.x() * cell, cells.y() * cell, cells.width() * cell, cells.height() * cell);
    };
    if (inner)
        *inner = pixels(best.adjusted(-2, -2, 2, 2).intersected(frameCells));
    const int mx = 2 + best.width() / 8, my = 2 + best.height() / 8;
    return pixels(best.adjusted(-mx, -my, mx, my).intersected(frameCells));
}

const QImage& MissedFrame::region() const
{
    locate();
    return m_region;
}

QPoint MissedFrame::regionOrigin() const
{
    locate();
    return m_origin;
}

QRect MissedFrame::patch() const
{
    locate();
    return m_inner;
}

const QImage& MissedFrame::smoothedRegion() const
{
    if (m_smoothedRegion.isNull())
        m_smoothedRegion = smoothed(region());
    return m_smoothedRegion;
}

const QImage& MissedFrame::deblurredRegion() const
{
    if (m_deblurredRegion.isNull())
        m_deblurredRegion = unsharp(smoothedRegion(), 3, 16);
    return m_deblurredRegion;
}

void MissedFrame::locate() const
{
    if (m_located)
        return;
    m_located = true;
    QRect inner;
    const QRect found = denseEdgeRegion(m_gray, &inner);
    if (found.isEmpty() || found == m_gray.rect()) {
        m_region = m_gray;
        m_origin = QPoint();
        m_inner = found.isEmpty() ? m_gray.rect() : inner;
        return;
    }
    m_region = m_gray.copy(found);
    m_origin = found.topLeft();
    m_inner = inner.translated(-m_origin);
}

QrRead firstRead(const QImage& gray)
{
    return readLocal(gray);
}

const std::vector<QrLook>& candidateLooks()
{
    static const std::vector<QrLook> looks = {
        {"otsu", onWholeFrame<readOtsu>},
        {"histogram", onWholeFrame<readHistogram>},
        {"smooth", onWholeFrame<readSmoothed>},
        {"smooth-otsu", onWholeFrame<readSmoothedOtsu>},
        {"sharpen", onWholeFrame<readSharpened>},
        {"zbar-centre", onWholeFrame<readZbarCentre>},
        {"zbar", onWholeFrame<zbarRead>},
        {"region-first", onRegion<readLocal>},
        {"region-otsu", onRegion<readOtsu>},
        {"region-histogram", onRegion<readHistogram>},
        {"region-smooth", onSmoothedRegion<readLocal>},
        {"region-smooth2", onRegion<readSmoothedTwice>},
        {"region-smooth-otsu", onSmoothedRegion<readOtsu>},
        {"region-sharpen", onRegion<readSharpened>},
        {"region-zbar", onRegion<zbarRead>},
        {"region-zbar-smooth", onSmoothedRegion<zbarRead>},
        {"region-zbar-smooth-inner", onInnerSmoothedRegion},
        {"region-zbar-smooth-sparse", onSmoothedRegion<readZbarSparse>},
        {"region-zbar-smooth-inner-sparse", zbarOnInnerSmoothedRegion<2>},
        {"region-zbar-small-patch", zbarOnSmallPatch},
        {"region-up2-linear", onDoubledRegion<readDoubledLinear>},
        {"region-up2-cubic", onDoubledRegion<readDoubledCubic>},
        {"region-smooth-up2-zbar", onDoubledRegion<readZbarDoubled>},
        {"region-sharpen-wide2-otsu", onRegion<readDeblurred<0, 2, 4, true>>},
        {"region-smooth-sharpen-wide8", onRegion<readDeblurred<1, 2, 16, false>>},
        {"region-smooth-sharpen-wider6-otsu", onRegion<readDeblurred<1, 3, 12, true>>},
        {"region-deblur-otsu", onSmoothedRegion<readDeblurred<1, 3, 16, true>>},
        {"region-smooth2-sharpen-widest12-otsu", onRegion<readDeblurred<2, 4, 24, true>>},
        {"region-up2-smooth-sharpen-wider6-otsu", onDoubledRegion<readDeblurred<1, 3, 12, true, true>>},
        {"region-deblur-up2-otsu", onDoubledSmoothedRegion<readDeblurredThenDoubled<1, 16>>},
        {"region-deblur-narrow-otsu", onSmoothedRegion<readDeblurred<0, 1, 16, true>>},
        {"region-deblur2-up2-otsu", onDoubledSmoothedRegion<readDeblurredThenDoubled<2, 16>>},
        {"region-up2-deblur-otsu", onDoubledRegion<readDeblurred<3, 4, 16, true, true>>},
        {"region-grid", onDeblurredRegionGrid},
        {"region-inverted", onRegion<readInverted>},
    };
    return looks;
}

QrRead withSecondLook(const QImage& gray, QrRead first)
{
    if (first.isEmpty()) {
        const MissedFrame missed(gray);
        for (auto look = secondLook().begin(); first.isEmpty() && look != secondLook().end(); ++look)
            first = look->read(missed);
    }
    return first;
}

const std::vector<QrLook>& secondLook()
{
    static const std::vector<QrLook> looks = {
        {"region-otsu", onRegion<readOtsu>},
        {"region-smooth", onSmoothedRegion<readLocal>},
        {"region-deblur-otsu", onSmoothedRegion<readDeblurred<1, 3, 16, true>>},
        {"region-deblur-up2-otsu", onDoubledSmoothedRegion<readDeblurredThenDoubled<1, 16>>},
        {"region-grid", onDeblurredRegionGrid},
        {"region-zbar-small-patch", zbarOnSmallPatch},
        {"region-inverted", onRegion<readInverted>},
    };
    return looks;
}

} // namespace tessary
