/*
 * Tests how a camera worker chooses a mode, crops, mirrors and turns frames, limits how many are
 * under way and reports failures. Apart from the test with a real camera, frames are painted in
 * memory and pushed into updateImg() of a fresh cameraProc, and the result is read from its
 * newFrame signal straight after the call, so no event loop has to run. Table-driven tests take
 * their rows from the _data slot of the same name. The helpers in the tessary namespace are called
 * directly. realCameraDeliversSquareFrames waits on hardware and is skipped where no camera is
 * listed.
 */
#include "cameraproc.h"
#include "qtcameracapture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using Settings = QList<QCameraViewfinderSettings>;

// Qt Test runs initTestCase first, then the other slots in the order declared, each test once for
// every row that its _data slot adds. Every test that needs a cameraProc builds its own, so no
// mirror, turn or frame count carries over from one row to the next.
class TestCameraProc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chooseSettings_data();
    void chooseSettings();
    void infoText_data();
    void infoText();
    void cropOfSetting_data();
    void cropOfSetting();
    void cropFollowsEachFrame_data();
    void cropFollowsEachFrame();
    void fastSmallSettingCropsItsOwnFrames();
    void mirrorAndRotate_data();
    void mirrorAndRotate();
    void mirrorAndRotationSurviveReset();
    void startCamRefusals_data();
    void startCamRefusals();
    void resetWithoutCamera();
    void stopWithoutCameraDoesNothing();
    void usableFormats_data();
    void usableFormats();
    void frameBound_data();
    void frameBound();
    void realCameraDeliversSquareFrames();
};

static QCameraViewfinderSettings setting(int width, int height, double maxFps,
                                         QVideoFrame::PixelFormat format = QVideoFrame::Format_YUYV,
                                         double minFps = 5.0)
{
    // Without a format the mode is raw YUYV, and without a lowest rate it is 5 fps. Two settings
    // compare equal only when all these values agree, so rows that differ in format alone can
    // still be told apart.
    QCameraViewfinderSettings s;
    s.setResolution(width, height);
    s.setMaximumFrameRate(maxFps);
    s.setMinimumFrameRate(minFps);
    s.setPixelFormat(format);
    return s;
}

// Every pixel tells where it came from: red and green the low bits of x and y, blue the high bits.
static QImage coordinateImage(int width, int height)
{
    // Pixel (600, 180) becomes red 88 (600 - 512), green 180 and blue 32 (2 << 4). The high bits
    // have four bits of blue per axis, so positions stay unique up to 4095 either way, well beyond
    // the frames used here.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)));
    }
    return image;
}

static QRgb coordinatePixel(int x, int y)
{
    // The same formula as in coordinateImage(); the two must change together, or the crop tests
    // compare against the wrong position.
    return qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8));
}

// The 3 by 3 pixels of a frame as the digits 1 to 9 that were painted on them, row by row.
static QImage numberedSquare()
{
    // A 5 by 3 frame has a shorter side of 3 and two spare columns, so the crop starts at column 1
    // and keeps exactly the painted digits.
    QImage image(5, 3, QImage::Format_RGB32);
    // Their blue is 0, so a crop at the wrong column would show up as a digit 0, which no expected
    // text contains.
    image.fill(qRgb(250, 0, 0)); // columns 0 and 4 are cut away by the crop
    for (int i = 0; i < 9; ++i)
        image.setPixel(1 + i % 3, i / 3, qRgb(0, 0, i + 1));
    return image;
}

static QString digitsOf(const QImage& image)
{
    // Only blue is read, one number per pixel, so the text has one character per pixel just as
    // long as the painted values stay below 10.
    QString digits;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            digits.append(QString::number(qBlue(image.pixel(x, y))));
    }
    return digits;
}

static QImage lastFrame(const QSignalSpy& spy)
{
    // A null image comes back both when nothing was emitted and when the last frame was null. A
    // test that must tell these apart checks the signal count as well, as resetWithoutCamera()
    // does.
    return spy.isEmpty() ? QImage() : spy.last().at(0).value<QImage>();
}

void TestCameraProc::initTestCase()
{
    // As the program's main() does, before any camera: a webcam that offers only JPEG is then decoded.
    tessary::prepareCameraSource();
    // QSignalSpy can store a signal's arguments only when their types are known to the meta-type
    // system, so this has to run before the first spy is made.
    qRegisterMetaType<QImage>();
    // The name has to be spelled as in the signal's signature, because the spy looks the type up
    // by that text.
    qRegisterMetaType<QList<QCameraInfo>>("QList<QCameraInfo>");
}

void TestCameraProc::chooseSettings_data()
{
    using F = QVideoFrame;
    QTest::addColumn<Settings>("all");
    QTest::addColumn<int>("chosen"); // index into all, or -1 for the setting held before
    // The number of modes that remain once unusable ones are left out, not the number listed.
    QTest::addColumn<int>("candidates");
    const auto jpeg = F::Format_Jpeg;
    // Webcams list their raw modes first, as V4L2 reports them.
    QTest::newRow("720p webcam: MJPEG 1280x720 at 30, not raw 1280x720 at 10 or 640x480 at 30")
        << Settings {setting(640, 480, 30), setting(1280, 720, 10), setting(640, 480, 30, jpeg),
                     setting(1280, 720, 30, jpeg)}
        << 3 << 4;
    // Both MJPEG modes run at 30 and are large enough for a crop of 720, so here the size decides,
    // and the bigger one loses.
    QTest::newRow("1080p webcam: MJPEG 1280x720 at 30, not 1920x1080 at 30")
        << Settings {setting(640, 480, 30),       setting(1280, 720, 10),        setting(1920, 1080, 5),
                     setting(640, 480, 30, jpeg), setting(1920, 1080, 30, jpeg), setting(1280, 720, 30, jpeg)}
        << 5 << 6;
    // At 10 fps the mode that fills the crop is too slow to be preferred, so the rate decides
    // between the others and 640x480 beats 320x240 at the same 30.
    QTest::newRow("raw-only webcam: 640x480 at 30 is faster than 1280x720 at 10")
        << Settings {setting(1280, 720, 10), setting(640, 480, 30), setting(320, 240, 30)} << 1 << 3;
    QTest::newRow("640x480-only webcam: its fastest mode")
        << Settings {setting(640, 480, 15), setting(640, 480, 30), setting(320, 240, 30)} << 1 << 3;
    // All four have a shorter side of at least 720 and the same rate. The expected one is neither
    // the first, the smallest nor the largest, so no simple rule of that kind would pass.
    QTest::newRow("1280x720 over 960x720 and 1024x768 at the same rate")
        << Settings {setting(960, 720, 30), setting(1024, 768, 30, jpeg), setting(1280, 720, 30),
                     setting(1280, 960, 30)}
        << 2 << 4;
    QTest::newRow("raw over MJPEG at equal rate and size")
        << Settings {setting(1280, 720, 30, jpeg), setting(1280, 720, 30, F::Format_NV12)} << 1 << 2;
    // This row and the next fix the limit from both sides: 25 fps still counts as full speed and
    // beats 60 fps at 640x480, while 24 fps loses to 30.
    QTest::newRow("filling the crop at 25 fps beats a faster small mode")
        << Settings {setting(640, 480, 60), setting(1280, 720, 25)} << 1 << 2;
    QTest::newRow("filling the crop below 25 fps does not")
        << Settings {setting(1920, 1080, 24, jpeg), setting(640, 480, 30)} << 1 << 2;
    // Read with the 1080p row above: rate is compared before size, so 1920x1080 wins at 60 but not
    // at an equal 30.
    QTest::newRow("among full-speed modes the faster wins")
        << Settings {setting(1280, 720, 30, jpeg), setting(1920, 1080, 60, jpeg)} << 1 << 2;
    // The two differ only in pixel format, which is how the comparison can tell that index 0 was
    // taken and not index 1.
    QTest::newRow("among equal modes the camera's first wins")
        << Settings {setting(1280, 720, 30), setting(1280, 720, 30, F::Format_NV21)} << 0 << 2;
    // Of three modes one is left, so the candidate count is 1, while the chosen index still refers
    // to the full list.
    QTest::newRow("modes in no usable format or of no size are left out")
        << Settings {setting(1920, 1080, 30, F::Format_Invalid), setting(0, 0, 60), setting(640, 480, 30)} << 2 << 1;
    QTest::newRow("with no usable mode the one held before stays")
        << Settings {setting(1280, 720, 30, F::Format_Invalid)} << -1 << 0;
    QTest::newRow("with no mode at all the one held before stays") << Settings {} << -1 << 0;
}

void TestCameraProc::chooseSettings()
{
    QFETCH(Settings, all);
    QFETCH(int, chosen);
    QFETCH(int, candidates);
    // No row lists 800x600 at 15 fps, so when this setting comes back it can only be the one
    // passed in.
    const QCameraViewfinderSettings before = setting(800, 600, 15, QVideoFrame::Format_RGB32);
    const tessary::ViewfinderChoice choice
        = tessary::chooseViewfinderSettings(all, tessary::usableFormats(all, true), before);
    // An index of -1 stands for the earlier setting; the condition also keeps all.at() from being
    // called with it.
    QCOMPARE(choice.chosen, chosen < 0 ? before : all.at(chosen));
    QCOMPARE(choice.candidates.size(), candidates);
}

void TestCameraProc::infoText_data()
{
    QTest::addColumn<QCameraViewfinderSettings>("settings");
    QTest::addColumn<QString>("text");
    // QString reads these literals as UTF-8, so the file has to stay in that encoding for the
    // texts to match.
    QTest::newRow("a 1280x720 setting at 5 to 30 fps")
        << setting(1280, 720, 30, QVideoFrame::Format_YUYV, 5) << QString("分辨率：1280×720\n帧率：5~30");
    // Truncated, not rounded: 29.97 gives 29 and 7.5 gives 7.
    QTest::newRow("fractional frame rates lose their fraction")
        << setting(640, 480, 29.97, QVideoFrame::Format_YUYV, 7.5) << QString("分辨率：640×480\n帧率：7~29");
    // A setting without a resolution holds an invalid QSize, whose sides are -1, and rates of 0.
    // The text prints them as they are.
    QTest::newRow("no setting chosen") << QCameraViewfinderSettings() << QString("分辨率：-1×-1\n帧率：0~0");
}

void TestCameraProc::infoText()
{
    QFETCH(QCameraViewfinderSettings, settings);
    QFETCH(QString, text);
    QCOMPARE(tessary::cameraInfoText(settings), text);
}

void TestCameraProc::cropOfSetting_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("square");
    QTest::newRow("1280x720 keeps the middle 720") << QSize(1280, 720) << QRect(280, 0, 720, 720);
    // The side is capped at 720 and the rest is split evenly: (1920 - 720) / 2 = 600 and (1080 -
    // 720) / 2 = 180.
    QTest::newRow("1920x1080 keeps the middle 720 both ways") << QSize(1920, 1080) << QRect(600, 180, 720, 720);
    QTest::newRow("640x480 keeps its shorter side") << QSize(640, 480) << QRect(80, 0, 480, 480);
    QTest::newRow("an odd spare column stays on the right") << QSize(721, 720) << QRect(0, 0, 720, 720);
    // 641 - 480 leaves 161 rows; the integer half, 80, goes above the square and 81 rows stay
    // below.
    QTest::newRow("an odd spare row stays at the bottom") << QSize(480, 641) << QRect(0, 80, 480, 480);
    // The cap does not apply here: the side is 719, and (1000 - 719) / 2 = 140 rows are cut off at
    // the top.
    QTest::newRow("one side short of 720 sets the side") << QSize(719, 1000) << QRect(0, 140, 719, 719);
    QTest::newRow("no size, no square") << QSize(-1, -1) << QRect();
}

void TestCameraProc::cropOfSetting()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, square);
    QCOMPARE(tessary::centredSquare(frame), square);
}

void TestCameraProc::cropFollowsEachFrame_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("square");
    QTest::newRow("a 1920x1080 frame") << QSize(1920, 1080) << QRect(600, 180, 720, 720);
    QTest::newRow("a 1280x720 frame") << QSize(1280, 720) << QRect(280, 0, 720, 720);
    QTest::newRow("a 640x480 frame") << QSize(640, 480) << QRect(80, 0, 480, 480);
    // Of 201 spare rows 100 go above the square, so the odd row is also tested on real pixels and
    // not just on the rectangle.
    QTest::newRow("a tall 300x501 frame") << QSize(300, 501) << QRect(0, 100, 300, 300);
}

void TestCameraProc::cropFollowsEachFrame()
{
    // No setting has been chosen (no camera), so only the frames themselves can give the square.
    QFETCH(QSize, frame);
    QFETCH(QRect, square);
    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    // The second round returns to the small frame after the large one, so a square remembered from
    // an earlier frame would be caught in both directions.
    for (int round = 0; round < 2; ++round) {
        // Sizes change from frame to frame; each is cut by its own size.
        worker.updateImg(coordinateImage(33, 20));
        QCOMPARE(lastFrame(frames).size(), QSize(20, 20));
        worker.updateImg(coordinateImage(frame.width(), frame.height()));
        const QImage out = lastFrame(frames);
        QCOMPARE(out.size(), square.size());
        // The two opposite corners are enough to place the square, since its size is already
        // checked and every pixel encodes its own position.
        QCOMPARE(out.pixel(0, 0), coordinatePixel(square.left(), square.top()));
        // QRect::right() and bottom() name the last pixel inside: for a square at (600, 180) with
        // side 720 that is (1319, 899).
        QCOMPARE(out.pixel(out.width() - 1, out.height() - 1), coordinatePixel(square.right(), square.bottom()));
    }
}

void TestCameraProc::fastSmallSettingCropsItsOwnFrames()
{
    // A faster mode below 720 wins over a slow one that fills the crop; its frames must still give
    // a picture, not a square of 720 placed far outside them.
    const Settings all {setting(1280, 720, 10), setting(640, 480, 30)};
    // Here the choice is given the whole convertible list, which contains the YUYV of both modes,
    // so the formats rule out neither and speed decides.
    const tessary::ViewfinderChoice choice
        = tessary::chooseViewfinderSettings(all, tessary::convertiblePixelFormats(), QCameraViewfinderSettings());
    QCOMPARE(choice.chosen.resolution(), QSize(640, 480));
    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    worker.updateImg(coordinateImage(640, 480));
    const QImage out = lastFrame(frames);
    QCOMPARE(out.size(), QSize(480, 480));
    QCOMPARE(out.pixel(0, 0), coordinatePixel(80, 0));
    // The crop starts at column 80, so its last column 479 comes from column 559 of the frame.
    QCOMPARE(out.pixel(479, 479), coordinatePixel(559, 479));
}

void TestCameraProc::mirrorAndRotate_data()
{
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    QTest::addColumn<int>("turns");
    QTest::addColumn<QString>("digits");
    QTest::newRow("no request leaves the square as it is") << 0 << 0 << 0 << "123456789";
    // Clockwise, the left column read from the bottom up, 7 4 1, becomes the top row.
    QTest::newRow("one turn is a quarter turn clockwise") << 0 << 0 << 1 << "741852963";
    QTest::newRow("two turns are a half turn") << 0 << 0 << 2 << "987654321";
    QTest::newRow("three turns are a quarter turn back") << 0 << 0 << 3 << "369258147";
    QTest::newRow("four turns come back to the start") << 0 << 0 << 4 << "123456789";
    QTest::newRow("five turns are one turn") << 0 << 0 << 5 << "741852963";
    QTest::newRow("a horizontal mirror swaps left and right") << 1 << 0 << 0 << "321654987";
    QTest::newRow("two horizontal mirrors come back") << 2 << 0 << 0 << "123456789";
    QTest::newRow("a vertical mirror swaps top and bottom") << 0 << 1 << 0 << "789456123";
    QTest::newRow("two vertical mirrors come back") << 0 << 2 << 0 << "123456789";
    QTest::newRow("both mirrors make a half turn") << 1 << 1 << 0 << "987654321";
    // This row fixes the order of the two steps. Turning gives 741/852/963 and mirroring that
    // gives 147/258/369; mirroring first and turning afterwards would give 963852741.
    QTest::newRow("a mirrored square is turned as shown, then mirrored") << 1 << 0 << 1 << "147258369";
}

void TestCameraProc::mirrorAndRotate()
{
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    QFETCH(int, turns);
    QFETCH(QString, digits);
    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    // The mirrors are requested before the turns, yet the expected digits are those of a turn
    // followed by a mirror: the requests add up to a state, and their order does not matter.
    for (int i = 0; i < horizontal; ++i)
        worker.goHorizonMirror();
    for (int i = 0; i < vertical; ++i)
        worker.goVerMirror();
    for (int i = 0; i < turns; ++i)
        worker.goRotate();
    worker.updateImg(numberedSquare());
    QCOMPARE(digitsOf(lastFrame(frames)), digits);
    // The transform must be the identity exactly when the digits come out unchanged. The
    // remainders reduce the requests to what they amount to: two mirrors or four turns are none.
    QCOMPARE(tessary::mirrorRotateTransform(horizontal % 2, vertical % 2, turns % 4).isIdentity(),
             digits == "123456789");
}

void TestCameraProc::mirrorAndRotationSurviveReset()
{
    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    worker.goHorizonMirror();
    worker.goRotate();
    // The reset sends a null frame but must leave the mirror and the turn in place, so the next
    // frame shows both.
    worker.resetCam();
    QVERIFY(lastFrame(frames).isNull());
    worker.updateImg(numberedSquare());
    QCOMPARE(digitsOf(lastFrame(frames)), QString("147258369"));
    // The state goes on from where it was: three more turns and a mirror give the identity.
    worker.goRotate();
    worker.goRotate();
    worker.goRotate();
    worker.goHorizonMirror();
    worker.updateImg(numberedSquare());
    QCOMPARE(digitsOf(lastFrame(frames)), QString("123456789"));
}

void TestCameraProc::startCamRefusals_data()
{
    // The expected messages depend on the machine: the list of cameras is read here, and the same
    // index gets another answer when it is empty.
    const int count = QCameraInfo::availableCameras().size();
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // With no camera at all, every index gets the same answer.
    QTest::newRow("no camera chosen") << -1 << QString(count ? "未选择摄像头" : "未找到摄像头");
    // Valid indexes end at count - 1, so this is the first one past the end. Without a camera it
    // is index 0.
    QTest::newRow("an index equal to the number of cameras")
        << count << QString(count ? "选择摄像头错误" : "未找到摄像头");
    QTest::newRow("an index far past the list") << count + 7 << QString(count ? "选择摄像头错误" : "未找到摄像头");
}

void TestCameraProc::startCamRefusals()
{
    QFETCH(int, index);
    QFETCH(QString, message);
    cameraProc worker;
    QSignalSpy fails(&worker, &cameraProc::camFail);
    QSignalSpy infos(&worker, &cameraProc::ui_camInfo);
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    worker.startCam(index);
    // Checked without running an event loop, so the refusal has to be reported before startCam()
    // returns, and exactly once.
    QCOMPARE(fails.count(), 1);
    QCOMPARE(fails.at(0).at(0).toString(), message);
    QCOMPARE(infos.count(), 0);
    QCOMPARE(frames.count(), 0);
    // Nothing was opened: a frame still goes through untouched by any camera state.
    worker.updateImg(coordinateImage(4, 4));
    QCOMPARE(frames.count(), 1);
}

void TestCameraProc::resetWithoutCamera()
{
    cameraProc worker;
    QList<QList<QCameraInfo>> lists;
    connect(&worker, &cameraProc::newCamInfo, this, [&lists](const QList<QCameraInfo>& list) { lists.append(list); });
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.resetCam();
    QCOMPARE(lists.size(), 1);
    // Even with no camera open a reset reports the current list once and sends one null frame, and
    // it is not a failure.
    QCOMPARE(lists.at(0), QCameraInfo::availableCameras());
    QCOMPARE(frames.count(), 1);
    QVERIFY(frames.at(0).at(0).value<QImage>().isNull());
    QCOMPARE(fails.count(), 0);
}

void TestCameraProc::stopWithoutCameraDoesNothing()
{
    cameraProc worker;
    QSignalSpy lists(&worker, &cameraProc::newCamInfo);
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.stopCam();
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(lists.count() + frames.count() + fails.count(), 0);
}

void TestCameraProc::frameBound_data()
{
    // Script: f a frame arrives, n a null frame arrives, t the consumer confirms one, r reset.
    // Outcome: what left the worker, F a frame, N a null frame.
    QTest::addColumn<int>("bound");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("without a bound every frame goes out") << 0 << "ffffff"
                                                          << "FFFFFF";
    QTest::newRow("a negative bound is no bound") << -2 << "ffff"
                                                  << "FFFF";
    QTest::newRow("at the bound further frames are dropped") << 2 << "fffff"
                                                             << "FF";
    // With a bound of 2 the third frame is dropped; each t then frees one place, which the next f
    // takes, so four of the seven frames go out.
    QTest::newRow("each confirmation lets one more frame through") << 2 << "ffftfftff"
                                                                   << "FFFF";
    QTest::newRow("null frames go out even at the bound and are not counted") << 1 << "fnntf"
                                                                              << "FNNF";
    // The reset itself gives the N, and after it two frames pass again although none of the first
    // two was confirmed.
    QTest::newRow("a reset starts the count again") << 2 << "fffrfff"
                                                    << "FFNFF";
    // If the three early confirmations took the count to -3, all three frames would pass and the
    // outcome would be FFF.
    QTest::newRow("confirmations never take the count below zero") << 1 << "tttfff"
                                                                   << "F";
    // If the two dropped frames were counted, one confirmation would leave the count at 2 and the
    // last frame would be dropped too.
    QTest::newRow("a frame dropped at the bound is not counted") << 1 << "ffftf"
                                                                 << "FF";
}

void TestCameraProc::frameBound()
{
    QFETCH(int, bound);
    QFETCH(QString, script);
    QFETCH(QString, outcome);
    cameraProc worker;
    worker.setMaxFramesInFlight(bound);
    QString out;
    // The test plays the consumer: receiving a frame here confirms nothing, and only a t in the
    // script calls frameTaken().
    connect(&worker, &cameraProc::newFrame, this,
            [&out](const QImage& image) { out.append(image.isNull() ? 'N' : 'F'); });
    const QImage frame = coordinateImage(8, 6);
    for (QChar step : script) {
        if (step == 'f')
            worker.updateImg(frame);
        else if (step == 'n')
            worker.updateImg(QImage());
        else if (step == 't')
            worker.frameTaken();
        else if (step == 'r')
            worker.resetCam();
    }
    QCOMPARE(out, outcome);
}

void TestCameraProc::realCameraDeliversSquareFrames()
{
    if (QCameraInfo::availableCameras().isEmpty())
        QSKIP("no camera on this machine");
    cameraProc worker;
    QSignalSpy fails(&worker, &cameraProc::camFail);
    QSignalSpy infos(&worker, &cameraProc::ui_camInfo);
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    worker.resetCam();
    worker.startCam(0);
    // The setting is described once the camera has loaded, which a real device takes its time for.
    QTRY_VERIFY_WITH_TIMEOUT(!infos.isEmpty() || !fails.isEmpty(), 15000);
    // value() returns a default for an index past the end, so the message can be built even when
    // no failure was recorded.
    QVERIFY2(fails.isEmpty(), qPrintable(fails.value(0).value(0).toString()));
    QCOMPARE(infos.count(), 1);
    // The minus signs are optional because a setting without a resolution is described as -1×-1,
    // as in infoText_data().
    QVERIFY(
        QRegularExpression("^分辨率：-?\\d+×-?\\d+\n帧率：\\d+~\\d+$").match(infos.at(0).at(0).toString()).hasMatch());
    // The reset before the start has already sent a null frame, so a count above 1 shows that
    // something came after it, and the second condition that it is a picture.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 1 && !lastFrame(frames).isNull(), 15000);
    const QImage frame = lastFrame(frames);
    QCOMPARE(frame.width(), frame.height());
    QVERIFY(frame.width() <= 720);
    worker.resetCam();
    QVERIFY(lastFrame(frames).isNull());
}

void TestCameraProc::usableFormats_data()
{
    using F = QVideoFrame;
    QTest::addColumn<Settings>("modes");
    QTest::addColumn<bool>("decode");
    QTest::addColumn<QList<QVideoFrame::PixelFormat>>("usable");
    const Settings mixed {setting(1280, 720, 30, F::Format_Jpeg), setting(1280, 720, 10, F::Format_YUYV)};
    // The expected list keeps the order of the modes, and the comparison is sensitive to it.
    QTest::newRow("raw and JPEG, with the decoding source: both")
        << mixed << true << QList<F::PixelFormat> {F::Format_Jpeg, F::Format_YUYV};
    QTest::newRow("raw and JPEG, without it: the raw modes")
        << mixed << false << QList<F::PixelFormat> {F::Format_YUYV};
    // These formats count as usable although the capture surface itself does not accept UYVY; they
    // need no decoding source either.
    QTest::newRow("grey and UYVY are converted by the backend")
        << Settings {setting(640, 480, 30, F::Format_Y8), setting(640, 480, 30, F::Format_UYVY)} << false
        << QList<F::PixelFormat> {F::Format_Y8, F::Format_UYVY};
    QTest::newRow("no modes known") << Settings {} << true << QList<F::PixelFormat> {};
}

// JPEG modes count only through the decoding source; raw modes always count.
void TestCameraProc::usableFormats()
{
    QFETCH(Settings, modes);
    QFETCH(bool, decode);
    QFETCH(QList<QVideoFrame::PixelFormat>, usable);
    QCOMPARE(tessary::usableFormats(modes, decode), usable);
}

// Runs with a QCoreApplication and so needs no display. QImage works that way; a test that used
// QPixmap or a widget would not.
QTEST_GUILESS_MAIN(TestCameraProc)
#include "tst_cameraproc.moc"
