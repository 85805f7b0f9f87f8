#include "qzxing.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>
#include <optional>

namespace {

// zxing-cpp's writer takes the level on a 0 to 8 scale.
int writerEccLevel(QZXing::EncodeErrorCorrectionLevel level)
{
    switch (level) {
    case QZXing::EncodeErrorCorrectionLevel_L:
        return 1;
    case QZXing::EncodeErrorCorrectionLevel_M:
        return 4;
    case QZXing::EncodeErrorCorrectionLevel_Q:
        return 6;
    case QZXing::EncodeErrorCorrectionLevel_H:
        return 8;
    }
    return -1;
}

std::optional<ZXing::BitMatrix> encodeMatrix(const QString& data, QZXing::EncodeErrorCorrectionLevel level,
                                             int margin)
{
    const int ecc = writerEccLevel(level);
    if (ecc < 0 || data.isEmpty())
        return std::nullopt;
    try {
        // NOTE: a requested size of 0 makes the writer return exactly one pixel per module plus the margin.
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEccLevel(ecc).setMargin(margin);
        return writer.encode(data.toStdString(), 0, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QZXing::QZXing(int decoderFormats, QObject* parent)
    : QObject(parent)
    , m_decoderFormats(decoderFormats)
{
}

QString QZXing::decodeImage(const QImage& image, int maxWidth, int maxHeight, bool smoothTransformation)
{
    m_lastEcLevel.clear();
    if (image.isNull() || !(m_decoderFormats & DecoderFormat_QR_CODE))
        return QString();

    QImage source = image;
    if (maxWidth > 0 && maxHeight > 0 && (source.width() > maxWidth || source.height() > maxHeight)) {
        source = source.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio,
                               smoothTransformation ? Qt::SmoothTransformation : Qt::FastTransformation);
    }
    const QImage gray = source.format() == QImage::Format_Grayscale8
        ? source
        : source.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return QString();

    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return QString();
        m_lastEcLevel = QString::fromStdString(result.ecLevel());
        return QString::fromStdString(result.text());
    } catch (const std::exception&) {
        return QString();
    }
}

QImage QZXing::encodeData(const QString& data, EncoderFormat encoderFormat, QSize encoderImageSize,
                          EncodeErrorCorrectionLevel errorCorrectionLevel, bool border, bool transparent)
{
    if (encoderFormat != EncoderFormat_QR_CODE || encoderImageSize.isEmpty())
        return QImage();
    const std::optional<ZXing::BitMatrix> matrix = encodeMatrix(data, errorCorrectionLevel, border ? 4 : 0);
    if (!matrix || matrix->width() <= 0 || matrix->height() <= 0)
        return QImage();

    const QRgb dark = qRgba(0, 0, 0, 255);
    const QRgb light = transparent ? qRgba(255, 255, 255, 0) : qRgba(255, 255, 255, 255);
    QImage modules(matrix->width(), matrix->height(), QImage::Format_ARGB32);
    for (int y = 0; y < matrix->height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(modules.scanLine(y));
        for (int x = 0; x < matrix->width(); ++x)
            line[x] = matrix->get(x, y) ? dark : light;
    }
    return modules.scaled(encoderImageSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

int QZXing::symbolModules(const QString& data, EncodeErrorCorrectionLevel errorCorrectionLevel)
{
    const std::optional<ZXing::BitMatrix> matrix = encodeMatrix(data, errorCorrectionLevel, 0);
    return matrix ? matrix->width() : -1;
}
