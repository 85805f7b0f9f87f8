#pragma once

#include <QImage>
#include <QPolygonF>
#include <QString>

#include <vector>

namespace tessary {

/// What one read of a grey frame found: the text, its error-correction level ("L" to "H", empty when the reader
/// does not tell) and the symbol's outer corners in the frame's pixels (top-left, top-right, bottom-right,
/// bottom-left as read). Empty text when nothing was read.
struct QrRead
{
    QString text;
    QString ecLevel;
    QPolygonF position;

    bool isEmpty() const { return text.isEmpty(); }
};

/// One way of looking again at a frame the first read missed.
struct QrLook
{
    const char* name;
    QrRead (*read)(const QImage& gray);
};

/// The first read: zxing-cpp's local-average binarizer on the frame as it is.
QrRead firstRead(const QImage& gray);

/// The second look, cheapest first: what QZXing::decodeImage tries, in order, on a frame the first read missed.
/// One threshold at Otsu's level (frames exposed across a code change), then the frame smoothed (sensor noise and
/// JPEG blocks). Each costs about one first read, which bounds a frame nothing reads at about four.
const std::vector<QrLook>& secondLook();

/// Every look that was measured for the second look (bench_reader --explore), the chosen ones among them. zbar
/// reads some blurred frames with small modules that zxing-cpp misses, but costs seven to eight first reads a frame
/// (four on the middle two thirds of it): after it a frame nothing reads would cost far more than four first reads.
const std::vector<QrLook>& candidateLooks();

/// zbar's QR reader alone on a grey frame (for measuring it beside zxing-cpp); its corners as zbar lists them.
QrRead zbarRead(const QImage& gray);
/// The same on every second scan line only.
QrRead zbarSparseRead(const QImage& gray);

} // namespace tessary
