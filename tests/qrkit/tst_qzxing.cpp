/*
 * Encodes texts into QR images, lays them on a larger frame, in some tests turned, blurred or
 * converted to another format, and decodes them again with QZXing. Besides the text, the tests
 * check what a reader keeps from its last decode: the error correction level and the symbol's
 * corners, which are in turn passed to decodeBlend. One helper builds the payloads and another the
 * white surroundings. Input that cannot be encoded or read must give a null image, -1 or an empty
 * text.
 */
#include "payload.h"
#include "qzxing.h"

#include <QPainter>
#include <QtTest>

class TestQZXing : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test fills a test's rows from the slot of the same name with _data added, so the two must
    // be renamed together.
    void roundTrip_data();
    void roundTrip();
    void imageLooksAsTheSenderExpects();
    void longestPayloadIsVersion9();
    void levels_data();
    void levels();
    void refusals();
    void impairedCopyStillDecodes();
    void largeFrameIsScaledDown();
    void acceptsAnyImageFormat_data();
    void acceptsAnyImageFormat();
    void emptyFrameGivesEmptyText();
    void lastPositionOutlinesTheSymbol_data();
    void lastPositionOutlinesTheSymbol();
    void blendRefusals();
};

static QString payloadOfLength(int blockLength, const QString& name)
{
    QString block;
    // Steps of 7 visit all 64 characters before one repeats, because 7 and 64 share no factor: the
    // block starts A, H, O, V.
    for (int i = 0; i < blockLength; ++i)
        block.append(QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7) % 64]));
    return tessary::makePayload(quint64(blockLength), block, tessary::countField(300), name);
}

// The QR image on a white panel, as a screen would show it: readers need a quiet zone.
static QImage onPanel(const QImage& code, int panel = 340)
{
    // With the default panel a code of 260 pixels gets 40 on each side, about eight modules of a
    // 53-module symbol and so twice the quiet zone a reader needs.
    QImage frame(panel, panel, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter p(&frame);
    p.drawImage((panel - code.width()) / 2, (panel - code.height()) / 2, code);
    return frame;
}

void TestQZXing::roundTrip_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("shortest payload, 21 characters") << payloadOfLength(1, "a");
    QTest::newRow("a middle one") << payloadOfLength(70, "report.txt");
    QTest::newRow("longest payload, 169 characters") << payloadOfLength(140, "abcdefghij");
}

void TestQZXing::roundTrip()
{
    QFETCH(QString, payload);
    QVERIFY(payload.size() >= 21 && payload.size() <= 169);
    const QImage img = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                          QZXing::EncodeErrorCorrectionLevel_M, false, false);
    QCOMPARE(img.size(), QSize(260, 260));
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    QZXing reader(QZXing::DecoderFormat_QR_CODE);
    QCOMPARE(reader.decodeImage(onPanel(img), 720, 720, false), payload);
    // The level is read back from the symbol, so this also shows that the level asked for was the
    // one encoded.
    QCOMPARE(reader.lastErrorCorrectionLevel(), QString("M"));
}

void TestQZXing::imageLooksAsTheSenderExpects()
{
    const QImage img = QZXing::encodeData(payloadOfLength(140, "abcdefghij"), QZXing::EncoderFormat_QR_CODE,
                                          QSize(260, 260), QZXing::EncodeErrorCorrectionLevel_M, false, false);
    // No margin: the finder pattern's dark corner is the first pixel, on every corner but the bottom right.
    QCOMPARE(img.pixel(0, 0), qRgba(0, 0, 0, 255));
    QCOMPARE(img.pixel(259, 0), qRgba(0, 0, 0, 255));
    QCOMPARE(img.pixel(0, 259), qRgba(0, 0, 0, 255));
    // 260 is not a multiple of 53, so the modules cannot all be equally wide. Their edges must
    // stay hard all the same: one smoothed grey pixel fails the test.
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            QVERIFY(c == qRgba(0, 0, 0, 255) || c == qRgba(255, 255, 255, 255));
        }
    }
    // With both trailing flags set, the corner pixel is fully transparent instead of the opaque
    // black checked above.
    const QImage clear = QZXing::encodeData("[000000]A[!100000][a]", QZXing::EncoderFormat_QR_CODE, QSize(100, 100),
                                            QZXing::EncodeErrorCorrectionLevel_M, true, true);
    QCOMPARE(qAlpha(clear.pixel(0, 0)), 0);
}

void TestQZXing::longestPayloadIsVersion9()
{
    // A QR symbol of version v has 17 + 4 * v modules a side, so version 9 has 53.
    QCOMPARE(QZXing::symbolModules(payloadOfLength(140, "abcdefghij"), QZXing::EncodeErrorCorrectionLevel_M),
             17 + 4 * 9);
    QVERIFY(QZXing::symbolModules(payloadOfLength(1, "a"), QZXing::EncodeErrorCorrectionLevel_M) < 17 + 4 * 9);
}

void TestQZXing::levels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("letter");
    // The test casts these numbers to the enum, so the rows fix the enum's values as well as the
    // letter the reader reports.
    QTest::newRow("0 is L") << 0 << "L";
    QTest::newRow("1 is M") << 1 << "M";
    QTest::newRow("2 is Q") << 2 << "Q";
    QTest::newRow("3 is H") << 3 << "H";
}

void TestQZXing::levels()
{
    QFETCH(int, level);
    QFETCH(QString, letter);
    const QString text = payloadOfLength(40, "lvl");
    const QImage img = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                          static_cast<QZXing::EncodeErrorCorrectionLevel>(level), false, false);
    QZXing reader;
    QCOMPARE(reader.decodeImage(onPanel(img)), text);
    QCOMPARE(reader.lastErrorCorrectionLevel(), letter);
}

void TestQZXing::refusals()
{
    const QString text = payloadOfLength(10, "a");
    QVERIFY(QZXing::encodeData(text, QZXing::EncoderFormat_INVALID, QSize(260, 260)).isNull());
    QVERIFY(QZXing::encodeData(text, static_cast<QZXing::EncoderFormat>(7), QSize(260, 260)).isNull());
    QVERIFY(QZXing::encodeData(QString(), QZXing::EncoderFormat_QR_CODE, QSize(260, 260)).isNull());
    // Even the largest QR symbol holds fewer than 2000 such characters at level H, so no version
    // fits 5000 of them.
    QVERIFY(QZXing::encodeData(QString(5000, 'A'), QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                               QZXing::EncodeErrorCorrectionLevel_H)
                .isNull());
    QCOMPARE(QZXing::symbolModules(QString(5000, 'A'), QZXing::EncodeErrorCorrectionLevel_H), -1);
    // A reader with no format enabled must find nothing, even in a clean frame.
    QZXing noQr(QZXing::DecoderFormat_None);
    const QImage img = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260));
    QVERIFY(noQr.decodeImage(onPanel(img)).isEmpty());
}

void TestQZXing::impairedCopyStillDecodes()
{
    const QString text = payloadOfLength(140, "abcdefghij");
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                           QZXing::EncodeErrorCorrectionLevel_M, false, false);
    // Turned by 12 degrees, shrunk to about 230 pixels and blurred by one downscale-upscale pass.
    QImage frame(480, 480, QImage::Format_RGB32);
    frame.fill(QColor(235, 235, 235));
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the frame's middle before the turn and the scaling, so a code drawn from
    // -130 to 130 stays centred on (240, 240).
    p.translate(240, 240);
    p.rotate(12);
    p.scale(0.88, 0.88);
    // The white square leaves 20 units around the 260-unit code, about 4.1 modules of 4.9 units:
    // just over the four a quiet zone needs.
    p.fillRect(-150, -150, 300, 300, Qt::white);
    p.drawImage(-130, -130, code);
    // Painting has to be finished before the frame is read for scaling.
    p.end();
    // A module is about 4.3 pixels wide after the 0.88 scaling and only 3.2 in the 360-pixel step,
    // which is where detail is lost.
    const QImage blurred = frame.scaled(360, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(480, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QZXing reader;
    QCOMPARE(reader.decodeImage(blurred, 720, 720, false), text);
}

void TestQZXing::largeFrameIsScaledDown()
{
    const QString text = payloadOfLength(30, "big");
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(600, 600),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    // The frame is twice the 720 pixels passed to decodeImage; halved, the code would still be 300
    // pixels wide.
    const QImage frame = onPanel(code, 1440);
    QZXing reader;
    QCOMPARE(reader.decodeImage(frame, 720, 720, false), text);
    // Both values of the last argument must lead to the same text.
    QCOMPARE(reader.decodeImage(frame, 720, 720, true), text);
}

void TestQZXing::acceptsAnyImageFormat_data()
{
    // The formats are stored as int and cast back in the test. They cover pixels of 1, 8, 16, 24
    // and 32 bits.
    QTest::addColumn<int>("format");
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
    QTest::newRow("Mono") << int(QImage::Format_Mono);
    QTest::newRow("RGB16") << int(QImage::Format_RGB16);
}

void TestQZXing::acceptsAnyImageFormat()
{
    QFETCH(int, format);
    const QString text = payloadOfLength(50, "fmt");
    const QImage frame = onPanel(QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                                    QZXing::EncodeErrorCorrectionLevel_M))
                             .convertToFormat(static_cast<QImage::Format>(format));
    QZXing reader;
    QCOMPARE(reader.decodeImage(frame, 720, 720, false), text);
}

void TestQZXing::emptyFrameGivesEmptyText()
{
    QZXing reader;
    QVERIFY(reader.decodeImage(QImage()).isEmpty());
    // A flat grey frame has valid pixels but no contrast, a different case from the null image
    // above.
    QImage gray(720, 720, QImage::Format_RGB888);
    gray.fill(QColor(120, 120, 120));
    QVERIFY(reader.decodeImage(gray, 720, 720, false).isEmpty());
    QVERIFY(reader.lastErrorCorrectionLevel().isEmpty());
}

void TestQZXing::lastPositionOutlinesTheSymbol_data()
{
    QTest::addColumn<int>("frameSide");
    QTest::newRow("frame read at its size") << 500;
    QTest::newRow("frame scaled down to be read") << 1000;
}

void TestQZXing::lastPositionOutlinesTheSymbol()
{
    QFETCH(int, frameSide);
    const QString text = payloadOfLength(140, "where");
    // The code fills half the frame's side: 250 pixels at (100, 125) in the frame of 500, and 500
    // pixels at (200, 250) in the frame of 1000.
    const int side = frameSide / 2;
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(side, side),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    QImage frame(frameSide, frameSide, QImage::Format_RGB32);
    frame.fill(Qt::white);
    const QPoint at(frameSide / 5, frameSide / 4);
    QPainter(&frame).drawImage(at, code);
    QZXing reader;
    QCOMPARE(reader.decodeImage(frame, 720, 720, false), text);
    const QPolygonF corners = reader.lastPosition();
    QCOMPARE(corners.size(), 4);
    // Clockwise from the top left, in pixels of the frame passed in and not of a reduced copy. The
    // far corners lie on the code's outer edge, at + side, one past its last pixel.
    const QPointF expected[] = {at, at + QPoint(side, 0), at + QPoint(side, side), at + QPoint(0, side)};
    // Shrinking 1000 pixels to 720 makes each reduced pixel cover about 1.4 of the frame's, so
    // corners found there are coarser and get twice the tolerance.
    const double tolerance = frameSide > 720 ? 4.0 : 2.0;
    for (int i = 0; i < 4; ++i) {
        QVERIFY2((corners.at(i) - expected[i]).manhattanLength() <= tolerance,
                 qPrintable(QString("corner %1 at %2,%3").arg(i).arg(corners.at(i).x()).arg(corners.at(i).y())));
    }
    QImage blank(frameSide, frameSide, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // The same reader is used again, so the empty outline shows that a failed read clears the
    // corners of the read before.
    QVERIFY(reader.decodeImage(blank, 720, 720, false).isEmpty());
    QVERIFY(reader.lastPosition().isEmpty());
}

void TestQZXing::blendRefusals()
{
    const QString text = payloadOfLength(140, "known");
    const QImage frame = onPanel(
        QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260), QZXing::EncodeErrorCorrectionLevel_M));
    QZXing reader;
    QCOMPARE(reader.decodeImage(frame), text);
    // Kept as a copy, because the refused calls below empty the reader's own position.
    const QPolygonF corners = reader.lastPosition();
    // A frame of just the known code: its other code is the same one.
    QCOMPARE(reader.decodeBlend(frame, text, "M", corners), text);
    QCOMPARE(reader.lastPosition(), corners);
    // Each refusal changes one argument of the call that succeeded: an unknown level letter, three
    // corners instead of four, then a null frame.
    QVERIFY(reader.decodeBlend(frame, text, "X", corners).isEmpty());
    QVERIFY(reader.decodeBlend(frame, text, "M", QPolygonF(corners.mid(0, 3))).isEmpty());
    QVERIFY(reader.decodeBlend(QImage(), text, "M", corners).isEmpty());
    QVERIFY(reader.lastPosition().isEmpty());
    // A known code of another version does not fit the symbol in the frame.
    QVERIFY(reader.decodeBlend(frame, payloadOfLength(10, "k"), "M", corners).isEmpty());
    // Nothing in the frame at those corners.
    QImage blank(frame.size(), QImage::Format_RGB32);
    blank.fill(QColor(128, 128, 128));
    QVERIFY(reader.decodeBlend(blank, text, "M", corners).isEmpty());
}

QTEST_GUILESS_MAIN(TestQZXing)
#include "tst_qzxing.moc"
