// How many camera frames the ten decoders get through, and how many the dispatch drops at 30 frames a second, for
// pictures of one code and of 3 x 3 codes.
//
//   bench_receive [seconds per row]      (default 10)
#include "blockreceiver.h"
#include "cameraproc.h"
#include "gridpicture.h"
#include "payload.h"
#include "qrdec.h"
#include "qzxing.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr int decoderCount = 10;

// A 720×720 camera view of a sender's screen: a light panel in a darker room, turned a little, soft and noisy.
QImage cameraLikeFrame(const QString& payload, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QImage code = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    QImage frame(720, 720, QImage::Format_RGB888);
    frame.fill(QColor(60 + int(rng.bounded(20u)), 62, 70));
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(360 + int(rng.bounded(41u)) - 20, 360 + int(rng.bounded(41u)) - 20);
    p.rotate(rng.bounded(8.0) - 4.0);
    p.fillRect(-290, -290, 580, 580, QColor(230, 230, 222));
    const int side = 360 + int(rng.bounded(80u));
    // A screen's black is grey to a camera.
    p.setOpacity(0.75);
    p.drawImage(QRect(-side / 2, -side / 2, side, side), code);
    p.end();
    frame = frame.scaled(400, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(720, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < frame.height(); ++y) {
        uchar* line = frame.scanLine(y);
        for (int x = 0; x < frame.width() * 3; ++x)
            line[x] = uchar(qBound(0, int(line[x]) + int(rng.bounded(33u)) - 16, 255));
    }
    return frame;
}

// A 720×720 camera view of a sender's 3 x 3 grid picture filling most of the crop, as a user frames a grid:
// turned a little, soft and noisy as cameraLikeFrame.
QImage cameraLikeGrid(const QStringList& payloads, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QImage picture = tessary::gridPicture(payloads, 3, 260);
    QImage frame(720, 720, QImage::Format_RGB888);
    frame.fill(QColor(60 + int(rng.bounded(20u)), 62, 70));
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(360 + int(rng.bounded(11u)) - 5, 360 + int(rng.bounded(11u)) - 5);
    p.rotate(rng.bounded(4.0) - 2.0);
    const int side = 640 + int(rng.bounded(30u));
    p.fillRect(-side / 2 - 8, -side / 2 - 8, side + 16, side + 16, QColor(230, 230, 222));
    p.setOpacity(0.8);
    p.drawImage(QRect(-side / 2, -side / 2, side, side), picture);
    p.end();
    frame = frame.scaled(600, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(720, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < frame.height(); ++y) {
        uchar* line = frame.scanLine(y);
        for (int x = 0; x < frame.width() * 3; ++x)
            line[x] = uchar(qBound(0, int(line[x]) + int(rng.bounded(17u)) - 8, 255));
    }
    return frame;
}

struct Workers
{
    std::array<QThread, decoderCount> threads;
    std::array<qrDec*, decoderCount> decoders {};

    explicit Workers(int count)
    {
        for (int k = 0; k < count; ++k) {
            decoders[size_t(k)] = new qrDec;
            decoders[size_t(k)]->moveToThread(&threads[size_t(k)]);
            QObject::connect(&threads[size_t(k)], &QThread::finished, decoders[size_t(k)], &QObject::deleteLater);
            threads[size_t(k)].start();
        }
    }
    ~Workers()
    {
        for (QThread& t : threads) {
            t.quit();
            t.wait();
        }
    }
};

// Every decoder gets its next frame as soon as it reports the last one done: what the decoders can sustain.
struct Throughput
{
    double framesPerSecond = 0;
    double decodedShare = 0; // blocks decoded per frame, in percent of the codes a frame shows
};

Throughput saturated(const QList<QImage>& frames, int count, int seconds, int codesPerFrame = 1)
{
    Workers workers(count);
    int next = 0;
    int done = 0;
    int decoded = 0;
    bool running = true;
    auto feed = [&](int k) {
        QMetaObject::invokeMethod(workers.decoders[size_t(k)], "onRecv", Qt::QueuedConnection,
                                  Q_ARG(QImage, frames.at(next)));
        next = (next + 1) % frames.size();
    };
    QObject context;
    for (int k = 0; k < count; ++k) {
        QObject::connect(workers.decoders[size_t(k)], &qrDec::realMsg, &context, [&] { ++decoded; });
        QObject::connect(workers.decoders[size_t(k)], &qrDec::outWrk, &context, [&, k] {
            ++done;
            if (running)
                feed(k);
        });
    }
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < count; ++k)
        feed(k);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Throughput result;
    result.framesPerSecond = done * 1000.0 / double(clock.elapsed());
    result.decodedShare = done > 0 ? 100.0 * qMin(decoded, done * codesPerFrame) / (done * codesPerFrame) : 0.0;
    running = false;
    return result;
}

struct FeedResult
{
    int fed = 0;
    int fromCamera = 0;
    int handedOver = 0;
};

// Frames at a steady rate into the real controller's camera worker, as a camera would deliver them.
FeedResult feedAtRate(const QList<QImage>& frames, double fps, int seconds, bool headerKnown)
{
    QThread receiverThread;
    auto* receiver = new blockReceiver;
    std::atomic<int> fromCamera {0};
    std::atomic<int> handedOver {0};
    QObject::connect(
        receiver->cameraWorker(), &cameraProc::newFrame, receiver->cameraWorker(),
        [&](const QImage& f) {
            if (!f.isNull())
                ++fromCamera;
        },
        Qt::DirectConnection);
    const QList<void (blockReceiver::*)(QImage)> feeds = {
        &blockReceiver::goDecodeQr,   &blockReceiver::goDecode2Qr, &blockReceiver::goDecode3Qr,
        &blockReceiver::goDecode4Qr,  &blockReceiver::goDecode5Qr, &blockReceiver::goDecode6Qr,
        &blockReceiver::goDecode7Qr,  &blockReceiver::goDecode8Qr, &blockReceiver::goDecode9Qr,
        &blockReceiver::goDecode10Qr,
    };
    for (auto signal : feeds)
        QObject::connect(
            receiver, signal, receiver, [&](const QImage&) { ++handedOver; }, Qt::DirectConnection);
    receiver->recvButton();
    if (headerKnown)
        receiver->headMsgCheck("bench.bin", 30000);
    receiver->moveToThread(&receiverThread);
    QObject::connect(&receiverThread, &QThread::finished, receiver, &QObject::deleteLater);
    receiverThread.start();

    FeedResult result;
    const int total = int(fps * seconds);
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        while (result.fed < total && clock.nsecsElapsed() >= qint64(result.fed * 1e9 / fps)) {
            QMetaObject::invokeMethod(receiver->cameraWorker(), "updateImg", Qt::QueuedConnection,
                                      Q_ARG(QImage, frames.at(result.fed % frames.size())));
            ++result.fed;
        }
        if (result.fed >= total)
            loop.quit();
    });
    tick.start(1);
    loop.exec();
    // Let the frames on their way arrive before counting.
    QThread::msleep(1500);
    result.fromCamera = fromCamera;
    result.handedOver = handedOver;
    receiverThread.quit();
    receiverThread.wait();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        // bench_receive 0 out.png: write one frame to look at.
        QGuiApplication app(argc, argv);
        return cameraLikeFrame(tessary::makePayload(5, QString(140, 'Q'), tessary::countField(30000), "bench.bin"), 1)
                   .save(argv[2])
            ? 0
            : 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QString(argv[1]).toInt()) : 10;

    // Real payloads of a transfer of 30000 blocks, with full 140-character blocks and a 10-character name.
    QList<QImage> payloadFrames;
    QList<QImage> foreignFrames;
    QZXing reader;
    for (int i = 0; i < 12; ++i) {
        QString block;
        for (int c = 0; c < tessary::blockSize; ++c)
            block += QLatin1Char(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + c * 13) % 64]);
        const QString payload = tessary::makePayload(quint64(i * 997), block, tessary::countField(30000), "bench.bin");
        payloadFrames.append(cameraLikeFrame(payload, quint32(i + 1)));
        foreignFrames.append(cameraLikeFrame(QString("not a payload %1 ").arg(i) + block, quint32(i + 101)));
        if (reader.decodeImage(payloadFrames.last(), 720, 720, false) != payload) {
            std::fprintf(stderr, "camera-like frame %d did not decode\n", i);
            return 1;
        }
    }

    // Pictures of 3 x 3 codes of the same transfer, nine blocks each.
    QList<QImage> gridFrames;
    for (int i = 0; i < 12; ++i) {
        QStringList payloads;
        for (int k = 0; k < 9; ++k) {
            QString block;
            for (int c = 0; c < tessary::blockSize; ++c)
                block += QLatin1Char(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + k * 5 + c * 13) % 64]);
            payloads << tessary::makePayload(quint64(i * 9 + k), block, tessary::countField(30000), "bench.bin");
        }
        gridFrames.append(cameraLikeGrid(payloads, quint32(i + 201)));
    }

    std::printf("%d cores, %d s per row, 720x720 camera-like frames\n\n", QThread::idealThreadCount(), seconds);
    std::printf("%-36s %10s %9s\n", "decoders kept busy", "frames/s", "decoded");
    for (int count : {1, decoderCount}) {
        const Throughput t = saturated(payloadFrames, count, seconds);
        std::printf("%-36s %10.1f %8.1f%%\n", count == 1 ? "1 decoder" : "10 decoders", t.framesPerSecond,
                    t.decodedShare);
    }
    for (int count : {1, decoderCount}) {
        const Throughput t = saturated(gridFrames, count, seconds, 9);
        std::printf("%-36s %10.1f %8.1f%%\n", count == 1 ? "1 decoder, 3x3 grids" : "10 decoders, 3x3 grids",
                    t.framesPerSecond, t.decodedShare);
    }

    // fed: frames given to the camera worker; camera: frames it passed on (it holds back frames while two wait in
    // the receiver thread); decoders: frames handed to a decoder; dropped: the camera's frames no idle decoder took.
    std::printf("\n%-36s %6s %7s %9s %8s\n", "30 frames/s into the controller", "fed", "camera", "decoders", "dropped");
    const auto row = [](const char* name, const FeedResult& r) {
        const double dropped = r.fromCamera > 0 ? 100.0 * (r.fromCamera - r.handedOver) / r.fromCamera : 0.0;
        std::printf("%-36s %6d %7d %9d %7.1f%%\n", name, r.fed, r.fromCamera, r.handedOver, dropped);
    };
    row("header known (rotation over 10)", feedAtRate(payloadFrames, 30.0, seconds, true));
    row("no header yet (decoder 1 alone)", feedAtRate(foreignFrames, 30.0, seconds, false));
    row("3x3 grids, header known", feedAtRate(gridFrames, 30.0, seconds, true));
    return 0;
}
