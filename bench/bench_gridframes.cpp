// One decoder's CPU time per camera frame of a grid transfer, single-threaded: the simulated channel's frames of
// a pass (the receiver's 720 square, through the camera's JPEG), each read by readAllCodes with a decoder's
// memory, as the window's decoders read them. Frames are split by the largest share of their exposure that one
// picture had: whole (at least 0.9) or blended (exposed across a picture change). A blended frame that holds a
// decoder for long makes the other frames find no idle decoder. Per frame: CPU ms, codes read, areas read with
// the second look (looked) and with the first read alone (first).
//
// With --diag, where the whole frames' missed codes were lost: each cell of the picture the frame showed is placed
// in the frame through the camera's own view, and a missed code is counted by how many of its three finders the
// finder search found (within two modules of where they are), whether an area was claimed over it, and which
// readers read that area or the cell's own box (what knowing the cell's place would give).
//
//   bench_gridframes [--levels clean,moderate,hard] [--grid 2,3] [--pictures 40] [--seed 1] [--diag]
// imagefilters.h names zxing-cpp's binarizers; its text() as UTF-8, as the kit builds it.
#define ZX_USE_UTF8
#include "channel.h"
#include "gridpicture.h"
#include "gridread.h"
#include "imagefilters.h"
#include "payload.h"
#include "qzxing.h"
#include "readall.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QLineF>
#include <QMap>
#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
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

// Where the misses of whole frames were lost, over a run.
struct Diagnosis
{
    int cells = 0;
    int missed = 0;
    int byFinders[4] = {0, 0, 0, 0}; // missed codes by finders found
    int withArea = 0;
    QMap<QString, int> areaReads; // missed codes with an area: readers that read it
    QMap<QString, int> cellReads; // every missed code: readers that read the cell's box
    QVector<double> missedModules;
    QMap<QString, int> triples; // missed codes whose three finders were found: their triple, if any

    void print(const QString& level, int grid) const
    {
        std::printf("diag %s %dx%d: %d cells of whole frames, %d missed; finders found 0/1/2/3: %d/%d/%d/%d; "
                    "area claimed: %d\n",
                    qPrintable(level), grid, grid, cells, missed, byFinders[0], byFinders[1], byFinders[2],
                    byFinders[3], withArea);
        for (auto it = areaReads.begin(); it != areaReads.end(); ++it)
            std::printf("  area read by %-22s %d\n", qPrintable(it.key()), it.value());
        for (auto it = cellReads.begin(); it != cellReads.end(); ++it)
            std::printf("  cell box read by %-18s %d\n", qPrintable(it.key()), it.value());
        double sum = 0;
        for (double m : missedModules)
            sum += m;
        for (auto it = triples.begin(); it != triples.end(); ++it)
            std::printf("  %-30s %d\n", qPrintable(it.key()), it.value());
        if (!missedModules.isEmpty())
            std::printf("  missed codes' module: mean %.2f px\n", sum / missedModules.size());
    }
};

// The readers a missed code's area or box is offered to.
void tryReaders(const QImage& crop, const QStringList& wanted, QMap<QString, int>* reads)
{
    if (crop.width() < 21 || crop.height() < 21)
        return;
    const auto hit = [&](const char* name, const tessary::QrRead& read) {
        if (!read.isEmpty() && wanted.contains(read.text))
            ++(*reads)[QString::fromLatin1(name)];
    };
    hit("first", tessary::firstRead(crop));
    hit("second-look", tessary::withSecondLook(crop, tessary::QrRead()));
    hit("grid", tessary::gridRead(crop));
    hit("first-doubled", tessary::zxingRead(tessary::doubled(crop, true), ZXing::Binarizer::LocalAverage, false));
    hit("otsu", tessary::zxingRead(tessary::levelledForGlobalThreshold(crop), ZXing::Binarizer::FixedThreshold));
    hit("smooth-otsu-doubled",
        tessary::zxingRead(tessary::levelledForGlobalThreshold(tessary::doubled(tessary::smoothed(crop), true)),
                           ZXing::Binarizer::FixedThreshold, false));
    hit("zbar", tessary::zbarRead(crop));
    hit("zbar-doubled", tessary::zbarRead(tessary::doubled(tessary::smoothed(crop), true)));
}

void diagnose(const simcam::Channel& channel, qint64 k, const QImage& square, int frameWidth,
              const QVector<QImage>& shown, const QStringList& payloads, int grid,
              const std::vector<tessary::QrRead>& reads, Diagnosis* diagnosis)
{
    qint64 picture = 0;
    double weight = 0;
    for (const simcam::CodeShare& share : channel.sharesOf(k))
        if (share.weight > weight)
            weight = share.weight, picture = share.code;
    picture = std::min<qint64>(picture, shown.size() - 1);
    const QImage& image = shown.at(int(picture));
    const QRect rect = channel.screen().codeRect(image.size());
    // Picture pixels to the square's.
    QTransform toSquare
        = QTransform::fromScale(double(rect.width()) / image.width(), double(rect.height()) / image.height());
    toSquare *= QTransform::fromTranslate(rect.x(), rect.y());
    toSquare *= channel.camera().view(channel.screen().codeCentre(), rect.width(), k);
    toSquare *= QTransform::fromTranslate(-(frameWidth - square.width()) / 2.0, 0);
    const QImage gray = square.convertToFormat(QImage::Format_Grayscale8);
    std::vector<tessary::FinderPattern> finders
        = tessary::findFinderPatterns(gray, std::max(tessary::otsuThreshold(gray), 1));
    finders.erase(std::remove_if(finders.begin(), finders.end(),
                                 [](const tessary::FinderPattern& f) { return f.hits < 2 * f.module; }),
                  finders.end());
    const std::vector<QPolygonF> areas = tessary::codeAreas(gray);
    const double cell = double(image.width()) / grid;
    for (int c = 0; c < grid * grid; ++c) {
        const int index = int(picture) * grid * grid + c;
        if (index >= payloads.size())
            break;
        const QString& text = payloads.at(index);
        ++diagnosis->cells;
        if (std::any_of(reads.begin(), reads.end(), [&](const tessary::QrRead& r) { return r.text == text; }))
            continue;
        ++diagnosis->missed;
        const int n = QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
        const double module = cell / (n + 8); // in the picture's pixels
        const QPointF origin((c % grid) * cell, (c / grid) * cell);
        const QPointF centre = toSquare.map(origin + QPointF(cell / 2, cell / 2));
        const double moduleInSquare
            = QLineF(toSquare.map(origin), toSquare.map(origin + QPointF(cell, 0))).length() / (n + 8);
        diagnosis->missedModules.append(moduleInSquare);
        int found = 0;
        std::vector<size_t> own;
        for (const QPointF at : {QPointF(7.5, 7.5), QPointF(n + 0.5, 7.5), QPointF(7.5, n + 0.5)}) {
            const QPointF p = toSquare.map(origin + at * module);
            for (size_t i = 0; i < finders.size(); ++i)
                if (QLineF(finders[i].centre, p).length() < 2 * moduleInSquare) {
                    ++found;
                    own.push_back(i);
                    break;
                }
        }
        ++diagnosis->byFinders[found];
        if (own.size() == 3) {
            const auto triples = tessary::finderTriples(finders, finders.size());
            auto it = std::find_if(triples.begin(), triples.end(), [&](const tessary::FinderTriple& t) {
                return t.corner == own[0] && t.right == own[1] && t.down == own[2];
            });
            if (it == triples.end()) {
                const tessary::FinderPattern &c = finders[own[0]], &p = finders[own[1]], &q = finders[own[2]];
                const QPointF a = p.centre - c.centre, b = q.centre - c.centre;
                const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
                std::printf("  no triple: cos %.2f lengths %.2f modules %.2f %.2f %.2f (expected %.2f) hits %d %d %d\n",
                            std::abs(a.x() * b.x() + a.y() * b.y()) / (la * lb), std::max(la, lb) / std::min(la, lb),
                            c.module, p.module, q.module, moduleInSquare, c.hits, p.hits, q.hits);
                ++diagnosis->triples[QStringLiteral("no triple")];
            } else {
                ++diagnosis->triples[QStringLiteral("triple badness %1").arg(it->badness < 0.06 ? "square" : "skew")];
            }
        }
        const QStringList wanted {text};
        for (const QPolygonF& area : areas)
            if (area.containsPoint(centre, Qt::OddEvenFill)) {
                ++diagnosis->withArea;
                tryReaders(gray.copy(area.boundingRect().toAlignedRect()), wanted, &diagnosis->areaReads);
                break;
            }
        QPolygonF box;
        for (const QPointF corner : {QPointF(0, 0), QPointF(cell, 0), QPointF(cell, cell), QPointF(0, cell)})
            box << toSquare.map(origin + (corner - QPointF(cell / 2, cell / 2)) * 0.95 + QPointF(cell / 2, cell / 2));
        tryReaders(gray.copy(box.boundingRect().toAlignedRect()), wanted, &diagnosis->cellReads);
    }
}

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
    const QCommandLineOption diagOption("diag", "Where the whole frames' missed codes were lost.");
    parser.addOptions({levelsOption, gridOption, picturesOption, seedOption, diagOption});
    parser.process(app);
    const bool diag = parser.isSet(diagOption);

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
            Diagnosis diagnosis;
            for (qint64 k = 0; k < channel.framesForOnePass(); ++k) {
                const QByteArray jpeg = channel.frameJpeg(k);
                const QImage frame = jpeg.isEmpty() ? channel.frame(k) : QImage::fromData(jpeg, "JPG");
                const int side = std::min(frame.width(), frame.height());
                const QImage square = frame.copy((frame.width() - side) / 2, (frame.height() - side) / 2, side, side);
                double best = 0;
                for (const simcam::CodeShare& share : channel.sharesOf(k))
                    best = std::max(best, share.weight);
                const double start = threadCpuMs();
                const std::vector<tessary::QrRead> reads = tessary::readAllCodes(square, &memory);
                const size_t codes = reads.size();
                Tally& tally = best >= 0.9 ? whole : blended;
                tally.ms.push_back(threadCpuMs() - start);
                tally.codes += int(codes);
                tally.looked += memory.areasLooked;
                tally.firstOnly += memory.areasFirstReadOnly;
                if (diag && best >= 0.9)
                    diagnose(channel, k, square, frame.width(), shown, payloads, grid, reads, &diagnosis);
            }
            whole.print("whole", levelName, grid);
            blended.print("blended", levelName, grid);
            if (diag)
                diagnosis.print(levelName, grid);
        }
    }
    return 0;
}
