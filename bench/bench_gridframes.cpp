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
// With --track, the first pass as the window's receiver makes it, one decoder and the blend reader never behind:
// every frame's reads go to a BlendTracker and its jobs are separated at once. Counts the pass's codes read
// directly, separated and missed, the separations' CPU ms, and for every missed code (each with --verbose) the
// frames that saw its picture, whether the code blended with it was read there, elsewhere or never, whether it
// was offered there and how far its corners lay from the true ones, and whether the separation reads it given
// the true code and corners.
//
//   bench_gridframes [--levels clean,moderate,hard] [--grid 2,3] [--pictures 40] [--seed 1] [--diag]
//                    [--track [--verbose]]
// imagefilters.h names zxing-cpp's binarizers; its text() as UTF-8, as the kit builds it.
#define ZX_USE_UTF8
#include "blend.h"
#include "blendtracker.h"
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
#include <QSet>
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

// The first pass as the receiver makes it: every frame read in order, each read reported to a blend tracker whose
// jobs are separated at once (one decoder and the blend reader, never behind). Counts every code of the pass as
// read directly, separated or missed, and asks of each missed code why: which frames saw its picture and at what
// share, whether the code it was blended with at its place was read in that frame or any other, and whether the
// separation given that code and its true corners reads it.
struct Track
{
    simcam::Channel* channel = nullptr;
    const QVector<QImage>* shown = nullptr;
    const QStringList* payloads = nullptr;
    int grid = 1;
    tessary::BlendTracker tracker;
    QZXing blendReader {QZXing::DecoderFormat_QR_CODE};
    QSet<QString> direct, separated;
    QMap<qint64, QSet<QString>> readIn; // frame: codes read there (either way)
    QMap<qint64, QImage> grays; // frame: the square as grey
    QMap<qint64, int> frameWidth;
    int jobs = 0;
    int separations = 0;
    double separationMs = 0;

    void report(qint64 key, const std::vector<tessary::QrRead>& reads, bool bySeparation, qint64 k)
    {
        QVector<tessary::CodeRead> codes;
        for (const tessary::QrRead& r : reads) {
            codes.append({r.text, r.ecLevel, r.position});
            readIn[k].insert(r.text);
            // A code both read and separated counts as read (print() takes the read ones off).
            if (payloads->contains(r.text))
                (bySeparation ? separated : direct).insert(r.text);
        }
        for (const tessary::BlendJob& job : tracker.frameRead(key, codes)) {
            ++jobs;
            std::vector<tessary::QrRead> found;
            const QImage gray = job.frame.format() == QImage::Format_Grayscale8
                ? job.frame
                : job.frame.convertToFormat(QImage::Format_Grayscale8);
            const qint64 jobFrame = keyToFrame.value(job.frame.cacheKey(), -1);
            for (int i = 0; i < job.texts.size(); ++i) {
                offered[jobFrame].insert(job.texts.at(i), job.positions.at(i));
                const double start = threadCpuMs();
                const QString text
                    = blendReader.decodeBlend(gray, job.texts.at(i), job.levels.at(i), job.positions.at(i));
                separationMs += threadCpuMs() - start;
                ++separations;
                if (text.isEmpty())
                    continue;
                tessary::QrRead r;
                r.text = text;
                r.ecLevel = blendReader.lastErrorCorrectionLevel();
                r.position = blendReader.lastPosition();
                found.push_back(r);
            }
            tracker.jobDone();
            const qint64 jobKey = job.frame.cacheKey();
            report(jobKey, found, true, keyToFrame.value(jobKey, -1));
        }
    }
    QMap<qint64, qint64> keyToFrame;
    QMap<qint64, QMap<QString, QPolygonF>> offered; // frame: known codes offered to separate there, where

    // The corners of cell c's symbol of `picture` in frame k's square.
    QPolygonF corners(qint64 k, int picture, int c, int n) const
    {
        const QImage& image = shown->at(picture);
        const QRect rect = channel->screen().codeRect(image.size());
        QTransform toSquare
            = QTransform::fromScale(double(rect.width()) / image.width(), double(rect.height()) / image.height());
        toSquare *= QTransform::fromTranslate(rect.x(), rect.y());
        toSquare *= channel->camera().view(channel->screen().codeCentre(), rect.width(), k);
        toSquare *= QTransform::fromTranslate(-(frameWidth.value(k) - grays.value(k).width()) / 2.0, 0);
        const double cell = double(image.width()) / grid;
        const double module = cell / (n + 8);
        const QPointF origin((c % grid) * cell + 4 * module, (c / grid) * cell + 4 * module);
        QPolygonF polygon;
        for (const QPointF at : {QPointF(0, 0), QPointF(n, 0), QPointF(n, n), QPointF(0, n)})
            polygon << toSquare.map(origin + at * module);
        return polygon;
    }

    static tessary::QrModules modulesOf(const QString& text)
    {
        const int n = QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
        const QImage image = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(n, n),
                                                QZXing::EncodeErrorCorrectionLevel_M);
        tessary::QrModules m;
        m.side = n;
        m.dark.resize(n * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                m.dark[y * n + x] = qGray(image.pixel(x, y)) < 128;
        return m;
    }

    void print(const QString& level)
    {
        const int total = payloads->size();
        separated.subtract(direct);
        const int missed = total - direct.size() - separated.size();
        std::printf("track %s %dx%d: %d codes, direct %d, separated %d, missed %d (first pass %.1f %%), jobs %d\n",
                    qPrintable(level), grid, grid, total, direct.size(), separated.size(), missed,
                    100.0 * (total - missed) / total, jobs);
        std::printf("  separations %d, %.1f ms each\n", separations, separationMs / std::max(1, separations));
        QMap<QString, int> why;
        int sepOracle = 0;
        for (int i = 0; i < total; ++i) {
            const QString& text = payloads->at(i);
            if (direct.contains(text) || separated.contains(text))
                continue;
            const int picture = i / (grid * grid), c = i % (grid * grid);
            QString line = QStringLiteral("  missed %1 (picture %2 cell %3):").arg(i).arg(picture).arg(c);
            bool oracleAny = false;
            bool partnerReadSame = false, partnerReadElsewhere = false;
            double bestShare = 0;
            for (auto it = grays.begin(); it != grays.end(); ++it) {
                const qint64 k = it.key();
                double share = 0;
                qint64 partner = -1;
                double partnerShare = 0;
                for (const simcam::CodeShare& s : channel->sharesOf(k)) {
                    if (s.code == picture)
                        share = s.weight;
                    else if (s.weight > partnerShare)
                        partner = s.code, partnerShare = s.weight;
                }
                if (share < 0.05)
                    continue;
                bestShare = std::max(bestShare, share);
                const int pi = int(partner) * grid * grid + c;
                const bool hasPartner = partner >= 0 && partner < shown->size() && pi < total;
                const QString partnerText = hasPartner ? payloads->at(pi) : QString();
                const bool inFrame = hasPartner && readIn.value(k).contains(partnerText);
                const bool anywhere = hasPartner && (direct.contains(partnerText) || separated.contains(partnerText));
                partnerReadSame = partnerReadSame || inFrame;
                partnerReadElsewhere = partnerReadElsewhere || (anywhere && !inFrame);
                bool oracle = false;
                if (hasPartner && partnerShare > 0.05) {
                    const tessary::QrModules known = modulesOf(partnerText);
                    const tessary::QrModules other
                        = tessary::separateBlend(it.value(), known, corners(k, int(partner), c, known.side));
                    if (!other.isEmpty()) {
                        const tessary::QrRead r = tessary::firstRead(tessary::drawModules(other));
                        oracle = r.text == text;
                    }
                }
                oracleAny = oracleAny || oracle;
                QString job;
                if (hasPartner && offered.value(k).contains(partnerText)) {
                    const QPolygonF at = offered.value(k).value(partnerText);
                    const QPolygonF truth = corners(k, int(partner), c, modulesOf(partnerText).side);
                    double off = 0;
                    for (int j = 0; j < 4 && at.size() == 4; ++j)
                        off = std::max(off, QLineF(at.at(j), truth.at(j)).length());
                    const tessary::QrModules known = modulesOf(partnerText);
                    const tessary::QrModules target = modulesOf(text);
                    const auto wrong = [&](const QPolygonF& corners) {
                        const tessary::QrModules other = tessary::separateBlend(it.value(), known, corners);
                        if (other.isEmpty() || other.side != target.side)
                            return -1;
                        int n = 0;
                        QString at;
                        for (int m = 0; m < other.dark.size(); ++m)
                            if (other.dark.at(m) != target.dark.at(m)) {
                                ++n;
                                at += QStringLiteral(" %1,%2").arg(m % other.side).arg(m / other.side);
                            }
                        if (verbose && n <= 20)
                            std::printf("    wrong at%s; reads %s\n", qPrintable(at),
                                        tessary::firstRead(tessary::drawModules(other)).text == text ? "yes" : "no");
                        return n;
                    };
                    job = QStringLiteral(" offered (corners off %1 px, wrong modules %2, true corners %3)")
                              .arg(off, 0, 'f', 1)
                              .arg(wrong(at))
                              .arg(wrong(truth));
                    ++why[QStringLiteral("(frames) partner offered")];
                } else if (anywhere && !inFrame) {
                    ++why[QStringLiteral("(frames) partner read elsewhere, not offered")];
                    job = " not offered";
                }
                line += QStringLiteral(" [f%1 %2/%3 partner %4%5%6]")
                            .arg(k)
                            .arg(share, 0, 'f', 2)
                            .arg(partnerShare, 0, 'f', 2)
                            .arg(inFrame        ? "read-here"
                                     : anywhere ? "read-elsewhere"
                                                : "unread")
                            .arg(oracle ? " sep-ok" : "")
                            .arg(job);
            }
            sepOracle += oracleAny;
            ++why[QStringLiteral("%1, partner %2, oracle separation %3")
                      .arg(bestShare >= 0.9 ? "whole seen" : "blended only")
                      .arg(partnerReadSame            ? "read in the same frame"
                               : partnerReadElsewhere ? "read elsewhere only"
                                                      : "never read")
                      .arg(oracleAny ? "reads" : "fails")];
            if (verbose)
                std::printf("%s\n", qPrintable(line));
        }
        for (auto it = why.begin(); it != why.end(); ++it)
            std::printf("  %-80s %d\n", qPrintable(it.key()), it.value());
        std::printf("  missed codes the separation reads given the true partner and corners: %d\n", sepOracle);
    }
    bool verbose = false;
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
    const QCommandLineOption diagOption("diag", "Where the whole frames' missed codes were lost.");
    const QCommandLineOption trackOption("track", "The first pass through a blend tracker: why codes were missed.");
    const QCommandLineOption verboseOption("verbose", "With --track, every missed code.");
    parser.addOptions({levelsOption, gridOption, picturesOption, seedOption, diagOption, trackOption, verboseOption});
    parser.process(app);
    const bool diag = parser.isSet(diagOption);
    const bool track = parser.isSet(trackOption);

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
            Track tracking;
            tracking.channel = &channel;
            tracking.shown = &shown;
            tracking.payloads = &payloads;
            tracking.grid = grid;
            tracking.verbose = parser.isSet(verboseOption);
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
                if (track) {
                    const QImage gray = square.convertToFormat(QImage::Format_Grayscale8);
                    tracking.grays.insert(k, gray);
                    tracking.frameWidth.insert(k, frame.width());
                    tracking.keyToFrame.insert(gray.cacheKey(), k);
                    tracking.tracker.frameSent(gray.cacheKey(), gray);
                    tracking.report(gray.cacheKey(), reads, false, k);
                }
            }
            whole.print("whole", levelName, grid);
            blended.print("blended", levelName, grid);
            if (diag)
                diagnosis.print(levelName, grid);
            if (track)
                tracking.print(levelName);
        }
    }
    return 0;
}
