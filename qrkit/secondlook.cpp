#include "secondlook.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace tessary {

namespace {

QrRead zxingRead(const QImage& gray, ZXing::Binarizer binarizer, bool tryDownscale = true)
{
    QrRead read;
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setBinarizer(binarizer);
        hints.setTryDownscale(tryDownscale);
        hints.setTryHarder(true);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return read;
        read.text = QString::fromStdString(result.text());
        read.ecLevel = QString::fromStdString(result.ecLevel());
        for (const ZXing::PointI& p : result.position())
            read.position << QPointF(p.x, p.y);
    } catch (const std::exception&) {
        return QrRead();
    }
    return read;
}

// Otsu's threshold: the grey level that best splits the image into a dark and a light class.
int otsuThreshold(const QImage& gray)
{
    quint64 histogram[256] = {};
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++histogram[line[x]];
    }
    const double total = double(gray.width()) * gray.height();
    double sum = 0;
    for (int v = 0; v < 256; ++v)
        sum += double(v) * double(histogram[v]);
    double darkWeight = 0, darkSum = 0, best = -1;
    int threshold = 127;
    for (int v = 0; v < 256; ++v) {
        darkWeight += double(histogram[v]);
        const double lightWeight = total - darkWeight;
        if (darkWeight == 0)
            continue;
        if (lightWeight == 0)
            break;
        darkSum += double(v) * double(histogram[v]);
        const double split = darkSum / darkWeight - (sum - darkSum) / lightWeight;
        const double between = darkWeight * lightWeight * split * split;
        if (between > best) {
            best = between;
            threshold = v;
        }
    }
    return threshold;
}

// The image with its levels moved so that Otsu's threshold falls on the global binarizer's 127.
QImage levelledForGlobalThreshold(const QImage& gray)
{
    const int shift = 127 - otsuThreshold(gray);
    uchar table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uchar(qBound(0, v + shift, 255));
    QImage levelled(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* from = gray.constScanLine(y);
        uchar* to = levelled.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            to[x] = table[from[x]];
    }
    return levelled;
}

// The frame at half its size, each pixel the rounded mean of a 2 × 2 square: a tenth of the cost of Qt's smooth
// scaling, which also goes through RGB.
QImage halved(const QImage& gray)
{
    QImage out(gray.width() / 2, gray.height() / 2, QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y) {
        const uchar* a = gray.constScanLine(2 * y);
        const uchar* b = gray.constScanLine(2 * y + 1);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            o[x] = uchar((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
    return out;
}

// The frame at twice its size, each new pixel a quarter pixel from its source one: bilinear, or Catmull-Rom's
// cubic (weights at a quarter pixel, in 128ths), which keeps a small module's edges steeper.
QImage doubled(const QImage& gray, bool cubic)
{
    static const int linear[4] = {0, 96, 32, 0};
    static const int catmullRom[4] = {-9, 111, 29, -3};
    const int* k = cubic ? catmullRom : linear;
    const int w = gray.width(), h = gray.height();
    // Output pixel 2x + 1 takes source pixels x - 1 .. x + 2 with k; pixel 2x the mirror image around x. Edge
    // pixels repeat outwards.
    std::vector<int> rows(size_t(2 * w) * h);
    std::vector<int> padded(size_t(w) + 4);
    for (int y = 0; y < h; ++y) {
        const uchar* s = gray.constScanLine(y);
        padded[0] = padded[1] = s[0];
        std::copy_n(s, w, padded.begin() + 2);
        padded[size_t(w) + 2] = padded[size_t(w) + 3] = s[w - 1];
        const int* p = padded.data() + 2;
        int* r = rows.data() + size_t(y) * 2 * w;
        for (int x = 0; x < w; ++x) {
            r[2 * x] = k[3] * p[x - 2] + k[2] * p[x - 1] + k[1] * p[x] + k[0] * p[x + 1];
            r[2 * x + 1] = k[0] * p[x - 1] + k[1] * p[x] + k[2] * p[x + 1] + k[3] * p[x + 2];
        }
    }
    QImage out(2 * w, 2 * h, QImage::Format_Grayscale8);
    const auto row = [&](int y) { return rows.data() + size_t(std::clamp(y, 0, h - 1)) * 2 * w; };
    for (int y = 0; y < h; ++y) {
        const int *a = row(y - 2), *b = row(y - 1), *c = row(y), *d = row(y + 1), *e = row(y + 2);
        uchar* even = out.scanLine(2 * y);
        uchar* odd = out.scanLine(2 * y + 1);
        for (int x = 0; x < 2 * w; ++x) {
            const int up = k[3] * a[x] + k[2] * b[x] + k[1] * c[x] + k[0] * d[x];
            const int down = k[0] * b[x] + k[1] * c[x] + k[2] * d[x] + k[3] * e[x];
            even[x] = uchar(std::clamp((up + 8192) >> 14, 0, 255));
            odd[x] = uchar(std::clamp((down + 8192) >> 14, 0, 255));
        }
    }
    return out;
}

template<int Taps> constexpr std::array<quint32, Taps> binomialRow()
{
    std::array<quint32, Taps> k {};
    k[0] = 1;
    for (int n = 1; n < Taps; ++n) {
        for (int i = n; i > 0; --i)
            k[i] += k[i - 1];
    }
    return k;
}

// Binomial smoothing in both directions, the same as the 1-2-1 smoothing R times in one pass: takes the edge off
// sensor noise and JPEG blocks. Edge pixels repeat outwards.
template<int R> QImage binomialSmoothed(const QImage& gray)
{
    static_assert(R >= 1 && R <= 4, "the sums fit 16 bits across and 32 bits down");
    constexpr int taps = 2 * R + 1;
    constexpr std::array<quint32, taps> k = binomialRow<taps>();
    const int w = gray.width(), h = gray.height();
    std::vector<quint16> rows(size_t(w) * h);
    std::vector<quint16> padded(size_t(w) + 2 * R);
    for (int y = 0; y < h; ++y) {
        const uchar* s = gray.constScanLine(y);
        std::fill_n(padded.begin(), R, s[0]);
        std::copy_n(s, w, padded.begin() + R);
        std::fill_n(padded.begin() + R + w, R, s[w - 1]);
        quint16* row = rows.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            quint32 sum = 0;
            for (int i = 0; i < taps; ++i)
                sum += k[i] * padded[size_t(x) + i];
            row[x] = quint16(sum);
        }
    }
    constexpr int shift = 4 * R;
    QImage out(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const quint16* line[taps];
        for (int i = 0; i < taps; ++i)
            line[i] = rows.data() + size_t(std::clamp(y + i - R, 0, h - 1)) * w;
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            quint32 sum = 1u << (shift - 1);
            for (int i = 0; i < taps; ++i)
                sum += k[i] * line[i][x];
            o[x] = uchar(sum >> shift);
        }
    }
    return out;
}

QImage smoothed(const QImage& gray, int passes = 1)
{
    switch (passes) {
    case 2:
        return binomialSmoothed<2>(gray);
    case 3:
        return binomialSmoothed<3>(gray);
    case 4:
        return binomialSmoothed<4>(gray);
    default:
        return binomialSmoothed<1>(gray);
    }
}

// Unsharp masking: the frame pushed away from its own smoothing (the 1-2-1 smoothing, `passes` times) by
// amountHalves / 2, so blurred module edges steepen.
QImage unsharp(const QImage& gray, int passes, int amountHalves)
{
    const QImage soft = smoothed(gray, passes);
    QImage out(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* s = gray.constScanLine(y);
        const uchar* b = soft.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            o[x] = uchar(std::clamp(int(s[x]) + amountHalves * (int(s[x]) - int(b[x])) / 2, 0, 255));
    }
    return out;
}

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
    };
    return looks;
}

const std::vector<QrLook>& secondLook()
{
    static const std::vector<QrLook> looks = {
        {"region-otsu", onRegion<readOtsu>},
        {"region-smooth", onSmoothedRegion<readLocal>},
        {"region-deblur-otsu", onSmoothedRegion<readDeblurred<1, 3, 16, true>>},
        {"region-deblur-up2-otsu", onDoubledSmoothedRegion<readDeblurredThenDoubled<1, 16>>},
        {"region-zbar-smooth-inner", onInnerSmoothedRegion},
    };
    return looks;
}

} // namespace tessary
