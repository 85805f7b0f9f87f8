/*
 * Checks that withQuietZone puts an even white margin around a drawn QR code and leaves the code's
 * own pixels alone. The table gives texts and image sides; for each row the test encodes the text,
 * frames the image, measures the margin, compares the pixels and finally decodes the result from a
 * dark page. A null image is tried separately.
 */
#include "quietzone.h"
#include "qzxing.h"

#include <QPainter>
#include <QtTest>

using tessary::withQuietZone;

class TestQuietZone : public QObject
{
    Q_OBJECT

private slots:
    void codeSitsInsideFourWhiteModules_data();
    void codeSitsInsideFourWhiteModules();
    void nullStaysNull();
};

void TestQuietZone::codeSitsInsideFourWhiteModules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("side");
    const QString longest = QStringLiteral("[000000]") + QString(140, 'A') + QStringLiteral("[!100000][0123456789]");
    QTest::newRow("the longest payload in the window's 260 pixels") << longest << 260;
    QTest::newRow("a one-character payload: the widest modules") << QStringLiteral("[000000]A[!100000][a]") << 260;
    QTest::newRow("an odd side from tessary-cli --size") << longest << 333;
    // The 169-character payload makes a symbol of 53 modules a side, so a side of 53 leaves one
    // pixel for each.
    QTest::newRow("one pixel a module") << longest << 53;
}

void TestQuietZone::codeSitsInsideFourWhiteModules()
{
    QFETCH(QString, text);
    QFETCH(int, side);
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(side, side),
                                           QZXing::EncodeErrorCorrectionLevel_M, false, false);
    const int modules = QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
    QVERIFY(!code.isNull() && modules > 0);

    const QImage framed = withQuietZone(code);
    const int margin = (framed.width() - code.width()) / 2;
    // Halving rounds an odd difference down, so a margin that cannot be even on both sides fails
    // here.
    QCOMPARE(framed.size(), code.size() + QSize(2 * margin, 2 * margin));
    // At least four modules, as ISO/IEC 18004 asks, and not more than a few pixels beyond. The number is
    // written out, not taken from the constant, which could shrink with it.
    const int quietModules = 4;
    // Multiplying out avoids rounding: for 53 modules in 260 pixels the margin must be 20 to 29
    // pixels, as 4 * 260 / 53 is 19.6 and 6 * 260 / 53 is 29.4.
    QVERIFY2(margin * modules >= quietModules * side, qPrintable(QString::number(margin)));
    QVERIFY(margin * modules <= (quietModules + 2) * side);
    for (int y = 0; y < framed.height(); ++y) {
        for (int x = 0; x < framed.width(); ++x) {
            const bool inCode = x >= margin && y >= margin && x < margin + side && y < margin + side;
            const QRgb pixel = framed.pixel(x, y);
            if (inCode) {
                if (pixel != code.pixel(x - margin, y - margin))
                    QFAIL(qPrintable(QString("code pixel %1,%2 changed").arg(x).arg(y)));
            } else if (pixel != qRgb(255, 255, 255)) {
                QFAIL(qPrintable(QString("margin pixel %1,%2 is not white").arg(x).arg(y)));
            }
        }
    }
    // The framed code still reads, even on a dark page.
    QImage page(framed.width() + 80, framed.height() + 80, QImage::Format_RGB32);
    // Without a white margin the dark modules at the code's edge would run into this near-black
    // page.
    page.fill(qRgb(20, 20, 20));
    QPainter(&page).drawImage(40, 40, framed);
    QZXing reader;
    QCOMPARE(reader.decodeImage(page), text);
}

void TestQuietZone::nullStaysNull()
{
    QVERIFY(withQuietZone(QImage()).isNull());
}

QTEST_GUILESS_MAIN(TestQuietZone)
#include "tst_quietzone.moc"
