/*
 * Checks the picture of a simulated sender window: where the code lies in its label, how it is
 * scaled, what is left without a code, and that a reader still decodes the result. The pixel
 * checks find their area through codeRect().
 */
#include "qzxing.h"
#include "simscreen.h"

#include <QtTest>

using simcam::Screen;

class TestSimScreen : public QObject
{
    Q_OBJECT

private slots:
    void codeIsShownAsTheWindowScalesIt_data();
    void codeIsShownAsTheWindowScalesIt();
    void nullImageLeavesTheLabelWithoutCode();
    void shownCodeDecodes();
};

static QImage senderImage(const QString& payload)
{
    return QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                              QZXing::EncodeErrorCorrectionLevel_M, false, false);
}

void TestSimScreen::codeIsShownAsTheWindowScalesIt_data()
{
    QTest::addColumn<QSize>("labelSize");
    QTest::newRow("the default window's wide label") << Screen::defaultLabelSize();
    // The shorter side limits the square code: 300 × 300 here, and 180 × 180 in the next row,
    // where it shrinks.
    QTest::newRow("a tall label") << QSize(300, 380);
    QTest::newRow("a label smaller than the image") << QSize(200, 180);
}

void TestSimScreen::codeIsShownAsTheWindowScalesIt()
{
    QFETCH(QSize, labelSize);
    const Screen screen(labelSize);
    const QImage qr = senderImage("[000000]QUJD[!100000][a.txt]");
    const QImage shown = screen.show(qr);
    QCOMPARE(shown.size(), screen.size());
    QCOMPARE(screen.labelRect().size(), labelSize);

    // The last check compares pixel by pixel, so the expected image needs the same unsmoothed
    // scaling and the same format.
    const QImage expected
        = qr.scaled(labelSize, Qt::KeepAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGB32);
    const QRect where = screen.codeRect(qr.size());
    QCOMPARE(where.size(), expected.size());
    QVERIFY(screen.labelRect().contains(where));
    QCOMPARE(where.center().x(), screen.labelRect().center().x());
    QCOMPARE(where.center().y(), screen.labelRect().center().y());
    QCOMPARE(shown.copy(where), expected);
}

void TestSimScreen::nullImageLeavesTheLabelWithoutCode()
{
    const Screen screen;
    const QImage shown = screen.show(QImage());
    // A null image has no size, so the area searched is that of a 260 × 260 code.
    const QRect where = screen.codeRect(QSize(260, 260));
    int dark = 0;
    // QRect's bottom() and right() are the last pixels inside, hence the <=.
    for (int y = where.top(); y <= where.bottom(); ++y) {
        for (int x = where.left(); x <= where.right(); ++x)
            dark += qGray(shown.pixel(x, y)) < 128;
    }
    // Only the short placeholder text remains: a few percent of the area, not a code's half.
    QVERIFY2(dark < where.width() * where.height() / 20, qPrintable(QString::number(dark)));
}

void TestSimScreen::shownCodeDecodes()
{
    // A full block of 140 characters brings the payload to 169, a denser code than the short one
    // above.
    const QString payload = "[a00000]" + QString(140, 'Q') + "[!b00000][report.txt]";
    const Screen screen;
    QZXing reader;
    QCOMPARE(reader.decodeImage(screen.show(senderImage(payload))), payload);
}

QTEST_GUILESS_MAIN(TestSimScreen)
#include "tst_simscreen.moc"
