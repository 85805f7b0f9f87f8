// Codes separated from camera frames exposed across a change of pictures, knowing the codes of the frame before.
#include "blend.h"
#include "channel.h"
#include "framegeometry.h"
#include "gridframes.h"
#include "gridpicture.h"
#include "qzxing.h"
#include "readall.h"

#include <QtTest>

class TestBlend : public QObject
{
    Q_OBJECT

private slots:
    void modulesEveryCodeDrawsAlikeComeFromTheKnownCode_data();
    void modulesEveryCodeDrawsAlikeComeFromTheKnownCode();
    void separatesAShorterLastBlock_data();
    void separatesAShorterLastBlock();
    void separatesEveryCodeOfAFilmedBlendedGrid_data();
    void separatesEveryCodeOfAFilmedBlendedGrid();
};

namespace {

tessary::QrModules modulesOf(const QString& text)
{
    const int n = QZXing::symbolModules(text, QZXing::EncodeErrorCorrectionLevel_M);
    const QImage image
        = QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(n, n), QZXing::EncodeErrorCorrectionLevel_M);
    tessary::QrModules modules;
    modules.side = n;
    modules.dark.resize(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            modules.dark[y * n + x] = qGray(image.pixel(x, y)) < 128;
    return modules;
}

} // namespace

void TestBlend::modulesEveryCodeDrawsAlikeComeFromTheKnownCode_data()
{
    // Modules (x, y) under a dark stain. Version 9 symbols, 53 modules a side.
    QTest::addColumn<QVector<QPoint>>("stained");
    QVector<QPoint> version, timing, separators, alignment;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j)
            version << QPoint(42 + j, i) << QPoint(i, 42 + j);
    for (int i = 8; i < 45; ++i)
        timing << QPoint(i, 6) << QPoint(6, i);
    for (int i = 0; i < 8; ++i)
        separators << QPoint(7, i) << QPoint(i, 7) << QPoint(45, i) << QPoint(i, 45);
    for (const int cy : {26, 46})
        for (const int cx : {26, 46})
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    alignment << QPoint(cx + dx, cy + dy);
    QTest::newRow("version information") << version;
    QTest::newRow("alignment patterns") << alignment;
    QTest::newRow("timing patterns") << timing;
    QTest::newRow("separators") << separators;
}

void TestBlend::modulesEveryCodeDrawsAlikeComeFromTheKnownCode()
{
    // Two codes of one version draw their finders, separators, timing and alignment patterns and version
    // information alike: there the other code is the known one, whatever a stain on the screen makes of them.
    QFETCH(QVector<QPoint>, stained);
    const QStringList payloads = tessary::testsupport::transferPayloads(QStringLiteral("stain.bin"), 900, 0, 2, 5);
    const tessary::QrModules known = modulesOf(payloads.at(0)), other = modulesOf(payloads.at(1));
    QCOMPARE(known.side, 53);
    QCOMPARE(other.side, known.side);
    const int n = known.side, px = 6, quiet = 4 * px;
    QImage frame((n + 8) * px, (n + 8) * px, QImage::Format_Grayscale8);
    frame.fill(220);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // A third of the exposure on the known code, two thirds on the other.
            int grey = int(220 - 190 * (0.35 * known.at(x, y) + 0.65 * other.at(x, y)));
            if (stained.contains(QPoint(x, y)))
                grey = 40;
            for (int dy = 0; dy < px; ++dy)
                std::fill_n(frame.scanLine(quiet + y * px + dy) + quiet + x * px, px, uchar(grey));
        }
    QPolygonF corners;
    corners << QPointF(quiet, quiet) << QPointF(quiet + n * px, quiet) << QPointF(quiet + n * px, quiet + n * px)
            << QPointF(quiet, quiet + n * px);
    const tessary::QrModules separated = tessary::separateBlend(frame, known, corners);
    QCOMPARE(separated.side, n);
    for (const QPoint& p : stained)
        QVERIFY2(separated.at(p.x(), p.y()) == known.at(p.x(), p.y()),
                 qPrintable(QString("module %1, %2").arg(p.x()).arg(p.y())));
    QZXing reader;
    QCOMPARE(reader.decodeImage(tessary::drawModules(separated)), payloads.at(1));
}

void TestBlend::separatesAShorterLastBlock_data()
{
    QTest::addColumn<int>("length"); // of the last block's data; the others have 140 characters
    QTest::newRow("one version smaller") << 120;
    QTest::newRow("three versions smaller") << 80;
}

void TestBlend::separatesAShorterLastBlock()
{
    QFETCH(int, length);
    // A transfer's last block is shorter: its code has fewer modules, drawn at the same module size in the middle
    // of its cell, and its own patterns lie where the known code's version has none.
    const QString full = tessary::testsupport::transferPayloads(QStringLiteral("last.bin"), 9, 7, 1, 3).first();
    const QString last = tessary::testsupport::transferPayloads(QStringLiteral("last.bin"), 9, 8, 1, 3, length).first();
    const tessary::QrModules known = modulesOf(full), other = modulesOf(last);
    QVERIFY(other.side < known.side);
    const int n = known.side, px = 6, quiet = 4 * px, offset = (known.side - other.side) / 2;
    QImage frame((n + 8) * px, (n + 8) * px, QImage::Format_Grayscale8);
    frame.fill(220);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int ox = x - offset, oy = y - offset;
            const bool otherDark = ox >= 0 && oy >= 0 && ox < other.side && oy < other.side && other.at(ox, oy);
            const int grey = int(220 - 190 * (0.35 * known.at(x, y) + 0.65 * otherDark));
            for (int dy = 0; dy < px; ++dy)
                std::fill_n(frame.scanLine(quiet + y * px + dy) + quiet + x * px, px, uchar(grey));
        }
    QPolygonF corners;
    corners << QPointF(quiet, quiet) << QPointF(quiet + n * px, quiet) << QPointF(quiet + n * px, quiet + n * px)
            << QPointF(quiet, quiet + n * px);
    QZXing reader;
    QCOMPARE(reader.decodeBlend(frame, full, "M", corners), last);
}

void TestBlend::separatesEveryCodeOfAFilmedBlendedGrid_data()
{
    QTest::addColumn<quint32>("seed"); // the camera's pose, jitter and noise
    QTest::addColumn<double>("share"); // of the new picture in the blended exposure
    // Two thirds of the exposure on the new picture: the share a picture shown for two screen refreshes between two
    // camera frames gets in one of them, when it gets no whole frame.
    for (quint32 seed : {1, 2, 3})
        QTest::newRow(qPrintable(QString("3x3 moderate, seed %1, two thirds").arg(seed))) << seed << 0.66;
    QTest::newRow("3x3 moderate, seed 2, three fifths") << quint32(2) << 0.6;
}

void TestBlend::separatesEveryCodeOfAFilmedBlendedGrid()
{
    // A 3 x 3 picture filmed whole, then a frame exposed across the change to the next picture: every code of the
    // grid is a mix of two. The codes read in the whole frame, where the reader found them there, separate every
    // code of the new picture from the blended frame, though the camera moved between the two frames.
    QFETCH(quint32, seed);
    QFETCH(double, share);
    const int grid = 3, count = grid * grid;
    const QStringList all
        = tessary::testsupport::transferPayloads(QStringLiteral("blend.bin"), 900, 0, 2 * count, seed);
    const QImage before = tessary::gridPicture(all.mid(0, count), grid, 260).convertToFormat(QImage::Format_Mono);
    const QImage after = tessary::gridPicture(all.mid(count), grid, 260).convertToFormat(QImage::Format_Mono);
    simcam::Channel::Options options;
    options.level = simcam::Level::Moderate;
    options.grid = grid;
    options.seed = seed;
    simcam::Channel channel(options);
    // The screen and the camera drift in phase: somewhere in a long pass an exposure takes this share of a change.
    const QVector<QImage> still(400, before);
    channel.setCodes(still);
    qint64 blended = -1, next = 0;
    for (qint64 k = 1; k < channel.framesForOnePass() && blended < 0; ++k) {
        const QVector<simcam::CodeShare> shares = channel.sharesOf(k);
        if (shares.size() == 2 && std::abs(shares.at(1).weight - share) < 0.02) {
            blended = k;
            next = shares.at(1).code;
        }
    }
    QVERIFY(blended >= 1);
    QVector<QImage> shown = still;
    for (qint64 c = next; c < shown.size(); ++c)
        shown[int(c)] = after;
    channel.setCodes(shown);
    const auto square = [&channel](qint64 k) {
        const QImage frame = QImage::fromData(channel.frameJpeg(k), "JPG");
        return frame.copy(tessary::centredSquare(frame.size())).convertToFormat(QImage::Format_Grayscale8);
    };

    const std::vector<tessary::QrRead> known = tessary::readAllCodes(square(blended - 1));
    QCOMPARE(int(known.size()), count);
    const QImage blend = square(blended);
    QZXing reader;
    QStringList separated;
    for (const tessary::QrRead& code : known) {
        const QString text = reader.decodeBlend(blend, code.text, code.ecLevel, code.position);
        if (text.isEmpty() || text == code.text)
            continue;
        // Never a code that was not shown.
        QVERIFY2(all.mid(count).contains(text), qPrintable(text));
        separated << text;
    }
    QVERIFY2(separated.size() == count,
             qPrintable(QString("%1 of %2 codes separated in frame %3").arg(separated.size()).arg(count).arg(blended)));
}

QTEST_MAIN(TestBlend)
#include "tst_blend.moc"
