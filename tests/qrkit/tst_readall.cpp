// Every code of a picture: grids of codes drawn by the sender's own renderer, as a camera might see them.
#include "channel.h"
#include "framegeometry.h"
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
    void aStreamOfPicturesFindsAGridSoon();
    void areaBudget_data();
    void areaBudget();
    void aBlendedGridIsReadWithinItsBudget_data();
    void aBlendedGridIsReadWithinItsBudget();
    void readsEveryCodeOfAFilmedGrid_data();
    void readsEveryCodeOfAFilmedGrid();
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
void TestReadAll::aStreamOfPicturesFindsAGridSoon()
{
    // A decoder's stream: one-code pictures, then a grid is shown, then one code again.
    const QStringList drawn = payloads(QStringLiteral("Ta1"), 4);
    const QImage one = tessary::testsupport::filmed(tessary::gridPicture(drawn.mid(0, 1), 1, 200), 400, 0, false);
    const QImage grid = tessary::testsupport::filmed(tessary::gridPicture(drawn, 2, 200), 700, 0, false);
    tessary::GridMemory memory;
    for (int i = 0; i < 3 * tessary::GridMemory::searchEvery; ++i)
        QCOMPARE(int(tessary::readAllCodes(one, &memory).size()), 1);
    int pictures = 1;
    while (tessary::readAllCodes(grid, &memory).size() < 4) {
        QVERIFY2(pictures <= tessary::GridMemory::searchEvery, "the grid was not found soon enough");
        ++pictures;
    }
    // Once a grid was seen, every picture of it is read whole.
    for (int i = 0; i < 2 * tessary::GridMemory::searchEvery; ++i)
        QCOMPARE(int(tessary::readAllCodes(grid, &memory).size()), 4);
    for (int i = 0; i < 2 * tessary::GridMemory::searchEvery; ++i)
        QCOMPARE(tessary::readAllCodes(one, &memory).size() == 1 ? QString() : QString("picture %1").arg(i), QString());
}

Q_DECLARE_METATYPE(std::vector<tessary::FinderTriple>)
Q_DECLARE_METATYPE(simcam::Level)

void TestReadAll::areaBudget_data()
{
    // Each area in turn is read as the budget says (W: with the second look, F: the first read alone, S: not at
    // all) and reads nothing; pressed: the decoders are; codeRead: another area of the picture read a code before.
    QTest::addColumn<int>("symbols");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("codeRead");
    QTest::addColumn<std::vector<tessary::FinderTriple>>("missed");
    QTest::addColumn<QString>("reads");

    const auto t = [](size_t corner, size_t right, size_t down) { return tessary::FinderTriple {corner, right, down}; };
    const std::vector<tessary::FinderTriple> disjoint {t(0, 1, 2),    t(3, 4, 5),    t(6, 7, 8),
                                                       t(9, 10, 11),  t(12, 13, 14), t(15, 16, 17),
                                                       t(18, 19, 20), t(21, 22, 23), t(24, 25, 26)};
    QTest::newRow("disjoint triples: looks while the picture has them, then first reads, then none")
        << 2 << false << false << disjoint << QStringLiteral("WWWWFFFFS");
    QTest::newRow("pressed, no code read: a blend, two looks, then first reads")
        << 2 << true << false << disjoint << QStringLiteral("WWFFFFSSS");
    QTest::newRow("pressed, a code read: looks as ever")
        << 2 << true << true << disjoint << QStringLiteral("WWWWFFFFS");
    QTest::newRow("a finder in two missed looks gets no third")
        << 4 << false << false
        << std::vector<tessary::FinderTriple> {t(0, 1, 2), t(0, 3, 4), t(5, 0, 6), t(7, 8, 9), t(10, 11, 0)}
        << QStringLiteral("WWFWF");
    QTest::newRow("any one of the three finders spent")
        << 5 << false << false
        << std::vector<tessary::FinderTriple> {t(0, 1, 2), t(3, 1, 4), t(5, 6, 1), t(7, 8, 2), t(9, 2, 10)}
        << QStringLiteral("WWFWF");
    QTest::newRow("a picture of one symbol: two looks, two first reads")
        << 1 << false << false
        << std::vector<tessary::FinderTriple> {t(0, 1, 2), t(0, 1, 2), t(0, 1, 2), t(3, 4, 5), t(3, 4, 6), t(7, 8, 9)}
        << QStringLiteral("WWFFSS");
}

void TestReadAll::areaBudget()
{
    QFETCH(int, symbols);
    QFETCH(bool, pressed);
    QFETCH(bool, codeRead);
    QFETCH(std::vector<tessary::FinderTriple>, missed);
    QFETCH(QString, reads);

    tessary::AreaBudget budget(size_t(symbols), 27, pressed);
    if (codeRead)
        budget.found();
    QString got;
    for (const tessary::FinderTriple& triple : missed) {
        const tessary::AreaBudget::Read how = budget.next(triple);
        got += how == tessary::AreaBudget::Read::WithLooks ? 'W'
            : how == tessary::AreaBudget::Read::FirstOnly  ? 'F'
                                                           : 'S';
        budget.missed(how, triple);
    }
    QCOMPARE(got, reads);
    // An area that reads spends nothing: a picture whose areas all read gives every one the second look.
    tessary::AreaBudget reading(1, 3);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(reading.next(tessary::FinderTriple {0, 1, 2}), tessary::AreaBudget::Read::WithLooks);
    // A picture taken for a blend gets looks again once one of its areas reads.
    tessary::AreaBudget blend(4, 27, true);
    for (size_t i = 0; i < 2; ++i)
        blend.missed(tessary::AreaBudget::Read::WithLooks, tessary::FinderTriple {3 * i, 3 * i + 1, 3 * i + 2});
    QCOMPARE(blend.next(tessary::FinderTriple {6, 7, 8}), tessary::AreaBudget::Read::FirstOnly);
    blend.found();
    QCOMPARE(blend.next(tessary::FinderTriple {6, 7, 8}), tessary::AreaBudget::Read::WithLooks);
}

void TestReadAll::aBlendedGridIsReadWithinItsBudget_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<simcam::Level>("level");
    QTest::addColumn<int>("wholeRead"); // codes the level reads at least of a whole picture
    QTest::addColumn<double>("share"); // of the first picture in the exposure
    QTest::newRow("2x2 moderate, even") << 2 << simcam::Level::Moderate << 4 << 0.575;
    QTest::newRow("3x3 moderate, two thirds") << 3 << simcam::Level::Moderate << 7 << 0.66;
    QTest::newRow("3x3 moderate, even") << 3 << simcam::Level::Moderate << 7 << 0.575;
    QTest::newRow("3x3 clean, even") << 3 << simcam::Level::Clean << 9 << 0.575;
}

void TestReadAll::aBlendedGridIsReadWithinItsBudget()
{
    // A camera frame exposed across a change of pictures, every code of the grid blended: the decoder reads the
    // picture's areas within the budget and reads no code that was not shown.
    QFETCH(int, grid);
    QFETCH(simcam::Level, level);
    QFETCH(int, wholeRead);
    QFETCH(double, share);
    const int count = grid * grid;
    const QStringList all = payloads(QStringLiteral("Ta1"), 2 * count, 140);
    const QImage before = tessary::gridPicture(all.mid(0, count), grid, 260).convertToFormat(QImage::Format_Mono);
    const QImage after = tessary::gridPicture(all.mid(count, count), grid, 260).convertToFormat(QImage::Format_Mono);
    simcam::Channel::Options options;
    options.level = level;
    options.grid = grid;
    simcam::Channel channel(options);
    // The screen and the camera drift in phase: somewhere in a long pass an exposure straddles a change evenly.
    const QVector<QImage> still(400, before);
    channel.setCodes(still);
    qint64 blended = -1, next = 0;
    for (qint64 k = 0; k < channel.framesForOnePass() && blended < 0; ++k) {
        const QVector<simcam::CodeShare> shares = channel.sharesOf(k);
        if (shares.size() == 2 && shares.at(0).weight > share - 0.025 && shares.at(0).weight < share + 0.025) {
            blended = k;
            next = shares.at(1).code;
        }
    }
    QVERIFY(blended >= 0);
    QVector<QImage> shown = still;
    for (qint64 c = next; c < shown.size(); ++c)
        shown[int(c)] = after;
    channel.setCodes(shown);
    const auto square = [&channel](qint64 k) {
        const QImage frame = QImage::fromData(channel.frameJpeg(k), "JPG");
        return frame.copy(tessary::centredSquare(frame.size()));
    };
    const QImage blend = square(blended);

    tessary::GridMemory memory;
    QVERIFY(int(tessary::readAllCodes(square(0), &memory).size()) >= wholeRead);
    // Decoders pressed: the blend is read within the smaller budget.
    memory.pressed = true;
    const std::vector<tessary::QrRead> reads = tessary::readAllCodes(blend, &memory);
    memory.pressed = false;
    for (const tessary::QrRead& read : reads)
        QVERIFY2(all.contains(read.text), qPrintable(read.text));
    const int symbols
        = std::max<int>(1, int(tessary::codeAreas(blend.convertToFormat(QImage::Format_Grayscale8)).size()));
    // A blend none of whose codes reads holds a pressed decoder for no more than a few looks.
    if (reads.empty())
        QVERIFY2(memory.areasLooked <= tessary::AreaBudget::looksBeforeBlend,
                 qPrintable(QString("%1 areas looked at, nothing read").arg(memory.areasLooked)));
    QVERIFY2(memory.areasLooked <= int(tessary::AreaBudget::looksPerSymbol) * symbols,
             qPrintable(QString("%1 areas looked at, %2 symbols").arg(memory.areasLooked).arg(symbols)));
    QVERIFY2(memory.areasFirstReadOnly <= int(tessary::AreaBudget::firstReadsPerSymbol) * symbols,
             qPrintable(QString("%1 areas read once, %2 symbols").arg(memory.areasFirstReadOnly).arg(symbols)));
    qInfo("%d of %d codes read, %d areas looked at, %d read once, %d symbols", int(reads.size()), count,
          memory.areasLooked, memory.areasFirstReadOnly, symbols);
    // The next whole pictures are read whole again, though the blend may have hidden the grid's finders.
    for (qint64 k = blended + 2; k < blended + 6; ++k)
        QVERIFY2(int(tessary::readAllCodes(square(k), &memory).size()) >= wholeRead, qPrintable(QString::number(k)));
}

void TestReadAll::readsEveryCodeOfAFilmedGrid_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<quint32>("seed"); // the camera's pose and noise
    // Poses whose turn makes a code's own finder triple stand less square than the triple of the same finder of
    // three neighbouring codes.
    for (quint32 seed : {1, 3, 4, 6, 7})
        QTest::newRow(qPrintable(QString("3x3, seed %1").arg(seed))) << 3 << seed;
    for (quint32 seed : {3, 6, 7})
        QTest::newRow(qPrintable(QString("2x2, seed %1").arg(seed))) << 2 << seed;
}

void TestReadAll::readsEveryCodeOfAFilmedGrid()
{
    // A still grid picture filmed at moderate, frame after frame, as a decoder reads them: every code of every
    // frame.
    QFETCH(int, grid);
    QFETCH(quint32, seed);
    QStringList drawn = payloads(QStringLiteral("Tb1"), grid * grid, 140);
    const QImage picture = tessary::gridPicture(drawn, grid, 260).convertToFormat(QImage::Format_Mono);
    simcam::Channel::Options options;
    options.level = simcam::Level::Moderate;
    options.grid = grid;
    options.seed = seed;
    simcam::Channel channel(options);
    channel.setCodes(QVector<QImage>(40, picture));
    drawn.sort();
    tessary::GridMemory memory;
    for (qint64 k = 0; k < 4; ++k) {
        const QImage frame = QImage::fromData(channel.frameJpeg(k), "JPG");
        QStringList texts;
        for (const tessary::QrRead& read :
             tessary::readAllCodes(frame.copy(tessary::centredSquare(frame.size())), &memory))
            texts << read.text;
        texts.sort();
        QVERIFY2(texts == drawn,
                 qPrintable(QString("frame %1: %2 of %3 codes").arg(k).arg(texts.size()).arg(drawn.size())));
    }
}

#include "tst_readall.moc"
