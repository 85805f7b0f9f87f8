// Runs the real window, brings it to a scene and photographs the screen (under xvfb-run, with ImageMagick's
// import -window root):  tessary_screenshot <out.png> [send|playing|receive|held] [WIDTHxHEIGHT]
//   send     a file loaded, code 3 shown
//   grid2, grid3  the send tab playing a file 2 x 2 or 3 x 3 codes a picture
//   playing  the send tab playing a file, its status line running
//   receive  the receive tab mid-transfer: camera frames of most codes read, the rest listed as missing
//   held     the receive tab holding a complete file after a failed save, with its save button
//   end      the receive tab at the end of one pass over a larger file: 90 scattered codes missed
#include "blockreceiver.h"
#include "cameraproc.h"
#include "fileload.h"
#include "qzxing.h"
#include "startup.h"
#include "tessary.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

QString writeReport(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    for (int i = 0; i < lines; ++i)
        file.write(QStringLiteral("Line %1 of the quarterly report, figures %2.\n").arg(i).arg(i * 37 % 1000).toUtf8());
    return path;
}

QString writeRandom(const QString& path, int size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(14);
    for (char& c : bytes)
        c = static_cast<char>(rng.bounded(256));
    file.write(bytes);
    return path;
}

// A camera frame of one code: the code in its quiet zone on a grey desk, as a camera sees a screen.
QImage cameraFrame(const QString& payload)
{
    QImage frame(720, 720, QImage::Format_RGB32);
    frame.fill(qRgb(150, 150, 150));
    QPainter painter(&frame);
    painter.fillRect(QRect(160, 160, 400, 400), Qt::white);
    painter.drawImage(QRect(190, 190, 340, 340),
                      QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                         QZXing::EncodeErrorCorrectionLevel_M, false, false));
    return frame;
}

} // namespace

class ScreenshotScene
{
public:
    // No camera here: receiving is switched on at the controller, as the start button would once a camera is
    // open, and frames go in at the camera worker. Every code but a few scattered ones is shown once.
    static blockReceiver* receiverOf(Tessary& window) { return window.recvWorker; }
    static bool receiveMostOf(Tessary& window, const QStringList& payloads)
    {
        QSet<int> skipped;
        for (int i = 0; i < payloads.size(); ++i) {
            if (i % 23 == 5 || i % 31 == 9)
                skipped.insert(i);
        }
        return receiveAllBut(window, payloads, skipped);
    }
    static bool receiveAllBut(Tessary& window, const QStringList& payloads, const QSet<int>& skipped)
    {
        blockReceiver* receiver = ScreenshotScene::receiverOf(window);
        QMetaObject::invokeMethod(receiver, "recvButton", Qt::QueuedConnection);
        auto* status = window.findChild<QLabel*>(QStringLiteral("recv_statusLabel"));
        int fed = 0;
        for (int i = 0; i < payloads.size(); ++i) {
            if (skipped.contains(i))
                continue;
            QMetaObject::invokeMethod(receiver->cameraWorker(), "updateImg", Qt::QueuedConnection,
                                      Q_ARG(QImage, cameraFrame(payloads.at(i))));
            ++fed;
            settle(40);
        }
        // A frame may be dropped when the decoders are busy; the picture only needs most of them read.
        auto* missing = window.findChild<QLabel*>(QStringLiteral("recv_missingLabel"));
        const bool read = waitUntil([missing] { return !missing->text().isEmpty(); });
        settle(1000);
        std::fprintf(stderr, "%d frames: %s\n", fed, qPrintable(status->text()));
        return read;
    }
};

int main(int argc, char* argv[])
{
    tessary::prepareHighDpi();
    QApplication app(argc, argv);
    tessary::prepareApplication();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window-send.png");
    const QString scene = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("send");
    const QStringList size = argc > 3 ? QString::fromLocal8Bit(argv[3]).split('x') : QStringList();

    QTemporaryDir dir;
    Tessary window;
    window.setWindowTitle(tessary::mainWindowTitle());
    if (size.size() == 2)
        window.resize(size.at(0).toInt(), size.at(1).toInt());
    window.move(0, 0);
    window.show();
    auto* index = window.findChild<QLabel*>(QStringLiteral("trans_QrCodeIndex"));

    const bool grid = scene == QLatin1String("grid2") || scene == QLatin1String("grid3");
    if (scene == QLatin1String("send") || scene == QLatin1String("playing") || grid) {
        emit window.selectReadFile(writeReport(dir.filePath(QStringLiteral("report.txt")), grid ? 4000 : 400));
        if (!waitUntil([index] { return index->text() == QStringLiteral("二维码索引：0"); })) {
            std::fprintf(stderr, "the file did not load\n");
            return 1;
        }
        if (scene == QLatin1String("send")) {
            window.findChild<QScrollBar*>(QStringLiteral("trans_slider"))->setValue(3);
        } else if (grid) {
            window.findChild<QComboBox*>(QStringLiteral("trans_gridBox"))->setCurrentIndex(scene.right(1).toInt() - 1);
            window.findChild<QSpinBox*>(QStringLiteral("trans_FPSSetBox"))->setValue(10);
            window.findChild<QPushButton*>(QStringLiteral("trans_transButton"))->click();
        } else {
            window.findChild<QSpinBox*>(QStringLiteral("trans_FPSSetBox"))->setValue(10);
            window.findChild<QPushButton*>(QStringLiteral("trans_transButton"))->click();
        }
        settle(1500);
    } else if (scene == QLatin1String("receive") || scene == QLatin1String("held") || scene == QLatin1String("end")) {
        const int size = scene == QLatin1String("end") ? 40000 : 24000;
        const tessary::SendFile file = tessary::loadFileForSending(writeRandom(dir.filePath("photo.jpg"), size));
        if (!file.ok())
            return 1;
        window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
        auto* openCam = window.findChild<QPushButton*>(QStringLiteral("recv_openCam"));
        waitUntil([openCam] { return openCam->text() == QStringLiteral("打开相机"); });
        settle(300);
        if (scene == QLatin1String("receive")) {
            if (!ScreenshotScene::receiveMostOf(window, file.payloads))
                return 1;
        } else if (scene == QLatin1String("end")) {
            // How one pass of a real transfer ends: codes missed here and there over the whole file.
            QSet<int> skipped;
            QRandomGenerator rng(29);
            while (skipped.size() < 90)
                skipped.insert(int(rng.bounded(file.payloads.size())));
            if (!ScreenshotScene::receiveAllBut(window, file.payloads, skipped))
                return 1;
        } else {
            // Every block read, and the save goes to a folder that is gone; the error box is closed as a user would.
            Tessary::setNextFileName(dir.filePath(QStringLiteral("stick/photo.jpg")));
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Ok)->click();
            });
            closer.start(200);
            blockReceiver* receiver = ScreenshotScene::receiverOf(window);
            QMetaObject::invokeMethod(receiver, "recvButton", Qt::QueuedConnection);
            const QString text = file.transferText;
            const quint64 count = quint64((text.size() + 139) / 140);
            QMetaObject::invokeMethod(receiver, [receiver, text, count] {
                receiver->headMsgCheck(QStringLiteral("photo.jpg"), count);
                for (quint64 b = 0; b < count; ++b)
                    receiver->writeBuffer(b, text.mid(int(b) * 140, 140));
            });
            auto* save = window.findChild<QPushButton*>(QStringLiteral("recv_saveButton"));
            if (!waitUntil([save] { return save->isVisible() && !QApplication::activeModalWidget(); })) {
                std::fprintf(stderr, "the file was not held\n");
                return 1;
            }
            settle(500);
        }
    }
    QCoreApplication::processEvents();

    // The screen counts device pixels; high-DPI scaling may make them more than the window's own.
    const QRect area = window.frameGeometry();
    const qreal ratio = window.devicePixelRatioF();
    const QString crop
        = QStringLiteral("%1x%2+0+0").arg(qRound(area.width() * ratio)).arg(qRound(area.height() * ratio));
    const int rc = QProcess::execute(QStringLiteral("import"),
                                     {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop,
                                      QStringLiteral("+repage"), out});
    if (rc != 0) {
        std::fprintf(stderr, "import failed; run under xvfb-run with ImageMagick installed\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
