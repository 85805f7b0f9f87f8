#include "secondlook.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tessary {

namespace {

QrRead zxingRead(const QImage& gray, ZXing::Binarizer binarizer)
{
    QrRead read;
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setBinarizer(binarizer);
        hints.setTryDownscale(true);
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

// A 1-2-1 binomial smoothing in both directions: takes the edge off sensor noise and JPEG blocks.
QImage smoothed(const QImage& gray)
{
    const int w = gray.width(), h = gray.height();
    std::vector<quint16> rows(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* s = gray.constScanLine(y);
        quint16* r = rows.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            r[x] = quint16(s[std::max(x - 1, 0)] + 2 * s[x] + s[std::min(x + 1, w - 1)]);
    }
    QImage out(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const quint16* up = rows.data() + size_t(std::max(y - 1, 0)) * w;
        const quint16* mid = rows.data() + size_t(y) * w;
        const quint16* down = rows.data() + size_t(std::min(y + 1, h - 1)) * w;
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            o[x] = uchar((up[x] + 2 * mid[x] + down[x] + 8) >> 4);
    }
    return out;
}

// Unsharp masking: the frame pushed away from its own smoothing, so blurred module edges steepen.
QImage sharpened(const QImage& gray)
{
    const QImage soft = smoothed(gray);
    QImage out(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* s = gray.constScanLine(y);
        const uchar* b = soft.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            o[x] = uchar(std::clamp(2 * int(s[x]) - int(b[x]), 0, 255));
    }
    return out;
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
QrRead onInnerSmoothedRegion(const MissedFrame& frame)
{
    const QImage& region = frame.smoothedRegion();
    const QRect patch = frame.patch();
    if (std::max(patch.width(), patch.height()) <= 400) {
        QrRead read = zbarRead(region.copy(patch));
        read.position.translate(frame.regionOrigin() + patch.topLeft());
        return read;
    }
    QrRead read = zbarRead(halved(region));
    for (QPointF& p : read.position)
        p = p * 2.0 + QPointF(frame.regionOrigin());
    return read;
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
    };
    return looks;
}

const std::vector<QrLook>& secondLook()
{
    static const std::vector<QrLook> looks = {
        {"region-otsu", onRegion<readOtsu>},
        {"region-smooth", onSmoothedRegion<readLocal>},
        {"region-smooth-otsu", onSmoothedRegion<readOtsu>},
        {"region-zbar-smooth-inner", onInnerSmoothedRegion},
    };
    return looks;
}

} // namespace tessary
