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

/// A frame the first read missed, as the second look sees it: the grey frame and, found once when a look first
/// asks for it, the crop around where the code most likely is.
class MissedFrame
{
public:
    explicit MissedFrame(const QImage& gray)
        : m_gray(gray)
    {
    }

    const QImage& gray() const { return m_gray; }
    /// The part of the frame around the densest patch of edges (denseEdgeRegion); the whole frame when no patch
    /// stands out.
    const QImage& region() const;
    /// Where region() sits in the frame.
    QPoint regionOrigin() const;
    /// The dense patch of edges within region(), with a margin of two cells, in region()'s pixels.
    QRect patch() const;
    /// region() after a 1-2-1 smoothing, which several looks share.
    const QImage& smoothedRegion() const;
    /// smoothedRegion() with its blurred edges steepened again by unsharp masking.
    const QImage& deblurredRegion() const;

private:
    void locate() const;

    QImage m_gray;
    mutable bool m_located = false;
    mutable QImage m_region;
    mutable QImage m_smoothedRegion;
    mutable QImage m_deblurredRegion;
    mutable QPoint m_origin;
    mutable QRect m_inner;
};

/// One way of looking again at a frame the first read missed.
struct QrLook
{
    const char* name;
    QrRead (*read)(const MissedFrame& frame);
};

/// The first read: zxing-cpp's local-average binarizer on the frame as it is.
QrRead firstRead(const QImage& gray);

/// The second look: what QZXing::decodeImage tries, in order, on a frame the first read missed. Every look reads
/// the crop around the code (found once, about a tenth of a first read), where the levels are the code's and its
/// quiet zone's rather than the room's: one threshold at Otsu's level (uneven light, frames exposed across a code
/// change), the crop smoothed (sensor noise and JPEG blocks), the crop deblurred (smoothed, then unsharp masking,
/// then one threshold: blurred small modules and hand shake), the same at twice the size for the detector when the
/// crop is small enough to hold only small modules (a far or cheap webcam), on such a crop the program's own module
/// grid (gridRead: two- and three-pixel modules under blur, where zxing-cpp's detector and sampler lose them), and
/// zbar on a small smoothed dense patch (blurred small modules that zxing-cpp does not find), and last the crop
/// with its grey turned over (a code shown light on dark, by a screen in an inverted or high-contrast colour mode).
const std::vector<QrLook>& secondLook();

/// `first` (the first read of the grey frame) when it read a code, else what the second look reads.
QrRead withSecondLook(const QImage& gray, QrRead first);

/// Every look that was measured for the second look (bench_reader --explore), the chosen ones among them. On the
/// whole frame the looks cost one to two first reads each and zbar seven; on the crop a third to two thirds, zbar
/// about one; the deblurring looks about one.
const std::vector<QrLook>& candidateLooks();

/// Where a code most likely is in a grey frame: the largest patch of dense edges, with a margin for the quiet
/// zone; empty when no patch stands out. inner, when given, is set to the patch with a margin of two cells only.
QRect denseEdgeRegion(const QImage& gray, QRect* inner = nullptr);

/// zbar's QR reader alone on a grey frame (for measuring it beside zxing-cpp); its corners as zbar lists them.
QrRead zbarRead(const QImage& gray);
/// The same on every xDensity-th column and yDensity-th row only.
QrRead zbarSparseRead(const QImage& gray, int xDensity, int yDensity);

} // namespace tessary
