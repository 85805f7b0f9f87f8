/*
 * Checks how pictures, folders, animations and videos become one ordered run of frames.
 * FrameSource is opened with a list of inputs and then drained with next(), after which
 * takeWarnings() tells what was skipped or cut short; VideoReader is also tested on its own. Small
 * generated files, some declaring huge dimensions, show that limits are applied without decoding
 * everything a file claims to hold. The video tests build their input with ffmpeg and are skipped
 * where it is not installed.
 */
#include "framesource.h"
#include "hostile.h"
#include "videoreader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tessary::cli::Frame;
using tessary::cli::FrameSource;
using tessary::cli::VideoReader;

namespace {

// An image whose one pixel tells which it is.
void writeMarkedImage(const QString& path, int mark)
{
    // The mark goes into the red channel, so it must lie within 0 to 255. PNG is lossless, which
    // lets a test read the same number back.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(mark, 0, 0));
    // QVERIFY in a helper records the failure but returns only from the helper; the calling test
    // goes on.
    QVERIFY(image.save(path, "PNG"));
}

// Reads the source to its end, so nothing is left for a later next(); warnings are complete only
// after this.
QStringList namesOf(FrameSource& source)
{
    QStringList names;
    Frame frame;
    while (source.next(&frame))
        names << QFileInfo(frame.name).fileName();
    return names;
}

} // namespace

class TestFrameSource : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data();
    void naturalOrder();
    void foldersAreReadInNaturalNameOrder();
    void inputsFollowEachOtherInTheirOrder();
    void aFolderSkipsWhatIsNoImage();
    void refusesInputs_data();
    void refusesInputs();
    void videoFramesAreCentredSquaresInOrder();
    void hostileImagesAreReadWithinBounds_data();
    void hostileImagesAreReadWithinBounds();
    void anAnimationStopsAtTheFrameLimit();
    void videoFramesLargerThan4KAreRefused();
};

void TestFrameSource::naturalOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("a shorter number comes first") << "2.png"
                                                  << "10.png";
    QTest::newRow("numbers inside names compare as numbers") << "frame9.png"
                                                             << "frame10.png";
    QTest::newRow("leading zeros do not change a number") << "007.png"
                                                          << "8.png";
    // 01 and 1 are the same number, so the plain comparison decides, and '0' sorts before '1'.
    // Without it neither name would come before the other.
    QTest::newRow("equal numbers fall back to the plain order") << "01.png"
                                                                << "1.png";
    QTest::newRow("a name before its longer form") << "a.png"
                                                   << "a.png.bak";
    // 'B' is 66 and 'a' is 97, so the order depends on neither case folding nor the locale.
    QTest::newRow("letters compare by code") << "B.png"
                                             << "a.png";
    // Both exceed the largest 64-bit number, about 1.8e19, so digits cannot be compared by
    // converting them to an integer.
    QTest::newRow("numbers beyond 64 bits still compare") << "99999999999999999999.png"
                                                          << "100000000000000000000.png";
}

void TestFrameSource::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(tessary::cli::naturalLess(first, second));
    // The reverse and a name against itself must both be false, as a sort requires of its
    // comparison.
    QVERIFY(!tessary::cli::naturalLess(second, first));
    QVERIFY(!tessary::cli::naturalLess(first, first));
}

void TestFrameSource::foldersAreReadInNaturalNameOrder()
{
    QTemporaryDir dir;
    // Written in an order that is neither natural nor plain, so creation order cannot pass by
    // chance. A plain sort would put 10.png before 2.png and a10.png before a9.png.
    const QStringList written {"10.png", "2.png", "1.png", "b.png", "a9.png", "a10.png"};
    for (int i = 0; i < written.size(); ++i)
        writeMarkedImage(dir.filePath(written.at(i)), i);
    FrameSource source;
    QString error;
    QVERIFY2(source.open({dir.path()}, &error), qPrintable(error));
    QCOMPARE(namesOf(source), (QStringList {"1.png", "2.png", "10.png", "a9.png", "a10.png", "b.png"}));
}

void TestFrameSource::inputsFollowEachOtherInTheirOrder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("later"));
    // 1.png is written before 0.png, so inside the folder the names must decide, while the file
    // and the folder keep the order of the list given to open().
    writeMarkedImage(dir.filePath("later/1.png"), 1);
    writeMarkedImage(dir.filePath("later/0.png"), 0);
    writeMarkedImage(dir.filePath("first.png"), 5);
    FrameSource source;
    QString error;
    QVERIFY(source.open({dir.filePath("first.png"), dir.filePath("later")}, &error));
    Frame frame;
    QVERIFY(source.next(&frame));
    QCOMPARE(frame.name, dir.filePath("first.png"));
    QCOMPARE(qRed(frame.image.pixel(0, 0)), 5);
    QVERIFY(source.next(&frame));
    QCOMPARE(frame.name, dir.filePath("later/0.png"));
    QVERIFY(source.next(&frame));
    QCOMPARE(qRed(frame.image.pixel(0, 0)), 1);
    QVERIFY(!source.next(&frame));
}

// In a folder, a file that is no image costs one warning and reading goes on. The same kind of
// file named directly makes open() fail, as refusesInputs shows.
void TestFrameSource::aFolderSkipsWhatIsNoImage()
{
    QTemporaryDir dir;
    writeMarkedImage(dir.filePath("0.png"), 0);
    QFile notes(dir.filePath("1-notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("block 3 was blurred\n");
    notes.close();
    writeMarkedImage(dir.filePath("2.png"), 2);
    FrameSource source;
    QString error;
    QVERIFY(source.open({dir.path()}, &error));
    QCOMPARE(namesOf(source), (QStringList {"0.png", "2.png"}));
    const QStringList warnings = source.takeWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains("1-notes.txt"));
}

void TestFrameSource::refusesInputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("a path that does not exist") << "missing.png" << QByteArray() << "does not exist";
    QTest::newRow("a file that is neither image nor video")
        << "notes.bin" << QByteArray(64, '\x01') << "neither an image nor a video";
    // Following the entry of such a list leads back to the list itself. It must be refused like
    // plain junk, and open() must return.
    QTest::newRow("a playlist that names itself")
        << "loop.m3u8" << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nloop.m3u8\n")
        << "neither an image nor a video";
    QTest::newRow("a concat list that names itself")
        << "loop.ffconcat" << QByteArray("ffconcat version 1.0\nfile loop.ffconcat\n")
        << "neither an image nor a video";
}

void TestFrameSource::refusesInputs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reasonPart);
    QTemporaryDir dir;
    // Empty contents mean that no file is written, which is how the row for the missing path
    // works.
    if (!contents.isEmpty()) {
        // The file lives only in this block: leaving it closes the file and writes out its buffer
        // before the source opens it.
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    FrameSource source;
    QString error;
    QVERIFY(!source.open({dir.filePath(name)}, &error));
    QVERIFY2(error.contains(reasonPart), qPrintable(error));
}

void TestFrameSource::videoFramesAreCentredSquaresInOrder()
{
    const QString ffmpeg = QStringLiteral(TESSARY_FFMPEG);
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    // Light frames 2 pixels wider than a multiple of 8 show any column the RGB conversion leaves unwritten.
    QTemporaryDir dir;
    const int frames = 6;
    for (int i = 0; i < frames; ++i) {
        QImage image(258, 130, QImage::Format_RGB32);
        // Red alternates between 200 and 210, so neighbouring pictures differ slightly while all
        // stay light.
        image.fill(QColor(200 + 10 * (i % 2), 200, 200));
        QVERIFY(image.save(dir.filePath(QString("%1.png").arg(i)), "PNG"));
    }
    QProcess encode;
    encode.setWorkingDirectory(dir.path());
    encode.start(ffmpeg,
                 {"-v", "error", "-y", "-framerate", "10", "-i", "%d.png", "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt",
                  "yuv420p", "video.mp4"});
    // Waits up to two minutes, and also fails here if ffmpeg could not be started.
    QVERIFY(encode.waitForFinished(120000));
    QCOMPARE(encode.exitCode(), 0);

    VideoReader video;
    QString error;
    QVERIFY2(video.open(dir.filePath("video.mp4"), &error), qPrintable(error));
    QImage frame;
    int count = 0;
    while (video.next(&frame)) {
        // The square has the side of the shorter edge, 130 of 258 x 130, and is not enlarged.
        QCOMPARE(frame.size(), QSize(130, 130));
        int darkest = 255;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x)
                darkest = qMin(darkest, qGray(frame.pixel(x, y)));
        }
        // The pictures have a grey value of 200 or 203, so 150 leaves room for coding losses,
        // while a column left black would be far below.
        QVERIFY2(darkest > 150, qPrintable(QString("frame %1 has a pixel of %2").arg(count).arg(darkest)));
        ++count;
    }
    // next() returns false at the end and on a failure alike; only error() tells them apart.
    QVERIFY(video.error().isEmpty());
    QCOMPARE(count, frames);
}

// In these rows a size of 0 x 0 means refused: the source still opens and gives one frame, but its
// image is null and a warning explains it.
void TestFrameSource::hostileImagesAreReadWithinBounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QSize>("firstSize");

    // Only the centred square is decoded: a JPEG reader cuts it while reading.
    QTest::newRow("a JPEG declaring 20000 x 20000 gives its centred square")
        << "big.jpg" << hostile::jpegDeclaring(20000, 20000) << 1 << QSize(720, 720);
    // A progressive JPEG keeps every coefficient of the picture while decoding: refused from its header.
    QTest::newRow("a progressive JPEG declaring 60000 x 60000 is refused")
        << "deep.jpg" << hostile::progressiveJpegDeclaring(60000, 60000, false) << 1 << QSize(0, 0);
    // Even with a single component the picture has 3.6 billion coefficients, about 7.2 GB at two
    // bytes each, so being grey must not get it past the limit.
    QTest::newRow("a grey progressive JPEG declaring 60000 x 60000 is refused")
        << "grey.jpg" << hostile::progressiveJpegDeclaring(60000, 60000, true) << 1 << QSize(0, 0);
    // Shows that being progressive is no reason for refusal by itself: a picture of ordinary
    // camera size still has to be read.
    QTest::newRow("a progressive JPEG of a 4K camera frame is read")
        << "4k.jpg" << hostile::progressiveJpegDeclaring(3840, 2160, false) << 1 << QSize(720, 720);
    // Each scan of a progressive JPEG goes over the whole picture: many empty ones are refused from the file's
    // structure, before any is decoded; the usual ten or so are read.
    QTest::newRow("a grey progressive JPEG of 2048 x 2048 in 1100 empty scans is refused")
        << "scans.jpg" << hostile::progressiveJpegWithScans(2048, 2048, 1100) << 1 << QSize(0, 0);
    // 2048 x 2048 is about 4.2 million pixels: 1100 added scans would go over 4.6 billion of them,
    // 40 over about 168 million. The limit has to lie between the two.
    QTest::newRow("a grey progressive JPEG of 2048 x 2048 in 40 empty scans is read")
        << "few.jpg" << hostile::progressiveJpegWithScans(2048, 2048, 40) << 1 << QSize(720, 720);
    // Qt's GIF reader draws every frame on the whole declared screen: refused before it is drawn.
    QTest::newRow("a GIF of 20 frames on a 10000 x 10000 screen is refused")
        << "screen.gif" << hostile::gifScreen(10000, 10000, 20) << 1 << QSize(0, 0);
    // A frame that restores the screen makes the reader keep a second copy of it.
    QTest::newRow("a GIF of 2 frames restoring a 6400 x 6400 screen is refused")
        << "restore.gif" << hostile::gifScreen(6400, 6400, 2, 3) << 1 << QSize(0, 0);
    // The same disposal as in the row above, but one copy of this screen takes about 3.7 MB at
    // four bytes a pixel, against 164 MB for 6400 x 6400. So both frames must come out.
    QTest::newRow("a GIF of 2 frames restoring a 1280 x 720 screen is read")
        << "small.gif" << hostile::gifScreen(1280, 720, 2, 3) << 2 << QSize(720, 720);
}

void TestFrameSource::hostileImagesAreReadWithinBounds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(int, frames);
    QFETCH(QSize, firstSize);
    QTemporaryDir dir;
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(contents);
    f.close();

    FrameSource source;
    QString error;
    // Opening must succeed even for the refused rows: the refusal comes with the frame, not from
    // open().
    QVERIFY2(source.open({f.fileName()}, &error), qPrintable(error));
    QVector<Frame> read;
    Frame frame;
    while (source.next(&frame))
        read.append(frame);
    // Returns from the test on a mismatch, so first() below is never called on an empty list.
    QCOMPARE(read.size(), frames);
    QCOMPARE(read.first().image.size(), firstSize);
    QCOMPARE(source.takeWarnings().size(), firstSize.isEmpty() ? 1 : 0);
}

void TestFrameSource::anAnimationStopsAtTheFrameLimit()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("long.gif"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(hostile::gifScreen(100, 100, 20));
    f.close();
    FrameSource source;
    // Set before open(), so that the limit holds from the first frame. The animation has 20
    // frames: five come out, and a single warning naming the limit stands for the rest.
    source.setFrameLimit(5);
    QString error;
    QVERIFY(source.open({f.fileName()}, &error));
    QCOMPARE(namesOf(source).size(), 5);
    const QStringList warnings = source.takeWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains("5"), qPrintable(warnings.first()));
}

// A video that is too large is refused by open() itself, with the width in the reason, unlike an
// oversized image, which gives an empty frame and a warning.
void TestFrameSource::videoFramesLargerThan4KAreRefused()
{
    const QString ffmpeg = QStringLiteral(TESSARY_FFMPEG);
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    QProcess encode;
    encode.setWorkingDirectory(dir.path());
    // ffmpeg generates the white 5000 x 4000 picture itself, so no input file has to be written.
    encode.start(ffmpeg,
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "color=white:s=5000x4000:d=0.2", "-r", "5", "-c:v", "ffv1",
                  "huge.mkv"});
    QVERIFY(encode.waitForFinished(120000));
    QCOMPARE(encode.exitCode(), 0);
    FrameSource source;
    QString error;
    QVERIFY(!source.open({dir.filePath("huge.mkv")}, &error));
    QVERIFY2(error.contains("5000"), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFrameSource)
#include "tst_framesource.moc"
