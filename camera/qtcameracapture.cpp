#include "qtcameracapture.h"

#include <QVideoSurfaceFormat>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Clamping by table keeps the pixel loops free of branches and calls; the bias covers every
// intermediate value both conversions can produce (about -230 to 490).
constexpr int kClampBias = 384;

constexpr std::array<uchar, 1024> makeClampTable()
{
    std::array<uchar, 1024> table {};
    for (int i = 0; i < 1024; ++i) {
        const int v = i - kClampBias;
        table[static_cast<std::size_t>(i)] = static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return table;
}

constexpr std::array<uchar, 1024> kClampTable = makeClampTable();

// NV21 chroma terms by chroma byte, each divided on its own with truncation toward zero.
struct Nv21Terms
{
    std::array<int, 256> red {};
    std::array<int, 256> greenFirst {};
    std::array<int, 256> greenSecond {};
    std::array<int, 256> blue {};
};

constexpr Nv21Terms makeNv21Terms()
{
    Nv21Terms terms;
    for (int i = 0; i < 256; ++i) {
        const auto at = static_cast<std::size_t>(i);
        terms.red[at] = (177 * (i - 128)) / 100;
        terms.greenFirst[at] = (-34 * (i - 128)) / 100;
        terms.greenSecond[at] = (-71 * (i - 128)) / 100;
        terms.blue[at] = (140 * (i - 128)) / 100;
    }
    return terms;
}

constexpr Nv21Terms kNv21Terms = makeNv21Terms();

bool prepareRgb888(int width, int height, QImage* out)
{
    if (width <= 0 || height <= 0) {
        *out = QImage();
        return false;
    }
    if (out->size() != QSize(width, height) || out->format() != QImage::Format_RGB888)
        *out = QImage(width, height, QImage::Format_RGB888);
    return !out->isNull();
}

// The mapped bytes read as rows of QImage's default (32-bit aligned) length, copied so the image
// outlives the frame; whatever lies past the mapped bytes stays black.
QImage copyPacked(int width, int height, QImage::Format format, const uchar* src, qsizetype srcBytes)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, format);
    if (image.isNull())
        return image;
    const qsizetype size = image.sizeInBytes();
    const qsizetype taken = std::min(size, std::max<qsizetype>(srcBytes, 0));
    uchar* dst = image.bits();
    std::memcpy(dst, src, static_cast<std::size_t>(taken));
    if (taken < size)
        std::memset(dst + taken, 0, static_cast<std::size_t>(size - taken));
    return image;
}

// One row of YUYV groups (Y0 U Y1 V) to RGB888; `count` pixels, the first group starting the row.
inline void yuyvRow(const uchar* g, int count, uchar* d, const uchar* clip)
{
    int x = 0;
    for (; x + 1 < count; x += 2, g += 4, d += 6) {
        const int u = g[1] - 128;
        const int v = g[3] - 128;
        const int rv = 359 * v;
        const int guv = -88 * u - 183 * v;
        const int bu = 454 * u;
        const int y0 = g[0] << 8;
        const int y1 = g[2] << 8;
        d[0] = clip[(y0 + rv) >> 8];
        d[1] = clip[(y0 + guv) >> 8];
        d[2] = clip[(y0 + bu) >> 8];
        d[3] = clip[(y1 + rv) >> 8];
        d[4] = clip[(y1 + guv) >> 8];
        d[5] = clip[(y1 + bu) >> 8];
    }
    if (x < count) {
        const int u = g[1] - 128;
        const int v = g[3] - 128;
        const int y0 = g[0] << 8;
        d[0] = clip[(y0 + 359 * v) >> 8];
        d[1] = clip[(y0 - 88 * u - 183 * v) >> 8];
        d[2] = clip[(y0 + 454 * u) >> 8];
    }
}

// One row of NV21 to RGB888: luma bytes and the chroma pairs of the row's chroma line.
inline void nv21Row(const uchar* yp, const uchar* cp, int count, uchar* d, const uchar* clip)
{
    const int* red = kNv21Terms.red.data();
    const int* greenFirst = kNv21Terms.greenFirst.data();
    const int* greenSecond = kNv21Terms.greenSecond.data();
    const int* blue = kNv21Terms.blue.data();
    int x = 0;
    for (; x + 1 < count; x += 2, yp += 2, cp += 2, d += 6) {
        const int rt = red[cp[0]];
        const int gt = greenFirst[cp[0]] + greenSecond[cp[1]];
        const int bt = blue[cp[1]];
        d[0] = clip[yp[0] + rt];
        d[1] = clip[yp[0] + gt];
        d[2] = clip[yp[0] + bt];
        d[3] = clip[yp[1] + rt];
        d[4] = clip[yp[1] + gt];
        d[5] = clip[yp[1] + bt];
    }
    if (x < count) {
        d[0] = clip[yp[0] + red[cp[0]]];
        d[1] = clip[yp[0] + greenFirst[cp[0]] + greenSecond[cp[1]]];
        d[2] = clip[yp[0] + blue[cp[1]]];
    }
}

// Whether `rows` rows of `rowBytes` bytes, `stride` apart, starting `offset` bytes into a mapping of
// `mapped` bytes, all lie inside it.
bool planeFits(qsizetype offset, qsizetype stride, int rows, qsizetype rowBytes, qsizetype mapped)
{
    if (offset < 0 || stride < rowBytes || rows <= 0)
        return false;
    return offset + stride * (rows - 1) + rowBytes <= mapped;
}

} // namespace

namespace tessary {

QList<QVideoFrame::PixelFormat> convertiblePixelFormats()
{
    // Only what convertFrame turns into an image: a format offered but refused in start() stops the
    // camera's pipeline, while one left out is converted by the backend into one of these.
    return {QVideoFrame::Format_ARGB32,
            QVideoFrame::Format_ARGB32_Premultiplied,
            QVideoFrame::Format_RGB32,
            QVideoFrame::Format_RGB24,
            QVideoFrame::Format_RGB565,
            QVideoFrame::Format_RGB555,
            QVideoFrame::Format_ARGB8565_Premultiplied,
            QVideoFrame::Format_YUV420P,
            QVideoFrame::Format_Jpeg,
            QVideoFrame::Format_NV21,
            QVideoFrame::Format_YUYV};
}

bool isAcceptedPixelFormat(QVideoFrame::PixelFormat format)
{
    return format == QVideoFrame::Format_NV21 || format == QVideoFrame::Format_YUYV
        || format == QVideoFrame::Format_YUV420P || format == QVideoFrame::Format_Jpeg
        || QVideoFrame::imageFormatFromPixelFormat(format) != QImage::Format_Invalid;
}

void convertYUYV(int width, int height, const uchar* src, qsizetype srcBytes, QImage* out)
{
    if (!prepareRgb888(width, height, out))
        return;
    const uchar* clip = kClampTable.data() + kClampBias;
    const qsizetype pixels = qsizetype(width) * height;
    // Only whole groups count: even a group's first pixel needs the V byte at its end.
    const qsizetype readable = src ? std::min(pixels, std::max<qsizetype>(srcBytes, 0) / 4 * 2) : 0;
    for (int y = 0; y < height; ++y) {
        uchar* d = out->scanLine(y);
        const qsizetype first = qsizetype(y) * width;
        const int count = static_cast<int>(std::clamp<qsizetype>(readable - first, 0, width));
        int x = 0;
        if (count > 0) {
            // Groups run on across row ends: with an odd width a row may start on a group's second pixel.
            const uchar* g = src + first / 2 * 4;
            if (first & 1) {
                const int u = g[1] - 128;
                const int v = g[3] - 128;
                const int y1 = g[2] << 8;
                d[0] = clip[(y1 + 359 * v) >> 8];
                d[1] = clip[(y1 - 88 * u - 183 * v) >> 8];
                d[2] = clip[(y1 + 454 * u) >> 8];
                d += 3;
                g += 4;
                x = 1;
            }
            yuyvRow(g, count - x, d, clip);
            d += 3 * (count - x);
            x = count;
        }
        if (x < width)
            std::memset(d, 0, static_cast<std::size_t>(width - x) * 3);
    }
}

void convertNV21(int width, int height, const uchar* src, qsizetype srcBytes, QImage* out)
{
    if (!prepareRgb888(width, height, out))
        return;
    const uchar* clip = kClampTable.data() + kClampBias;
    const qsizetype bytes = src ? std::max<qsizetype>(srcBytes, 0) : 0;
    const qsizetype chromaPlane = qsizetype(height) * width;
    for (int y = 0; y < height; ++y) {
        uchar* d = out->scanLine(y);
        const qsizetype lumaRow = qsizetype(y) * width;
        const qsizetype chromaRow = chromaPlane + qsizetype(y / 2) * width;
        // Within a row the luma byte and the chroma pair a pixel needs both move forward with the
        // column, so the pixels that lie within the mapped bytes are a prefix of the row.
        const qsizetype lastPair = bytes - chromaRow - 2;
        const qsizetype chromaCount = lastPair < 0 ? 0 : (lastPair & ~qsizetype(1)) + 2;
        const int count = static_cast<int>(std::clamp<qsizetype>(std::min(bytes - lumaRow, chromaCount), 0, width));
        int x = 0;
        if (count > 0) {
            nv21Row(src + lumaRow, src + chromaRow, count, d, clip);
            d += 3 * count;
            x = count;
        }
        if (x < width)
            std::memset(d, 0, static_cast<std::size_t>(width - x) * 3);
    }
}

void convertYUYVRows(int width, int height, const uchar* src, qsizetype bytesPerLine, QImage* out)
{
    if (!prepareRgb888(width, height, out))
        return;
    const uchar* clip = kClampTable.data() + kClampBias;
    for (int y = 0; y < height; ++y)
        yuyvRow(src + qsizetype(y) * bytesPerLine, width, out->scanLine(y), clip);
}

void convertNV21Planes(int width, int height, const uchar* luma, qsizetype lumaStride, const uchar* chroma,
                       qsizetype chromaStride, QImage* out)
{
    if (!prepareRgb888(width, height, out))
        return;
    const uchar* clip = kClampTable.data() + kClampBias;
    for (int y = 0; y < height; ++y)
        nv21Row(luma + qsizetype(y) * lumaStride, chroma + qsizetype(y / 2) * chromaStride, width, out->scanLine(y),
                clip);
}

void convertYUV420P(int width, int height, const uchar* luma, qsizetype lumaStride, const uchar* cb, qsizetype cbStride,
                    const uchar* cr, qsizetype crStride, QImage* out)
{
    if (!prepareRgb888(width, height, out))
        return;
    const uchar* clip = kClampTable.data() + kClampBias;
    // The factors of the YUYV conversion; one chroma pair for each 2 x 2 block of pixels.
    for (int y = 0; y < height; ++y) {
        const uchar* yp = luma + qsizetype(y) * lumaStride;
        const uchar* up = cb + qsizetype(y / 2) * cbStride;
        const uchar* vp = cr + qsizetype(y / 2) * crStride;
        uchar* d = out->scanLine(y);
        int x = 0;
        for (; x + 1 < width; x += 2, yp += 2, ++up, ++vp, d += 6) {
            const int u = *up - 128;
            const int v = *vp - 128;
            const int rv = 359 * v;
            const int guv = -88 * u - 183 * v;
            const int bu = 454 * u;
            const int y0 = yp[0] << 8;
            const int y1 = yp[1] << 8;
            d[0] = clip[(y0 + rv) >> 8];
            d[1] = clip[(y0 + guv) >> 8];
            d[2] = clip[(y0 + bu) >> 8];
            d[3] = clip[(y1 + rv) >> 8];
            d[4] = clip[(y1 + guv) >> 8];
            d[5] = clip[(y1 + bu) >> 8];
        }
        if (x < width) {
            const int u = *up - 128;
            const int v = *vp - 128;
            const int y0 = yp[0] << 8;
            d[0] = clip[(y0 + 359 * v) >> 8];
            d[1] = clip[(y0 - 88 * u - 183 * v) >> 8];
            d[2] = clip[(y0 + 454 * u) >> 8];
        }
    }
}

namespace {

// The frame's planes as rows in the frame's own bytes-per-line; null where they would reach past the
// mapped bytes, so that the caller falls back to the packed layout.
QImage convertStrided(const QVideoFrame& view, const uchar* bits, qsizetype bytes)
{
    const int width = view.width();
    const int height = view.height();
    if (width <= 0 || height <= 0)
        return QImage();
    const int planes = view.planeCount();
    const int chromaRows = (height + 1) / 2;
    const int chromaWidth = (width + 1) / 2;
    QImage image;
    switch (view.pixelFormat()) {
    case QVideoFrame::Format_YUYV: {
        const qsizetype stride = view.bytesPerLine(0);
        if (planeFits(0, stride, height, 4 * qsizetype(chromaWidth), bytes))
            convertYUYVRows(width, height, bits, stride, &image);
        break;
    }
    case QVideoFrame::Format_NV21: {
        if (planes < 2)
            break;
        const qsizetype lumaStride = view.bytesPerLine(0);
        const qsizetype chromaStride = view.bytesPerLine(1);
        const qsizetype chromaOffset = view.bits(1) - bits;
        if (planeFits(0, lumaStride, height, width, bytes)
            && planeFits(chromaOffset, chromaStride, chromaRows, 2 * qsizetype(chromaWidth), bytes))
            convertNV21Planes(width, height, bits, lumaStride, bits + chromaOffset, chromaStride, &image);
        break;
    }
    case QVideoFrame::Format_YUV420P: {
        qsizetype strides[3] = {width, chromaWidth, chromaWidth};
        qsizetype offsets[3]
            = {0, qsizetype(width) * height, qsizetype(width) * height + qsizetype(chromaWidth) * chromaRows};
        if (planes >= 3) {
            for (int p = 0; p < 3; ++p) {
                strides[p] = view.bytesPerLine(p);
                offsets[p] = view.bits(p) - bits;
            }
        }
        if (planeFits(offsets[0], strides[0], height, width, bytes)
            && planeFits(offsets[1], strides[1], chromaRows, chromaWidth, bytes)
            && planeFits(offsets[2], strides[2], chromaRows, chromaWidth, bytes))
            convertYUV420P(width, height, bits + offsets[0], strides[0], bits + offsets[1], strides[1],
                           bits + offsets[2], strides[2], &image);
        break;
    }
    default:
        break;
    }
    return image;
}

// Rows of a format QImage maps directly, each taken at the frame's bytes-per-line.
QImage copyRows(int width, int height, QImage::Format format, const uchar* src, qsizetype srcBytes,
                qsizetype bytesPerLine)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, format);
    if (image.isNull())
        return image;
    const qsizetype rowBytes = (qsizetype(width) * image.depth() + 7) / 8;
    if (!planeFits(0, bytesPerLine, height, rowBytes, srcBytes))
        return copyPacked(width, height, format, src, srcBytes);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), src + qsizetype(y) * bytesPerLine, static_cast<std::size_t>(rowBytes));
    return image;
}

} // namespace

QImage convertFrame(const QVideoFrame& frame)
{
    // A second handle shares the buffer, so mapping it leaves the caller's frame untouched.
    QVideoFrame view(frame);
    const bool mapped = view.map(QAbstractVideoBuffer::ReadOnly);
    const uchar* bits = view.bits();
    QImage image;
    if (bits) {
        const qsizetype bytes = view.mappedBytes();
        const int width = view.width();
        const int height = view.height();
        switch (view.pixelFormat()) {
        case QVideoFrame::Format_NV21:
            image = convertStrided(view, bits, bytes);
            if (image.isNull())
                convertNV21(width, height, bits, bytes, &image);
            break;
        case QVideoFrame::Format_YUYV:
            image = convertStrided(view, bits, bytes);
            if (image.isNull())
                convertYUYV(width, height, bits, bytes, &image);
            break;
        case QVideoFrame::Format_YUV420P:
            image = convertStrided(view, bits, bytes);
            break;
        default: {
            const QImage::Format format = QVideoFrame::imageFormatFromPixelFormat(view.pixelFormat());
            if (format != QImage::Format_Invalid)
                image = copyRows(width, height, format, bits, bytes, view.bytesPerLine());
            else
                image = QImage::fromData(bits, static_cast<int>(bytes));
            break;
        }
        }
    }
    if (mapped)
        view.unmap();
    return image;
}

} // namespace tessary

QtCameraCapture::QtCameraCapture(QObject* parent)
    : QAbstractVideoSurface(parent)
{
}

QList<QVideoFrame::PixelFormat>
QtCameraCapture::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const
{
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    return tessary::convertiblePixelFormats();
}

bool QtCameraCapture::isFormatSupported(const QVideoSurfaceFormat& format) const
{
    return tessary::isAcceptedPixelFormat(format.pixelFormat());
}

bool QtCameraCapture::start(const QVideoSurfaceFormat& format)
{
    if (!tessary::isAcceptedPixelFormat(format.pixelFormat()))
        return false;
    const QSize size = format.frameSize();
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    QAbstractVideoSurface::start(format);
    return true;
}

void QtCameraCapture::stop()
{
    ++stops; // a frame of the stopped stream still waiting is not handed on
    QAbstractVideoSurface::stop();
}

bool QtCameraCapture::present(const QVideoFrame& frame)
{
    if (!frame.isValid()) {
        stop();
        return false;
    }
    // Qt's GStreamer sink waits 300 ms for present(), then takes a present() still running as a failed one
    // and the camera stops with "Internal data stream error". So the frame, which keeps its buffer, is
    // converted and handed on once present() has returned; a busy thread only makes pictures late.
    QMetaObject::invokeMethod(
        this,
        [this, frame, run = stops] {
            if (run == stops)
                emit frameAvailable(tessary::convertFrame(frame));
        },
        Qt::QueuedConnection);
    return true;
}
