// The grid reader: finder patterns, module sampling and the whole read on drawn codes of small blurred modules.
#include "gridread.h"
#include "qzxing.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

class TestGridRead : public QObject
{
    Q_OBJECT

private slots:
    void findsTheThreeFinders();
    void samplesWhatWasDrawn();
    void readsSmallBlurredModules_data();
    void readsSmallBlurredModules();
    void readsNothingWithoutACode_data();
    void readsNothingWithoutACode();
};

namespace {

const QString payload = QStringLiteral(
    "[Tl7000]oHGxVyI7DsHk18plbK9OvFBgzVgbbP3tKuwxfa2Igli6dC9DG4cppdnMqAhmqRTT/qpYJ4H+DN1M6EtCpqsq+vJEkHjmM2VsBCZZ0lRl"
    "h+nWj88Fnm+UfkzfnfyPHm/gG3sGU8Kv1xAU[!iu7000][mf746fa0]");

// The symbol's modules alone, one pixel each (encodeData's quiet zone cut off).
QImage symbol(const QString& text)
{
    const int n = QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
    const QImage code
        = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(n, n), QZXing::EncodeErrorCorrectionLevel_M);
    return code.convertToFormat(QImage::Format_Grayscale8);
}

// The symbol drawn at `modulePixels` a module, turned by `degrees` about the middle of a 300 × 300 grey frame,
// through a lens that blurs by `sigma` pixels, with a little sensor noise.
QImage filmedSymbol(const QImage& modules, double modulePixels, double degrees, double sigma, QTransform* toFrame)
{
    QImage frame(300, 300, QImage::Format_Grayscale8);
    frame.fill(210);
    QTransform t;
    t.translate(150, 150);
    t.rotate(degrees);
    t.scale(modulePixels, modulePixels);
    t.translate(-modules.width() / 2.0, -modules.height() / 2.0);
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(t);
        p.fillRect(QRectF(-4, -4, modules.width() + 8, modules.height() + 8), QColor(235, 235, 235));
        p.drawImage(0, 0, modules);
    }
    *toFrame = t;
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> k(size_t(2 * r + 1), 1.0);
    double total = 0;
    for (int i = -r; i <= r; ++i)
        total += k[size_t(i + r)] = sigma > 0 ? std::exp(-0.5 * i * i / (sigma * sigma)) : (i == 0);
    QImage across = frame;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[size_t(i + r)] * frame.constScanLine(y)[std::clamp(x + i, 0, 299)];
            across.scanLine(y)[x] = uchar(s / total);
        }
    QRandomGenerator noise(7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[size_t(i + r)] * across.constScanLine(std::clamp(y + i, 0, 299))[x];
            frame.scanLine(y)[x] = uchar(std::clamp(s / total + noise.bounded(7) - 3, 0.0, 255.0));
        }
    return frame;
}

} // namespace

void TestGridRead::findsTheThreeFinders()
{
    const QImage modules = symbol(payload);
    const int n = modules.width();
    QTransform t;
    const QImage frame = filmedSymbol(modules, 3, 12, 0, &t);
    const std::vector<tessary::FinderPattern> found = tessary::findFinderPatterns(frame, 128);
    QVERIFY(found.size() >= 3);
    // The three that most scan lines cross are the symbol's, at their centres, with the module's size.
    for (const QPointF& corner : {QPointF(3.5, 3.5), QPointF(n - 3.5, 3.5), QPointF(3.5, n - 3.5)}) {
        const QPointF want = t.map(corner);
        const auto hit = std::find_if(found.begin(), found.begin() + 3, [&](const tessary::FinderPattern& f) {
            return std::hypot(f.centre.x() - want.x(), f.centre.y() - want.y()) < 1.5;
        });
        QVERIFY2(hit != found.begin() + 3, qPrintable(QStringLiteral("%1,%2").arg(want.x()).arg(want.y())));
        QVERIFY(std::abs(hit->module - 3) < 0.5);
    }
}

void TestGridRead::samplesWhatWasDrawn()
{
    // Random modules drawn clean at 3 pixels each and sampled through the exact grid come back as drawn, up to
    // the edges, where the quiet zone is light.
    const int n = 29;
    QRandomGenerator rng(11);
    tessary::QrModules dark;
    dark.side = n;
    dark.dark.resize(n * n);
    for (int i = 0; i < dark.dark.size(); ++i)
        dark.dark[i] = rng.bounded(2);
    const QImage drawn = tessary::drawModules(dark, 3);
    QCOMPARE(drawn.width(), (n + 8) * 3);
    tessary::ModuleGrid grid;
    grid.dimension = n;
    grid.toImage = QTransform::fromTranslate(4, 4) * QTransform::fromScale(3, 3);
    QVERIFY(tessary::sampleModules(drawn, grid).dark == dark.dark);
}

void TestGridRead::readsSmallBlurredModules_data()
{
    QTest::addColumn<double>("modulePixels");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("sigma");
    QTest::newRow("3 px, sharp") << 3.0 << 0.0 << 0.0;
    QTest::newRow("2.4 px, turned, blurred") << 2.4 << 10.0 << 1.3;
    QTest::newRow("2.2 px, turned the other way, blurred") << 2.2 << -25.0 << 1.2;
    QTest::newRow("2 px, blurred") << 2.0 << 15.0 << 1.1;
}

void TestGridRead::readsSmallBlurredModules()
{
    QFETCH(double, modulePixels);
    QFETCH(double, degrees);
    QFETCH(double, sigma);
    const QImage modules = symbol(payload);
    const int n = modules.width();
    QTransform t;
    const QImage frame = filmedSymbol(modules, modulePixels, degrees, sigma, &t);
    const tessary::QrRead read = tessary::gridRead(frame);
    QCOMPARE(read.text, payload);
    QCOMPARE(read.ecLevel, QStringLiteral("M"));
    // The symbol's own corners, in order, within a module.
    const QPolygonF want = t.map(QPolygonF({QPointF(0, 0), QPointF(n, 0), QPointF(n, n), QPointF(0, n)}));
    QCOMPARE(read.position.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QPointF d = read.position.at(i) - want.at(i);
        QVERIFY2(std::hypot(d.x(), d.y()) < modulePixels, qPrintable(QString::number(i)));
    }
}

void TestGridRead::readsNothingWithoutACode_data()
{
    QTest::addColumn<QImage>("frame");
    QImage blank(300, 300, QImage::Format_Grayscale8);
    blank.fill(128);
    QTest::newRow("grey") << blank;
    QImage noise = blank;
    QRandomGenerator rng(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(rng.bounded(256));
    QTest::newRow("noise") << noise;
    // Three finder patterns and nothing between them: found, but no symbol reads.
    const QImage modules = symbol(payload);
    QImage finders = modules;
    for (int y = 0; y < finders.height(); ++y)
        for (int x = 0; x < finders.width(); ++x)
            if ((x > 8 && x < finders.width() - 8) || (y > 8 && y < finders.height() - 8))
                finders.scanLine(y)[x] = 255;
    QTransform t;
    QTest::newRow("finders alone") << filmedSymbol(finders, 3, 5, 0.8, &t);
    QTest::newRow("tiny") << blank.copy(0, 0, 12, 40);
}

void TestGridRead::readsNothingWithoutACode()
{
    QFETCH(QImage, frame);
    QVERIFY(tessary::gridRead(frame).isEmpty());
}

QTEST_MAIN(TestGridRead)
#include "tst_gridread.moc"
