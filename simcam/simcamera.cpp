/*
 * Turns a rendered screen image into a frame with a webcam's perspective, blur, tone, noise and
 * JPEG loss. The constructor draws a pose once from the seed; view() adds the frame's jitter and
 * yields the screen-to-frame transform, which expose() paints through at reduced resolution before
 * enlarging and degrading the pixels. When the level compresses, captureJpeg() encodes that result
 * and capture() decodes those bytes. No random state is kept between frames: the seed and frame
 * number start fresh generators, so frames can be asked for in any order.
 */
#include "simcamera.h"

#include <QBuffer>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace simcam {

namespace {

const double pi = 3.14159265358979323846;

// A small fast generator for the per-pixel noise: splitmix64 seeding, xorshift32 stepping.
class FastRandom
{
public:
    explicit FastRandom(quint64 seed)
    {
        seed += 0x9E3779B97F4A7C15ULL;
        seed = (seed ^ (seed >> 30)) * 0xBF58476D1CE4E5B9ULL;
        seed = (seed ^ (seed >> 27)) * 0x94D049BB133111EBULL;
        // Zero is a fixed point of xorshift and would repeat for ever, so the lowest bit is forced
        // on.
        m_state = quint32(seed ^ (seed >> 31)) | 1u;
    }
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    quint32 m_state;
};

// The stream number keeps draws for one frame apart: view() uses 1 for jitter and expose() uses 2
// for noise, so a change in how many numbers one takes leaves the other as it was.
quint64 frameSeed(quint32 seed, qint64 frame, quint32 stream)
{
    return (quint64(seed) << 32) ^ (quint64(frame) * 0x9E3779B1ULL) ^ (quint64(stream) << 56);
}

// Maps a step of the generator to between -1 and 1, so callers scale it directly by their largest
// deviation.
double uniform(FastRandom& rng)
{
    return double(rng.next()) / 4294967296.0 * 2.0 - 1.0;
}

} // namespace

QString levelName(Level level)
{
    switch (level) {
    case Level::Clean:
        return QStringLiteral("clean");
    case Level::Mild:
        return QStringLiteral("mild");
    case Level::Moderate:
        return QStringLiteral("moderate");
    case Level::Hard:
        return QStringLiteral("hard");
    }
    return QString();
}

// On failure *level is left untouched, so a caller can preset a default. The names come from
// levelName(), which keeps the two in step.
bool parseLevel(const QString& text, Level* level)
{
    for (Level l : {Level::Clean, Level::Mild, Level::Moderate, Level::Hard}) {
        if (text.compare(levelName(l), Qt::CaseInsensitive) == 0) {
            *level = l;
            return true;
        }
    }
    return false;
}

// Fields a case does not set keep the struct's defaults, so Clean has no rotation, noise, shift or
// shake and a blur of 1. Each level sets jpegQuality, so each one compresses.
Impairment impairmentFor(Level level)
{
    Impairment i;
    switch (level) {
    case Level::Clean:
        i.codeShare = 0.55;
        i.black = 12;
        i.white = 240;
        i.jpegQuality = 95;
        i.pictureFill = 0.95;
        break;
    case Level::Mild:
        i.yaw = 10;
        i.pitch = 6;
        i.roll = 5;
        i.codeShare = 0.5;
        i.blur = 1.4;
        i.noise = 3;
        i.black = 30;
        i.white = 220;
        i.offCentre = 0.05;
        i.shake = 1;
        i.jpegQuality = 85;
        i.pictureFill = 0.93;
        break;
    case Level::Moderate:
        i.yaw = 20;
        i.pitch = 12;
        i.roll = 12;
        i.codeShare = 0.45;
        i.blur = 1.8;
        i.noise = 6;
        i.black = 50;
        i.white = 195;
        i.offCentre = 0.08;
        i.shake = 2;
        i.jpegQuality = 70;
        i.pictureFill = 0.9;
        break;
    case Level::Hard:
        i.yaw = 32;
        i.pitch = 20;
        i.roll = 25;
        i.codeShare = 0.38;
        i.blur = 2.4;
        i.noise = 10;
        i.black = 72;
        i.white = 170;
        i.offCentre = 0.12;
        i.shake = 4;
        i.jpegQuality = 50;
        i.pictureFill = 0.86;
        break;
    }
    return i;
}

Camera::Camera(Level level, QSize frameSize, quint32 seed)
    : Camera(impairmentFor(level), frameSize, seed)
{
}

// The draws below come from one generator in sequence; adding or moving one changes the pose that
// an existing seed gives.
Camera::Camera(const Impairment& impairment, QSize frameSize, quint32 seed)
    : m_impairment(impairment)
    , m_frameSize(frameSize.expandedTo(QSize(16, 16)))
    , m_seed(seed)
{
    // The pose: how the user happened to point the camera, between half and all of the level's angles.
    QRandomGenerator rng(seed);
    // The sign is drawn separately: a limit of 20 degrees with a draw of 0.5 gives 15 degrees to
    // either side. A limit of 0 stays 0 but still uses up its draws.
    auto angle = [&rng](double most) {
        const double magnitude = most * (0.5 + 0.5 * rng.generateDouble());
        return rng.bounded(2) ? magnitude : -magnitude;
    };
    m_yaw = angle(m_impairment.yaw);
    m_pitch = angle(m_impairment.pitch);
    m_roll = angle(m_impairment.roll);
    const double offset = m_impairment.offCentre * m_frameSize.height();
    m_offset = QPointF((rng.generateDouble() * 2 - 1) * offset, (rng.generateDouble() * 2 - 1) * offset);
}

QTransform Camera::view(QPointF codeCentre, double codeSide, qint64 frame) const
{
    // codeSide divides the focal length below, so an empty code must not reach it as zero.
    codeSide = std::max(codeSide, 1.0);
    FastRandom rng(frameSeed(m_seed, frame, 1));
    const double shake = m_impairment.shake;
    const QPointF jitter(uniform(rng) * shake, uniform(rng) * shake);
    // A tenth of a degree per pixel of shake: a shake of 4 rolls the view by up to 0.4 degrees.
    const double rollJitter = uniform(rng) * shake * 0.1;

    // A pinhole camera at a few code widths from the screen, aimed at the code.
    const double distance = 3.5 * codeSide;
    const double cy = std::cos(m_yaw * pi / 180), sy = std::sin(m_yaw * pi / 180);
    const double cp = std::cos(m_pitch * pi / 180), sp = std::sin(m_pitch * pi / 180);
    const double roll = (m_roll + rollJitter) * pi / 180;
    const double cr = std::cos(roll), sr = std::sin(roll);
    // A screen point in the camera's coordinates: across, down and depth.
    struct Ray
    {
        double x, y, depth;
    };
    auto ray = [&](QPointF s) {
        // Roll in the screen plane, then pitch about x, then yaw about y.
        const double x0 = s.x() - codeCentre.x(), y0 = s.y() - codeCentre.y();
        const double x1 = cr * x0 - sr * y0, y1 = sr * x0 + cr * y0;
        const double y2 = cp * y1, z2 = sp * y1;
        const double x3 = cy * x1 + sy * z2, z3 = -sy * x1 + cy * z2;
        return Ray {x3, y2, distance + z3};
    };
    // At the code's centre the depth equals distance, so a side projects to focal * codeSide /
    // distance pixels: a share of 0.5 in a 480-pixel-high frame gives 240 before the pose
    // foreshortens it.
    double focal = m_impairment.codeShare * m_frameSize.height() * distance / codeSide;
    QPointF offset = m_offset;
    if (m_framing == Framing::Picture) {
        // The user brings the camera closer until the picture, as this pose shows it, spans pictureFill of the
        // square, and keeps it inside the square.
        double reach = 0;
        // Finds how far the furthest corner lands from the centre at a focal length of 1. Corners
        // are enough, as perspective keeps the picture's edges straight.
        for (const QPointF corner : {QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)}) {
            const Ray r = ray(codeCentre + corner * codeSide);
            reach = std::max({reach, std::abs(r.x / r.depth), std::abs(r.y / r.depth)});
        }
        const double half = m_frameSize.height() / 2.0;
        focal = m_impairment.pictureFill * half / std::max(reach, 1e-9);
        // The margin left by the fill, less the shake, limits the offset. With height 720, fill
        // 0.9 and shake 2 the room is 36 - 2 = 34 pixels; an offCentre of 0.08 allows 57.6, so the
        // offset shrinks to about 0.59 of itself.
        const double room = std::max(0.0, (1.0 - m_impairment.pictureFill) * half - shake);
        const double most = m_impairment.offCentre * m_frameSize.height();
        if (most > room)
            offset *= room / most;
    }
    const QPointF centre = QPointF(m_frameSize.width() / 2.0, m_frameSize.height() / 2.0) + offset + jitter;
    auto project = [&](QPointF s) {
        const Ray r = ray(s);
        return centre + QPointF(focal * r.x / r.depth, focal * r.y / r.depth);
    };
    // The quad's corners lie about 2.83 code sides from the centre, less than the camera's 3.5, so
    // whatever the rotation their depth stays positive and the division in project() holds.
    // Widening it past that distance would break this.
    const double half = 2 * codeSide;
    QPolygonF from, to;
    for (const QPointF corner :
         {QPointF(-half, -half), QPointF(half, -half), QPointF(half, half), QPointF(-half, half)}) {
        from << codeCentre + corner;
        to << project(codeCentre + corner);
    }
    QTransform t;
    QTransform::quadToQuad(from, to, t);
    return t;
}

QImage Camera::expose(const QImage& screen, QPointF codeCentre, double codeSide, qint64 frame) const
{
    // Blur: the optics resolve fewer pixels than the sensor has; draw at that resolution, then enlarge smoothly.
    const double blur = std::max(1.0, m_impairment.blur);
    // A blur of 1.4 draws a 1280 x 720 frame at 914 x 514. The floor of 8 keeps tiny frames
    // drawable.
    const QSize sharp(std::max(8, int(std::lround(m_frameSize.width() / blur))),
                      std::max(8, int(std::lround(m_frameSize.height() / blur))));
    QImage optical(sharp, QImage::Format_RGB32);
    optical.fill(QColor(52, 48, 44)); // the room behind the monitor
    {
        QPainter p(&optical);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        QTransform t = view(codeCentre, codeSide, frame);
        // Qt applies the left operand first: screen to frame pixels, then down to the optical
        // raster. Swapping them would scale the screen before the perspective.
        t *= QTransform::fromScale(double(sharp.width()) / m_frameSize.width(),
                                   double(sharp.height()) / m_frameSize.height());
        p.setTransform(t);
        p.fillRect(QRectF(screen.rect()).adjusted(-40, -40, 40, 60), QColor(12, 12, 14)); // the bezel
        p.drawImage(0, 0, screen);
    }
    QImage sensor
        = sharp == m_frameSize ? optical : optical.scaled(m_frameSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The pixel loop below reads and writes each row as QRgb, and smooth scaling may return
    // another format.
    if (sensor.format() != QImage::Format_RGB32)
        sensor = sensor.convertToFormat(QImage::Format_RGB32);

    // Exposure and contrast as a tone table, then sensor noise; one pass over the pixels.
    int tone[256];
    const double black = m_impairment.black, white = m_impairment.white;
    for (int v = 0; v < 256; ++v)
        tone[v] = int(std::lround(black + (white - black) * v / 255.0));
    // Three 10-bit uniforms add to a bell with a standard deviation of 512 units.
    const int noiseScale = int(std::lround(m_impairment.noise * 128)); // noise = sum * noiseScale / 65536
    FastRandom rng(frameSeed(m_seed, frame, 2));
    auto grain = [&rng, noiseScale]() {
        const quint32 r = rng.next();
        // The three parts average 1534.5 together, so subtracting 1534 centres the sum near zero,
        // from -1534 to 1535.
        const int sum = int(r & 0x3FF) + int((r >> 10) & 0x3FF) + int((r >> 20) & 0x3FF) - 1534;
        return (sum * noiseScale) / 65536;
    };
    for (int y = 0; y < sensor.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(sensor.scanLine(y));
        for (int x = 0; x < sensor.width(); ++x) {
            const QRgb c = line[x];
            // With black 50 and white 195, a screen value of 128 reads 123.
            int r = tone[qRed(c)], g = tone[qGreen(c)], b = tone[qBlue(c)];
            if (noiseScale) {
                // Each channel takes its own draw, which makes the grain coloured; the clamp comes
                // after it because noise can leave 0 to 255.
                r += grain();
                g += grain();
                b += grain();
            }
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return sensor;
}

QByteArray Camera::captureJpeg(const QImage& screen, QPointF codeCentre, double codeSide, qint64 frame) const
{
    if (m_impairment.jpegQuality < 0)
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    expose(screen, codeCentre, codeSide, frame).save(&buffer, "JPG", m_impairment.jpegQuality);
    return bytes;
}

QImage Camera::capture(const QImage& screen, QPointF codeCentre, double codeSide, qint64 frame) const
{
    if (m_impairment.jpegQuality < 0)
        return expose(screen, codeCentre, codeSide, frame);
    // Decoding the very bytes captureJpeg() returns gives the frame the same compression artefacts
    // as the file. The decoder chooses its own format, hence the conversion.
    QImage image = QImage::fromData(captureJpeg(screen, codeCentre, codeSide, frame), "JPG");
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace simcam
