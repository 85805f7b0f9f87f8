// The second look behind QZXing::decodeImage, on generated webcam-like frames of a sender's code.
#include "impairedframes.h"
#include "qzxing.h"
#include "secondlook.h"

#include <QtTest>

using namespace tessary::testsupport;

class TestSecondLook : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatTheFirstReadMisses_data();
    void readsWhatTheFirstReadMisses();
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

QImage grayOf(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

void TestSecondLook::readsWhatTheFirstReadMisses_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<uint>("seed");
    // Frames the first read misses (blur, noise and JPEG blocks); found with bench_reader --tune --explore.
    QTest::newRow("L3, smoothed") << 3 << 23822u;
    QTest::newRow("L4, smoothed") << 4 << 31686u;
    QTest::newRow("L4, one threshold") << 4 << 31683u;
}

void TestSecondLook::readsWhatTheFirstReadMisses()
{
    QFETCH(int, level);
    QFETCH(uint, seed);
    const Still frame = still(level, seed);
    QVERIFY(tessary::firstRead(grayOf(frame.crop)).isEmpty());
    QZXing reader;
    QCOMPARE(reader.decodeImage(frame.crop, 720, 720, false), frame.text);
    QCOMPARE(reader.lastErrorCorrectionLevel(), QStringLiteral("M"));
    // Where the symbol was read, in the frame's pixels: within the frame, around its centre region.
    const QPolygonF corners = reader.lastPosition();
    QCOMPARE(corners.size(), 4);
    for (const QPointF& p : corners)
        QVERIFY(QRectF(frame.crop.rect()).contains(p));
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
