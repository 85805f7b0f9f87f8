#include "qzxing.h"

#include "blend.h"
#include "secondlook.h"
#include "zxingcompat.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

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

// A symbol's modules, with the requested margin of light ones around them.
struct Symbol
{
    int side = 0;
    std::vector<bool> dark;

    int width() const { return side; }
    int height() const { return side; }
    bool get(int x, int y) const { return dark[std::size_t(y) * std::size_t(side) + std::size_t(x)]; }
};

#if TESSARY_ZXING_AT_LEAST(3, 0)
// The level as a letter: 3.x built on zint reads the letter; built on its own writer it reads the 0 to 8 number
// instead and takes any other text for its default level, so the number is tried when the letter did not hold.
std::optional<ZXing::Barcode> createQr(const std::string& text, QZXing::EncodeErrorCorrectionLevel level)
{
    static const char letters[] = {'L', 'M', 'Q', 'H'};
    const std::string letter(1, letters[level]);
    for (const std::string& option : {letter, std::to_string(writerEccLevel(level))}) {
        ZXing::Barcode barcode = ZXing::CreateBarcodeFromText(
            text, ZXing::CreatorOptions(ZXing::BarcodeFormat::QRCode, "ecLevel=" + option));
        if (barcode.ecLevel() == letter)
            return barcode;
    }
    return std::nullopt;
}
#endif

std::optional<Symbol> encodeMatrix(const QString& data, QZXing::EncodeErrorCorrectionLevel level, int margin)
{
    const int ecc = writerEccLevel(level);
    if (ecc < 0 || data.isEmpty())
        return std::nullopt;
    Symbol symbol;
    try {
#if TESSARY_ZXING_AT_LEAST(3, 0)
        const std::optional<ZXing::Barcode> barcode = createQr(data.toStdString(), level);
        if (!barcode)
            return std::nullopt;
        // One byte a module, set where it is dark, with no quiet zone.
        const ZXing::ImageView modules = barcode->symbol();
        const int n = modules.width();
        if (n <= 0 || modules.height() != n)
            return std::nullopt;
        const auto isDark = [&modules](int x, int y) { return *modules.data(x, y) != 0; };
#else
        // NOTE: a requested size of 0 makes the writer return exactly one pixel per module plus the margin.
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEccLevel(ecc).setMargin(0);
        const ZXing::BitMatrix modules = writer.encode(data.toStdString(), 0, 0);
        const int n = modules.width();
        if (n <= 0 || modules.height() != n)
            return std::nullopt;
        const auto isDark = [&modules](int x, int y) { return modules.get(x, y); };
#endif
        symbol.side = n + 2 * margin;
        symbol.dark.assign(std::size_t(symbol.side) * std::size_t(symbol.side), false);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                symbol.dark[std::size_t(y + margin) * std::size_t(symbol.side) + std::size_t(x + margin)]
                    = isDark(x, y);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return symbol;
}

std::optional<QZXing::EncodeErrorCorrectionLevel> levelOf(const QString& letter)
{
    if (letter == QLatin1String("L"))
        return QZXing::EncodeErrorCorrectionLevel_L;
    if (letter == QLatin1String("M"))
        return QZXing::EncodeErrorCorrectionLevel_M;
    if (letter == QLatin1String("Q"))
        return QZXing::EncodeErrorCorrectionLevel_Q;
    if (letter == QLatin1String("H"))
        return QZXing::EncodeErrorCorrectionLevel_H;
    return std::nullopt;
}

tessary::zx::Barcode readQr(const QImage& gray, ZXing::Binarizer binarizer)
{
    const tessary::zx::ReaderOptions hints = tessary::zx::qrOptions(binarizer);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    return ZXing::ReadBarcode(view, hints);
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
    m_lastPosition.clear();
    if (image.isNull() || !(m_decoderFormats & DecoderFormat_QR_CODE))
        return QString();

    QImage source = image;
    if (maxWidth > 0 && maxHeight > 0 && (source.width() > maxWidth || source.height() > maxHeight)) {
        source = source.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio,
                               smoothTransformation ? Qt::SmoothTransformation : Qt::FastTransformation);
    }
    const QImage gray
        = source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return QString();

    // The first read is the fast path for a good frame; the second look, cheapest first, only for a miss.
    const tessary::QrRead read = tessary::withSecondLook(gray, tessary::firstRead(gray));
    if (read.isEmpty())
        return QString();
    m_lastEcLevel = read.ecLevel;
    const double scale = double(image.width()) / gray.width();
    for (const QPointF& p : read.position)
        m_lastPosition << p * scale;
    return read.text;
}

QString QZXing::decodeBlend(const QImage& image, const QString& knownText, const QString& knownEcLevel,
                            const QPolygonF& knownPosition)
{
    m_lastEcLevel.clear();
    m_lastPosition.clear();
    const std::optional<EncodeErrorCorrectionLevel> level = levelOf(knownEcLevel);
    if (image.isNull() || !(m_decoderFormats & DecoderFormat_QR_CODE) || !level || knownPosition.size() != 4)
        return QString();
    // The known code's modules as our writer draws them: the sender draws its codes with the same writer.
    const std::optional<Symbol> matrix = encodeMatrix(knownText, *level, 0);
    if (!matrix || matrix->width() != matrix->height())
        return QString();
    tessary::QrModules known;
    known.side = matrix->width();
    known.dark.resize(known.side * known.side);
    for (int y = 0; y < known.side; ++y) {
        for (int x = 0; x < known.side; ++x)
            known.dark[y * known.side + x] = matrix->get(x, y);
    }
    const QImage gray
        = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    tessary::QrModules asSeen;
    const tessary::QrModules other = tessary::separateBlend(gray, known, knownPosition, &asSeen);
    if (other.isEmpty())
        return QString();
    try {
        // NOTE: read as any image, not with isPure: zxing-cpp 1.4's pure-symbol detector can fail an assertion
        // (and abort) on a symbol whose finder pattern came out wrong.
        tessary::zx::Barcode result = readQr(tessary::drawModules(other), ZXing::Binarizer::LocalAverage);
        // A code of another version than the known one: its own patterns as the frame shows them.
        if (!result.isValid())
            result = readQr(tessary::drawModules(asSeen), ZXing::Binarizer::LocalAverage);
        if (!result.isValid())
            return QString();
        m_lastEcLevel = QString::fromStdString(result.ecLevel());
        m_lastPosition = knownPosition;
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
    const std::optional<Symbol> matrix = encodeMatrix(data, errorCorrectionLevel, border ? 4 : 0);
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
    const std::optional<Symbol> matrix = encodeMatrix(data, errorCorrectionLevel, 0);
    return matrix ? matrix->width() : -1;
}
