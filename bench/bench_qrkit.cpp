// Median time of one encodeData (the sender's QR image) and one decodeImage of a 720×720 camera-like frame, and
// of readAllCodes on one code (large and small in the frame) and on grids of 2 x 2 and 3 x 3 codes.
#include "benchutil.h"
#include "gridpicture.h"
#include "payload.h"
#include "qzxing.h"
#include "readall.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

// Median CPU time of this thread in microseconds of `runs` calls of fn, after one warm-up call: on a machine
// shared with other work, wall time measures the other work too.
static double medianCpuMicros(int runs, const std::function<void()>& fn)
{
    const auto now = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    fn();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = now();
        fn();
        times.push_back(now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

static QImage cameraLikeFrame(const QImage& code, quint32 seed, int side = 460)
{
    // A grey room with the code on a light screen, slightly turned, soft and noisy.
    QImage frame(720, 720, QImage::Format_RGB888);
    frame.fill(QColor(70, 72, 80));
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(360, 360);
    p.rotate(4);
    p.fillRect(-300, -300, 600, 600, QColor(225, 225, 220));
    if (!code.isNull())
        p.drawImage(QRect(-side / 2, -side / 2, side, side), code);
    p.end();
    frame = frame.scaled(540, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(720, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QRandomGenerator rng(seed);
    for (int y = 0; y < frame.height(); ++y) {
        uchar* line = frame.scanLine(y);
        for (int x = 0; x < frame.width() * 3; ++x)
            line[x] = uchar(qBound(0, int(line[x]) + int(rng.bounded(17u)) - 8, 255));
    }
    return frame;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString payload = tessary::makePayload(7, QString(140, 'Q'), tessary::countField(749), "abcdefghij");
    const double encode = medianCpuMicros(200, [&] {
        (void)QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                 QZXing::EncodeErrorCorrectionLevel_M, false, false);
    });
    const QImage code = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                           QZXing::EncodeErrorCorrectionLevel_M, false, false);
    const QImage withCode = cameraLikeFrame(code, 1);
    const QImage withoutCode = cameraLikeFrame(QImage(), 2);
    QZXing reader;
    if (reader.decodeImage(withCode, 720, 720, false) != payload) {
        std::fprintf(stderr, "the camera-like frame did not decode\n");
        return 1;
    }
    const double decodeHit = medianCpuMicros(50, [&] { (void)reader.decodeImage(withCode, 720, 720, false); });
    const double decodeMiss = medianCpuMicros(50, [&] { (void)reader.decodeImage(withoutCode, 720, 720, false); });
    const QImage smallCode = cameraLikeFrame(code, 3, 300);
    QStringList payloads;
    for (int i = 0; i < 9; ++i)
        payloads << tessary::makePayload(i, QString(140, QLatin1Char(char('A' + i))), tessary::countField(749),
                                         "abcdefghij");
    const QImage grid2 = cameraLikeFrame(tessary::gridPicture(payloads.mid(0, 4), 2, 260), 4, 580);
    const QImage grid3 = cameraLikeFrame(tessary::gridPicture(payloads, 3, 200), 5, 580);
    const auto all = [](const QImage& frame) {
        const QImage square = frame.convertToFormat(QImage::Format_Grayscale8);
        return tessary::readAllCodes(square).size();
    };
    std::printf("%-40s %12s\n", "operation", "median CPU (us)");
    std::printf("%-40s %12.1f\n", "encodeData 169 chars -> 260x260", encode);
    std::printf("%-40s %12.1f\n", "decodeImage 720x720 with a code", decodeHit);
    std::printf("%-40s %12.1f\n", "decodeImage 720x720 without a code", decodeMiss);
    std::printf("%-40s %12.1f\n", "decodeImage, code 300 px in 720x720",
                medianCpuMicros(50, [&] { (void)reader.decodeImage(smallCode, 720, 720, false); }));
    const struct
    {
        const char* name;
        const QImage& frame;
    } frames[] = {{"readAllCodes, code 460 px in 720x720", withCode},
                  {"readAllCodes, code 300 px in 720x720", smallCode},
                  {"readAllCodes, no code", withoutCode},
                  {"readAllCodes, 2 x 2 grid 580 px", grid2},
                  {"readAllCodes, 3 x 3 grid 580 px", grid3}};
    for (const auto& f : frames) {
        size_t codes = 0;
        const double us = medianCpuMicros(50, [&] { codes = all(f.frame); });
        std::printf("%-40s %12.1f  (%zu codes)\n", f.name, us, codes);
    }
    // A decoder's stream of such pictures: it remembers whether codes came several to a picture, and after
    // one-code pictures searches for more only now and then. Mean, as one picture in eight pays the search.
    for (const auto& f : frames) {
        tessary::GridMemory memory;
        const QImage square = f.frame.convertToFormat(QImage::Format_Grayscale8);
        size_t codes = 0;
        const int rounds = 48;
        const double us = medianCpuMicros(3,
                                          [&] {
                                              for (int i = 0; i < rounds; ++i)
                                                  codes = tessary::readAllCodes(square, &memory).size();
                                          })
            / rounds;
        std::printf("%-40s %12.1f  (%zu codes)\n", (QByteArray("stream: ") + QByteArray(f.name + 13)).constData(), us,
                    codes);
    }
    for (const auto& f : frames) {
        const QImage square = f.frame.convertToFormat(QImage::Format_Grayscale8);
        const double us = medianCpuMicros(20, [&] { (void)tessary::codeAreas(square); });
        std::printf("%-40s %12.1f\n", (QByteArray("finder search: ") + QByteArray(f.name + 13)).constData(), us);
    }
    return 0;
}
