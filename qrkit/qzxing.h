#pragma once

#include <QImage>
#include <QObject>
#include <QPolygonF>
#include <QSize>
#include <QString>

/// A small QR code kit: encodes a text to a QR image and reads the QR code in an image.
/// Only Qt types cross this header; no exception leaves it.
class QZXing : public QObject
{
    Q_OBJECT

public:
    enum DecoderFormat {
        DecoderFormat_None = 0,
        DecoderFormat_QR_CODE = 0x1000,
    };
    enum EncoderFormat {
        EncoderFormat_INVALID = 0,
        EncoderFormat_QR_CODE = 1,
    };
    enum EncodeErrorCorrectionLevel {
        EncodeErrorCorrectionLevel_L = 0,
        EncodeErrorCorrectionLevel_M = 1,
        EncodeErrorCorrectionLevel_Q = 2,
        EncodeErrorCorrectionLevel_H = 3,
    };

    explicit QZXing(int decoderFormats = DecoderFormat_QR_CODE, QObject* parent = nullptr);

    /// The text of the QR code in the image, or an empty string. An image larger than maxWidth × maxHeight
    /// (when both are positive) is scaled down to fit, keeping its aspect ratio; fast unless smoothTransformation.
    /// A frame the first read misses gets a second look of a few more reads, each about as costly as the first.
    QString decodeImage(const QImage& image, int maxWidth = -1, int maxHeight = -1, bool smoothTransformation = false);

    /// Error-correction level ("L", "M", "Q" or "H") of the last symbol read; empty when none was read.
    QString lastErrorCorrectionLevel() const { return m_lastEcLevel; }
    /// Outer corners of the last symbol read, in the image's pixels (top-left, top-right, bottom-right,
    /// bottom-left of the symbol as read); empty when none was read.
    QPolygonF lastPosition() const { return m_lastPosition; }

    /// Reads the other code of a frame exposed while the screen changed codes, given the text, level and
    /// corners of the code it shares the frame with (read from this or a neighbouring frame). Empty when the
    /// frame holds no such second code.
    QString decodeBlend(const QImage& image, const QString& knownText, const QString& knownEcLevel,
                        const QPolygonF& knownPosition);

    /// A QR symbol of the text drawn one pixel per module, scaled to the requested size ignoring the aspect ratio
    /// with fast scaling: white light modules, opaque black dark ones (light ones clear when transparent),
    /// ARGB32. A quiet zone of four modules is drawn only with border. Null for another format or data that
    /// cannot be encoded.
    static QImage encodeData(const QString& data, EncoderFormat encoderFormat = EncoderFormat_QR_CODE,
                             QSize encoderImageSize = QSize(240, 240),
                             EncodeErrorCorrectionLevel errorCorrectionLevel = EncodeErrorCorrectionLevel_L,
                             bool border = false, bool transparent = false);

    /// Modules on a side of the symbol encodeData would draw (version v has 17 + 4v), or -1 when it cannot encode.
    static int symbolModules(const QString& data,
                             EncodeErrorCorrectionLevel errorCorrectionLevel = EncodeErrorCorrectionLevel_L);

private:
    int m_decoderFormats;
    QString m_lastEcLevel;
    QPolygonF m_lastPosition;
};
