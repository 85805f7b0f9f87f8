// The QR reader on single camera frames: per impairment level, the share of frames read and the median and 90th
// percentile time per frame of raw zxing-cpp (the first read alone), zbar, their union, the reader before the
// second look (first read and the Otsu look), the second look before the deblurring looks (last) and our reader
// (QZXing::decodeImage); the frames each look of the second look rescued; what a frame nothing reads costs against a
// first read.
//
// Frames: still 1280 × 720 webcam-like frames at five levels L0 to L4, still 640 × 480 frames of small modules
// (small), and the simulated camera's four levels, each read after the receiver's centred square crop.
// Seeds: the held-out set unless --tune.
#include "impairedframes.h"
#include "payload.h"
#include "qzxing.h"
#include "secondlook.h"
#include "simcamera.h"
#include "simscreen.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

// Draws frames whose text is known, gives each to six readers and compares what comes back with
// that text. A level's generator fills a vector of Frame, timed runs each reader on the crop, and
// one Tally per reader turns the answers into a table row. Frames the first read leaves empty then
// go through the looks one by one, to find which of them reads the frame. Seeds come from the
// level and the frame's number, so a run can be repeated frame for frame. With --poses the program
// prints a table by camera pose instead and stops there.
struct Frame
{
    QImage crop;
    QString text;
    QString impairment; // what made a still frame hard, for the frames nothing reads
};

// One reader's results over a set of frames. Each added frame leaves a time, but an empty answer
// counts neither as read nor as wrong, so a miss shows only as a lower share of reads. main also
// appends to ms directly where it needs quantiles and no counts.
struct Tally
{
    int read = 0;
    int wrong = 0;
    QVector<double> ms;

    void add(const QString& got, const QString& expected, double t)
    {
        ms.append(t);
        if (got.isEmpty())
            return;
        if (got == expected)
            ++read;
        else
            ++wrong;
    }
    // Takes a value from a sorted copy, without interpolating: of 80 times the median is s[40] and
    // the 90th percentile s[72]. The min keeps q = 1 inside the vector, and an empty tally gives
    // 0.
    double quantile(double q) const
    {
        if (ms.isEmpty())
            return 0;
        QVector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::min(int(s.size() - 1), int(q * s.size()))];
    }
    double mean() const
    {
        double sum = 0;
        for (double t : ms)
            sum += t;
        return ms.isEmpty() ? 0 : sum / ms.size();
    }
};

// Wall time in milliseconds. Whatever fn does is counted, so callers put the grayscale conversion
// inside it or outside it on purpose.
double timed(const std::function<QString()>& fn, QString* text)
{
    QElapsedTimer t;
    t.start();
    *text = fn();
    return double(t.nsecsElapsed()) / 1e6;
}

QImage grayOf(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The second look as it stood before the deblurring looks, for comparing with ours on the same frames.
QString lastRead(const QImage& gray)
{
    // The looks are tried in the order of this list, not in that of candidateLooks(), and the
    // first text found ends the search, right or wrong. A name that no candidate carries is passed
    // over silently, so renaming a look changes the "last" column without an error.
    static const QStringList names = {"region-otsu", "region-smooth", "region-smooth-otsu", "region-zbar-smooth-inner"};
    QString text = tessary::firstRead(gray).text;
    if (!text.isEmpty())
        return text;
    // The looks here share one MissedFrame, so the work of finding the code's region need not be
    // paid again for each of them.
    const tessary::MissedFrame missed(gray);
    for (const QString& name : names) {
        for (const tessary::QrLook& look : tessary::candidateLooks()) {
            if (name == QLatin1String(look.name)) {
                text = look.read(missed).text;
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return text;
}

QString describe(const tessary::testsupport::StillImpairment& i)
{
    // Tilt joins the two angles into one figure: yaw 3 and pitch 4 print as tilt 5.
    return QString::asprintf("px/module %.1f blur %.2f motion %.1f noise %.1f jpeg %d tilt %.0f moire %.2f black %.0f "
                             "white %.0f gamma %.2f",
                             i.modulePixels, i.gaussSigma, i.motionLength, i.noiseSigma, i.jpegQuality,
                             std::hypot(i.yaw, i.pitch), i.moire, i.black, i.white, i.gamma);
}

// Frame i depends on the level, the seed base and i alone, so a larger count adds frames at the
// end and leaves the earlier ones as they were.
QVector<Frame> stillFrames(int level, int count, quint32 seedBase)
{
    QVector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        const quint32 seed = seedBase + quint32(i);
        const QString text = tessary::testsupport::drawPayload(seed * 31 + quint32(level));
        const auto impairment = tessary::testsupport::drawImpairment(level, seed);
        frames.append({tessary::testsupport::centredCrop(tessary::testsupport::stillFrame(text, impairment, seed)),
                       text, describe(impairment)});
    }
    return frames;
}

// The small-module family: a cheap 640 × 480 webcam far from the screen, read after its centred 480 × 480 crop.
QVector<Frame> smallModuleFrames(int count, quint32 seedBase)
{
    QVector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        const quint32 seed = seedBase + quint32(i);
        const QString text = tessary::testsupport::drawPayload(seed * 41 + 7);
        const auto impairment = tessary::testsupport::drawSmallModuleImpairment(seed);
        frames.append({tessary::testsupport::centredCrop(tessary::testsupport::stillFrame(text, impairment, seed)),
                       text, describe(impairment)});
    }
    return frames;
}

// With cameraSeed at 0 or below, the pose follows the frame number: frames 0 to 7 use seedBase, 8
// to 15 use seedBase + 1. A positive cameraSeed holds one pose for the whole level.
QVector<Frame> simcamFrames(simcam::Level level, int count, quint32 seedBase, int cameraSeed)
{
    QVector<Frame> frames;
    const simcam::Screen screen;
    for (int i = 0; i < count; ++i) {
        const quint32 seed = seedBase + quint32(i);
        const QString text = tessary::testsupport::drawPayload(seed * 37 + 5);
        const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                               QZXing::EncodeErrorCorrectionLevel_M);
        // One camera pose per eight frames, as a user holds it for a while.
        const simcam::Camera camera(level, QSize(1280, 720),
                                    cameraSeed > 0 ? quint32(cameraSeed) : seedBase + quint32(i / 8));
        const QImage frame
            = camera.capture(screen.show(code), screen.codeCentre(), screen.codeRect(code.size()).width(), i);
        // The impairment text stays empty for these frames, which keeps them out of the list of
        // missed frames that --explore prints.
        frames.append({tessary::testsupport::centredCrop(frame), text, QString()});
    }
    return frames;
}

// The simulated camera's hard level pose by pose: the symbol's size and turn in the frame, what each reader reads,
// and what our reader reads with one impairment of the level taken away.
void poses(int count)
{
    const simcam::Screen screen;
    std::printf("simulated camera, hard level, %d frames per camera seed; ours with one impairment changed\n", count);
    std::printf("%4s %9s %6s %9s %6s %6s | %6s %6s %6s %6s %6s\n", "seed", "px/module", "turn", "zxing-cpp", "zbar",
                "ours", "sharp", "blur2", "quiet", "noJPEG", "roll0");
    QZXing reader;
    const simcam::Impairment hard = simcam::impairmentFor(simcam::Level::Hard);
    // Five copies of the hard level, each with one field changed below. Their order must match the
    // column heads sharp, blur2, quiet, noJPEG and roll0, as the results are printed by index.
    QVector<simcam::Impairment> variants(5, hard);
    variants[0].blur = 1.0;
    variants[1].blur = 2.0;
    variants[2].noise = 0;
    variants[3].jpegQuality = -1;
    variants[4].roll = 0;
    for (quint32 seed = 1; seed <= 10; ++seed) {
        const simcam::Camera camera(simcam::Level::Hard, QSize(1280, 720), seed);
        int zx = 0, zb = 0, ours = 0, modules = 0;
        QVector<int> changed(variants.size(), 0);
        QPolygonF corners;
        for (int i = 0; i < count; ++i) {
            const QString text = tessary::testsupport::drawPayload(seed * 1000 + quint32(i));
            const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                                   QZXing::EncodeErrorCorrectionLevel_M);
            const QRect rect = screen.codeRect(code.size());
            const QImage shown = screen.show(code);
            // The size and turn printed for a seed are those of its first frame, taken from the
            // camera's mapping of the code's corners and not measured in the picture.
            if (i == 0) {
                modules = QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
                corners = camera.view(screen.codeCentre(), rect.width(), 0).map(QPolygonF(QRectF(rect)));
            }
            const QImage crop
                = tessary::testsupport::centredCrop(camera.capture(shown, screen.codeCentre(), rect.width(), i));
            const QImage gray = grayOf(crop);
            zx += tessary::firstRead(gray).text == text;
            zb += tessary::zbarRead(gray).text == text;
            ours += reader.decodeImage(crop, 720, 720, false) == text;
            for (int v = 0; v < variants.size(); ++v) {
                // The variant gets the same seed, the same shown picture and the same frame number
                // as the plain camera, so a difference in the share read comes from the changed
                // impairment.
                const simcam::Camera other(variants.at(v), QSize(1280, 720), seed);
                changed[v] += reader.decodeImage(tessary::testsupport::centredCrop(
                                                     other.capture(shown, screen.codeCentre(), rect.width(), i)),
                                                 720, 720, false)
                    == text;
            }
        }
        // Perspective makes the four sides unequal, and the shortest one is where modules are
        // smallest: 185 pixels over 37 modules print as 5.00. A polygon made from a rectangle
        // repeats its first point at the end, so corners.at(k + 1) is valid for k = 3 too.
        double shortest = 1e9;
        for (int k = 0; k < 4; ++k) {
            const QPointF d = corners.at(k + 1) - corners.at(k);
            shortest = std::min(shortest, std::hypot(d.x(), d.y()));
        }
        // The top edge runs from the top left corner to the top right. y grows downwards in the
        // picture, so a positive turn is clockwise.
        const QPointF top = corners.at(1) - corners.at(0);
        std::printf("%4u %9.2f %5.0f° %8.0f%% %5.0f%% %5.0f%% |", seed, shortest / modules,
                    std::atan2(top.y(), top.x()) * 180 / 3.14159265358979, 100.0 * zx / count, 100.0 * zb / count,
                    100.0 * ours / count);
        for (int n : changed)
            std::printf(" %5.0f%%", 100.0 * n / count);
        std::printf("\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("The QR reader on single impaired camera frames.");
    parser.addHelpOption();
    const QCommandLineOption framesOption("frames", "Frames per level.", "n", "80");
    const QCommandLineOption tuneOption("tune", "Use the tuning seeds, not the held-out ones.");
    const QCommandLineOption exploreOption("explore",
                                           "Also try every candidate look on each frame the first read "
                                           "misses.");
    const QCommandLineOption levelsOption(
        "levels", "Levels, comma-separated (L0..L4, small: 640x480 small modules, clean, mild, moderate, hard).",
        "list", "L0,L1,L2,L3,L4,small,clean,mild,moderate,hard");
    const QCommandLineOption posesOption("poses", "The simulated camera's hard level, camera seeds 1 to 10.");
    const QCommandLineOption cameraSeedOption("camera-seed", "One camera pose for all simulated camera frames.", "n",
                                              "0");
    const QCommandLineOption dumpOption("dump", "Save the frames our reader does not read as PNGs in this folder.",
                                        "folder");
    const QCommandLineOption matrixOption(
        "matrix", "With --explore: write each candidate's time and verdict on each first-read miss to this file.",
        "file");
    parser.addOptions({matrixOption, framesOption, tuneOption, exploreOption, levelsOption, posesOption,
                       cameraSeedOption, dumpOption});
    parser.process(app);
    if (parser.isSet(posesOption)) {
        poses(std::max(1, parser.value(framesOption).toInt()));
        return 0;
    }
    // toInt gives 0 for text that is no number. Raising that to 1 keeps the frames of a level from
    // being empty, which the division in cell relies on.
    const int count = std::max(1, parser.value(framesOption).toInt());
    // The two bases lie a million apart, so looks chosen on the tuning frames can be judged on
    // frames drawn from other seeds.
    const quint32 seedBase = parser.isSet(tuneOption) ? 1 : 1000001;
    const bool explore = parser.isSet(exploreOption);
    // Every candidate on every first-read miss, a line a frame, for choosing looks offline.
    FILE* matrix = parser.isSet(matrixOption) ? std::fopen(qPrintable(parser.value(matrixOption)), "w") : nullptr;

    std::printf(
        "%d frames per level, %s seeds; frames read after the centred square crop (small: 480x480); times in ms "
        "per frame (median / p90)\n",
        count, parser.isSet(tuneOption) ? "tuning" : "held-out");
    std::printf("%-9s | %-17s | %-17s | %-17s | %-17s | %-17s | %-17s | %5s\n", "level", "zxing-cpp", "zbar", "union",
                "before", "last", "ours", "wrong");
    std::fflush(stdout);

    QZXing reader;
    std::map<std::string, int> rescued; // by the look that read it first in our second look
    std::map<std::string, int> candidateRescues; // every candidate on every first-read miss
    std::map<std::string, int> candidateOnly; // frames no other candidate read
    std::map<std::string, Tally> candidateTime;
    Tally firstHits; // the first read, on frames it reads
    Tally oursMisses; // our reader, on frames it does not read
    // This tally and the next hold ratios in ms, not times: 60 ms on a frame whose first read took
    // 15 ms is stored as 4.
    Tally missRatio; // the same against the first read of the same frame
    Tally lastMissRatio; // the last second look on the frames it does not read, against the same first read
    Tally noCode; // our reader on a frame without any code
    double beforeSum = 0, oursSum = 0;
    int wrongTotal = 0;

    for (const QString& name : parser.value(levelsOption).split(',', Qt::SkipEmptyParts)) {
        QVector<Frame> frames;
        // Set by parseLevel when it accepts the name, and read in that branch alone.
        simcam::Level simLevel;
        // Each level starts at its own distance from the base, whatever other levels are asked
        // for: L2 on the held-out seeds starts at 1000001 + 15838 = 1015839. Neighbouring L levels
        // share no seed until a level has more than 7919 frames.
        if (name.size() == 2 && name.at(0).toUpper() == 'L')
            frames = stillFrames(name.at(1).digitValue(), count, seedBase + 7919u * quint32(name.at(1).digitValue()));
        else if (name == QLatin1String("small"))
            frames = smallModuleFrames(count, seedBase + 50021u);
        else if (simcam::parseLevel(name, &simLevel))
            frames = simcamFrames(simLevel, count, seedBase + 104729u * quint32(int(simLevel)),
                                  parser.value(cameraSeedOption).toInt());
        else {
            std::fprintf(stderr, "unknown level %s\n", qPrintable(name));
            return 2;
        }

        Tally zx, zb, both, before, last, ours;
        for (const Frame& f : frames) {
            QString a, b, c, d, e;
            // The conversion to grey is inside the timed call for each reader, because decodeImage
            // is given the colour crop and has to deal with that within its own time.
            const double ta = timed([&] { return tessary::firstRead(grayOf(f.crop)).text; }, &a);
            const double tb = timed([&] { return tessary::zbarRead(grayOf(f.crop)).text; }, &b);
            // The reader before the second look is rebuilt here as the first read plus the first
            // entry of candidateLooks(). Putting another look at the front of that list would
            // change what this column means.
            const double tc = timed(
                [&] {
                    QString t = tessary::firstRead(grayOf(f.crop)).text;
                    if (t.isEmpty())
                        t = tessary::candidateLooks().front().read(tessary::MissedFrame(grayOf(f.crop))).text; // otsu
                    return t;
                },
                &c);
            const double te = timed([&] { return lastRead(grayOf(f.crop)); }, &e);
            const double td = timed([&] { return reader.decodeImage(f.crop, 720, 720, false); }, &d);
            zx.add(a, f.text, ta);
            zb.add(b, f.text, tb);
            // The union keeps the first read's answer whenever there is one, so a wrong text from
            // it stands even if zbar read the frame correctly. Its time is the sum of both, as if
            // zbar ran on every frame.
            both.add(a.isEmpty() ? b : a, f.text, ta + tb);
            before.add(c, f.text, tc);
            last.add(e, f.text, te);
            ours.add(d, f.text, td);
            beforeSum += tc;
            oursSum += td;
            // The baseline takes in correct reads alone. Misses would blur it, as the ratios
            // printed at the end compare against the cost of a successful first read.
            if (a == f.text)
                firstHits.ms.append(ta);
            if (e.isEmpty())
                lastMissRatio.ms.append(ta > 0 ? te / ta : 0);
            // A wrong text is not a miss: it goes into the wrong count and stays out of these
            // times.
            if (d.isEmpty()) {
                oursMisses.ms.append(td);
                missRatio.ms.append(ta > 0 ? td / ta : 0);
                // The frame's number is its distance from the start of the vector, so f has to
                // stay a reference into frames. As a copy it would give a meaningless number.
                if (explore && !f.impairment.isEmpty())
                    std::printf("  %s frame %d missed: %s\n", qPrintable(name), int(&f - frames.data()),
                                qPrintable(f.impairment));
                // Frame 7 of L3 is saved as L3-007.png, in grey.
                if (parser.isSet(dumpOption))
                    grayOf(f.crop).save(QStringLiteral("%1/%2-%3.png")
                                            .arg(parser.value(dumpOption), name)
                                            .arg(int(&f - frames.data()), 3, 10, QLatin1Char('0')));
            }
            // Below here come the frames on which the first read returned nothing. One with a
            // wrong text is left out too, since it did get an answer.
            if (!a.isEmpty())
                continue;
            const QImage gray = grayOf(f.crop);
            const tessary::MissedFrame missed(gray);
            // The looks run once more, outside the timing, to learn which of them gets the credit.
            // The first one with the correct text takes it and ends the loop, so a frame is
            // credited once at most. A look that returns a wrong text is passed over.
            for (const tessary::QrLook& look : tessary::secondLook()) {
                if (look.read(missed).text == f.text) {
                    ++rescued[look.name];
                    if (explore)
                        std::printf("  %s frame %d rescued by %s\n", qPrintable(name), int(&f - frames.data()),
                                    look.name);
                    break;
                }
            }
            if (!explore)
                continue;
            QStringList readers;
            // A line of the matrix starts with the level and frame number, then takes one
            // name:time:verdict group per candidate, with verdict 1 for the correct text and 0 for
            // a wrong or empty one. The line is ended after the loop over the candidates.
            if (matrix)
                std::fprintf(matrix, "%s %d", qPrintable(name), int(&f - frames.data()));
            for (const tessary::QrLook& look : tessary::candidateLooks()) {
                QString got;
                // A frame of its own for each look, so that each pays for finding the code's region.
                const double t = timed([&] { return look.read(tessary::MissedFrame(gray)).text; }, &got);
                candidateTime[look.name].ms.append(t);
                if (matrix)
                    std::fprintf(matrix, " %s:%.2f:%d", look.name, t, got == f.text);
                if (got.isEmpty())
                    continue;
                if (got != f.text)
                    std::printf("  WRONG text from %s\n", look.name);
                readers << look.name;
                ++candidateRescues[look.name];
            }
            if (matrix)
                std::fprintf(matrix, "\n");
            // A single name means that no other candidate returned a text for this frame, so
            // dropping that look would lose it.
            if (readers.size() == 1)
                ++candidateOnly[readers.front().toStdString()];
        }
        // The format fills exactly 17 characters for ordinary values, the width of the table's
        // columns. Misses stay in the divisor, so the percentage is the share of the whole level.
        auto cell = [&frames](const Tally& t) {
            return QString::asprintf("%5.1f%% %4.1f %5.1f", 100.0 * t.read / frames.size(), t.quantile(0.5),
                                     t.quantile(0.9));
        };
        // Summed over the six readers, so one frame can add up to six.
        const int wrong = zx.wrong + zb.wrong + both.wrong + before.wrong + last.wrong + ours.wrong;
        wrongTotal += wrong;
        std::printf("%-9s | %-17s | %-17s | %-17s | %-17s | %-17s | %-17s | %5d\n", qPrintable(name),
                    qPrintable(cell(zx)), qPrintable(cell(zb)), qPrintable(cell(both)), qPrintable(cell(before)),
                    qPrintable(cell(last)), qPrintable(cell(ours)), wrong);
        std::printf("%-9s   mean ms: before %.1f, last %.1f, ours %.1f (x%.2f before, x%.2f last)\n", "", before.mean(),
                    last.mean(), ours.mean(), before.mean() > 0 ? ours.mean() / before.mean() : 0.0,
                    last.mean() > 0 ? ours.mean() / last.mean() : 0.0);
        std::fflush(stdout);
    }

    // A frame without any code: the whole second look runs and finds nothing.
    const QImage blank = tessary::testsupport::centredCrop(
        tessary::testsupport::stillFrame(QString(), tessary::testsupport::drawImpairment(2, 1), 1));
    const QImage room = blank.isNull() ? QImage(720, 720, QImage::Format_RGB32) : blank;
    for (int i = 0; i < 15; ++i) {
        QString got;
        // Empty texts go into the tally because just its times are wanted. A text returned here is
        // wrong by definition, as the picture holds no code, so it is added to wrongTotal
        // directly.
        noCode.add(QString(), QString(), timed([&] { return reader.decodeImage(room, 720, 720, false); }, &got));
        if (!got.isEmpty())
            ++wrongTotal;
    }

    std::printf("\nframes the first read missed, read by the second look, by the look that read them:");
    // Indexing the map adds a zero for a look that rescued nothing, so the line names each look of
    // the second look.
    for (const tessary::QrLook& look : tessary::secondLook())
        std::printf(" %s %d", look.name, rescued[look.name]);
    std::printf("\n");
    if (explore) {
        std::printf("every candidate on every first-read miss: frames read (read by no other candidate), median / "
                    "p90 ms\n");
        for (const tessary::QrLook& look : tessary::candidateLooks()) {
            const Tally& t = candidateTime[look.name];
            std::printf("  %-12s %4d (%3d)  %5.1f %5.1f\n", look.name, candidateRescues[look.name],
                        candidateOnly[look.name], t.quantile(0.5), t.quantile(0.9));
        }
    }
    // Median over the frames of all the levels in the run. It is 0 when the first read got none of
    // them right, which the divisions below test for.
    const double hit = firstHits.quantile(0.5);
    std::printf("first read on frames it reads: median %.1f ms\n", hit);
    // This ratio divides two medians taken over different frames: 90 ms on missed frames against
    // 15 ms on read ones gives x6.00. The next line divides frame by frame and then takes the
    // median, so the two can differ.
    std::printf("our reader on frames it does not read: median %.1f ms (x%.2f a first read), p90 %.1f ms (x%.2f)\n",
                oursMisses.quantile(0.5), hit > 0 ? oursMisses.quantile(0.5) / hit : 0.0, oursMisses.quantile(0.9),
                hit > 0 ? oursMisses.quantile(0.9) / hit : 0.0);
    std::printf("our reader on frames it does not read against the first read of the same frame: median x%.2f, p90 "
                "x%.2f\n",
                missRatio.quantile(0.5), missRatio.quantile(0.9));
    std::printf("the last second look on frames it does not read against the first read of the same frame: median "
                "x%.2f, p90 x%.2f\n",
                lastMissRatio.quantile(0.5), lastMissRatio.quantile(0.9));
    std::printf("our reader on a frame without a code: median %.1f ms (x%.2f a first read)\n", noCode.quantile(0.5),
                hit > 0 ? noCode.quantile(0.5) / hit : 0.0);
    // The sums run over the same frames, so their ratio equals that of the means. Slow levels
    // weigh more in it than quick ones.
    std::printf("all levels, mean time per frame: ours / before x%.2f; wrong texts %d\n",
                beforeSum > 0 ? oursSum / beforeSum : 0.0, wrongTotal);
    // A wrong text from one of the readers, or a text found in the room without a code, makes the
    // run fail. Missed frames do not, however many there are.
    return wrongTotal ? 1 : 0;
}
