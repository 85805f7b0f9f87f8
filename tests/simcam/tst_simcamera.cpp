/*
 * Tests a simulated camera photographing a simulated screen: frames must be repeatable, differ by
 * seed and frame number, and get harder to decode from clean to hard. initTestCase runs before the
 * other slots and fills the screen shot, the code's rectangle and the payload, which the frame
 * tests then share. A code goes from senderImage through Screen to Camera by frameOf, and
 * decodeAsReceiver reads the frame's centre square back to be compared with the payload.
 */
#include "cameraproc.h"
#include "qzxing.h"
#include "simcamera.h"
#include "simscreen.h"

#include <QtTest>

using simcam::Camera;
using simcam::Level;
using simcam::Screen;

// Lets Level be a test data column and be read back by QFETCH; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(simcam::Level)

class TestSimCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameSize_data();
    void frameSize();
    void sameSeedGivesTheSameFrame();
    void framesDifferBySeedAndByNumber();
    void levelNamesRoundTrip();
    void cleanFramesAlwaysDecode_data();
    void cleanFramesAlwaysDecode();
    void levelsAreGraded();

private:
    QImage screenShot;
    QRect code;
    QString payload;
};

static QImage senderImage(const QString& payload)
{
    return QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                              QZXing::EncodeErrorCorrectionLevel_M, false, false);
}

// What the decoders get: the camera worker's centred square of the frame.
static QString decodeAsReceiver(QZXing& reader, const QImage& frame)
{
    return reader.decodeImage(frame.copy(tessary::centredSquare(frame.size())), 720, 720, false);
}

static QImage frameOf(const Camera& camera, const QImage& screen, const QRect& code, qint64 k)
{
    // QRectF gives the true centre: a QRect's own centre is rounded to whole pixels, 129 instead
    // of 130 for a 260-pixel side starting at 0.
    return camera.capture(screen, QRectF(code).center(), code.width(), k);
}

void TestSimCamera::initTestCase()
{
    // The longest payload: the densest code the sender shows.
    payload = "[k30000]" + QString(140, 'x').replace(7, 3, "A+/") + "[!F40000][abcdefghij]";
    const Screen screen;
    screenShot = screen.show(senderImage(payload));
    // Must be the size senderImage asks for, or the camera would be aimed and scaled for another
    // rectangle.
    code = screen.codeRect(QSize(260, 260));
}

void TestSimCamera::frameSize_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<QSize>("size");
    QTest::newRow("a clean HD frame") << Level::Clean << QSize(1280, 720);
    QTest::newRow("a hard HD frame") << Level::Hard << QSize(1280, 720);
    QTest::newRow("a moderate VGA frame") << Level::Moderate << QSize(640, 480);
    QTest::newRow("a mild VGA frame") << Level::Mild << QSize(640, 480);
}

void TestSimCamera::frameSize()
{
    QFETCH(Level, level);
    QFETCH(QSize, size);
    const Camera camera(level, size, 3);
    const QImage frame = frameOf(camera, screenShot, code, 0);
    QCOMPARE(frame.size(), size);
    QCOMPARE(frame.format(), QImage::Format_RGB32);
}

void TestSimCamera::sameSeedGivesTheSameFrame()
{
    const Camera first(Level::Moderate, QSize(640, 480), 42);
    const Camera second(Level::Moderate, QSize(640, 480), 42);
    // Two cameras built alike must agree to the last pixel, and in the JPEG to the last byte, so
    // no randomness may come from outside the seed.
    QCOMPARE(frameOf(first, screenShot, code, 5), frameOf(second, screenShot, code, 5));
    QCOMPARE(first.captureJpeg(screenShot, QRectF(code).center(), code.width(), 5),
             second.captureJpeg(screenShot, QRectF(code).center(), code.width(), 5));
}

void TestSimCamera::framesDifferBySeedAndByNumber()
{
    const Camera camera(Level::Moderate, QSize(640, 480), 42);
    const Camera other(Level::Moderate, QSize(640, 480), 43);
    const QImage frame = frameOf(camera, screenShot, code, 5);
    QVERIFY(frame != frameOf(other, screenShot, code, 5)); // another pose
    QVERIFY(frame != frameOf(camera, screenShot, code, 6)); // other noise and jitter
    QVERIFY(camera.view(QRectF(code).center(), code.width(), 5) != other.view(QRectF(code).center(), code.width(), 5));
}

void TestSimCamera::levelNamesRoundTrip()
{
    for (Level level : {Level::Clean, Level::Mild, Level::Moderate, Level::Hard}) {
        Level read = Level::Clean;
        // The name is passed in upper case to show that parsing ignores case.
        QVERIFY(simcam::parseLevel(simcam::levelName(level).toUpper(), &read));
        QCOMPARE(read, level);
    }
    // Starts as Mild rather than the first level, so a failed parse that reset its output would
    // show.
    Level untouched = Level::Mild;
    QVERIFY(!simcam::parseLevel("extreme", &untouched));
    QCOMPARE(untouched, Level::Mild);
}

void TestSimCamera::cleanFramesAlwaysDecode_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("HD camera") << QSize(1280, 720);
    QTest::newRow("VGA camera") << QSize(640, 480);
}

void TestSimCamera::cleanFramesAlwaysDecode()
{
    QFETCH(QSize, size);
    QZXing reader;
    for (quint32 seed = 1; seed <= 3; ++seed) {
        const Camera camera(Level::Clean, size, seed);
        for (qint64 k = 0; k < 2; ++k)
            QCOMPARE(decodeAsReceiver(reader, frameOf(camera, screenShot, code, k)), payload);
    }
}

void TestSimCamera::levelsAreGraded()
{
    // Many poses per level; the share of frames read falls from clean to hard.
    const int seeds = 8;
    QZXing reader;
    QVector<int> read;
    for (Level level : {Level::Clean, Level::Mild, Level::Moderate, Level::Hard}) {
        int ok = 0;
        // The seed also serves as the frame number, so each try has another pose and other noise.
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed) {
            const Camera camera(level, QSize(1280, 720), seed);
            ok += decodeAsReceiver(reader, frameOf(camera, screenShot, code, seed)) == payload;
        }
        qInfo("%s: %d of %d HD frames read", qPrintable(simcam::levelName(level)), ok, seeds);
        read.append(ok);
    }
    // The checks wait until all four levels have run, so the log has every count even when one
    // fails. Of 8 frames, clean must read 8, mild at least 7, moderate at least 6, and hard
    // between 1 and mild's count.
    QCOMPARE(read.at(0), seeds);
    QVERIFY(read.at(1) >= seeds - 1);
    QVERIFY(read.at(2) >= seeds - 2);
    // Hard is meant to fail sometimes, but not to be hopeless.
    QVERIFY(read.at(3) >= 1);
    QVERIFY(read.at(3) <= read.at(1));
}

QTEST_GUILESS_MAIN(TestSimCamera)
#include "tst_simcamera.moc"
