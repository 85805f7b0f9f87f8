// The real window receives through Qt's real camera stack, fed by the simulated webcam: the user picks the
// camera, opens it, starts receiving and answers the save dialog; failures reach the user as message boxes.
#include "blockreceiver.h"
#include "cameraproc.h"
#include "fixtures.h"
#include "modalanswerer.h"
#include "payload.h"
#include "tessary.h"
#include "webcamfixture.h"

#include <QApplication>
#include <QCameraInfo>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace tessary::testsupport;

namespace {

const QString lostPrefix = QStringLiteral("缺少以下二维码：\n");
// A whole transfer takes about 30 s on an idle machine; a loaded one (ctest -j2 beside other builds) has
// been seen to need five times that. Waiting longer changes nothing about what is checked.
constexpr int kPatience = 400000;

template<class T> T* find(const QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT(widget);
    return widget;
}

bool showsPicture(const Tessary& window)
{
    return !find<QLabel>(window, "recv_camView")->pixmap(Qt::ReturnByValue).isNull();
}

} // namespace

class TestWebcamWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transfer();
    void aBusyMachineKeepsTheCameraOpen();
    void deviceFailure_data();
    void deviceFailure();
    void noCamera();
    void openingUntilNoPicture();
    void stallShownWhileReceiving();
    void missingCameraService();

private:
    struct Box
    {
        QString title;
        QString text;
    };

    void openReceiveTab();
    void openCamera();
    QByteArray transferFrames(const QStringList& payloads, const QList<int>& blocks, const WebcamSettings& s) const;
    WebcamSettings oneSceneWebcam(WebcamSettings s, const QString& fileName, const QString& scene = "x") const;

    QTemporaryDir dir;
    std::unique_ptr<Tessary> window;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    QList<Box> boxes;
    QString savePath;
    int dialogs = 0;
};

void TestWebcamWindow::initTestCase()
{
    QVERIFY2(webcamLoaded(), "run through ctest, which preloads the simulated webcam");
    tessary::prepareCameraSource();
    QVERIFY(dir.isValid());
    // The user: closes every message box and answers the save dialog with savePath.
    answerer = std::make_unique<ModalAnswerer>([this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append({box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++dialogs;
            // Typed into the name field, as a user would; it holds the proposed name until then.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(savePath);
            else
                dialog->selectFile(savePath);
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            other->reject();
        }
    });
}

void TestWebcamWindow::init()
{
    boxes.clear();
    dialogs = 0;
}

void TestWebcamWindow::cleanup()
{
    window.reset();
}

void TestWebcamWindow::openReceiveTab()
{
    window = std::make_unique<Tessary>();
    window->show();
    // Turning to the receive tab lists the cameras into the chooser.
    find<QTabWidget>(*window, "tabWidget")->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*window, "recv_openCam")->text(), QStringLiteral("打开相机"), 30000);
}

void TestWebcamWindow::openCamera()
{
    auto* chooser = find<QComboBox>(*window, "recv_choseCam");
    QTRY_VERIFY_WITH_TIMEOUT(chooser->count() == 1, 30000);
    QCOMPARE(chooser->itemText(0), QStringLiteral("Tessary Webcam"));
    chooser->setCurrentIndex(0);
    QTest::mouseClick(find<QPushButton>(*window, "recv_openCam"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(*window) || !boxes.isEmpty(), 30000);
}

// One frame per listed block: its code on a white panel of 360 x 360, shown twice as large in the middle of the
// device's white frame. Raw formats take the grey panels, which the simulated webcam draws itself; MJPG takes
// whole JPEG frames.
// A webcam showing one scene in the format this run asks for; no file when it could not be written.
WebcamSettings TestWebcamWindow::oneSceneWebcam(WebcamSettings s, const QString& fileName, const QString& scene) const
{
    s.format = webcamFormat(s.format);
    s.file = QFile::encodeName(dir.filePath(fileName));
    if (!writeWebcamFile(QFile::decodeName(s.file), {webcamFrame(webcamScene(scene, s.size), s.format)}))
        s.file.clear();
    return s;
}

QByteArray TestWebcamWindow::transferFrames(const QStringList& payloads, const QList<int>& blocks,
                                            const WebcamSettings& s) const
{
    QByteArray frames;
    for (int block : blocks) {
        const QImage panel = codeOnPanel(payloads.at(block), 360).convertToFormat(QImage::Format_Grayscale8);
        if (s.format == "MJPG") {
            QImage frame(s.size, QImage::Format_RGB32);
            frame.fill(Qt::white);
            QPainter painter(&frame);
            const QSize shown = panel.size() * 2;
            painter.drawImage(
                QRect(QPoint((s.size.width() - shown.width()) / 2, (s.size.height() - shown.height()) / 2), shown),
                panel);
            painter.end();
            frames.append(webcamFrame(frame, s.format));
            continue;
        }
        for (int y = 0; y < panel.height(); ++y)
            frames.append(reinterpret_cast<const char*>(panel.constScanLine(y)), panel.width());
    }
    return frames;
}

// A whole file of over 200 blocks, shown at 10 codes a second to a 1280 x 720 camera at 30 frames a
// second; some blocks are held back at first and replayed once the window lists them as missing.
void TestWebcamWindow::transfer()
{
    const QByteArray contents = randomBytes(22000, 11);
    const QString name = QStringLiteral("camera.bin");
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(contents), name);
    QVERIFY(payloads.size() >= 200);

    QList<int> firstPass;
    QList<int> heldBack;
    for (int i = 0; i < payloads.size(); ++i)
        (i % 9 == 4 ? heldBack : firstPass).append(i);

    WebcamSettings s;
    s.file = QFile::encodeName(dir.filePath("transfer.frames"));
    s.format = webcamFormat("YUYV");
    s.size = QSize(1280, 720);
    s.fps = 30;
    if (s.format != "MJPG") {
        s.source = QSize(360, 360);
        s.scale = 2;
    }
    s.repeat = 3;
    QVERIFY(writeWebcamFile(QFile::decodeName(s.file), {transferFrames(payloads, firstPass, s)}));
    applyWebcam(s);
    savePath = dir.filePath("received.bin");

    openReceiveTab();
    // The frames with a picture the camera worker passes on, counted in its thread.
    const auto frames = std::make_shared<std::atomic<int>>(0);
    cameraProc* camera = window->recvWorker->cameraWorker();
    connect(
        camera, &cameraProc::newFrame, camera,
        [frames](const QImage& frame) {
            if (!frame.isNull())
                ++*frames;
        },
        Qt::DirectConnection);
    openCamera();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
    QCOMPARE(find<QLabel>(*window, "recv_camInfo")->text(), QStringLiteral("分辨率：1280×720\n帧率：30 帧/秒"));
    auto* start = find<QPushButton>(*window, "recv_startRecvButton");
    QVERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("停止接收"), 30000);

    // Replay what the window lists as missing, as the sender's user would with the slider.
    auto* lost = find<QLabel>(*window, "recv_lostBlocks");
    auto missingOf = [](const QString& text) {
        QList<int> missing;
        for (const QString& number : text.mid(lostPrefix.size()).split(' ', Qt::SkipEmptyParts))
            missing.append(number.toInt());
        return missing;
    };
    // The first pass has gone round once when the camera worker has passed on as many frames as it holds.
    const int firstRound = s.repeat * int(firstPass.size());
    QString replayed;
    auto replayDue = [&] {
        const QString text = lost->text();
        if (!text.startsWith(lostPrefix) || text == replayed)
            return false;
        const QList<int> missing = missingOf(text);
        if (missing.isEmpty())
            return false; // all in: the save dialog is on its way
        return !replayed.isEmpty() || missing == heldBack || frames->load() >= firstRound;
    };
    while (dialogs == 0) {
        // A box before the save dialog is a failure (the camera's, most likely): no code comes after it.
        QTRY_VERIFY2_WITH_TIMEOUT(dialogs > 0 || !boxes.isEmpty() || replayDue(),
                                  qPrintable("still missing: " + lost->text()), kPatience);
        QVERIFY2(dialogs > 0 || boxes.isEmpty(), qPrintable(boxes.value(0).title + ": " + boxes.value(0).text));
        if (dialogs > 0)
            break;
        replayed = lost->text();
        QVERIFY(writeWebcamFile(QFile::decodeName(s.file), {transferFrames(payloads, missingOf(replayed), s)}));
    }
    QCOMPARE(dialogs, 1);
    QVERIFY(!replayed.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 60000);
    QCOMPARE(boxes.last().title, QStringLiteral("文件保存完成"));
    QFile received(savePath);
    QVERIFY2(received.open(QIODevice::ReadOnly), qPrintable(boxes.last().text));
    QVERIFY(received.readAll() == contents);
}

// On a machine so busy that handing one picture on takes longer than GStreamer's video sink waits for it
// (300 ms in Qt 5), the camera keeps running: pictures are late or skipped, never a camera error.
void TestWebcamWindow::aBusyMachineKeepsTheCameraOpen()
{
    WebcamSettings s = oneSceneWebcam({}, "busy.frames", "busy");
    QVERIFY(!s.file.isEmpty());
    applyWebcam(s);
    openReceiveTab();
    const auto frames = std::make_shared<std::atomic<int>>(0);
    cameraProc* camera = window->recvWorker->cameraWorker();
    connect(
        camera, &cameraProc::newFrame, camera,
        [frames](const QImage& frame) {
            // The first pictures are handled slowly, in the camera worker's thread, as a loaded machine does.
            if (!frame.isNull() && ++*frames <= 3)
                QThread::msleep(400);
        },
        Qt::DirectConnection);
    openCamera();
    QTRY_VERIFY_WITH_TIMEOUT(*frames >= 8 || !boxes.isEmpty(), 60000);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
    QCOMPARE(find<QPushButton>(*window, "recv_openCam")->text(), QStringLiteral("关闭相机"));
}

void TestWebcamWindow::deviceFailure_data()
{
    QTest::addColumn<QByteArray>("fail");
    QTest::newRow("read error") << QByteArray("read:20");
    QTest::newRow("device gone") << QByteArray("gone:20");
}

// A camera failing while it runs is a message box; the window is reset and the camera opens again.
void TestWebcamWindow::deviceFailure()
{
    QFETCH(QByteArray, fail);
    WebcamSettings s;
    s.format = webcamFormat(s.format);
    s.file = QFile::encodeName(dir.filePath("failure.frames"));
    const QByteArray frame = webcamFrame(webcamScene("x", s.size), s.format);
    QVERIFY(writeWebcamFile(QFile::decodeName(s.file), {frame}));
    s.fail = fail;
    applyWebcam(s);

    openReceiveTab();
    openCamera();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 30000);
    QCOMPARE(boxes.at(0).title, QStringLiteral("出现错误"));
    QVERIFY2(boxes.at(0).text.startsWith(QStringLiteral("出现错误\n摄像头出错，已停止\n")),
             qPrintable(boxes.at(0).text));
    // The backend's English comes only after the Chinese, marked as the driver's detail.
    const QString text = boxes.at(0).text;
    const int english = text.indexOf(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")));
    const int marked = text.indexOf(QStringLiteral("驱动给出的详情："));
    QVERIFY2(english < 0 || (marked >= 0 && marked < english), qPrintable(text));
    auto* open = find<QPushButton>(*window, "recv_openCam");
    QTRY_COMPARE_WITH_TIMEOUT(open->text(), QStringLiteral("打开相机"), 30000);
    QVERIFY(!showsPicture(*window));
    QVERIFY(!find<QPushButton>(*window, "recv_startRecvButton")->isEnabled());

    // The device is back (plugged in again): the first click on 打开相机 opens it, whatever list the chooser
    // was left with.
    s.fail.clear();
    applyWebcam(s);
    boxes.clear();
    // Qt keeps its camera list for half a second: wait until it lists the device again, then one click, with
    // no tab change, must find it.
    QTRY_COMPARE_WITH_TIMEOUT(QCameraInfo::availableCameras().size(), 1, 30000);
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(*window) || !boxes.isEmpty(), 30000);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
    QCOMPARE(open->text(), QStringLiteral("关闭相机"));
    QCOMPARE(find<QComboBox>(*window, "recv_choseCam")->currentText(), QStringLiteral("Tessary Webcam"));
}

// A camera that opens but sends nothing: the picture's place says it is opening, and the box comes once the
// README's eight seconds have passed since the click.
void TestWebcamWindow::openingUntilNoPicture()
{
    WebcamSettings s = oneSceneWebcam({}, "silent.frames");
    QVERIFY(!s.file.isEmpty());
    s.fail = "stall:0";
    applyWebcam(s);
    QTRY_COMPARE_WITH_TIMEOUT(QCameraInfo::availableCameras().size(), 1, 30000);
    openReceiveTab();
    auto* chooser = find<QComboBox>(*window, "recv_choseCam");
    QTRY_VERIFY_WITH_TIMEOUT(chooser->count() == 1, 30000);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(find<QPushButton>(*window, "recv_openCam"), Qt::LeftButton);
    auto* view = find<QLabel>(*window, "recv_camView");
    QTRY_COMPARE_WITH_TIMEOUT(view->text(), tessary::openingText(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 30000);
    const qint64 elapsed = clock.elapsed();
    qInfo("no-picture box after %lld ms", elapsed);
    QCOMPARE(boxes.at(0).text, QStringLiteral("出现错误\n") + tessary::noPictureText());
    // Never before the time the README gives (timers may fire a little early).
    QVERIFY2(elapsed >= 7600, qPrintable(QString::number(elapsed)));
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*window, "recv_openCam")->text(), QStringLiteral("打开相机"), 30000);
}

// A camera that stops sending pictures while receiving: the picture's place says so, nothing is reset, and
// the picture comes back by itself with the frames.
void TestWebcamWindow::stallShownWhileReceiving()
{
    WebcamSettings s = oneSceneWebcam({}, "stall.frames");
    QVERIFY(!s.file.isEmpty());
    s.fail = "stall:30:7000";
    applyWebcam(s);
    QTRY_COMPARE_WITH_TIMEOUT(QCameraInfo::availableCameras().size(), 1, 30000);
    openReceiveTab();
    openCamera();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
    auto* start = find<QPushButton>(*window, "recv_startRecvButton");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("停止接收"), 30000);
    auto* view = find<QLabel>(*window, "recv_camView");
    QTRY_VERIFY_WITH_TIMEOUT(view->text().startsWith("摄像头已 "), 30000);
    QVERIFY(!showsPicture(*window));
    // The length it tells grows as the stall goes on, until the pictures come back.
    const QString stalledAt = view->text();
    QTRY_VERIFY_WITH_TIMEOUT(view->text() != stalledAt || showsPicture(*window), 30000);
    QVERIFY2(showsPicture(*window) || view->text().startsWith("摄像头已 "), qPrintable(view->text()));
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(*window), 20000);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
    QCOMPARE(start->text(), QStringLiteral("停止接收"));
    QCOMPARE(find<QPushButton>(*window, "recv_openCam")->text(), QStringLiteral("关闭相机"));
}

void TestWebcamWindow::noCamera()
{
    WebcamSettings s;
    s.fail = "absent";
    applyWebcam(s);
    QTRY_VERIFY_WITH_TIMEOUT(QCameraInfo::availableCameras().isEmpty(), 30000);
    openReceiveTab();
    QCOMPARE(find<QComboBox>(*window, "recv_choseCam")->count(), 0);
    auto* start = find<QPushButton>(*window, "recv_startRecvButton");
    QTRY_VERIFY_WITH_TIMEOUT(!start->toolTip().isEmpty(), 30000);
    QVERIFY(!start->isEnabled());
    QTest::mouseClick(find<QPushButton>(*window, "recv_openCam"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 30000);
    QCOMPARE(boxes.at(0).text, QStringLiteral("出现错误\n未找到摄像头"));
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*window, "recv_openCam")->text(), QStringLiteral("打开相机"), 30000);
    QVERIFY(!start->isEnabled());

    // A camera plugged in now shows up when the user opens the chooser, with no tab change.
    s.fail.clear();
    s = oneSceneWebcam(s, "plugged.frames");
    QVERIFY(!s.file.isEmpty());
    applyWebcam(s);
    QTRY_COMPARE_WITH_TIMEOUT(QCameraInfo::availableCameras().size(), 1, 30000);
    auto* chooser = find<QComboBox>(*window, "recv_choseCam");
    QCOMPARE(chooser->count(), 0);
    QTest::mousePress(chooser, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(chooser->count(), 1, 30000);
    chooser->hidePopup();
}

// Run alone, with GStreamer's plugins hidden (see CMakeLists.txt): the camera is listed but cannot open.
void TestWebcamWindow::missingCameraService()
{
    if (qEnvironmentVariable("TESSARY_EXPECT_NO_CAMERABIN") != "1")
        QSKIP("needs GStreamer without camerabin; run by its own CTest entry");
    WebcamSettings s = oneSceneWebcam({}, "service.frames");
    QVERIFY(!s.file.isEmpty());
    applyWebcam(s);
    openReceiveTab();
    openCamera();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 30000);
    QVERIFY2(boxes.at(0).text.startsWith(QStringLiteral("出现错误\n打开摄像头失败：缺少摄像头服务")),
             qPrintable(boxes.at(0).text));
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*window, "recv_openCam")->text(), QStringLiteral("打开相机"), 30000);
    QVERIFY(!showsPicture(*window));
}

QTEST_MAIN(TestWebcamWindow)
#include "tst_webcamwindow.moc"
