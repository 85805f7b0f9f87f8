/*
 * Runs a blockReceiver on its own thread, feeds drawn code frames to its camera worker and checks
 * two results: a file arrives whole, and frames do not pile up while a message box holds the
 * receiver. Each test gets a fresh thread, receiver and Window from init, and cleanup takes them
 * down again. The tests and the Window live on the main thread, so its event loop has to keep
 * turning: it delivers the timer's frames, the queued signals and the boxes the receiver waits
 * for. The QTRY macros do that.
 */
#include "blockreceiver.h"
#include "cameraproc.h"
#include "payload.h"
#include "testframes.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {

QImage frameOf(const QString& payload)
{
    return tessary::testsupport::codeOnPanel(payload, 360);
}

QByteArray sampleFile()
{
    // Little redundancy, so the transfer has a dozen blocks or more.
    QByteArray file;
    // A fixed start value gives the same 1500 bytes on each run. The loop keeps just the top byte
    // of x, since the low bits of such a generator repeat after short periods.
    quint32 x = 12345;
    for (int i = 0; i < 1500; ++i) {
        x = x * 1103515245u + 12345u;
        file.append(char(x >> 24));
    }
    return file;
}

} // namespace

/// Stands in for the window: answers the controller's boxes (blocking) and save requests.
class Window : public QObject
{
    Q_OBJECT

public:
    QStringList boxes;
    std::function<void()> whileBoxIsOpen;

public slots:
    // Runs on the main thread while the receiver thread waits for it to return, so whatever
    // whileBoxIsOpen does happens with the receiver blocked.
    void msgBox(bool ifCritical, QString title, QString text)
    {
        Q_UNUSED(ifCritical);
        Q_UNUSED(text);
        boxes.append(title);
        if (whileBoxIsOpen)
            whileBoxIsOpen();
    }
};

class TestReceiveWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aFileCrossesThroughTheCameraAndTheDecoders();
    void framesStopPilingUpWhileABoxIsOpen();

private:
    QThread* receiverThread = nullptr;
    QPointer<blockReceiver> receiver;
    Window* window = nullptr;
};

void TestReceiveWiring::init()
{
    // As the window does it: receiving switched on, then moved to its thread.
    receiverThread = new QThread;
    receiver = new blockReceiver;
    receiver->recvButton();
    receiver->moveToThread(receiverThread);
    // The receiver is deleted in its own thread as that thread finishes; cleanup relies on this
    // when it expects the QPointer to be null after wait.
    connect(receiverThread, &QThread::finished, receiver.data(), &QObject::deleteLater);
    receiverThread->start(QThread::InheritPriority);
    window = new Window;
    connect(receiver, SIGNAL(newMsgBox(bool, QString, QString)), window, SLOT(msgBox(bool, QString, QString)),
            Qt::BlockingQueuedConnection);
}

void TestReceiveWiring::cleanup()
{
    // The hook captures a test's locals by reference, and they are gone by now, also when the test
    // failed before it reset the hook.
    window->whileBoxIsOpen = nullptr;
    receiverThread->quit();
    QVERIFY(receiverThread->wait(60000));
    QVERIFY(receiver.isNull());
    delete receiverThread;
    delete window;
}

void TestReceiveWiring::aFileCrossesThroughTheCameraAndTheDecoders()
{
    const QByteArray file = sampleFile();
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(file), "sample.bin");
    QVERIFY(payloads.size() >= 10);
    QList<QImage> frames;
    for (const QString& payload : payloads)
        frames.append(frameOf(payload));

    QTemporaryDir dir;
    const QString path = dir.filePath("received.bin");
    QString proposedName;
    connect(receiver, &blockReceiver::recvAllDone, this, [&](bool, const QString& saveName, const QString&) {
        proposedName = saveName;
        // The lambda runs on the main thread, where its context object lives, so the write is
        // queued back to the receiver's thread.
        QMetaObject::invokeMethod(receiver, "writeFile", Qt::QueuedConnection, Q_ARG(QString, path));
    });

    // The sender's screen cycles through its codes; the camera sees each one as a frame.
    int next = 0;
    QTimer screen;
    connect(&screen, &QTimer::timeout, this, [&] {
        QMetaObject::invokeMethod(receiver->cameraWorker(), "updateImg", Qt::QueuedConnection,
                                  Q_ARG(QImage, frames.at(next)));
        // Wrapping round gives a code that was missed another chance on the next cycle.
        next = (next + 1) % frames.size();
    });
    screen.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(!window->boxes.isEmpty(), 240000);
    screen.stop();

    QCOMPARE(window->boxes, QStringList(QString::fromUtf8("文件保存完成")));
    QCOMPARE(proposedName, QString("sample.bin"));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), file);
}

void TestReceiveWiring::framesStopPilingUpWhileABoxIsOpen()
{
    cameraProc* camera = receiver->cameraWorker();
    // Atomic because the direct connection counts on the camera's thread while the test reads on
    // the main thread.
    std::atomic<int> emitted {0};
    connect(
        camera, &cameraProc::newFrame, camera,
        [&emitted](const QImage& frame) {
            if (!frame.isNull())
                ++emitted;
        },
        Qt::DirectConnection);
    const QImage frame = frameOf("[000000]QUJD[!300000][a.txt]");

    int pushedDuringBox = 0;
    int emittedDuringBox = -1;
    window->whileBoxIsOpen = [&] {
        // The receiver thread waits here; the camera keeps getting frames.
        const int before = emitted;
        for (; pushedDuringBox < 300; ++pushedDuringBox)
            QMetaObject::invokeMethod(camera, "updateImg", Qt::QueuedConnection, Q_ARG(QImage, frame));
        // Wait until the camera thread has handled every one of them.
        QMetaObject::invokeMethod(
            camera, [] {}, Qt::BlockingQueuedConnection);
        emittedDuringBox = emitted - before;
    };

    // A header with no blocks makes the controller open a box.
    QMetaObject::invokeMethod(receiver, "headMsgCheck", Qt::QueuedConnection, Q_ARG(QString, "a.txt"),
                              Q_ARG(quint64, 0));
    QTRY_COMPARE_WITH_TIMEOUT(window->boxes.size(), 1, 60000);
    QCOMPARE(pushedDuringBox, 300);
    // Of the 300 frames handled during the box, one or two may be passed on. The initial -1 fails
    // this check too, should the hook not have run.
    QVERIFY2(emittedDuringBox >= 1 && emittedDuringBox <= 2, qPrintable(QString::number(emittedDuringBox)));

    // Once the box is closed the frames flow again.
    window->whileBoxIsOpen = nullptr;
    const int afterBox = emitted;
    QTimer screen;
    connect(&screen, &QTimer::timeout, this,
            [&] { QMetaObject::invokeMethod(camera, "updateImg", Qt::QueuedConnection, Q_ARG(QImage, frame)); });
    screen.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(emitted - afterBox >= 20, 60000);
}

QTEST_MAIN(TestReceiveWiring)
#include "tst_receivewiring.moc"
