// Median time per 1280×720 camera frame of the surface's conversions and of the worker's crop and turn,
// against a tenth of a 30 fps frame budget.
#include "benchutil.h"
#include "cameraproc.h"
#include "qtcameracapture.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>

// A fixed seed gives the same bytes on every run, so the medians of two runs compare the same
// input.
static QByteArray noise(int bytes, quint32 seed)
{
    // Uninitialized memory is fine only because the loop below writes every byte.
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (int i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(rng.bounded(256u));
    return data;
}

static QVideoFrame frameOf(const QByteArray& bytes, QSize size, QVideoFrame::PixelFormat format)
{
    QVideoFrame frame(bytes.size(), size, 0, format);
    // bits() points at the pixels only while the frame is mapped; unmapping ends the write access,
    // so the frame can be mapped again for reading when it is presented.
    if (frame.map(QAbstractVideoBuffer::WriteOnly)) {
        std::memcpy(frame.bits(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        frame.unmap();
    }
    return frame;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int width = 1280;
    const int height = 720;
    const int runs = 200;
    // YUYV takes 2 bytes a pixel (1,843,200 here) and NV21 one and a half (1,382,400).
    const QByteArray yuyv = noise(width * height * 2, 1);
    const QByteArray nv21 = noise(width * height * 3 / 2, 2);
    const auto* yuyvBytes = reinterpret_cast<const uchar*>(yuyv.constData());
    const auto* nv21Bytes = reinterpret_cast<const uchar*>(nv21.constData());

    // Declared outside the lambdas, so every timed run is handed the same image.
    QImage out;
    const double convertYuyv
        = bench::medianMicros(runs, [&] { tessary::convertYUYV(width, height, yuyvBytes, yuyv.size(), &out); });
    const double convertNv21
        = bench::medianMicros(runs, [&] { tessary::convertNV21(width, height, nv21Bytes, nv21.size(), &out); });

    // The whole surface path: map, one fresh image, convert, emit.
    QtCameraCapture surface;
    QImage presented;
    QObject::connect(&surface, &QtCameraCapture::frameAvailable, [&presented](const QImage& f) { presented = f; });
    const QVideoFrame yuyvFrame = frameOf(yuyv, QSize(width, height), QVideoFrame::Format_YUYV);
    const QVideoFrame nv21Frame = frameOf(nv21, QSize(width, height), QVideoFrame::Format_NV21);
    // No event loop runs in this program, so the posted call has to be delivered by hand; without
    // that, the timing would leave the conversion out.
    auto present = [&surface](const QVideoFrame& frame) {
        surface.present(frame);
        QCoreApplication::sendPostedEvents(&surface, QEvent::MetaCall); // the conversion follows present()
    };
    const double presentYuyv = bench::medianMicros(runs, [&] { present(yuyvFrame); });
    const double presentNv21 = bench::medianMicros(runs, [&] { present(nv21Frame); });

    // The worker's share: crop the centred 720 square, then mirror and turn it.
    QImage converted;
    // Converted once, outside the timed lambdas, so the figures below hold only the worker's time.
    tessary::convertYUYV(width, height, yuyvBytes, yuyv.size(), &converted);
    cameraProc worker;
    QImage emitted;
    QObject::connect(&worker, &cameraProc::newFrame, [&emitted](const QImage& f) { emitted = f; });
    // Has to be timed before the mirror and the turn are switched on, since the worker keeps both
    // settings for later frames.
    const double cropOnly = bench::medianMicros(runs, [&] { worker.updateImg(converted); });
    worker.goHorizonMirror();
    worker.goRotate();
    const double cropTurned = bench::medianMicros(runs, [&] { worker.updateImg(converted); });
    // A quarter turn keeps a square's size. An image never emitted has size 0x0 and fails here
    // too.
    if (emitted.size() != QSize(720, 720)) {
        std::fprintf(stderr, "the worker did not emit a 720 square\n");
        return 1;
    }

    // In microseconds: 1,000,000 / 30 / 10 = 3333.3. The table's heading spells this number out,
    // so change both together.
    const double budget = 1e6 / 30.0 / 10.0;
    std::printf("%-48s %12s %12s\n", "operation (1280x720 frame)", "median (us)", "of 3333 us");
    // A median of 500 us, for example, prints as 15%.
    const auto row = [budget](const char* name, double us) {
        std::printf("%-48s %12.1f %11.0f%%\n", name, us, 100.0 * us / budget);
    };
    row("convertYUYV -> RGB888", convertYuyv);
    row("convertNV21 -> RGB888", convertNv21);
    row("present YUYV frame (map, allocate, convert)", presentYuyv);
    row("present NV21 frame (map, allocate, convert)", presentNv21);
    row("updateImg: crop 720 square", cropOnly);
    row("updateImg: crop 720 square, mirror + quarter turn", cropTurned);
    return 0;
}
