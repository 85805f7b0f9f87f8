// Frames per second and receiving CPU per frame through Qt's real camera stack (QCamera, GStreamer,
// v4l2src, the surface, the camera worker), fed by the simulated webcam: first the typical USB webcam
// (MJPG 1280×720 at 30 frames a second beside YUYV 1280×720 at 10 and 640×480 at 30) in the mode the
// worker chooses; then cameras of one mode, 1280×720 at 30, for YUYV, NV12 and MJPG, beside the surface's
// conversion of one such frame.
// bench_webcam [--seconds N]   (runs itself again with the webcam preloaded)
#include "benchutil.h"
#include "cameraproc.h"
#include "qtcameracapture.h"
#include "webcamfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVideoFrame>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

using namespace tessary::testsupport;

namespace {

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QVideoFrame frameOf(const QByteArray& bytes, QSize size, QVideoFrame::PixelFormat format, int bytesPerLine)
{
    QVideoFrame frame(bytes.size(), size, bytesPerLine, format);
    if (frame.map(QAbstractVideoBuffer::WriteOnly)) {
        std::memcpy(frame.bits(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        frame.unmap();
    }
    return frame;
}

struct Result
{
    double fps = 0;
    double cpuMsPerFrame = 0;
    bool ok = false;
    QString info; ///< the setting the worker described
};

Result measure(const WebcamSettings& s, double seconds)
{
    applyWebcam(s);
    cameraProc worker;
    int frames = 0;
    QObject::connect(&worker, &cameraProc::newFrame, [&frames](const QImage& image) { frames += !image.isNull(); });
    bool failed = false;
    QString info;
    QObject::connect(&worker, &cameraProc::ui_camInfo, [&info](const QString& text) { info = text; });
    QObject::connect(&worker, &cameraProc::camFail, [&failed](const QString& text) {
        std::fprintf(stderr, "camera failed: %s\n", qPrintable(text));
        failed = true;
    });
    worker.resetCam();
    worker.startCam(0);
    QElapsedTimer wait;
    wait.start();
    auto runFor = [&](qint64 ms, const std::function<bool()>& stop) {
        QElapsedTimer t;
        t.start();
        while (!t.hasExpired(ms) && !stop())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    runFor(10000, [&] { return frames > 0 || failed; });
    Result r;
    if (frames == 0 || failed)
        return r;
    runFor(1000, [] { return false; }); // past the start-up
    const int frames0 = frames;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(qint64(seconds * 1000), [&] { return failed; });
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const int got = frames - frames0;
    r.fps = got / elapsed;
    r.cpuMsPerFrame = got ? (cpuSeconds() - cpu0) * 1000.0 / got : 0;
    r.ok = !failed;
    r.info = info;
    worker.resetCam();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (!webcamLoaded()) {
        // The simulated webcam must be in place before the process starts.
        setenv("LD_PRELOAD", TESSARY_WEBCAM_LIB, 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 2;
    }
    tessary::prepareCameraSource();
    QCoreApplication app(argc, argv);
    double seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    }
    QTemporaryDir dir;
    const QSize size(1280, 720);

    {
        // The typical webcam: its fast large mode is MJPEG only.
        QList<QByteArray> jpeg;
        QList<QByteArray> yuyv;
        QList<QByteArray> vga;
        for (int i = 0; i < 10; ++i) {
            const QString text = QString("[typical]frame %1").arg(i);
            jpeg.append(webcamFrame(webcamScene(text, size), "MJPG"));
            yuyv.append(webcamFrame(webcamScene(text, size), "YUYV"));
            vga.append(webcamFrame(webcamScene(text, QSize(640, 480)), "YUYV"));
        }
        const QString jpegFile = dir.filePath("typical.mjpg");
        const QString yuyvFile = dir.filePath("typical.yuyv");
        const QString vgaFile = dir.filePath("typical-vga.yuyv");
        if (!writeWebcamFile(jpegFile, jpeg) || !writeWebcamFile(yuyvFile, yuyv) || !writeWebcamFile(vgaFile, vga))
            return 2;
        WebcamSettings s;
        s.modes = "MJPG 1280x720@30 " + QFile::encodeName(jpegFile) + ";YUYV 1280x720@10 " + QFile::encodeName(yuyvFile)
            + ";YUYV 640x480@30 " + QFile::encodeName(vgaFile);
        const Result r = measure(s, seconds);
        std::printf("Typical webcam (MJPG 1280x720@30, YUYV 1280x720@10, YUYV 640x480@30), %.0f s\n", seconds);
        if (!r.ok)
            std::printf("  failed\n");
        else
            std::printf("  chosen %s: %.1f frames/s, %.2f CPU ms/frame\n",
                        qPrintable(QString(r.info).replace('\n', ' ')), r.fps, r.cpuMsPerFrame);
    }

    std::printf("Real camera stack, simulated webcam at 1280x720, 30 frames/s, %.0f s per format\n", seconds);
    std::printf("%-6s %12s %16s %18s\n", "format", "frames/s", "CPU ms/frame", "conversion ms");
    for (const char* format : {"YUYV", "NV12", "MJPG"}) {
        QList<QByteArray> frames;
        for (int i = 0; i < 10; ++i)
            frames.append(webcamFrame(webcamScene(QString("[%1]frame %2").arg(format).arg(i), size), format));
        WebcamSettings s;
        s.file = QFile::encodeName(dir.filePath(QString::fromLatin1(format)));
        s.format = format;
        s.size = size;
        s.fps = 30;
        if (!writeWebcamFile(QFile::decodeName(s.file), frames))
            return 2;
        const Result r = measure(s, seconds);

        // The frame the surface is handed: YUYV as it is; NV12 and decoded JPEG as planar YUV 4:2:0.
        const bool yuyv = std::strcmp(format, "YUYV") == 0;
        const QByteArray raw = yuyv ? frames.at(0) : webcamFrame(webcamScene("x", size), "YU12");
        const QVideoFrame frame = frameOf(raw, size, yuyv ? QVideoFrame::Format_YUYV : QVideoFrame::Format_YUV420P,
                                          yuyv ? 2 * size.width() : size.width());
        const double convert = bench::medianMicros(100, [&] { tessary::convertFrame(frame); }) / 1000.0;
        if (!r.ok)
            std::printf("%-6s %12s %16s %18.2f\n", format, "failed", "-", convert);
        else
            std::printf("%-6s %12.1f %16.2f %18.2f\n", format, r.fps, r.cpuMsPerFrame, convert);
    }
    std::printf("target: >= 29 frames/s; conversion under 3.3 ms (a tenth of a 33 ms frame)\n");
    return 0;
}
