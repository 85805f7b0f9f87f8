// Whole transfers through the simulated camera into the real receiving side (controller, camera worker and ten
// decoders in their threads): share of codes read in the first pass, passes to complete, goodput, the receiving
// side's CPU time per frame and the frames dropped for want of an idle decoder. With --grid the sender shows
// N x N codes a picture on its maximised window, the camera framed for the picture; several grids run side by
// side and a summary compares their goodput with one code a picture.
//
// Frames are rendered a few hundred at a time (as the camera's JPEG bytes) and fed into the camera worker's frame
// slot at 30 frames a second of wall time; with --fast they are fed as soon as the receiver has room, on the
// simulated clock only.
#include "blockreceiver.h"
#include "cameraproc.h"
#include "channel.h"
#include "framereceiver.h"
#include "gridpicture.h"
#include "payload.h"
#include "qrdec.h"
#include "qzxing.h"
#include "receiverbarrier.h"
#include "stagger.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spin(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && !timer.hasExpired(timeoutMs))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void sleepUntil(const QElapsedTimer& clock, qint64 targetNs)
{
    const qint64 remainingMs = (targetNs - clock.nsecsElapsed()) / 1000000;
    if (remainingMs <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(int(remainingMs), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray randomFile(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char& c : data)
        c = char(rng.bounded(256));
    return data;
}

QByteArray textFile(int size, quint32 seed)
{
    static const char* const words[]
        = {"the",    "file",      "crosses", "an",      "air",      "gap",    "by",     "light", "alone",
           "and",    "every",     "code",    "carries", "its",      "block",  "number", "count", "name",
           "so",     "receiver",  "may",     "start",   "anywhere", "camera", "screen", "frame", "of",
           "report", "quarterly", "figures", "were",    "revised",  "after",  "audit"};
    QRandomGenerator rng(seed);
    QByteArray text;
    int line = 0;
    while (text.size() < size) {
        text += QByteArray::number(++line) + ". ";
        const int n = 6 + int(rng.bounded(12));
        for (int i = 0; i < n; ++i) {
            text += words[rng.bounded(int(sizeof(words) / sizeof(words[0])))];
            if (rng.bounded(9) == 0)
                text += " " + QByteArray::number(rng.bounded(100000));
            text += i + 1 < n ? " " : ".\n";
        }
    }
    text.truncate(size);
    return text;
}

// The real receiving side, hosted as the window hosts it, and what it reports back.
class Receiver : public QObject
{
public:
    Receiver()
    {
        controller = new blockReceiver;
        controller->recvButton(); // receiving on, as the window's hookup leaves it
        controller->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, controller, &QObject::deleteLater);
        thread.start();
        connect(controller, &blockReceiver::frameTaken, this, [this] { ++taken; });
        for (qrDec* decoder : controller->decoderWorkers()) {
            connect(decoder, &qrDec::outWrk, this, [this] { ++judged; });
            connect(decoder, &qrDec::realMsg, this, [this](quint64 index) { blocks.insert(qint64(index)); });
        }
        // Codes read only by separating a frame exposed across a code change.
        connect(controller->blendWorker(), &qrDec::realMsg, this, [this](quint64 index) {
            if (!blocks.contains(qint64(index)))
                separated.insert(qint64(index));
            blocks.insert(qint64(index));
        });
        connect(controller->blendWorker(), &qrDec::outWrk, this, [this] { ++blendLooks; });
        connect(controller, &blockReceiver::ui_hintLabel, this, [this](const QString& hint) {
            ++hints;
            if (hint.startsWith(QStringLiteral("当前二维码：")))
                headerSeen = true;
        });
        connect(controller, &blockReceiver::ui_lostBlocks, this, [this](const QString& text) { lost = text; });
        connect(controller, &blockReceiver::recvAllDone, this, [this] { complete = true; });
        connect(
            controller, &blockReceiver::newMsgBox, this,
            [this](bool, const QString& title, const QString&) { boxes.append(title); }, Qt::BlockingQueuedConnection);
    }
    ~Receiver() override
    {
        thread.quit();
        thread.wait();
    }

    void feed(const QImage& frame)
    {
        QMetaObject::invokeMethod(controller->cameraWorker(), "updateImg", Qt::QueuedConnection, Q_ARG(QImage, frame));
        ++fed;
    }

    // Returns once the camera worker and the controller have handled all that was sent before.
    void barrier()
    {
        const auto through = tessary::testsupport::throughReceiver(controller, this);
        spin([through] { return *through; });
    }

    // Waits until the decoders have reported on every frame they were given.
    void settle()
    {
        barrier();
        int last = -1;
        QElapsedTimer quiet;
        quiet.start();
        // NOTE: the controller does not tell which frames it dropped, so wait until the decoders and the blend
        // reader fall silent.
        while (!quiet.hasExpired(400)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (judged + blendLooks + hints != last) {
                last = judged + blendLooks + hints;
                quiet.restart();
            }
        }
        barrier();
    }

    blockReceiver* controller = nullptr;
    QThread thread;
    int fed = 0;
    int taken = 0;
    int judged = 0;
    int blendLooks = 0;
    int hints = 0;
    bool headerSeen = false;
    bool complete = false;
    QSet<qint64> blocks;
    QSet<qint64> separated; // first read by the blend reader
    QVector<double> bestShare; // --why: the largest share of one frame's exposure each code had in the first pass
    QString lost;
    QStringList boxes;
    int passes = 0;
};

struct Run
{
    QString file;
    int fps = 25;
    simcam::Level level = simcam::Level::Moderate;
    int grid = 1;
    quint32 seed = 1;
    int blocks = 0;
    double firstPass = 0; // share of the blocks read in the first pass
    double separatedShare = 0; // share of the blocks first read in the first pass by separating a blend
    int passes = 0; // the first pass and the replays of missing blocks
    double airSeconds = 0; // time the codes were on the screen
    qint64 compressed = 0; // bytes of compressed data carried
    qint64 fileBytes = 0;
    double cpuMsPerFrame = 0;
    double busyCores = 0;
    int frames = 0;
    int dropped = 0; // taken by the controller but given to no decoder
    int cameraDropped = 0; // refused by the camera worker's bound
    bool saved = false;
};

struct Settings
{
    QSize frameSize = QSize(1280, 720);
    double exposureSeconds = 1.0 / 60;
    bool realTime = true;
    quint32 seed = 1;
    bool why = false; // the first pass's missed codes by the largest share of a frame's exposure they had
    bool stagger = false; // grids change half their codes at a time
    bool cliReader = false; // the command line's reader (every code of a picture) instead of the window's side
};

// The sender's pictures of these blocks: grid x grid codes each in block order, one bit a pixel.
QVector<QImage> picturesOf(const QStringList& payloads, const QVector<int>& blocks, int grid)
{
    QVector<QImage> pictures;
    const int perPicture = grid * grid;
    for (int first = 0; first < blocks.size(); first += perPicture) {
        QStringList shown;
        for (int b = first; b < blocks.size() && b < first + perPicture; ++b)
            shown << payloads.at(blocks.at(b));
        pictures.append(tessary::gridPicture(shown, grid, 260).convertToFormat(QImage::Format_Mono));
    }
    return pictures;
}

simcam::Channel::Options channelOptions(int grid, double rate, simcam::Level level, const Settings& settings,
                                        quint32 seed, int pass, qint64 firstFrame)
{
    simcam::Channel::Options options;
    options.level = level;
    options.frameSize = settings.frameSize;
    options.codesPerSecond = rate;
    options.exposureSeconds = settings.exposureSeconds;
    options.seed = seed;
    options.grid = grid;
    // Each pass starts at another point of the camera's frame period, with the camera's own frame count.
    options.phaseSeconds = std::fmod(0.37 + 0.618034 * double(pass), 1.0) / options.framesPerSecond;
    options.firstFrame = firstFrame;
    return options;
}

// Plays the pictures once through the channel into the receiver; returns the seconds the pass took on screen.
double playPass(const QVector<QImage>& pictures, int grid, double rate, simcam::Level level, const Settings& settings,
                quint32 seed, Receiver& receiver, double& cpuReceiver, double& wallSeconds)
{
    simcam::Channel::Options options
        = channelOptions(grid, rate, level, settings, seed, receiver.passes, qint64(receiver.fed));
    const bool staggered = settings.stagger && grid > 1 && pictures.size() > 1;
    if (staggered)
        options.codesPerSecond = 2 * rate; // half the codes change at every step
    simcam::Channel channel(options);
    channel.setCodes(staggered ? simcam::staggeredPictures(pictures, grid) : pictures);
    const qint64 frames = channel.framesForOnePass();

    if (receiver.passes == 0 && settings.why && grid == 1) {
        receiver.bestShare.fill(0, pictures.size());
        for (qint64 k = 0; k < frames; ++k)
            for (const simcam::CodeShare& share : channel.sharesOf(k))
                if (share.code < pictures.size())
                    receiver.bestShare[int(share.code)] = std::max(receiver.bestShare[int(share.code)], share.weight);
    }
    double process0 = 0;
    double main0 = 0;
    QElapsedTimer clock;
    qint64 busyNs = 0;
    // Rendered a batch at a time: a long file's frames would not fit in memory at once.
    const qint64 batch = 300;
    for (qint64 start = 0; start < frames && !receiver.complete; start += batch) {
        QVector<QByteArray> jpegs;
        for (qint64 k = start; k < std::min(frames, start + batch); ++k)
            jpegs.append(channel.frameJpeg(k));
        process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        clock.start();
        for (int i = 0; i < jpegs.size() && !receiver.complete; ++i) {
            if (settings.realTime) {
                sleepUntil(clock, qint64(double(i) * 1e9 / options.framesPerSecond));
            } else {
                const int inDecoders = receiver.headerSeen ? 3 : 0;
                spin([&receiver, inDecoders] {
                    return receiver.complete
                        || (receiver.fed - receiver.taken <= 1 && receiver.fed - receiver.judged <= inDecoders);
                });
            }
            receiver.feed(QImage::fromData(jpegs.at(i), "JPG"));
        }
        if (start + batch < frames && !receiver.complete) {
            busyNs += clock.nsecsElapsed();
            cpuReceiver
                += (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0);
        }
    }
    receiver.settle();
    ++receiver.passes;
    wallSeconds += double(busyNs + clock.nsecsElapsed()) / 1e9;
    cpuReceiver += (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0);
    return channel.clock().shownFrom(channel.codeCount());
}

// What every run records before its first pass; the payloads the sender shows.
Run newRun(const QString& label, const QByteArray& data, int fps, simcam::Level level, int grid, quint32 seed,
           QStringList* payloads)
{
    Run run;
    run.file = label;
    run.fps = fps;
    run.level = level;
    run.grid = grid;
    run.seed = seed;
    run.fileBytes = data.size();
    const QString text = tessary::makeTransferText(data);
    run.compressed = QByteArray::fromBase64(text.toLatin1()).size();
    *payloads = tessary::buildPayloads(text, tessary::sendableTransferName(label));
    run.blocks = payloads->size();
    return run;
}

// The same transfer read by the command line's reader on a thread pool (every code of a picture, blends
// separated), replaying exactly the missing blocks.
Run cliTransfer(const QString& label, const QByteArray& data, int fps, simcam::Level level, int grid, quint32 seed,
                const Settings& settings)
{
    QStringList payloads;
    Run run = newRun(label, data, fps, level, grid, seed, &payloads);
    const double rate = simcam::Clock::senderRate(fps);
    QThreadPool pool;
    tessary::cli::FrameReceiver receiver;
    QVector<int> blocks(payloads.size());
    for (int b = 0; b < blocks.size(); ++b)
        blocks[b] = b;
    qint64 frameCount = 0;
    for (int pass = 1; pass <= 12 && !receiver.complete(); ++pass) {
        simcam::Channel::Options options = channelOptions(grid, rate, level, settings, seed, pass - 1, frameCount);
        const QVector<QImage> pictures = picturesOf(payloads, blocks, grid);
        const bool staggered = settings.stagger && grid > 1 && pictures.size() > 1;
        if (staggered)
            options.codesPerSecond = 2 * rate;
        simcam::Channel channel(options);
        channel.setCodes(staggered ? simcam::staggeredPictures(pictures, grid) : pictures);
        const qint64 frames = channel.framesForOnePass();
        tessary::cli::FrameReader reader(&pool);
        for (qint64 k = 0; k < frames && !receiver.complete();) {
            QVector<QImage> batch;
            for (; batch.size() < 16 && k < frames; ++k)
                batch.append(QImage::fromData(channel.frameJpeg(k), "JPG"));
            frameCount += batch.size();
            for (const tessary::cli::FrameRead& read : reader.read(batch, k >= frames)) {
                receiver.take(read.text);
                for (const QString& other : read.others)
                    receiver.take(other);
            }
        }
        run.airSeconds += channel.clock().shownFrom(channel.codeCount());
        run.passes = pass;
        if (pass == 1)
            run.firstPass = double(receiver.receivedCount()) / run.blocks;
        if (!receiver.headerReceived())
            continue;
        blocks.clear();
        for (const quint64 b : receiver.missingBlocks())
            blocks.append(int(b));
    }
    QByteArray received;
    run.saved = receiver.complete() && receiver.conflicts() == 0 && receiver.rebuild(&received) && received == data;
    run.frames = int(frameCount);
    return run;
}

Run transfer(const QString& label, const QByteArray& data, int fps, simcam::Level level, int grid, quint32 seed,
             const Settings& settings)
{
    QStringList payloads;
    Run run = newRun(label, data, fps, level, grid, seed, &payloads);

    QTemporaryDir dir;
    const QString savePath = dir.filePath("received");
    Receiver receiver;
    const double rate = simcam::Clock::senderRate(fps);
    double cpu = 0;
    double wall = 0;
    QVector<int> blocks(payloads.size());
    for (int b = 0; b < blocks.size(); ++b)
        blocks[b] = b;
    for (int pass = 1; pass <= 12 && !receiver.complete; ++pass) {
        run.airSeconds
            += playPass(picturesOf(payloads, blocks, grid), grid, rate, level, settings, seed, receiver, cpu, wall);
        run.passes = pass;
        if (pass == 1) {
            run.firstPass = double(receiver.blocks.size()) / run.blocks;
            run.separatedShare = double(receiver.separated.size()) / run.blocks;
            if (settings.why && grid == 1) {
                int all[4] = {}, missed[4] = {};
                for (int c = 0; c < receiver.bestShare.size(); ++c) {
                    const double b = receiver.bestShare[c];
                    const int bin = b >= 0.99 ? 0 : b >= 0.75 ? 1 : b >= 0.6 ? 2 : 3;
                    ++all[bin];
                    if (!receiver.blocks.contains(c))
                        ++missed[bin];
                }
                std::printf("first pass missed, by the largest share of a frame's exposure a code had: "
                            ">= 0.99 %d of %d, 0.75-0.99 %d of %d, 0.6-0.75 %d of %d, < 0.6 %d of %d\n",
                            missed[0], all[0], missed[1], all[1], missed[2], all[2], missed[3], all[3]);
            }
        }
        if (receiver.complete)
            break;
        // The user replays what the receiver lists; with more than a hundred missing, the whole file.
        const QString prefix = QStringLiteral("缺少以下二维码：\n");
        if (receiver.lost.startsWith(prefix)) {
            blocks.clear();
            for (const QString& n : receiver.lost.mid(prefix.size()).split(' ', Qt::SkipEmptyParts)) {
                const int b = n.toInt();
                if (b >= 0 && b < payloads.size())
                    blocks.append(b);
            }
        } else {
            blocks.resize(payloads.size());
            for (int b = 0; b < blocks.size(); ++b)
                blocks[b] = b;
        }
    }
    // The save dialog is answered once the frames still on their way have been judged.
    QMetaObject::invokeMethod(receiver.controller, "writeFile", Qt::QueuedConnection, Q_ARG(QString, savePath));
    spin([&receiver] { return !receiver.boxes.isEmpty(); }, 20000);
    QFile saved(savePath);
    run.saved = receiver.boxes.value(0) == QStringLiteral("文件保存完成") && saved.open(QIODevice::ReadOnly)
        && saved.readAll() == data;

    run.frames = receiver.fed;
    run.cameraDropped = receiver.fed - receiver.taken;
    run.dropped = receiver.taken - receiver.judged;
    run.cpuMsPerFrame = receiver.fed ? cpu * 1000.0 / receiver.fed : 0;
    run.busyCores = wall > 0 ? cpu / wall : 0;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Whole transfers through the simulated camera into the real receiving side.");
    parser.addHelpOption();
    const QCommandLineOption fastOption("fast", "Feed frames as fast as the receiver takes them (simulated clock).");
    const QCommandLineOption quickOption("quick", "Only 25 codes a second.");
    const QCommandLineOption ratesOption("rates", "Codes per second, comma-separated.", "list", "12,15,20,25");
    const QCommandLineOption levelsOption("levels", "Impairment levels, comma-separated.", "list", "mild,moderate");
    const QCommandLineOption filesOption("files", "random, text or both.", "list", "random,text");
    const QCommandLineOption frameOption("frame", "Camera frame size.", "WxH", "1280x720");
    const QCommandLineOption sizeOption("size", "File size in bytes.", "bytes", "100000");
    const QCommandLineOption exposureOption("exposure", "The camera's exposure time.", "ms", "16.7");
    const QCommandLineOption seedOption("seed", "Seed of the camera's pose and noise.", "n", "1");
    const QCommandLineOption gridOption("grid", "Codes a picture side, comma-separated: 1, 2, 3.", "list", "1");
    const QCommandLineOption seedsOption(
        "seeds", "Seeds, comma-separated, or a range such as 1-10 (instead of --seed).", "list");
    const QCommandLineOption readerOption(
        "reader", "window: the real receiving side (default); cli: the command line's reader.", "name", "window");
    const QCommandLineOption staggerOption("stagger", "Grids change half their codes at a time, at twice the rate.");
    const QCommandLineOption whyOption("why",
                                       "After the first pass, the codes missed by the largest share of one frame's "
                                       "exposure they had (1: a frame of their own).");
    parser.addOptions({fastOption, quickOption, ratesOption, levelsOption, filesOption, frameOption, sizeOption,
                       exposureOption, seedOption, gridOption, seedsOption, staggerOption, readerOption, whyOption});
    parser.process(app);

    Settings settings;
    settings.realTime = !parser.isSet(fastOption);
    settings.exposureSeconds = qBound(0.1, parser.value(exposureOption).toDouble(), 1000.0) / 1000.0;
    settings.seed = parser.value(seedOption).toUInt();
    settings.why = parser.isSet(whyOption);
    settings.stagger = parser.isSet(staggerOption);
    settings.cliReader = parser.value(readerOption) == "cli";
    QList<int> grids;
    for (const QString& g : parser.value(gridOption).split(',', Qt::SkipEmptyParts))
        grids.append(qBound(1, g.toInt(), 3));
    QList<quint32> seeds = {settings.seed};
    if (parser.isSet(seedsOption)) {
        seeds.clear();
        for (const QString& item : parser.value(seedsOption).split(',', Qt::SkipEmptyParts)) {
            const QStringList range = item.split('-');
            const quint32 from = range.first().toUInt();
            const quint32 to = range.size() == 2 ? range.last().toUInt() : from;
            for (quint32 seed = from; seed <= to && seed - from < 1000; ++seed)
                seeds.append(seed);
        }
    }
    const QStringList frame = parser.value(frameOption).split('x');
    if (frame.size() == 2)
        settings.frameSize = QSize(frame.at(0).toInt(), frame.at(1).toInt());
    QList<int> rates;
    for (const QString& r : parser.value(ratesOption).split(',', Qt::SkipEmptyParts))
        rates.append(qBound(1, r.toInt(), 25));
    if (parser.isSet(quickOption))
        rates = {25};
    QList<simcam::Level> levels;
    for (const QString& l : parser.value(levelsOption).split(',', Qt::SkipEmptyParts)) {
        simcam::Level level;
        if (!simcam::parseLevel(l, &level)) {
            std::fprintf(stderr, "unknown level %s\n", qPrintable(l));
            return 2;
        }
        levels.append(level);
    }
    const int size = parser.value(sizeOption).toInt();
    QList<QPair<QString, QByteArray>> files;
    for (const QString& f : parser.value(filesOption).split(',', Qt::SkipEmptyParts)) {
        if (f == "random")
            files.append({"random.bin", randomFile(size, 7)});
        else if (f == "text")
            files.append({"report.txt", textFile(size, 7)});
    }

    std::printf("frames %dx%d at 30/s, exposure %.1f ms, %s%s; receiving side: %s on %d cores\n",
                settings.frameSize.width(), settings.frameSize.height(), settings.exposureSeconds * 1000,
                settings.realTime ? "fed in real time" : "fed on the simulated clock",
                settings.stagger ? ", grids staggered" : "",
                settings.cliReader ? "the command line's reader" : "controller, camera worker, 10 decoders",
                QThread::idealThreadCount());
    std::printf("%-10s %4s %-8s %4s %4s %6s %7s %7s %6s %7s %9s %9s %9s %8s %6s %6s %7s %5s\n", "file", "pps", "level",
                "grid", "seed", "blocks", "first%", "separ%", "passes", "air s", "goodput", "ceiling", "file B/s",
                "cpu ms/f", "cores", "frames", "no-dec", "saved");
    std::fflush(stdout);
    int failures = 0;
    QList<Run> runs;
    // Seeds outermost: a first look at every grid and level comes early in a long run.
    for (const quint32 seed : seeds) {
        for (const auto& file : files) {
            for (simcam::Level level : levels) {
                for (int fps : rates) {
                    for (int grid : grids) {
                        const Run r = settings.cliReader
                            ? cliTransfer(file.first, file.second, fps, level, grid, seed, settings)
                            : transfer(file.first, file.second, fps, level, grid, seed, settings);
                        const double rate = simcam::Clock::senderRate(fps) * grid * grid;
                        std::printf("%-10s %4d %-8s %4s %4u %6d %6.1f%% %6.1f%% %6d %7.1f %9.0f %9.0f %9.0f %8.2f "
                                    "%6.2f %6d %7d %5s\n",
                                    qPrintable(r.file), r.fps, qPrintable(simcam::levelName(r.level)),
                                    qPrintable(QString("%1x%1").arg(r.grid)), r.seed, r.blocks, r.firstPass * 100,
                                    r.separatedShare * 100, r.passes, r.airSeconds, r.compressed / r.airSeconds,
                                    rate * 105, r.fileBytes / r.airSeconds, r.cpuMsPerFrame, r.busyCores, r.frames,
                                    r.dropped, r.saved ? "yes" : "NO");
                        if (r.cameraDropped > 0)
                            std::printf("%-10s the camera worker refused %d frames\n", "", r.cameraDropped);
                        std::fflush(stdout);
                        failures += !r.saved;
                        runs.append(r);
                    }
                }
            }
        }
    }
    if (grids.size() > 1 || seeds.size() > 1) {
        // Side by side: each grid's mean over the seeds, and its goodput against one code a picture.
        std::printf("\nmeans over %d seed(s)\n%-10s %4s %-8s %4s %7s %7s %7s %9s %7s %5s\n", int(seeds.size()), "file",
                    "pps", "level", "grid", "first%", "worst%", "passes", "file B/s", "x 1x1", "saved");
        for (const auto& file : files) {
            for (simcam::Level level : levels) {
                for (int fps : rates) {
                    QMap<int, double> goodput;
                    for (int grid : grids) {
                        double first = 0, worst = 1, passes = 0, bytesPerSecond = 0;
                        int n = 0, saved = 0;
                        for (const Run& r : runs) {
                            if (r.file != file.first || r.level != level || r.fps != fps || r.grid != grid)
                                continue;
                            ++n;
                            first += r.firstPass;
                            worst = std::min(worst, r.firstPass);
                            passes += r.passes;
                            bytesPerSecond += r.fileBytes / r.airSeconds;
                            saved += r.saved;
                        }
                        if (n == 0)
                            continue;
                        goodput[grid] = bytesPerSecond / n;
                        const QString against
                            = goodput.contains(1) ? QString::number(goodput[grid] / goodput[1], 'f', 2) : "-";
                        std::printf("%-10s %4d %-8s %4s %6.1f%% %6.1f%% %7.2f %9.0f %7s %2d/%-2d\n",
                                    qPrintable(file.first), fps, qPrintable(simcam::levelName(level)),
                                    qPrintable(QString("%1x%1").arg(grid)), first / n * 100, worst * 100, passes / n,
                                    goodput[grid], qPrintable(against), saved, n);
                    }
                }
            }
        }
    }
    std::printf(
        "pps: pictures a second; goodput and ceiling in bytes of compressed data per second of air time (ceiling: "
        "codes per second x 105); file B/s: the file's bytes per second of air time, all passes until whole; "
        "separ%%: codes first read by separating a frame exposed across a code change (within first%%); saved: the "
        "saved file is the one sent, so no wrong block was stored\n");
    return failures ? 1 : 0;
}
