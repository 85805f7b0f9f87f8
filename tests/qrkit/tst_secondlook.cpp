// The second look behind QZXing::decodeImage, on generated webcam-like frames of a sender's code.
#include "impairedframes.h"
#include "qzxing.h"
#include "secondlook.h"
#include "simcamera.h"
#include "simscreen.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace tessary::testsupport;

class TestSecondLook : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatTheFirstReadMisses_data();
    void readsWhatTheFirstReadMisses();
    void regionHoldsTheCode_data();
    void regionHoldsTheCode();
    void cornersAreTheFramesWhereverALookRead_data();
    void cornersAreTheFramesWhereverALookRead();
    void frameWithoutCodeReadsNothing_data();
    void frameWithoutCodeReadsNothing();
    void noWrongText_data();
    void noWrongText();
};

namespace {

struct Still
{
    QString text;
    QImage crop;
};

Still still(int level, quint32 seed)
{
    const QString text = drawPayload(seed * 31 + quint32(level));
    return {text, centredCrop(stillFrame(text, drawImpairment(level, seed), seed))};
}

// A cheap 640 × 480 webcam far from the screen, read after its centred 480 × 480 crop.
Still smallModules(quint32 seed)
{
    const QString text = drawPayload(seed * 41 + 7);
    return {text, centredCrop(stillFrame(text, drawSmallModuleImpairment(seed), seed))};
}

// Frame `index` of the simulated camera filming the sender's window; one pose per eight frames.
Still filmed(simcam::Level level, quint32 seedBase, int index)
{
    const quint32 seed = seedBase + quint32(index);
    const QString text = drawPayload(seed * 37 + 5);
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    const simcam::Screen screen;
    const simcam::Camera camera(level, QSize(1280, 720), seedBase + quint32(index / 8));
    return {text,
            centredCrop(
                camera.capture(screen.show(code), screen.codeCentre(), screen.codeRect(code.size()).width(), index))};
}

// The frame as a camera sees a screen that shows its colours inverted: the code light on dark.
Still inverted(Still frame)
{
    frame.crop.invertPixels();
    return frame;
}

QImage grayOf(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

const tessary::QrLook* lookNamed(const QString& name)
{
    for (const tessary::QrLook& look : tessary::secondLook()) {
        if (name == QLatin1String(look.name))
            return &look;
    }
    return nullptr;
}

} // namespace

void TestSecondLook::readsWhatTheFirstReadMisses_data()
{
    QTest::addColumn<QImage>("crop");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("look");
    // Frames the first read misses, each read by the look named, with zxing-cpp 1.4 and 2.3 alike; found with
    // bench_reader --tune --explore and checked with both.
    const auto add = [](const char* name, const Still& frame, const char* look) {
        QTest::newRow(name) << frame.crop << frame.text << QString::fromLatin1(look);
    };
    add("still L3, read after smoothing", still(3, 23804), "region-smooth");
    add("still L4, noisy", still(4, 31686), "region-smooth");
    add("still L4, one threshold over the region", still(4, 31710), "region-otsu");
    add("still L3, one threshold over the region", still(3, 23779), "region-otsu");
    add("camera hard, read after smoothing", filmed(simcam::Level::Hard, 314188, 33), "region-smooth");
    add("camera hard, small blurred modules", filmed(simcam::Level::Hard, 314188, 203), "region-zbar-small-patch");
    add("still L3, blurred", still(3, 23767), "region-deblur-otsu");
    add("still L4, blurred", still(4, 31670), "region-deblur-otsu");
    add("still L4, blurred, another frame", still(4, 31674), "region-deblur-otsu");
    add("camera hard, blurred", filmed(simcam::Level::Hard, 314188, 203), "region-deblur-otsu");
    add("640 x 480, blurred small modules", smallModules(50003), "region-deblur-otsu");
    add("640 x 480, 2.5 px per module", smallModules(50024), "region-deblur-up2-otsu");
    add("640 x 480, another frame of small modules", smallModules(50031), "region-deblur-up2-otsu");
    add("640 x 480, small modules found only at twice the size", smallModules(50047), "region-deblur-up2-otsu");
    add("640 x 480, 2.1 px per module, blurred", smallModules(50065), "region-grid");
    add("640 x 480, 2.2 px per module, blurred", smallModules(50071), "region-grid");
    add("640 x 480, 2.3 px per module, tilted", smallModules(50080), "region-grid");
    add("still L3, blurred small modules", still(3, 23775), "region-grid");
    add("still L2, light on dark", inverted(still(2, 23900)), "region-inverted");
    add("camera moderate, light on dark", inverted(filmed(simcam::Level::Moderate, 5000, 3)), "region-inverted");
}

void TestSecondLook::readsWhatTheFirstReadMisses()
{
    QFETCH(QImage, crop);
    QFETCH(QString, text);
    QFETCH(QString, look);
    const QImage gray = grayOf(crop);
    QVERIFY(tessary::firstRead(gray).isEmpty());
    // The look named reads it on its own, as part of the second look.
    const tessary::QrLook* named = lookNamed(look);
    QVERIFY2(named, qPrintable(look));
    const tessary::MissedFrame missed(gray);
    const tessary::QrRead alone = named->read(missed);
    QCOMPARE(alone.text, text);

    QZXing reader;
    QCOMPARE(reader.decodeImage(crop, 720, 720, false), text);
    // The level comes from the first look that reads it (an earlier one may, on another zxing-cpp): zbar does not
    // tell it; zxing-cpp does.
    QString reading;
    for (const tessary::QrLook& each : tessary::secondLook()) {
        if (!each.read(missed).isEmpty()) {
            reading = QLatin1String(each.name);
            break;
        }
    }
    QCOMPARE(reader.lastErrorCorrectionLevel(), reading.contains("zbar") ? QString() : QStringLiteral("M"));
    // Where the symbol was read, in the frame's pixels: within the crop around the code, wherever the look read it.
    const QPolygonF corners = reader.lastPosition();
    QCOMPARE(corners.size(), 4);
    const QRectF region(tessary::denseEdgeRegion(gray));
    for (const QPointF& p : corners)
        QVERIFY2(region.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
}

void TestSecondLook::regionHoldsTheCode_data()
{
    QTest::addColumn<QImage>("crop");
    // Frames the first read reads, so that its corners say where the code is.
    QTest::newRow("still L1") << still(1, 77).crop;
    QTest::newRow("still L2, tilted") << still(2, 78).crop;
    QTest::newRow("still L3") << still(3, 23740).crop;
    QTest::newRow("camera moderate, the sender's window around the code")
        << filmed(simcam::Level::Moderate, 5000, 3).crop;
    QTest::newRow("camera hard") << filmed(simcam::Level::Hard, 6000, 12).crop;
}

void TestSecondLook::regionHoldsTheCode()
{
    QFETCH(QImage, crop);
    const QImage gray = grayOf(crop);
    const tessary::QrRead read = tessary::firstRead(gray);
    QVERIFY(!read.isEmpty());
    const QRect region = tessary::denseEdgeRegion(gray);
    // The whole symbol with room around it, and not much more than it: the looks pay for every pixel.
    const QRectF symbol = read.position.boundingRect();
    QVERIFY2(region.contains(symbol.adjusted(-4, -4, 4, 4).toAlignedRect()),
             qPrintable(QStringLiteral("region %1,%2 %3x%4, symbol %5,%6 %7x%8")
                            .arg(region.x())
                            .arg(region.y())
                            .arg(region.width())
                            .arg(region.height())
                            .arg(symbol.x())
                            .arg(symbol.y())
                            .arg(symbol.width())
                            .arg(symbol.height())));
    QVERIFY(double(region.width()) * region.height() < 4.0 * symbol.width() * symbol.height());
}

void TestSecondLook::cornersAreTheFramesWhereverALookRead_data()
{
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<int>("side");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QStringList>("idle");
    // A small code gets a small crop, which three looks read at twice its size, on their own grid or with zbar; a
    // large one a crop too large for any of them. Off the frame's corner, a crop's origin counts, whichever way it
    // is read.
    // The look for light-on-dark codes reads none of these.
    const QStringList none = {QStringLiteral("region-inverted")};
    const QStringList doubling = {QStringLiteral("region-deblur-up2-otsu"), QStringLiteral("region-grid"),
                                  QStringLiteral("region-zbar-small-patch"), QStringLiteral("region-inverted")};
    QTest::newRow("small code, off centre") << QSize(720, 720) << 240 << QPoint(440, 450) << none;
    QTest::newRow("small code, far off centre") << QSize(1280, 960) << 200 << QPoint(900, 640) << none;
    QTest::newRow("large code") << QSize(720, 720) << 620 << QPoint(60, 70) << doubling;
    QTest::newRow("large code, off centre") << QSize(1280, 960) << 620 << QPoint(530, 250) << doubling;
}

void TestSecondLook::cornersAreTheFramesWhereverALookRead()
{
    QFETCH(QSize, frameSize);
    QFETCH(int, side);
    QFETCH(QPoint, at);
    QFETCH(QStringList, idle);
    const QString text = drawPayload(4242);
    const QImage code = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(side, side),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    QImage frame(frameSize, QImage::Format_Grayscale8);
    frame.fill(Qt::white);
    QPainter(&frame).drawImage(at, code);
    const tessary::QrRead first = tessary::firstRead(frame);
    QCOMPARE(first.text, text);
    const tessary::MissedFrame missed(frame);
    for (const tessary::QrLook& look : tessary::secondLook()) {
        const tessary::QrRead read = look.read(missed);
        if (idle.contains(QLatin1String(look.name))) {
            QVERIFY2(read.isEmpty(), look.name);
            continue;
        }
        QVERIFY2(read.text == text, look.name);
        // The same four corners as the first read's, in whatever order the reader lists them.
        QCOMPARE(read.position.size(), 4);
        for (const QPointF& p : read.position) {
            double nearest = 1e9;
            for (const QPointF& q : first.position)
                nearest = std::min(nearest, std::hypot(p.x() - q.x(), p.y() - q.y()));
            QVERIFY2(nearest < side / 20.0,
                     qPrintable(QStringLiteral("%1: %2,%3").arg(look.name).arg(p.x()).arg(p.y())));
        }
    }
}

void TestSecondLook::frameWithoutCodeReadsNothing_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("clean panel") << 0;
    QTest::newRow("noisy, blurred, compressed panel") << 4;
}

void TestSecondLook::frameWithoutCodeReadsNothing()
{
    QFETCH(int, level);
    const QImage crop = centredCrop(stillFrame(QString(), drawImpairment(level, 5), 5));
    QVERIFY(!crop.isNull());
    QZXing reader;
    // A frame read before leaves nothing behind.
    const Still before = still(0, 1);
    QCOMPARE(reader.decodeImage(before.crop, 720, 720, false), before.text);
    QVERIFY(reader.decodeImage(crop, 720, 720, false).isEmpty());
    QVERIFY(reader.lastErrorCorrectionLevel().isEmpty());
    QVERIFY(reader.lastPosition().isEmpty());
    for (const tessary::QrLook& look : tessary::candidateLooks())
        QVERIFY2(look.read(tessary::MissedFrame(grayOf(crop))).isEmpty(), look.name);
}

void TestSecondLook::noWrongText_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<uint>("seed");
    for (int level = 1; level <= 4; ++level) {
        for (uint seed = 200; seed < 206; ++seed)
            QTest::addRow("L%d seed %u", level, seed) << level << seed;
    }
}

void TestSecondLook::noWrongText()
{
    QFETCH(int, level);
    QFETCH(uint, seed);
    const Still frame = still(level, seed);
    QZXing reader;
    const QString text = reader.decodeImage(frame.crop, 720, 720, false);
    QVERIFY2(text.isEmpty() || text == frame.text, qPrintable(text));
    // Every look the second look may be built from: nothing but the code's own text or nothing.
    const tessary::MissedFrame missed(grayOf(frame.crop));
    for (const tessary::QrLook& look : tessary::candidateLooks()) {
        const QString got = look.read(missed).text;
        QVERIFY2(got.isEmpty() || got == frame.text, look.name);
    }
}

QTEST_MAIN(TestSecondLook)
#include "tst_secondlook.moc"
