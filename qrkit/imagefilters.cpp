/*
 * Prepares 8-bit grey images, one byte a pixel, for QR reading and passes them to zxing-cpp's
 * reader. The filters leave their input alone and return a new image, so a caller can chain them
 * in any order before zxingRead. Levelling builds on the Otsu threshold, and unsharp masking on
 * the smoothing, which picks a kernel fixed at compile time from the number of passes. The
 * arithmetic is in integers apart from the threshold search, with rounding held back to the last
 * step where a filter runs across and then down.
 */
#include "imagefilters.h"

#include <algorithm>
#include <array>
#include <exception>

namespace tessary {

namespace {

// Builds a row of Pascal's triangle at compile time. The weights add up to 2^(Taps - 1), which is
// what lets the smoothing divide by a shift.
template<int Taps> constexpr std::array<quint32, Taps> binomialRow()
{
    std::array<quint32, Taps> k {};
    k[0] = 1;
    for (int n = 1; n < Taps; ++n) {
        // Runs from the right so that k[i - 1] still holds the previous row's value: 1 0 0 becomes
        // 1 1 0, then 1 2 1.
        for (int i = n; i > 0; --i)
            k[i] += k[i - 1];
    }
    return k;
}

// Binomial smoothing in both directions, the same as the 1-2-1 smoothing R times in one pass: takes the edge off
// sensor noise and JPEG blocks. Edge pixels repeat outwards.
template<int R> QImage binomialSmoothed(const QImage& gray)
{
    // At R = 4 the weights add up to 256, so a row sum reaches at most 255 * 256 = 65280, which
    // still fits quint16.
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
    // The weights add up to 2^(2R) in each direction, so both together scale a pixel by 2^(4R).
    constexpr int shift = 4 * R;
    QImage out(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const quint16* line[taps];
        for (int i = 0; i < taps; ++i)
            line[i] = rows.data() + size_t(std::clamp(y + i - R, 0, h - 1)) * w;
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Starting from half the divisor makes the final shift round to nearest instead of
            // down.
            quint32 sum = 1u << (shift - 1);
            for (int i = 0; i < taps; ++i)
                sum += k[i] * line[i][x];
            o[x] = uchar(sum >> shift);
        }
    }
    return out;
}

} // namespace

QrRead zxingRead(const QImage& gray, ZXing::Binarizer binarizer, bool tryDownscale)
{
    QrRead read;
    try {
        zx::ReaderOptions hints = zx::qrOptions(binarizer);
        hints.setTryDownscale(tryDownscale);
        hints.setTryHarder(true);
        // The view only points at gray's pixels, and it needs the real line stride because QImage
        // pads its lines to four bytes.
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.bytesPerLine()));
        const zx::Barcode result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return read;
        read.text = QString::fromStdString(result.text());
        read.ecLevel = QString::fromStdString(result.ecLevel());
        for (const ZXing::PointI& p : result.position())
            read.position << QPointF(p.x, p.y);
    } catch (const std::exception&) {
        // A fresh result, so that nothing filled in before the exception gets out.
        return QrRead();
    }
    return read;
}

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
    // Stays at 127 when there is no split to judge, as in an image of a single shade.
    int threshold = 127;
    for (int v = 0; v < 256; ++v) {
        // Level v itself counts as dark, so the returned threshold is the highest level of the
        // dark class.
        darkWeight += double(histogram[v]);
        const double lightWeight = total - darkWeight;
        if (darkWeight == 0)
            continue;
        if (lightWeight == 0)
            break;
        darkSum += double(v) * double(histogram[v]);
        const double split = darkSum / darkWeight - (sum - darkSum) / lightWeight;
        const double between = darkWeight * lightWeight * split * split;
        // Strictly greater keeps the lowest of equal splits: with only shades 50 and 200, all
        // levels from 50 to 199 tie and 50 is returned.
        if (between > best) {
            best = between;
            threshold = v;
        }
    }
    return threshold;
}

QImage levelledForGlobalThreshold(const QImage& gray)
{
    // With a threshold of 90 the shift is 37: 90 becomes 127, 91 becomes 128, and 230 is clipped
    // to 255.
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

QImage halved(const QImage& gray)
{
    // Rounds down, so an odd last column or row is dropped: 5 pixels across give 2.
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

QImage doubled(const QImage& gray, bool cubic)
{
    // Both kernels add up to 128, so the two directions together scale by 16384, undone by the
    // shift of 14 with 8192 added to round.
    static const int linear[4] = {0, 96, 32, 0};
    static const int catmullRom[4] = {-9, 111, 29, -3};
    const int* k = cubic ? catmullRom : linear;
    const int w = gray.width(), h = gray.height();
    // Output pixel 2x + 1 takes source pixels x - 1 .. x + 2 with k; pixel 2x the mirror image around x. Edge
    // pixels repeat outwards.
    std::vector<int> rows(size_t(2 * w) * h);
    // Two spare pixels at either end, because the kernel and its mirror image reach from x - 2 to
    // x + 2.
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
            // The cubic's negative weights overshoot at edges: 0, 255, 255, 255 gives 137 * 255 /
            // 128, about 273, so the clamp is needed before narrowing to a byte.
            even[x] = uchar(std::clamp((up + 8192) >> 14, 0, 255));
            odd[x] = uchar(std::clamp((down + 8192) >> 14, 0, 255));
        }
    }
    return out;
}

QImage smoothed(const QImage& gray, int passes)
{
    switch (passes) {
    case 2:
        return binomialSmoothed<2>(gray);
    case 3:
        return binomialSmoothed<3>(gray);
    case 4:
        return binomialSmoothed<4>(gray);
    // Any count outside 2 to 4 gets a single pass, 0 included.
    default:
        return binomialSmoothed<1>(gray);
    }
}

QImage unsharp(const QImage& gray, int passes, int amountHalves)
{
    const QImage soft = smoothed(gray, passes);
    QImage out(gray.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* s = gray.constScanLine(y);
        const uchar* b = soft.constScanLine(y);
        uchar* o = out.scanLine(y);
        // Multiplies before halving so that odd amounts keep their half step: a pixel of 100 over
        // a smoothed 90 with amountHalves 3 gives 100 + 30 / 2 = 115.
        for (int x = 0; x < gray.width(); ++x)
            o[x] = uchar(std::clamp(int(s[x]) + amountHalves * (int(s[x]) - int(b[x])) / 2, 0, 255));
    }
    return out;
}

} // namespace tessary
