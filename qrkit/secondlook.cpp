#include "secondlook.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tessary {

namespace {

QrRead zxingRead(const QImage& gray, ZXing::Binarizer binarizer, double scale = 1.0, bool tryDownscale = true,
                 bool tryHarder = true)
{
    QrRead read;
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setBinarizer(binarizer);
        hints.setTryDownscale(tryDownscale);
        hints.setTryHarder(tryHarder);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return read;
        read.text = QString::fromStdString(result.text());
        read.ecLevel = QString::fromStdString(result.ecLevel());
        for (const ZXing::PointI& p : result.position())
            read.position << QPointF(p.x * scale, p.y * scale);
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

QImage scaledBy(const QImage& gray, double factor)
{
    return gray.scaled(int(std::lround(gray.width() * factor)), int(std::lround(gray.height() * factor)),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

QrRead readOtsuQuick(const QImage& gray)
{
    return zxingRead(levelledForGlobalThreshold(gray), ZXing::Binarizer::FixedThreshold, 1.0, false, false);
}

QrRead readSmoothedQuick(const QImage& gray)
{
    return zxingRead(smoothed(gray), ZXing::Binarizer::LocalAverage, 1.0, false, false);
}

// The middle of the frame, where the user aims the camera; two thirds of its side.
QrRead readZbarCentre(const QImage& gray)
{
    const QRect middle(gray.width() / 6, gray.height() / 6, gray.width() * 2 / 3, gray.height() * 2 / 3);
    QrRead read = zbarRead(gray.copy(middle));
    read.position.translate(middle.topLeft());
    return read;
}

QrRead readZbarCentreSparse(const QImage& gray)
{
    const QRect middle(gray.width() / 6, gray.height() / 6, gray.width() * 2 / 3, gray.height() * 2 / 3);
    QrRead read = zbarSparseRead(gray.copy(middle));
    read.position.translate(middle.topLeft());
    return read;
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

QrRead readUp(const QImage& gray)
{
    return zxingRead(scaledBy(gray, 2.0), ZXing::Binarizer::LocalAverage, 0.5, false);
}

QrRead readUpSmoothed(const QImage& gray)
{
    return zxingRead(scaledBy(smoothed(gray), 2.0), ZXing::Binarizer::LocalAverage, 0.5, false);
}

QrRead readDown(const QImage& gray)
{
    return zxingRead(scaledBy(gray, 0.5), ZXing::Binarizer::LocalAverage, 2.0, false);
}

QrRead readZbarSmoothed(const QImage& gray)
{
    return zbarRead(smoothed(gray));
}

QrRead readZbarUp(const QImage& gray)
{
    QrRead read = zbarRead(scaledBy(gray, 2.0));
    for (QPointF& p : read.position)
        p /= 2.0;
    return read;
}

} // namespace

QrRead firstRead(const QImage& gray)
{
    return zxingRead(gray, ZXing::Binarizer::LocalAverage);
}

const std::vector<QrLook>& candidateLooks()
{
    static const std::vector<QrLook> looks = {
        {"otsu", readOtsu},
        {"histogram", readHistogram},
        {"smooth", readSmoothed},
        {"otsu-quick", readOtsuQuick},
        {"smooth-quick", readSmoothedQuick},
        {"zbar-centre", readZbarCentre},
        {"zbar-centre-sparse", readZbarCentreSparse},
        {"smooth2", readSmoothedTwice},
        {"smooth-otsu", readSmoothedOtsu},
        {"sharpen", readSharpened},
        {"zbar", zbarRead},
        {"zbar-sparse", zbarSparseRead},
        {"zbar-smooth", readZbarSmoothed},
        {"down2", readDown},
        {"up2", readUp},
        {"up2-smooth", readUpSmoothed},
        {"zbar-up2", readZbarUp},
    };
    return looks;
}

const std::vector<QrLook>& secondLook()
{
    static const std::vector<QrLook> looks = {
        {"otsu", readOtsu},
        {"smooth", readSmoothed},
    };
    return looks;
}

} // namespace tessary
