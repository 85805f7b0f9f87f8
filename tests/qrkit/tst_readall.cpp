// Every code of a picture: grids of codes drawn by the sender's own renderer, as a camera might see them.
#include "gridframes.h"
#include "gridpicture.h"
#include "readall.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

class TestReadAll : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryCode_data();
    void readsEveryCode();
    void findsOneAreaPerCode();
    void readsNothingWithoutACode();
};

namespace {

// A block's text as the sender makes it: its transfer's id, its number and Base64 data of `length` characters.
QString payload(const QString& id, int block, int length = 120)
{
    QRandomGenerator random(quint32(qHash(id) + block));
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString data;
    for (int i = 0; i < length; ++i)
        data += QLatin1Char(alphabet[random.bounded(64)]);
    return QStringLiteral("[%1%2]%3[!%1]").arg(id).arg(block).arg(data);
}

QStringList payloads(const QString& id, int count, int length = 120)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << payload(id, i, length);
    return list;
}

} // namespace

void TestReadAll::readsEveryCode_data()
{
    QTest::addColumn<QStringList>("drawn");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("side"); // of the picture in the frame; 0 for the black and white picture itself
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<int>("damaged"); // the cell blotted out, -1 for none

    const QStringList one = payloads(QStringLiteral("Ta1"), 9);
    const QStringList other = payloads(QStringLiteral("Zq8"), 9);
    QTest::newRow("one code") << QStringList(one.mid(0, 1)) << 1 << 400 << 0.0 << false << -1;
    QTest::newRow("2x2") << QStringList(one.mid(0, 4)) << 2 << 700 << 0.0 << false << -1;
    QTest::newRow("3x3") << one << 3 << 700 << 0.0 << false << -1;
    QTest::newRow("2x2, last picture of three codes") << QStringList(one.mid(0, 3)) << 2 << 700 << 0.0 << false << -1;
    QTest::newRow("2x2 as saved") << QStringList(one.mid(0, 4)) << 2 << 0 << 0.0 << false << -1;
    QTest::newRow("3x3 as saved") << one << 3 << 0 << 0.0 << false << -1;
    QTest::newRow("2x2 turned") << QStringList(one.mid(0, 4)) << 2 << 600 << 4.0 << false << -1;
    QTest::newRow("3x3 turned") << one << 3 << 640 << -3.0 << false << -1;
    QTest::newRow("2x2 upside down") << QStringList(one.mid(0, 4)) << 2 << 650 << 180.0 << false << -1;
    QTest::newRow("2x2, a damaged cell") << QStringList(one.mid(0, 4)) << 2 << 700 << 0.0 << false << 1;
    QTest::newRow("3x3, a damaged cell") << one << 3 << 700 << 0.0 << false << 4;
    QTest::newRow("2x2 mirrored") << QStringList(one.mid(0, 4)) << 2 << 700 << 0.0 << true << -1;
    QTest::newRow("3x3 mirrored and turned") << one << 3 << 680 << 2.0 << true << -1;
    QTest::newRow("two transfers mixed") << QStringList {one.at(0), other.at(0), other.at(1), one.at(1)} << 2 << 700
                                         << 0.0 << false << -1;
    QTest::newRow("versions side by side")
        << QStringList {payload(QStringLiteral("Ta1"), 0, 20), payload(QStringLiteral("Ta1"), 1, 120),
                        payload(QStringLiteral("Ta1"), 2, 250), payload(QStringLiteral("Ta1"), 3, 60)}
        << 2 << 700 << 0.0 << false << -1;
}

void TestReadAll::readsEveryCode()
{
    QFETCH(QStringList, drawn);
    QFETCH(int, grid);
    QFETCH(int, side);
    QFETCH(double, degrees);
    QFETCH(bool, mirrored);
    QFETCH(int, damaged);

    QImage picture = tessary::gridPicture(drawn, grid, 200);
    QVERIFY(!picture.isNull());
    const int cell = picture.width() / grid;
    QStringList expected = drawn;
    if (damaged >= 0) {
        tessary::testsupport::damageCell(&picture, grid, damaged);
        expected.removeAt(damaged);
    }
    QTransform toFrame;
    const QImage frame = side > 0 ? tessary::testsupport::filmed(picture, side, degrees, mirrored, &toFrame)
                                  : picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);

    const std::vector<tessary::QrRead> reads = tessary::readAllCodes(frame);
    QStringList texts;
    for (const tessary::QrRead& read : reads) {
        texts << read.text;
        // Each code's corners where its cell was drawn.
        const int at = drawn.indexOf(read.text);
        QVERIFY2(at >= 0, qPrintable(read.text));
        const QPolygonF cellInFrame
            = toFrame.map(QPolygonF(QRectF((at % grid) * cell, (at / grid) * cell, cell, cell)));
        QCOMPARE(read.position.size(), 4);
        QPointF centre;
        for (const QPointF& p : read.position)
            centre += p / 4;
        QVERIFY2(cellInFrame.containsPoint(centre, Qt::OddEvenFill), qPrintable(read.text));
    }
    texts.sort();
    expected.sort();
    QCOMPARE(texts, expected);
}

void TestReadAll::findsOneAreaPerCode()
{
    // Neighbouring codes' finders stand at the right distances and angles too: every area must still be one code's.
    const QImage picture = tessary::gridPicture(payloads(QStringLiteral("Ta1"), 9), 3, 200);
    QTransform toFrame;
    const QImage frame = tessary::testsupport::filmed(picture, 700, 0, false, &toFrame);
    const std::vector<QPolygonF> areas = tessary::codeAreas(frame);
    QCOMPARE(int(areas.size()), 9);
    const int cell = picture.width() / 3;
    for (int i = 0; i < 9; ++i) {
        const QPointF middle = toFrame.map(QPointF((i % 3 + 0.5) * cell, (i / 3 + 0.5) * cell));
        const int holding = int(std::count_if(areas.begin(), areas.end(), [&](const QPolygonF& area) {
            return area.containsPoint(middle, Qt::OddEvenFill);
        }));
        QCOMPARE(holding, 1);
        // And no area reaches the next code's middle.
    }
    for (const QPolygonF& area : areas) {
        const QRectF box = area.boundingRect();
        QVERIFY2(box.width() < cell * 700.0 / picture.width(), "an area spans two codes");
    }
}

void TestReadAll::readsNothingWithoutACode()
{
    QImage blank(400, 300, QImage::Format_Grayscale8);
    blank.fill(128);
    QVERIFY(tessary::readAllCodes(blank).empty());
    QVERIFY(tessary::readAllCodes(QImage()).empty());
    QVERIFY(tessary::gridPicture({}, 2, 200).isNull());
    QVERIFY(tessary::gridPicture(payloads(QStringLiteral("Ta1"), 5), 2, 200).isNull());
}

QTEST_GUILESS_MAIN(TestReadAll)
#include "tst_readall.moc"
