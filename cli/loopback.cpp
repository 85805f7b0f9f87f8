/*
 * Runs a file through a simulated camera and back: its blocks become QR pictures, the channel
 * turns those into camera frames, and the text read from the frames goes to a receiver that
 * rebuilds the file. Passes repeat until the receiver is complete or the pass limit is reached.
 * The channel, the frame reader and the receiver live through all passes, so frame numbers and
 * received blocks carry over from one to the next. At the end the rebuilt bytes are compared with
 * those sent, and the exit code tells success, failure and an incomplete transfer apart.
 */
#include "blocklist.h"
#include "channel.h"
#include "commands.h"
#include "framereceiver.h"
#include "gridpicture.h"
#include "parallel.h"
#include "qzxing.h"
#include "support.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace tessary::cli {

namespace {

// The QR image the sender window shows, kept as one bit a pixel: a long file has many of them.
QImage senderCode(const QString& payload)
{
    return QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(defaultCodeSize, defaultCodeSize),
                              QZXing::EncodeErrorCorrectionLevel_M, false, false)
        .convertToFormat(QImage::Format_Mono);
}

// The pictures the sender shows for these blocks: grid × grid codes each, in block order.
QVector<QImage> picturesOf(const QStringList& payloads, const QVector<quint64>& blocks, int grid, QThreadPool* pool)
{
    const int perPicture = grid * grid;
    // Rounded up, so the last picture may be partly filled: 10 blocks at grid 2 give (10 + 3) / 4
    // = 3 pictures, the third with 2 codes.
    QVector<QImage> pictures((blocks.size() + perPicture - 1) / perPicture);
    // data() detaches the vector once, here; the workers then write separate elements through the
    // plain pointer, so no thread sets off a detach.
    QImage* out = pictures.data();
    runParallel(pool, pictures.size(), [&](int i) {
        QStringList shown;
        for (int b = i * perPicture; b < blocks.size() && b < (i + 1) * perPicture; ++b)
            shown << payloads.at(static_cast<int>(blocks.at(b)));
        out[i] = tessary::gridPicture(shown, grid, defaultCodeSize).convertToFormat(QImage::Format_Mono);
    });
    return pictures;
}

QString seconds(double s)
{
    return QString::number(s, 'f', 1) + QStringLiteral(" s");
}

} // namespace

int runLoopback(const LoopbackOptions& options, QTextStream& out, QTextStream& err)
{
    SendFile file;
    if (!loadForSending(options.file, &file, err))
        return ExitFailure;

    QThreadPool pool;
    pool.setMaxThreadCount(threadCountFor(options.threads));
    // Started after the file is loaded but before the codes are made, so the reported simulation
    // time includes the encoding.
    QElapsedTimer wall;
    wall.start();

    // One code a picture: the codes are made once, each replay shows some of them again.
    QVector<QImage> codes(options.grid == 1 ? file.payloads.size() : 0);
    QImage* codeImages = codes.data();
    runParallel(&pool, codes.size(), [&](int i) { codeImages[i] = senderCode(file.payloads.at(i)); });

    simcam::Channel::Options channelOptions;
    channelOptions.level = options.level;
    channelOptions.codesPerSecond = simcam::Clock::senderRate(options.rate);
    channelOptions.seed = options.seed;
    channelOptions.grid = options.grid;
    simcam::Channel channel(channelOptions);

    out << "file: " << printable(options.file) << ", " << file.size << " bytes, " << file.payloads.size()
        << " blocks, name " << file.name << '\n';
    out << "channel: " << simcam::levelName(options.level) << " camera, ";
    if (options.grid == 1)
        out << options.rate << " codes/s, ";
    else
        out << options.grid << "x" << options.grid << " codes a picture, " << options.rate << " pictures/s, ";
    out << channelOptions.framesPerSecond << " frames/s\n";
    out.flush();

    FrameReceiver receiver;
    // Four frames for each thread, and at least 8: one thread gives 8, six give 24.
    const int batchSize = qMax(8, pool.maxThreadCount() * 4);
    qint64 frame = 0; // next frame the camera takes
    qint64 settled = 0; // frames whose read has gone to the receiver
    qint64 usedFrames = 0; // frames up to the one that completed the file
    int pass = 0;
    QVector<quint64> toPlay;
    FrameReader reader(&pool);
    for (int b = 0; b < file.payloads.size(); ++b)
        toPlay.append(static_cast<quint64>(b));

    while (pass < options.passes && !receiver.complete()) {
        ++pass;
        // After the first pass the user replays only the blocks the receiver lists as missing.
        if (options.grid == 1) {
            for (const quint64 b : toPlay)
                channel.appendCode(codes.at(static_cast<int>(b)));
        } else {
            // Composed afresh for each pass, because the missing blocks fall into new groups: at
            // grid 2, missing blocks 3, 9 and 20 share one picture.
            for (const QImage& picture : picturesOf(file.payloads, toPlay, options.grid, &pool))
                channel.appendCode(picture);
        }
        // frame is not reset between passes, so this end is a position counted from the channel's
        // start, not the length of this pass alone.
        const qint64 endFrame = channel.framesForOnePass();
        const quint64 before = receiver.receivedCount();
        while (frame < endFrame && !receiver.complete()) {
            QVector<QImage> batch;
            for (; batch.size() < batchSize && frame < endFrame; ++frame)
                batch.append(channel.frame(frame));
            // The pass's last frame is not held back: the pass report counts it.
            for (const FrameRead& read : reader.read(batch, frame >= endFrame)) {
                // Counted read by read, so the total stops at the one that completes the file: if
                // that is the third of this call, usedFrames grows by 3 and the later reads are
                // left out.
                usedFrames = ++settled;
                receiver.take(read.text);
                for (const QString& other : read.others)
                    receiver.take(other);
                if (receiver.complete())
                    break;
            }
        }
        const QVector<quint64> missing = receiver.missingBlocks();
        // The count is of blocks even with a grid: 10 here at grid 2 means 3 pictures.
        out << "pass " << pass << ": " << toPlay.size() << " codes played, " << receiver.receivedCount() - before
            << " new blocks, ";
        if (!receiver.headerReceived())
            out << "no code read yet\n";
        else
            out << missing.size() << " missing\n";
        out.flush();
        // Until the header has arrived the list of missing blocks is not used, and the next pass
        // plays the whole file again.
        if (receiver.headerReceived())
            toPlay = missing;
    }

    // Derived from frames, not from the clock, so it does not depend on the machine's speed: 90
    // frames at 30 frames/s are 3.0 s.
    const double channelSeconds = static_cast<double>(usedFrames) / channelOptions.framesPerSecond;
    out << "passes: " << pass << '\n';
    out << "frames: " << usedFrames << '\n';
    out << "time: " << seconds(channelSeconds) << " on the channel, " << seconds(wall.elapsed() / 1000.0)
        << " to simulate\n";
    if (!receiver.complete()) {
        out << "incomplete: " << receiver.receivedCount() << " of " << file.payloads.size() << " blocks after " << pass
            << (pass == 1 ? " pass" : " passes") << '\n';
        if (receiver.headerReceived())
            out << "missing: " << formatBlockList(receiver.missingBlocks()) << '\n';
        out.flush();
        return ExitIncomplete;
    }
    // A complete receiver is not yet a success: a failed rebuild and differing bytes both end in
    // ExitFailure, while running out of passes gave ExitIncomplete above.
    QByteArray received;
    if (!receiver.rebuild(&received) || received != file.fileData) {
        printError(err, QStringLiteral("the received file differs from the one sent"));
        return ExitFailure;
    }
    const double goodput = channelSeconds > 0 ? static_cast<double>(file.size) / channelSeconds : 0.0;
    out << "goodput: " << QString::number(goodput, 'f', 0) << " bytes/s\n";
    out << "sha256: " << sha256Hex(received) << " (identical)\n";
    out.flush();
    return ExitSuccess;
}

} // namespace tessary::cli
