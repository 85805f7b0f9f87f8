#include "cameraproc.h"
#include "channel.h"
#include "gridpicture.h"
#include "qzxing.h"
#include "readall.h"

#include <QtTest>

using simcam::Channel;
using simcam::Level;

Q_DECLARE_METATYPE(simcam::Level)

class TestSimChannel : public QObject
{
    Q_OBJECT

private slots:
    void screenDuringAChangeIsTheWeightedMix();
    void blendedFrames_data();
    void blendedFrames();
    void lastCodeStaysAfterThePass();
    void sameOptionsGiveTheSameFrames();
    void aLaterChannelContinuesTheCamerasCount();
    void onePassAtEveryRateSeesEveryCode_data();
    void onePassAtEveryRateSeesEveryCode();
    void aGridPictureIsReadWhole_data();
    void aGridPictureIsReadWhole();
};

static QImage senderImage(const QString& payload)
{
    return QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                              QZXing::EncodeErrorCorrectionLevel_M, false, false);
}

static QString payloadOf(int index)
{
    return QString("[%1]").arg(index % 10) + QStringLiteral("00000") + QString(140, QLatin1Char('A' + index % 26))
        + "[!z00000][test.bin]";
}

static QString decodeAsReceiver(QZXing& reader, const QImage& frame)
{
    return reader.decodeImage(frame.copy(tessary::centredSquare(frame.size())), 720, 720, false);
}

// 25 codes a second, no refresh steps, 20 ms exposures: frame 1 runs from 33.3 to 53.3 ms, a third on
// code 0 and two thirds on code 1; with this phase frame 2 runs from 75 to 95 ms, a quarter on code 1.
static Channel::Options exactTiming(double phase)
{
    Channel::Options o;
    o.level = Level::Clean;
    o.codesPerSecond = 25;
    o.displayHz = 0;
    o.exposureSeconds = 0.020;
    o.phaseSeconds = phase;
    o.seed = 9;
    return o;
}

void TestSimChannel::screenDuringAChangeIsTheWeightedMix()
{
    QImage black(260, 260, QImage::Format_ARGB32);
    black.fill(Qt::black);
    QImage white(260, 260, QImage::Format_ARGB32);
    white.fill(Qt::white);
    Channel channel(exactTiming(0.0));
    channel.setCodes({black, white});
    const QPoint centre = channel.screen().codeRect(QSize(260, 260)).center();

    QCOMPARE(qGray(channel.screenDuring(0).pixel(centre)), 0);
    // Code 0 (black) a third of the time, code 1 (white) two thirds: 2/3 of full light.
    QVERIFY(qAbs(qGray(channel.screenDuring(1).pixel(centre)) - 170) <= 2);
    // Outside the code the screen is the same whatever the code.
    const QPoint beside = channel.screen().labelRect().topLeft() + QPoint(2, 2);
    QCOMPARE(channel.screenDuring(1).pixel(beside), channel.screenDuring(0).pixel(beside));
}

void TestSimChannel::blendedFrames_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<double>("laterShare");
    QTest::addColumn<bool>("codeOneKnown");
    QTest::addColumn<QList<int>>("seeds");
    const QList<int> seeds = {1, 2, 3, 4};
    QTest::newRow("three quarters on the later code") << Level::Clean << 0.75 << false << seeds;
    QTest::newRow("a moderate camera, three fifths on the later code") << Level::Moderate << 0.6 << false << seeds;
    // The local binarizer alone splits such a grey mix at random; the second look's one threshold over the code's
    // crop keeps it.
    QTest::newRow("a clean camera, 55 percent on the later code") << Level::Clean << 0.55 << false << seeds;
    // Even shares no threshold separates; knowing code 1 and where it lies (from frame 1) gives code 2.
    QTest::newRow("clean, half and half, code 1 known") << Level::Clean << 0.5 << true << seeds;
    QTest::newRow("mild, half and half, code 1 known") << Level::Mild << 0.5 << true << seeds;
    QTest::newRow("moderate, half and half, code 1 known") << Level::Moderate << 0.5 << true << seeds;
    QTest::newRow("moderate, 45 percent on the later code, code 1 known") << Level::Moderate << 0.45 << true << seeds;
    QTest::newRow("moderate, 35 percent on the later code, code 1 known") << Level::Moderate << 0.35 << true << seeds;
    // A shaking camera moves the code by up to eight pixels between the frame that was read and the mixed one, and
    // its blur spills each module's grey into its neighbours'. Poses where frame 1 reads.
    const QList<int> shaking = {4, 10, 12};
    QTest::newRow("hard, 60 percent on the later code, code 1 known") << Level::Hard << 0.6 << true << shaking;
    QTest::newRow("hard, half and half, code 1 known") << Level::Hard << 0.5 << true << shaking;
    QTest::newRow("hard, 40 percent on the later code, code 1 known") << Level::Hard << 0.4 << true << shaking;
}

// Frame 2 splits its exposure between codes 1 and 2; frame 1 reads as code 1 (most of its exposure).
void TestSimChannel::blendedFrames()
{
    QFETCH(Level, level);
    QFETCH(double, laterShare);
    QFETCH(bool, codeOneKnown);
    QFETCH(QList<int>, seeds);
    QZXing reader;
    for (const int seed : seeds) {
        // Code 2 appears at 80 ms; frame 2's 20 ms exposure starts just before.
        Channel::Options o = exactTiming(0.080 - (1 - laterShare) * 0.020 - 2 / 30.0);
        o.level = level;
        o.seed = quint32(seed);
        Channel channel(o);
        channel.setCodes({senderImage(payloadOf(0)), senderImage(payloadOf(1)), senderImage(payloadOf(2))});
        const QVector<simcam::CodeShare> shares = channel.sharesOf(2);
        QCOMPARE(shares.size(), 2);
        QCOMPARE(shares.at(0).code, qint64(1));
        QCOMPARE(shares.at(1).code, qint64(2));
        QVERIFY(qAbs(shares.at(1).weight - laterShare) < 1e-9);
        if (!codeOneKnown) {
            QCOMPARE(decodeAsReceiver(reader, channel.frame(2)), payloadOf(2));
            continue;
        }
        QCOMPARE(decodeAsReceiver(reader, channel.frame(1)), payloadOf(1));
        const QPolygonF where = reader.lastPosition();
        const QString ecLevel = reader.lastErrorCorrectionLevel();
        const QImage blended = channel.frame(2);
        qWarning(
            "seed %u: %s", seed,
            qPrintable(
                reader.decodeBlend(blended.copy(tessary::centredSquare(blended.size())), payloadOf(1), ecLevel, where)
                    .left(10)));
        QCOMPARE(reader.decodeBlend(blended.copy(tessary::centredSquare(blended.size())), payloadOf(1), ecLevel, where),
                 payloadOf(2));
    }
}

void TestSimChannel::lastCodeStaysAfterThePass()
{
    Channel channel(exactTiming(0.0));
    channel.setCodes({senderImage(payloadOf(0)), senderImage(payloadOf(1))});
    const qint64 after = channel.framesForOnePass() + 10;
    const QVector<simcam::CodeShare> shares = channel.sharesOf(after);
    QCOMPARE(shares.size(), 1);
    QCOMPARE(shares.first().code, qint64(1));
    QVERIFY(qAbs(shares.first().weight - 1.0) < 1e-9);
    QZXing reader;
    QCOMPARE(decodeAsReceiver(reader, channel.frame(after)), payloadOf(1));
}

void TestSimChannel::sameOptionsGiveTheSameFrames()
{
    Channel::Options o;
    o.level = Level::Mild;
    o.frameSize = QSize(640, 480);
    o.seed = 77;
    const QVector<QImage> codes {senderImage(payloadOf(0)), senderImage(payloadOf(1)), senderImage(payloadOf(2))};
    Channel first(o);
    first.setCodes(codes);
    Channel second(o);
    for (const QImage& code : codes)
        second.appendCode(code);
    for (qint64 k : {0, 1, 2, 3})
        QCOMPARE(first.frame(k), second.frame(k));
    o.seed = 78;
    Channel other(o);
    other.setCodes(codes);
    QVERIFY(first.frame(1) != other.frame(1));
}

void TestSimChannel::aLaterChannelContinuesTheCamerasCount()
{
    // One code on the screen, so only the camera's own frame count tells the frames apart.
    Channel::Options o;
    o.level = Level::Moderate;
    o.frameSize = QSize(640, 480);
    Channel first(o);
    first.setCodes({senderImage(payloadOf(3))});
    o.firstFrame = 40;
    Channel later(o);
    later.setCodes({senderImage(payloadOf(3))});
    QCOMPARE(later.frame(0), first.frame(40));
    QVERIFY(later.frame(0) != first.frame(0));
}

void TestSimChannel::onePassAtEveryRateSeesEveryCode_data()
{
    QTest::addColumn<int>("fps");
    QTest::newRow("the box's slowest rate") << 1;
    QTest::newRow("the window's default 12 a second") << 12;
    QTest::newRow("the fastest 25 a second") << 25;
}

void TestSimChannel::onePassAtEveryRateSeesEveryCode()
{
    QFETCH(int, fps);
    Channel::Options o;
    o.codesPerSecond = simcam::Clock::senderRate(fps);
    o.seed = 5;
    Channel channel(o);
    channel.setCodes(QVector<QImage>(40, QImage(260, 260, QImage::Format_ARGB32)));
    // A camera faster than the sender has every code alone in the light for most of some frame.
    QVector<double> best(40, 0.0);
    for (qint64 k = 0; k < channel.framesForOnePass(); ++k) {
        for (const simcam::CodeShare& s : channel.sharesOf(k))
            best[int(s.code)] = std::max(best[int(s.code)], s.weight);
    }
    for (int code = 0; code < best.size(); ++code)
        QVERIFY2(best.at(code) >= 0.5, qPrintable(QString("code %1: %2").arg(code).arg(best.at(code))));
}

void TestSimChannel::aGridPictureIsReadWhole_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("seed");
    QTest::addColumn<Level>("level");
    QTest::newRow("2 x 2 codes, one pose") << 2 << 3 << Level::Clean;
    QTest::newRow("2 x 2 codes, another pose") << 2 << 8 << Level::Clean;
    // Under the hard blur a 2 x 2 picture is read whole only on the maximised window with the camera framed
    // for the picture: either alone leaves codes unread.
    QTest::newRow("2 x 2 codes, hard, one pose") << 2 << 3 << Level::Hard;
    QTest::newRow("2 x 2 codes, hard, another pose") << 2 << 8 << Level::Hard;
    QTest::newRow("3 x 3 codes, one pose") << 3 << 3 << Level::Clean;
    QTest::newRow("3 x 3 codes, another pose") << 3 << 8 << Level::Clean;
}

// The maximised window and a camera framed for the grid show every code of a picture large enough to read.
void TestSimChannel::aGridPictureIsReadWhole()
{
    QFETCH(int, grid);
    QFETCH(int, seed);
    QFETCH(Level, level);
    QStringList payloads;
    for (int i = 0; i < grid * grid; ++i)
        payloads << payloadOf(i);
    const QImage picture = tessary::gridPicture(payloads, grid, 260);
    QVERIFY(!picture.isNull());
    Channel::Options o;
    o.level = level;
    o.grid = grid;
    o.seed = quint32(seed);
    Channel channel(o);
    channel.setCodes({picture});
    const QImage frame = channel.frame(0);
    QCOMPARE(frame.size(), QSize(1280, 720));
    QStringList read;
    for (const tessary::QrRead& code : tessary::readAllCodes(frame.copy(tessary::centredSquare(frame.size()))))
        read << code.text;
    read.sort();
    QCOMPARE(read, payloads);
}

QTEST_GUILESS_MAIN(TestSimChannel)
#include "tst_simchannel.moc"
