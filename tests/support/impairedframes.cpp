/*
 * Makes synthetic camera frames of a QR code on a screen, with repeatable flaws. A seed first
 * yields a StillImpairment, drawn from one of five levels or from a range for small modules, and
 * may also yield a payload text. stillFrame() then projects the code into the frame, changes its
 * tones, blurs it, adds noise and passes it through JPEG; centredCrop() cuts out the square the
 * code was placed in. Each random step uses a generator seeded from its arguments, so the order of
 * draws is part of the result: adding or moving one changes the frames of existing seeds.
 */
#include "impairedframes.h"

#include "payload.h"
#include "qzxing.h"

#include <QBuffer>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessary::testsupport {

namespace {

const double pi = 3.14159265358979323846;

// An interval to draw from evenly. Equal bounds give that value but still use up one random
// number, so a flaw switched off at one level does not shift the draws after it.
struct Range
{
    double low, high;
    double draw(QRandomGenerator& rng) const { return low + (high - low) * rng.generateDouble(); }
};

// Level 0 is a still camera square to a good screen; level 4 a poor webcam, held by hand, at an angle.
struct LevelRanges
{
    // The table below fills these by position, so a new range must take the same place in every
    // row. Roll and tilt are in degrees, gauss and motion in pixels, noise, black and white in
    // grey levels of 0 to 255.
    Range modulePixels, roll, tilt, gauss, motion, noise, jpeg, vignette, moire, black, white, gamma;
};

const LevelRanges levels[5] = {
    {{7, 16}, {-8, 8}, {0, 5}, {0.5, 0.8}, {0, 0}, {1, 2}, {85, 90}, {0, 0.1}, {0, 0}, {8, 20}, {235, 250}, {1, 1}},
    {{4.5, 12},
     {-30, 30},
     {0, 12},
     {0.6, 1.2},
     {0, 2},
     {2, 4},
     {75, 90},
     {0.05, 0.2},
     {0, 0.04},
     {15, 40},
     {210, 240},
     {0.9, 1.1}},
    {{3.5, 9},
     {-60, 60},
     {4, 20},
     {0.9, 1.6},
     {0, 4},
     {3, 6},
     {60, 85},
     {0.1, 0.3},
     {0, 0.07},
     {25, 55},
     {190, 230},
     {0.8, 1.25}},
    {{3, 7},
     {-180, 180},
     {8, 28},
     {1.1, 1.9},
     {1, 6},
     {5, 8.5},
     {50, 75},
     {0.15, 0.35},
     {0.02, 0.1},
     {35, 70},
     {170, 215},
     {0.7, 1.4}},
    {{2.6, 6.5},
     {-180, 180},
     {12, 35},
     {1.4, 2.4},
     {1, 8},
     {6, 11},
     {40, 60},
     {0.2, 0.4},
     {0.04, 0.12},
     {50, 85},
     {150, 200},
     {0.6, 1.6}},
};

// Weights of a normal curve cut off at three sigma: sigma 1.2 gives radius 4, so 9 weights. Sigma
// must be above zero, which the caller sees to.
std::vector<float> gaussianKernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> k(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[i + radius] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Dividing by the sum makes the weights add up to 1, so that blurring leaves the brightness of
    // an even area as it was.
    for (float& v : k)
        v = float(v / sum);
    return k;
}

// Blurs along rows into tmp, then along columns back into img. The two passes equal one square
// kernel at less cost: with radius 4, 18 products per pixel instead of 81. Past the border the
// nearest edge pixel is repeated, so edges do not darken.
void gaussianBlur(std::vector<float>& img, int w, int h, double sigma)
{
    if (sigma <= 0.05)
        return;
    const std::vector<float> k = gaussianKernel(sigma);
    const int r = int(k.size() / 2);
    std::vector<float> tmp(img.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[i + r] * img[y * w + std::clamp(x + i, 0, w - 1)];
            tmp[y * w + x] = s;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[i + r] * tmp[std::clamp(y + i, 0, h - 1) * w + x];
            img[y * w + x] = s;
        }
    }
}

// Averages the pixels along a line of this length, centred on each pixel, as if the camera moved
// during the exposure. The angle is in degrees.
void motionBlur(std::vector<float>& img, int w, int h, double length, double angle)
{
    // Beyond this point there are at least 3 steps, so the division by steps - 1 below is never by
    // zero.
    if (length < 1)
        return;
    // Samples lie at most half a pixel apart, so the line has no holes. Length 3 at angle 0 gives
    // 7 samples, rounded to -2, -1, -1, 0, 1, 1, 2; the repeated ones simply weigh more.
    const int steps = int(std::ceil(length * 2)) + 1;
    std::vector<std::pair<int, int>> offsets;
    for (int i = 0; i < steps; ++i) {
        const double t = (double(i) / (steps - 1) - 0.5) * length;
        offsets.emplace_back(int(std::lround(t * std::cos(angle * pi / 180))),
                             int(std::lround(t * std::sin(angle * pi / 180))));
    }
    // Reading from a copy keeps pixels already blurred out of the averages still to come.
    const std::vector<float> src = img;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (const auto& [dx, dy] : offsets)
                s += src[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)];
            img[y * w + x] = s / float(offsets.size());
        }
    }
}

} // namespace

StillImpairment drawImpairment(int level, quint32 seed)
{
    const LevelRanges& r = levels[std::clamp(level, 0, 4)];
    // The table index is clamped but this seed takes the level as given, so level 7 uses the
    // ranges of level 4 with other draws. The unsigned arithmetic may wrap without harm.
    QRandomGenerator rng(seed * 2654435761u + quint32(level) * 97u + 13u);
    StillImpairment i;
    i.modulePixels = r.modulePixels.draw(rng);
    i.roll = r.roll.draw(rng);
    const double tilt = r.tilt.draw(rng);
    // The tilt is split over two axes by a random direction, which keeps its total within the
    // range: a tilt of 10 at 60 degrees becomes yaw 5 and pitch 8.7.
    const double direction = rng.generateDouble() * 2 * pi;
    i.yaw = tilt * std::cos(direction);
    i.pitch = tilt * std::sin(direction);
    i.gaussSigma = r.gauss.draw(rng);
    i.motionLength = r.motion.draw(rng);
    i.motionAngle = rng.generateDouble() * 180;
    i.noiseSigma = r.noise.draw(rng);
    i.jpegQuality = int(std::lround(r.jpeg.draw(rng)));
    i.vignette = r.vignette.draw(rng);
    i.moire = r.moire.draw(rng);
    i.moirePeriod = 12 + 60 * rng.generateDouble();
    i.moireAngle = rng.generateDouble() * 180;
    i.black = r.black.draw(rng);
    i.white = r.white.draw(rng);
    i.gamma = r.gamma.draw(rng);
    return i;
}

// Draws the flaws of a 640 × 480 frame with modules of 2 to 5 pixels. It has its own ranges and
// its own seeding, apart from the levels.
StillImpairment drawSmallModuleImpairment(quint32 seed)
{
    QRandomGenerator rng(seed * 2246822519u + 0x5A11u);
    const auto draw = [&rng](double low, double high) { return low + (high - low) * rng.generateDouble(); };
    StillImpairment i;
    i.frameSize = QSize(640, 480);
    i.modulePixels = draw(2, 5);
    i.roll = draw(-20, 20);
    const double tilt = draw(0, 15);
    const double direction = rng.generateDouble() * 2 * pi;
    i.yaw = tilt * std::cos(direction);
    i.pitch = tilt * std::sin(direction);
    // The lens blurs about a third of a module at these distances (1.1 to 1.5 pixels at 3.3 to 4.5 per module).
    i.gaussSigma = draw(1.0, 1.5);
    i.motionLength = draw(0, 1.5);
    i.motionAngle = rng.generateDouble() * 180;
    i.noiseSigma = draw(2, 5);
    i.jpegQuality = int(std::lround(draw(60, 80)));
    i.vignette = draw(0.1, 0.3);
    i.moire = draw(0, 0.04);
    i.moirePeriod = 12 + 60 * rng.generateDouble();
    i.moireAngle = rng.generateDouble() * 180;
    i.black = draw(20, 50);
    i.white = draw(190, 235);
    i.gamma = draw(0.85, 1.2);
    return i;
}

QString drawPayload(quint32 seed)
{
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char nameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789._";
    QRandomGenerator rng(seed ^ 0x5EEDF00Du);
    // Most codes of a transfer carry a whole block; its last one a shorter rest.
    const int length = rng.bounded(5) ? 140 : 1 + int(rng.bounded(139));
    QString block;
    for (int i = 0; i < length; ++i)
        block.append(QLatin1Char(base64[rng.bounded(64)]));
    const quint64 count = 1 + rng.bounded(40000);
    QString name;
    const int nameLength = 1 + int(rng.bounded(10));
    // The size less one leaves out the string's terminating zero, which must not get into a name.
    for (int i = 0; i < nameLength; ++i)
        name.append(QLatin1Char(nameChars[rng.bounded(int(sizeof(nameChars) - 1))]));
    // The index is drawn below count, so it is from 0 to count - 1. It is the only draw among the
    // arguments, so their order of evaluation cannot change the payload.
    return makePayload(rng.bounded(quint32(count)), block, countField(count), name);
}

// Returns an RGB32 frame of im.frameSize, or a null image when the text has no symbol size. The
// same text, flaws and seed give the same frame. moirePeriod must not be zero even when moire is,
// since the wave is computed regardless.
QImage stillFrame(const QString& text, const StillImpairment& im, quint32 seed)
{
    // Without a text the panel stays empty, the size of a middling symbol.
    const int modules = text.isEmpty() ? 37 : QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
    if (modules <= 0)
        return QImage();
    QRandomGenerator rng(seed ^ 0xF4A3E5u);
    const QSize frameSize = im.frameSize;
    const int w = frameSize.width(), h = frameSize.height();

    // The code fits the receiver's centred square, whatever its turn.
    const int square = std::min({w, h, 720});
    // How much wider the upright box around a square gets when the square is turned: 1 at 0
    // degrees, about 1.41 at 45.
    const double turn = std::abs(std::cos(im.roll * pi / 180)) + std::abs(std::sin(im.roll * pi / 180));
    // The drawn module size is a wish, cut down if the turned code and a quarter more would not
    // fit. With 37 modules at 45 degrees in a 720 square the limit is 640 / (37 × 1.41 × 1.25),
    // about 9.8 pixels, even if 16 were drawn.
    const double ppm = std::min(im.modulePixels, (square - 80) / (modules * turn * 1.25));
    const double side = modules * ppm;
    // How far the centre may stray each way. A code at the size limit still has 25 pixels.
    const double room = std::max(0.0, (square - 30 - side * turn * 1.25) / 2);
    const QPointF centre(w / 2.0 + (rng.generateDouble() * 2 - 1) * room,
                         h / 2.0 + (rng.generateDouble() * 2 - 1) * room);

    // Screen plane in module units, code centred on the origin; a pinhole camera a few code widths away.
    const double distance = 3.5 * modules;
    const double cr = std::cos(im.roll * pi / 180), sr = std::sin(im.roll * pi / 180);
    const double cp = std::cos(im.pitch * pi / 180), sp = std::sin(im.pitch * pi / 180);
    const double cy = std::cos(im.yaw * pi / 180), sy = std::sin(im.yaw * pi / 180);
    // Rolls the point in the screen plane, tilts it by pitch and then yaw, and scales it by its
    // depth. At the centre's depth a module measures ppm pixels; with 37 modules a point 10
    // modules farther off is scaled by 129.5 / 139.5, about 0.93. The panel's corners stay well in
    // front of the camera, so the divisor is positive.
    auto project = [&](QPointF s) {
        const double x1 = cr * s.x() - sr * s.y(), y1 = sr * s.x() + cr * s.y();
        const double y2 = cp * y1, z2 = sp * y1;
        const double x3 = cy * x1 + sy * z2, z3 = -sy * x1 + cy * z2;
        const double scale = ppm * distance / (distance + z3);
        return centre + QPointF(x3 * scale, y2 * scale);
    };
    // The panel reaches 9 modules beyond the code: 4 of white quiet zone and 5 of light grey
    // window.
    const double half = modules / 2.0 + 9;
    QPolygonF from, to;
    for (const QPointF corner :
         {QPointF(-half, -half), QPointF(half, -half), QPointF(half, half), QPointF(-half, half)}) {
        // Both polygons take their corners in the same order, since quadToQuad pairs them by
        // position.
        from << corner;
        to << project(corner);
    }
    QTransform view;
    QTransform::quadToQuad(from, to, view);

    // A whole number of pixels per module keeps the source's edges sharp, and rounding up keeps it
    // at least as fine as the frame: 3.2 pixels per module gives 4.
    const int sourcePixels = std::max(1, int(std::ceil(ppm)));
    const QImage code
        = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(modules * sourcePixels, modules * sourcePixels),
                             QZXing::EncodeErrorCorrectionLevel_M);
    QImage scene(frameSize, QImage::Format_RGB32);
    scene.fill(QColor(58, 56, 54));
    {
        // The painter ends with this block, before the scene's pixels are read below. The view
        // transform lets it draw in module units around the code's centre.
        QPainter p(&scene);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(view);
        p.fillRect(QRectF(-half, -half, 2 * half, 2 * half), QColor(236, 236, 236)); // the window
        const double quiet = modules / 2.0 + 4;
        p.fillRect(QRectF(-quiet, -quiet, 2 * quiet, 2 * quiet), Qt::white);
        if (!code.isNull())
            p.drawImage(QRectF(-modules / 2.0, -modules / 2.0, modules, modules), code);
    }

    std::vector<float> img(size_t(w) * h);
    const double rmax = std::hypot(w / 2.0, h / 2.0);
    const double mc = std::cos(im.moireAngle * pi / 180), ms = std::sin(im.moireAngle * pi / 180);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(scene.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            double v = qGray(line[x]) / 255.0;
            // The distance from the centre as a part of the half diagonal, so a vignette of 0.4
            // takes nearly 40 % of the light in the corners and none in the middle.
            const double r = std::hypot(x - w / 2.0, y - h / 2.0) / rmax;
            v *= 1 - im.vignette * r * r;
            // The wave only darkens, by between nothing and the moire share.
            v *= 1 - im.moire * (0.5 + 0.5 * std::sin(2 * pi * (x * mc + y * ms) / im.moirePeriod));
            // A negative base with a fractional exponent would give NaN, hence the floor at zero.
            v = std::pow(std::max(0.0, v), im.gamma);
            // Stretches 0 to 1 onto the black and white levels: 0.5 with gamma 1.6 becomes 0.33,
            // which between 50 and 150 gives grey 83.
            img[size_t(y) * w + x] = float(im.black + (im.white - im.black) * v);
        }
    }
    // Both blurs come before the noise, which belongs to single pixels and would otherwise be
    // smoothed away.
    gaussianBlur(img, w, h, im.gaussSigma);
    motionBlur(img, w, h, im.motionLength, im.motionAngle);

    QImage gray(frameSize, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = gray.scanLine(y);
        for (int x = 0; x < w; x += 2) {
            // Box-Muller gives two normal draws per pair of pixels.
            const double u1 = std::max(1e-12, rng.generateDouble()), u2 = rng.generateDouble();
            const double m = std::sqrt(-2 * std::log(u1)) * im.noiseSigma;
            // With an odd width the last pair has only one pixel, and its second value is dropped.
            for (int k = 0; k < 2 && x + k < w; ++k) {
                const double n = k ? m * std::sin(2 * pi * u2) : m * std::cos(2 * pi * u2);
                line[x + k] = uchar(std::clamp(int(std::lround(img[size_t(y) * w + x + k] + n)), 0, 255));
            }
        }
    }
    // Encoding and decoding in memory leaves real JPEG artefacts in the frame; a quality of 0 or
    // less skips this.
    if (im.jpegQuality > 0) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        gray.save(&buffer, "JPG", im.jpegQuality);
        gray = QImage::fromData(bytes, "JPG");
    }
    return gray.convertToFormat(QImage::Format_RGB32);
}

// Cuts the centred square that stillFrame() fits its code into, so both must keep the same limit
// of 720. A 1280 × 720 frame gives 720 × 720 from x = 280, a 640 × 480 one 480 × 480 from x = 80.
QImage centredCrop(const QImage& frame)
{
    const int side = std::min({frame.width(), frame.height(), 720});
    return frame.copy((frame.width() - side) / 2, (frame.height() - side) / 2, side, side);
}

} // namespace tessary::testsupport
