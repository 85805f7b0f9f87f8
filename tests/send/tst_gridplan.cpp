/*
 * Tests which blocks go into each grid picture, how far a shown picture moves the sender on, and
 * how a picture is sized and drawn. passPicture and replayPicture choose a picture's blocks, and
 * shownRun tells how many of them count as progress; wholePass chains the first and the last to
 * step through a file as the sender does. The remaining tests are independent of these and cover
 * the number of pictures, the size of a module on screen and the cases in which
 * gridPictureOfModules draws nothing.
 */
#include "gridpicture.h"
#include "gridplan.h"
#include "qzxing.h"

#include <QtTest>

using namespace tessary;

using Blocks = QVector<quint64>;

class TestGridPlan : public QObject
{
    Q_OBJECT

private slots:
    void passPictures_data();
    void passPictures();
    void replayPictures_data();
    void replayPictures();
    void shownRunAlongThePass_data();
    void shownRunAlongThePass();
    void shownRunAlongAReplay_data();
    void shownRunAlongAReplay();
    void picturesFor_data();
    void picturesFor();
    void modulePixels_data();
    void modulePixels();
    void pictureOfKnownModules_data();
    void pictureOfKnownModules();
};

/// Every picture of one pass, as the sender steps through it: each starts after the last block of the one before.
static QList<Blocks> wholePass(quint64 blockCount, int grid)
{
    QList<Blocks> pictures;
    // The loop ends only if each picture moves first on by at least one. For 6 blocks in a 2x2
    // grid, first goes from 0 to 4 after {0, 1, 2, 3} and to 6 after {4, 5}, which stops it.
    for (quint64 first = 0; first < blockCount;) {
        pictures << passPicture(first, blockCount, grid);
        first += shownRun(pictures.last(), first);
    }
    return pictures;
}

void TestGridPlan::passPictures_data()
{
    QTest::addColumn<quint64>("blockCount");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QList<Blocks>>("pictures");
    QTest::newRow("one code a picture") << quint64(3) << 1 << QList<Blocks> {{0}, {1}, {2}};
    QTest::newRow("2x2, the last picture holds what is left")
        << quint64(6) << 2 << QList<Blocks> {{0, 1, 2, 3}, {4, 5}};
    QTest::newRow("2x2, full pictures") << quint64(8) << 2 << QList<Blocks> {{0, 1, 2, 3}, {4, 5, 6, 7}};
    QTest::newRow("3x3 of ten blocks") << quint64(10) << 3 << QList<Blocks> {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9}};
    QTest::newRow("3x3 of a one-block file") << quint64(1) << 3 << QList<Blocks> {{0}};
    // Grid 4 is not accepted and is treated as 1, so two blocks give two pictures of one code
    // instead of one larger picture.
    QTest::newRow("a grid out of range shows one code") << quint64(2) << 4 << QList<Blocks> {{0}, {1}};
}

void TestGridPlan::passPictures()
{
    QFETCH(quint64, blockCount);
    QFETCH(int, grid);
    QFETCH(QList<Blocks>, pictures);
    QCOMPARE(wholePass(blockCount, grid), pictures);
}

void TestGridPlan::replayPictures_data()
{
    QTest::addColumn<Blocks>("list");
    // An index into the list, not a block number: position 1 starts at block 5.
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("grid");
    QTest::addColumn<Blocks>("picture");
    const Blocks list {2, 5, 6, 7, 31};
    QTest::newRow("first picture of 2x2") << list << 0 << 2 << Blocks {2, 5, 6, 7};
    QTest::newRow("the last holds what is left") << list << 4 << 2 << Blocks {31};
    QTest::newRow("a short list fills one 3x3 picture in part") << list << 0 << 3 << list;
    QTest::newRow("from the middle") << list << 1 << 2 << Blocks {5, 6, 7, 31};
    // Positions outside the list, at either end, give an empty picture rather than being moved to
    // the nearest valid one.
    QTest::newRow("past the list") << list << 5 << 2 << Blocks {};
    QTest::newRow("before the list") << list << -1 << 2 << Blocks {};
}

void TestGridPlan::replayPictures()
{
    QFETCH(Blocks, list);
    QFETCH(int, position);
    QFETCH(int, grid);
    QFETCH(Blocks, picture);
    QCOMPARE(replayPicture(list, position, grid), picture);
}

void TestGridPlan::shownRunAlongThePass_data()
{
    QTest::addColumn<Blocks>("shown");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("run");
    QTest::newRow("a whole 2x2 picture") << Blocks {4, 5, 6, 7} << quint64(4) << quint64(4);
    // The run counts the leading blocks that equal start, start + 1 and so on. {2, 5, 6} from 2
    // gives 1, because 5 is not 3; {3, 4} from 2 gives 0, because the first block already differs.
    QTest::newRow("a replay picture moves on by its first run only") << Blocks {2, 5, 6} << quint64(2) << quint64(1);
    QTest::newRow("another block than the slider's") << Blocks {3, 4} << quint64(2) << quint64(0);
    QTest::newRow("nothing shown") << Blocks {} << quint64(0) << quint64(0);
}

void TestGridPlan::shownRunAlongThePass()
{
    QFETCH(Blocks, shown);
    QFETCH(quint64, start);
    QFETCH(quint64, run);
    QCOMPARE(shownRun(shown, start), run);
}

// Here start is an index into the replay list, and the shown blocks are compared with the entries
// from there on. {5, 6, 7, 8} from index 1 matches 5, 6 and 7, then meets 31 instead of 8, so the
// run is 3.
void TestGridPlan::shownRunAlongAReplay_data()
{
    QTest::addColumn<Blocks>("shown");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("run");
    const Blocks list {2, 5, 6, 7, 31};
    QTest::newRow("the replay's own picture") << Blocks {2, 5, 6, 7} << 0 << 4;
    QTest::newRow("a pass picture from a listed block") << Blocks {5, 6, 7, 8} << 1 << 3;
    QTest::newRow("the last of the list") << Blocks {31} << 4 << 1;
    // Comparing has to stop at the list's end: after 31 there is no entry left to hold against 32.
    QTest::newRow("a picture of a bigger grid than the list is long") << Blocks {31, 32, 33} << 4 << 1;
    QTest::newRow("not where the replay is") << Blocks {6, 7} << 0 << 0;
}

void TestGridPlan::shownRunAlongAReplay()
{
    QFETCH(Blocks, shown);
    QFETCH(int, start);
    QFETCH(int, run);
    QCOMPARE(shownRun(shown, Blocks {2, 5, 6, 7, 31}, start), run);
}

void TestGridPlan::picturesFor_data()
{
    QTest::addColumn<quint64>("codes");
    QTest::addColumn<int>("grid");
    QTest::addColumn<quint64>("pictures");
    QTest::newRow("none") << quint64(0) << 3 << quint64(0);
    QTest::newRow("one code, 1") << quint64(7) << 1 << quint64(7);
    // Nine codes at four a picture need two full pictures and a third holding one.
    QTest::newRow("2x2, rounded up") << quint64(9) << 2 << quint64(3);
    QTest::newRow("3x3, exact") << quint64(18) << 3 << quint64(2);
}

void TestGridPlan::picturesFor()
{
    QFETCH(quint64, codes);
    QFETCH(int, grid);
    QFETCH(quint64, pictures);
    QCOMPARE(tessary::picturesFor(codes, grid), pictures);
}

void TestGridPlan::modulePixels_data()
{
    QTest::addColumn<QSize>("label");
    QTest::addColumn<int>("modules");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<bool>("tooSmall");
    // A version-9 code is 53 modules, 61 with its quiet zone; a 3x3 grid of them 183.
    QTest::newRow("one code in the form's label") << QSize(400, 350) << 61 << 1.0 << 350.0 / 61 << false;
    QTest::newRow("3x3 in the same label") << QSize(400, 350) << 183 << 1.0 << 350.0 / 183 << true;
    QTest::newRow("3x3 maximised on 1080 lines") << QSize(1300, 800) << 183 << 1.0 << 800.0 / 183 << false;
    // The shorter side of the label times the screen's ratio is spread over the modules: 350 * 2 /
    // 183 is about 3.83 pixels.
    QTest::newRow("3x3, same label on a 2x screen") << QSize(400, 350) << 183 << 2.0 << 700.0 / 183 << false;
    // 549 / 183 is exactly 3; tooSmall stands for a strict less-than, so a module just at the
    // limit passes.
    QTest::newRow("exactly 3 pixels") << QSize(549, 600) << 183 << 1.0 << 3.0 << false;
    QTest::newRow("no picture") << QSize(400, 350) << 0 << 1.0 << 0.0 << false;
    QTest::newRow("a label of no size") << QSize(0, 350) << 61 << 1.0 << 0.0 << true;
}

void TestGridPlan::modulePixels()
{
    QFETCH(QSize, label);
    QFETCH(int, modules);
    QFETCH(double, ratio);
    QFETCH(double, pixels);
    QFETCH(bool, tooSmall);
    const double shown = shownModulePixels(label, modules, ratio);
    QCOMPARE(shown, pixels);
    // With no modules there is no picture to judge, and the 0 returned says nothing about
    // readability.
    if (modules > 0)
        QCOMPARE(shown < smallestModulePixels, tooSmall);
}

void TestGridPlan::pictureOfKnownModules_data()
{
    QTest::addColumn<int>("payloadCount");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("modulesGiven"); // -1: the payloads' own
    QTest::addColumn<bool>("drawn");
    QTest::newRow("2x2 full") << 4 << 2 << -1 << true;
    QTest::newRow("3x3 holding two") << 2 << 3 << -1 << true;
    QTest::newRow("more payloads than cells") << 5 << 2 << -1 << false;
    QTest::newRow("a count of none") << 3 << 2 << 0 << false;
    QTest::newRow("no payloads") << 0 << 2 << -1 << false;
}

void TestGridPlan::pictureOfKnownModules()
{
    QFETCH(int, payloadCount);
    QFETCH(int, grid);
    QFETCH(int, modulesGiven);
    QFETCH(bool, drawn);
    QStringList payloads;
    QVector<int> modules;
    for (int i = 0; i < payloadCount; ++i) {
        // The payloads differ only in their six-digit number and so are equally long; the width
        // check below takes the first one's module count for all cells.
        payloads << QStringLiteral("[%1]%2[!000009][grid.bin]").arg(i, 6, 10, QLatin1Char('0')).arg(QString(140, 'Q'));
        modules << (modulesGiven < 0 ? QZXing::symbolModules(payloads.last(), QZXing::EncodeErrorCorrectionLevel_M)
                                     : modulesGiven);
    }
    const QImage picture = gridPictureOfModules(payloads, modules, grid);
    QCOMPARE(!picture.isNull(), drawn);
    if (!drawn)
        return;
    // One pixel a module, each code in a cell of its own with quiet zones of four modules.
    QCOMPARE(picture.width(), grid * (modules.first() + 8));
    // The picture is square even when rows are unused: two payloads in a 3x3 grid still get three
    // rows of cells.
    QCOMPARE(picture.height(), picture.width());
    // The quiet zone covers pixels 0 to 3, so (3, 3) is still white, and (4, 4) is the code's
    // first module, the dark corner of a finder pattern.
    QCOMPARE(qGray(picture.pixel(3, 3)), 255);
    QCOMPARE(qGray(picture.pixel(4, 4)), 0);
    // Counts that do not fit the payloads draw nothing.
    QVERIFY(gridPictureOfModules(payloads, modules.mid(1), grid).isNull());
}

QTEST_MAIN(TestGridPlan)
#include "tst_gridplan.moc"
