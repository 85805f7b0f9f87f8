// The camera worker on Qt's real camera stack (QCamera, GStreamer, v4l2src), fed by the simulated webcam.
#include "cameraproc.h"
#include "qzxing.h"
#include "webcamfixture.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <dlfcn.h>
#include <gst/gst.h>

using namespace tessary::testsupport;

class TestWebcam : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void settingChosenOnceLoaded_data();
    void settingChosenOnceLoaded();
    void typicalWebcamStreamsItsFullSpeedMode();
    void environmentUnchangedWhileCamerasOpen();
    void stallShownUntilPicturesReturn();
    void failureMidStream_data();
    void failureMidStream();
    void noPictureInTime();
    void refusals_data();
    void refusals();
    void noCameraFound();
    void slowWindowSinkNotTried();

private:
    WebcamSettings fixture(const QByteArray& format, QSize size, const QString& text);
    QByteArray framesFile(const QByteArray& format, QSize size, const QString& text);

    QTemporaryDir dir;
    int files = 0;
};

static QImage lastImage(const QSignalSpy& spy)
{
    return spy.isEmpty() ? QImage() : spy.last().at(0).value<QImage>();
}

namespace {

// A window sink that, like kmssink on a machine without a display device, takes seconds to find that it
// cannot start. It offers the overlay interface and outranks every other video sink, so that a search for a
// window sink tries it first.
constexpr int kSlowSinkStartMs = 6000;
std::atomic<int> slowSinkStarts {0};
GstElementClass* slowSinkParent = nullptr;

struct SlowSink
{
    GstElement element;
};

struct SlowSinkClass
{
    GstElementClass parentClass;
};

GstStateChangeReturn slowSinkChangeState(GstElement* element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        ++slowSinkStarts;
        g_usleep(kSlowSinkStartMs * G_TIME_SPAN_MILLISECOND);
        return GST_STATE_CHANGE_FAILURE;
    }
    return slowSinkParent->change_state(element, transition);
}

void slowSinkClassInit(gpointer klass, gpointer)
{
    slowSinkParent = static_cast<GstElementClass*>(g_type_class_peek_parent(klass));
    GstElementClass* elementClass = static_cast<GstElementClass*>(klass);
    elementClass->change_state = slowSinkChangeState;
    GstCaps* any = gst_caps_new_any();
    gst_element_class_add_pad_template(elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, any));
    gst_caps_unref(any);
    gst_element_class_set_static_metadata(elementClass, "Slow window sink", "Sink/Video", "A window sink slow to fail",
                                          "Tessary");
}

void slowSinkInit(GTypeInstance* instance, gpointer klass)
{
    GstPadTemplate* pad = gst_element_class_get_pad_template(static_cast<GstElementClass*>(klass), "sink");
    gst_element_add_pad(reinterpret_cast<GstElement*>(instance), gst_pad_new_from_template(pad, "sink"));
}

// Registers the slow sink and removes the sinks the camera backend asks for by name, as on a machine without
// GStreamer's X11 sinks. False when the overlay interface cannot be found.
bool installSlowWindowSink()
{
    // The interface lives in GStreamer's video library, which Qt's camera service links.
    void* video = dlopen("libgstvideo-1.0.so.0", RTLD_NOW);
    using GetType = GType (*)();
    const auto overlayType = video ? reinterpret_cast<GetType>(dlsym(video, "gst_video_overlay_get_type")) : nullptr;
    if (!overlayType)
        return false;
    const GType type
        = g_type_register_static_simple(GST_TYPE_ELEMENT, "TessarySlowSink", sizeof(SlowSinkClass), slowSinkClassInit,
                                        sizeof(SlowSink), slowSinkInit, static_cast<GTypeFlags>(0));
    const GInterfaceInfo overlay {nullptr, nullptr, nullptr};
    g_type_add_interface_static(type, overlayType(), &overlay);
    if (!gst_element_register(nullptr, "tessaryslowsink", GST_RANK_PRIMARY + 100, type))
        return false;
    GstRegistry* registry = gst_registry_get();
    for (const char* name : {"vaapisink", "xvimagesink", "ximagesink"}) {
        if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name)) {
            gst_registry_remove_feature(registry, feature);
            gst_object_unref(feature);
        }
    }
    return true;
}

} // namespace

void TestWebcam::initTestCase()
{
    QVERIFY2(webcamLoaded(), "run through ctest, which preloads the simulated webcam");
    tessary::prepareCameraSource();
    QVERIFY(dir.isValid());
}

WebcamSettings TestWebcam::fixture(const QByteArray& format, QSize size, const QString& text)
{
    WebcamSettings s;
    s.file = QFile::encodeName(dir.filePath(QString("frames%1").arg(++files)));
    s.format = format;
    s.size = size;
    const QByteArray frame = webcamFrame(webcamScene(text, size), format);
    if (!writeWebcamFile(QFile::decodeName(s.file), {frame, frame}))
        qFatal("cannot write the webcam's frames");
    return s;
}

QByteArray TestWebcam::framesFile(const QByteArray& format, QSize size, const QString& text)
{
    const QString path = dir.filePath(QString("frames%1").arg(++files));
    const QByteArray frame = webcamFrame(webcamScene(text, size), format);
    if (!writeWebcamFile(path, {frame, frame}))
        qFatal("cannot write the webcam's frames");
    return QFile::encodeName(path);
}

void TestWebcam::formats_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("io");

    const QSize vga(640, 480);
    const QSize hd(1280, 720);
    for (const char* format : {"YUYV", "UYVY", "NV12", "YU12", "RGB3", "BGR3", "GREY", "MJPG"})
        QTest::addRow("%s 640x480", format) << QByteArray(format) << vga << QByteArray();
    for (const char* format : {"YUYV", "NV12", "MJPG"})
        QTest::addRow("%s 1280x720", format) << QByteArray(format) << hd << QByteArray();
    QTest::newRow("YUYV read()") << QByteArray("YUYV") << vga << QByteArray("read");
    // Rows the backend pads to whole 4-byte words.
    QTest::newRow("NV12 402x302") << QByteArray("NV12") << QSize(402, 302) << QByteArray();
    QTest::newRow("YUYV 401x300") << QByteArray("YUYV") << QSize(401, 300) << QByteArray();
}

// Every format reaches the worker as frames cropped to the centred square, with the code still readable,
// and the camera runs in the setting described.
void TestWebcam::formats()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(QByteArray, io);
    const QString text = QStringLiteral("[0a0000]Tessary-%1[!1a0000][webcam.bin]").arg(QString::fromLatin1(format));
    WebcamSettings s = fixture(format, size, text);
    s.io = io;
    applyWebcam(s);

    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    QSignalSpy infos(&worker, &cameraProc::ui_camInfo);
    worker.resetCam();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull() || !fails.isEmpty(), 10000);
    QVERIFY2(fails.isEmpty(), qPrintable(fails.value(0).value(0).toString()));

    const QImage frame = lastImage(frames);
    const int side = std::min({size.width(), size.height(), tessary::kCropSide});
    QCOMPARE(frame.size(), QSize(side, side));
    QZXing reader;
    QCOMPARE(reader.decodeImage(frame), text);
    QCOMPARE(infos.count(), 1);
    QCOMPARE(infos.at(0).at(0).toString(), QString("分辨率：%1×%2\n帧率：30~30").arg(size.width()).arg(size.height()));
    worker.resetCam();
    QVERIFY(lastImage(frames).isNull());
}

// Of a camera's modes the worker applies the smallest that fills the crop, 1280 x 720 at 30 frames a
// second here, and the camera really runs in it. A camera the worker cannot ask itself gets the setting from
// the backend's own list, which exists only once the camera has loaded.
void TestWebcam::settingChosenOnceLoaded_data()
{
    QTest::addColumn<bool>("askDevice");
    QTest::newRow("the device asked for its modes") << true;
    QTest::newRow("the backend's list once loaded") << false;
}

void TestWebcam::settingChosenOnceLoaded()
{
    QFETCH(bool, askDevice);
    const QString name = askDevice ? QStringLiteral("modes") : QStringLiteral("backend");
    const QString text = QStringLiteral("[0a0000]%1[!1a0000][webcam.bin]").arg(name);
    const QImage panel = codeOnPanel(text, 360).convertToFormat(QImage::Format_Grayscale8);
    QByteArray grey;
    for (int y = 0; y < panel.height(); ++y)
        grey.append(reinterpret_cast<const char*>(panel.constScanLine(y)), panel.width());
    WebcamSettings s;
    s.file = QFile::encodeName(dir.filePath(name + ".grey"));
    QVERIFY(writeWebcamFile(QFile::decodeName(s.file), {grey}));
    s.source = QSize(360, 360);
    s.size = QSize(640, 480);
    s.sizes = "640x480,1920x1080,1280x720";
    s.report = QFile::encodeName(dir.filePath(name + ".report"));
    applyWebcam(s);

    cameraProc worker;
    worker.setAskDevice(askDevice);
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy infos(&worker, &cameraProc::ui_camInfo);
    worker.resetCam();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull(), 10000);
    QFile report(QFile::decodeName(s.report));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll().trimmed().split('\n').last(), QByteArray("1280x720"));
    QCOMPARE(lastImage(frames).size(), QSize(720, 720));
    QZXing reader;
    QCOMPARE(reader.decodeImage(lastImage(frames)), text);
    QCOMPARE(infos.count(), 1);
    QCOMPARE(infos.at(0).at(0).toString(), QStringLiteral("分辨率：1280×720\n帧率：30~30"));
    worker.resetCam();
}

// The common USB webcam gives 1280 x 720 at 30 frames a second only as MJPEG; its raw modes are 1280 x 720
// at 10 and 640 x 480 at 30. The worker runs it in the MJPEG mode; the frame rate it reaches there is
// bench_webcam's to measure.
void TestWebcam::typicalWebcamStreamsItsFullSpeedMode()
{
    const QString text = QStringLiteral("[0a0000]typical[!1a0000][webcam.bin]");
    const QSize hd(1280, 720);
    WebcamSettings s;
    s.modes = "YUYV 640x480@30 " + framesFile("YUYV", QSize(640, 480), text) + ";YUYV 1280x720@10 "
        + framesFile("YUYV", hd, text) + ";MJPG 640x480@30 " + framesFile("MJPG", QSize(640, 480), text)
        + ";MJPG 1280x720@30 " + framesFile("MJPG", hd, text);
    s.report = QFile::encodeName(dir.filePath("typical.report"));
    applyWebcam(s);

    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    QSignalSpy infos(&worker, &cameraProc::ui_camInfo);
    worker.resetCam();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull() || !fails.isEmpty(), 10000);
    QVERIFY2(fails.isEmpty(), qPrintable(fails.value(0).value(0).toString()));
    QCOMPARE(infos.value(0).value(0).toString(), QStringLiteral("分辨率：1280×720\n帧率：30~30"));
    QFile report(QFile::decodeName(s.report));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll().trimmed().split('\n').last(), QByteArray("MJPG 1280x720@30"));
    QCOMPARE(lastImage(frames).size(), QSize(720, 720));
    QZXing reader;
    QCOMPARE(reader.decodeImage(lastImage(frames)), text);

    QVERIFY(fails.isEmpty());
    worker.resetCam();
}

// Other threads read the environment at any time, so opening and closing cameras, in a JPEG mode and in a
// raw one, leaves the camera source's setting as it was before any thread ran. Sampled whenever the event
// loop turns, the camera loading meanwhile.
void TestWebcam::environmentUnchangedWhileCamerasOpen()
{
    const char* variable = "QT_GSTREAMER_CAMERABIN_VIDEOSRC";
    const QByteArray before = qgetenv(variable);
    QByteArrayList seen;
    const auto sample = [&] {
        const QByteArray now = qgetenv(variable);
        if (now != before && !seen.contains(now))
            seen.append(now);
    };
    QTimer sampler;
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, this, sample);
    sampler.start();

    const QString text = QStringLiteral("[0a0000]environment[!1a0000][webcam.bin]");
    for (const QByteArray& mode : {QByteArray("MJPG 1280x720@30"), QByteArray("YUYV 640x480@30")}) {
        const QByteArray format = mode.left(4);
        const QSize size = mode.startsWith("MJPG") ? QSize(1280, 720) : QSize(640, 480);
        WebcamSettings s;
        s.modes = mode + " " + framesFile(format, size, text);
        s.report = QFile::encodeName(dir.filePath("environment.report"));
        applyWebcam(s);

        cameraProc worker;
        QSignalSpy frames(&worker, &cameraProc::newFrame);
        QSignalSpy fails(&worker, &cameraProc::camFail);
        worker.resetCam();
        worker.startCam(0);
        sample();
        QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull() || !fails.isEmpty(), 10000);
        QVERIFY2(fails.isEmpty(), qPrintable(fails.value(0).value(0).toString()));
        QFile report(QFile::decodeName(s.report));
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll().trimmed().split('\n').last(), mode);
        QZXing reader;
        QCOMPARE(reader.decodeImage(lastImage(frames)), text);
        worker.resetCam();
        sample();
    }
    QVERIFY2(seen.isEmpty(), (QByteArray("changed to: ") + seen.join(" | ")).constData());
}

// A camera that stops sending pictures while open is shown as stalled, keeps running, and is shown as
// running again once its pictures return; nothing fails.
void TestWebcam::stallShownUntilPicturesReturn()
{
    const QString text = QStringLiteral("[0a0000]stall[!1a0000][webcam.bin]");
    WebcamSettings s = fixture(webcamFormat("YUYV"), QSize(640, 480), text);
    s.fail = "stall:15:6000";
    applyWebcam(s);

    cameraProc worker;
    worker.setStallTimeout(1500);
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    QSignalSpy states(&worker, &cameraProc::ui_camState);
    worker.resetCam();
    worker.startCam(0);
    QCOMPARE(states.value(0).value(0).toString(), tessary::openingText());
    QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 2, 5000);
    QCOMPARE(states.at(1).at(0).toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, 10000);
    QVERIFY2(states.at(2).at(0).toString().startsWith("摄像头已 "), qPrintable(states.at(2).at(0).toString()));
    const int stalledAt = frames.count();
    // The stall's length is told each second until the pictures come back: 4.5 s of it, so more than once.
    QTRY_VERIFY_WITH_TIMEOUT(states.count() > 3 && states.last().at(0).toString().isEmpty(), 15000);
    QStringList told;
    for (int i = 2; i + 1 < states.count(); ++i)
        told << states.at(i).at(0).toString();
    QVERIFY2(told.size() >= 2, qPrintable(told.join(" | ")));
    for (const QString& text : told)
        QVERIFY2(text.startsWith("摄像头已 "), qPrintable(text));
    QCOMPARE(told.removeDuplicates(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > stalledAt + 5, 5000);
    QZXing reader;
    QCOMPARE(reader.decodeImage(lastImage(frames)), text);
    QVERIFY2(fails.isEmpty(), qPrintable(fails.value(0).value(0).toString()));
    worker.resetCam();
}

void TestWebcam::failureMidStream_data()
{
    QTest::addColumn<QByteArray>("fail");
    QTest::newRow("read error") << QByteArray("read:10");
    QTest::newRow("device gone") << QByteArray("gone:10");
}

// A device that fails after its first frames is reported, and the camera opens again once it is back.
void TestWebcam::failureMidStream()
{
    QFETCH(QByteArray, fail);
    const QString text = QStringLiteral("[0a0000]again[!1a0000][webcam.bin]");
    WebcamSettings s = fixture(webcamFormat("YUYV"), QSize(640, 480), text);
    s.fail = fail;
    applyWebcam(s);

    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.resetCam();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!fails.isEmpty(), 10000);
    QVERIFY(frames.count() >= 5);
    QVERIFY2(fails.at(0).at(0).toString().startsWith(QStringLiteral("摄像头出错，已停止\n")),
             qPrintable(fails.at(0).at(0).toString()));
    QCOMPARE(fails.count(), 1);

    s.fail.clear();
    applyWebcam(s);
    worker.resetCam();
    frames.clear();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull(), 10000);
    QZXing reader;
    QCOMPARE(reader.decodeImage(lastImage(frames)), text);
    QCOMPARE(fails.count(), 1);
    worker.resetCam();
}

void TestWebcam::noPictureInTime()
{
    WebcamSettings s = fixture(webcamFormat("YUYV"), QSize(640, 480), "x");
    s.fail = "stall:0";
    applyWebcam(s);
    cameraProc worker;
    worker.setFirstFrameTimeout(1500);
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.resetCam();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!fails.isEmpty(), 10000);
    QCOMPARE(fails.at(0).at(0).toString(), tessary::noPictureText());
    QVERIFY(lastImage(frames).isNull());
    worker.resetCam();
}

void TestWebcam::refusals_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    QTest::newRow("none chosen") << -1 << QStringLiteral("未选择摄像头");
    QTest::newRow("past the list") << 1 << QStringLiteral("选择摄像头错误");
}

// With a camera listed, a missing choice and a wrong index keep their own answers.
void TestWebcam::refusals()
{
    QFETCH(int, index);
    QFETCH(QString, message);
    applyWebcam(fixture(webcamFormat("YUYV"), QSize(640, 480), "x"));
    // Qt keeps its camera list for half a second: wait until it lists the device.
    QTRY_COMPARE_WITH_TIMEOUT(QCameraInfo::availableCameras().size(), 1, 30000);
    cameraProc worker;
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.resetCam();
    worker.startCam(index);
    QCOMPARE(fails.count(), 1);
    QCOMPARE(fails.at(0).at(0).toString(), message);
}

void TestWebcam::noCameraFound()
{
    WebcamSettings s = fixture(webcamFormat("YUYV"), QSize(640, 480), "x");
    s.fail = "absent";
    applyWebcam(s);
    // Qt's backend keeps the camera list for half a second: wait until it lists none.
    QTRY_VERIFY_WITH_TIMEOUT(QCameraInfo::availableCameras().isEmpty(), 30000);
    cameraProc worker;
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.resetCam();
    for (qint32 index : {-1, 0}) {
        worker.startCam(index);
        QCOMPARE(fails.count(), 1);
        QCOMPARE(fails.takeFirst().at(0).toString(), QStringLiteral("未找到摄像头"));
    }
}

// On X11 the camera backend builds window outputs beside the surface; where GStreamer's X11 sinks are missing it
// would start every overlay sink until one works. A slow one must not keep the camera from showing its first
// picture in time, nor be started at all. Run under X11 (CTest runs it under xvfb-run).
void TestWebcam::slowWindowSinkNotTried()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X11 platform: CTest runs this case as tst_webcam_x11, under xvfb-run");
    QVERIFY(installSlowWindowSink());
    const QString text = QStringLiteral("[0a0000]window sink[!1a0000][webcam.bin]");
    applyWebcam(fixture(webcamFormat("YUYV"), QSize(640, 480), text));

    cameraProc worker;
    QSignalSpy frames(&worker, &cameraProc::newFrame);
    QSignalSpy fails(&worker, &cameraProc::camFail);
    worker.resetCam();
    worker.startCam(0);
    QTRY_VERIFY_WITH_TIMEOUT(!lastImage(frames).isNull() || !fails.isEmpty(), 60000);
    QVERIFY2(fails.isEmpty(), qPrintable(fails.value(0).value(0).toString()));
    QCOMPARE(slowSinkStarts.load(), 0);
    QZXing reader;
    QCOMPARE(reader.decodeImage(lastImage(frames)), text);
    worker.resetCam();
}

// A GUI application: the camera backend looks for window sinks only under a display platform.
QTEST_MAIN(TestWebcam)
#include "tst_webcam.moc"
