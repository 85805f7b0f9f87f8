// One decoder's CPU time per camera frame of a grid transfer, single-threaded: the simulated channel's frames of
// a pass (the receiver's 720 square, through the camera's JPEG), each read by readAllCodes with a decoder's
// memory, as the window's decoders read them. Frames are split by the largest share of their exposure that one
// picture had: whole (at least 0.9) or blended (exposed across a picture change). A blended frame that holds a
// decoder for long makes the other frames find no idle decoder. Per frame: CPU ms, codes read, areas read with
// the second look (looked) and with the first read alone (first).
//
//   bench_gridframes [--levels clean,moderate,hard] [--grid 2,3] [--pictures 40] [--seed 1]
#include "channel.h"
#include "gridpicture.h"
#include "payload.h"
#include "readall.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QStringList randomPayloads(int count, quint32 seed)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QRandomGenerator rng(seed);
    QStringList payloads;
    for (int i = 0; i < count; ++i) {
        QString block;
        for (int c = 0; c < 140; ++c)
            block += QLatin1Char(alphabet[rng.bounded(64)]);
        payloads << tessary::makePayload(quint64(i), block, tessary::countField(quint64(count)), "bench.bin");
    }
    return payloads;
}

struct Tally
{
    std::vector<double> ms;
    int codes = 0;
    int looked = 0; // areas read with the second look
    int firstOnly = 0; // and with the first read alone

    void print(const char* label, const QString& level, int grid) const
    {
        if (ms.empty()) {
            std::printf("%-9s %5dx%d %-8s %6d\n", qPrintable(level), grid, grid, label, 0);
            return;
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double m : sorted)
            sum += m;
        const double n = double(sorted.size());
        std::printf("%-9s %5dx%d %-8s %6zu %9.1f %9.1f %9.1f %9.1f %8.2f %8.1f %8.1f\n", qPrintable(level), grid, grid,
                    label, sorted.size(), sum / n, sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10],
                    sorted.back(), double(codes) / n, double(looked) / n, double(firstOnly) / n);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption levelsOption("levels", "Levels, comma-separated.", "list", "clean,moderate,hard");
    const QCommandLineOption gridOption("grid", "Codes a picture side, comma-separated.", "list", "2,3");
    const QCommandLineOption picturesOption("pictures", "Pictures played.", "n", "40");
    const QCommandLineOption seedOption("seed", "The channel's seed.", "n", "1");
    parser.addOptions({levelsOption, gridOption, picturesOption, seedOption});
    parser.process(app);

    std::printf("%-9s %7s %-8s %6s %9s %9s %9s %9s %8s %8s %8s\n", "level", "grid", "frames", "n", "mean ms", "median",
                "p90", "max", "codes", "looked", "first");
    for (const QString& levelName : parser.value(levelsOption).split(',', Qt::SkipEmptyParts)) {
        simcam::Level level;
        if (!simcam::parseLevel(levelName, &level)) {
            std::fprintf(stderr, "unknown level %s\n", qPrintable(levelName));
            return 2;
        }
        for (const QString& g : parser.value(gridOption).split(',', Qt::SkipEmptyParts)) {
            const int grid = qBound(1, g.toInt(), 3);
            const int pictures = std::max(2, parser.value(picturesOption).toInt());
            const QStringList payloads = randomPayloads(pictures * grid * grid, 7);
            QVector<QImage> shown;
            for (int p = 0; p < pictures; ++p)
                shown.append(tessary::gridPicture(payloads.mid(p * grid * grid, grid * grid), grid, 260)
                                 .convertToFormat(QImage::Format_Mono));
            simcam::Channel::Options options;
            options.level = level;
            options.grid = grid;
            options.seed = quint32(parser.value(seedOption).toUInt());
            simcam::Channel channel(options);
            channel.setCodes(shown);
            tessary::GridMemory memory;
            Tally whole, blended;
            for (qint64 k = 0; k < channel.framesForOnePass(); ++k) {
                const QByteArray jpeg = channel.frameJpeg(k);
                const QImage frame = jpeg.isEmpty() ? channel.frame(k) : QImage::fromData(jpeg, "JPG");
                const int side = std::min(frame.width(), frame.height());
                const QImage square = frame.copy((frame.width() - side) / 2, (frame.height() - side) / 2, side, side);
                double best = 0;
                for (const simcam::CodeShare& share : channel.sharesOf(k))
                    best = std::max(best, share.weight);
                const double start = threadCpuMs();
                const size_t codes = tessary::readAllCodes(square, &memory).size();
                Tally& tally = best >= 0.9 ? whole : blended;
                tally.ms.push_back(threadCpuMs() - start);
                tally.codes += int(codes);
                tally.looked += memory.areasLooked;
                tally.firstOnly += memory.areasFirstReadOnly;
            }
            whole.print("whole", levelName, grid);
            blended.print("blended", levelName, grid);
        }
    }
    return 0;
}
