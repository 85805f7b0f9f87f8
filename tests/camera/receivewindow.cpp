// Shows the window's receive tab with the simulated webcam open, for a screenshot of the whole screen:
// LD_PRELOAD=libtessary_webcam.so TESSARY_WEBCAM_FILE=... tessary_receive_window [seconds] [WxH]
// Prints "ready" once the camera's picture is in the window, then keeps it running for the given time. With a
// size the window is resized to it, or to its smallest size when that is larger (300x200: the smallest).
#include "cameraproc.h"
#include "startup.h"
#include "tessary.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    tessary::prepareHighDpi();
    tessary::prepareCameraSource(); // before any thread
    QApplication app(argc, argv);
    tessary::prepareApplication();
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;

    Tessary window;
    window.setWindowTitle(tessary::mainWindowTitle());
    window.move(0, 0);
    if (argc > 2) {
        const QStringList size = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        if (size.size() == 2)
            window.resize(size.at(0).toInt(), size.at(1).toInt());
    }
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    auto* chooser = window.findChild<QComboBox*>(QStringLiteral("recv_choseCam"));
    auto* view = window.findChild<QLabel*>(QStringLiteral("recv_camView"));
    QDeadlineTimer deadline(15000);
    while (chooser->count() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (chooser->count() == 0) {
        std::fprintf(stderr, "no camera listed\n");
        return 1;
    }
    window.findChild<QPushButton*>(QStringLiteral("recv_openCam"))->click();
    while (view->pixmap(Qt::ReturnByValue).isNull() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (view->pixmap(Qt::ReturnByValue).isNull()) {
        std::fprintf(stderr, "no picture\n");
        return 1;
    }
    window.findChild<QPushButton*>(QStringLiteral("recv_startRecvButton"))->click();
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
