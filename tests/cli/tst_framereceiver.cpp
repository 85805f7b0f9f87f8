/*
 * Follows a transfer from pictures of QR codes back to the file. The first tests draw codes into
 * camera-sized frames and check decodeFrame, readFrame, readFrames and the batch-wise FrameReader,
 * including a frame exposed across two codes. The others skip the pictures and hand payload texts
 * straight to FrameReceiver::take, then ask complete() and rebuild() for the result. Several of
 * them mix in frames of other transfers, because the receiver settles on the transfer that most
 * frames hold, not on the first one it sees.
 */
#include "fileload.h"
#include "framereceiver.h"
#include "payload.h"
#include "qzxing.h"
#include "testframes.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using tessary::testsupport::evenBlend;

using tessary::cli::decodeFrame;
using tessary::cli::FrameRead;
using tessary::cli::FrameReader;
using tessary::cli::FrameReceiver;
using tessary::cli::readFrame;
using tessary::cli::readFrames;
using Outcome = tessary::cli::FrameReceiver::Outcome;

namespace {

// Draws the text as a 260 x 260 QR code at error correction level M, the level that readFrame is
// later expected to report.
QImage codeOf(const QString& text)
{
    return QZXing::encodeData(text, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                              QZXing::EncodeErrorCorrectionLevel_M, false, false);
}

// A camera-sized frame: grey all over, the code drawn at the given place.
QImage cameraFrame(const QImage& code, QPoint topLeft)
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(qRgb(235, 235, 235));
    QPainter p(&frame);
    p.drawImage(topLeft, code);
    return frame;
}

// The payload texts of a file, one for each code, in block order: index i of the list is block i,
// which the tests rely on when they drop or reorder blocks.
QStringList payloadsOf(const QByteArray& contents, const QString& name)
{
    return tessary::buildPayloads(tessary::makeTransferText(contents), name);
}

// Repeatable pseudo-random bytes: the same size and seed give the same contents, so a test can
// build them again for comparison instead of keeping them.
QByteArray sampleContents(int size, int seed)
{
    QByteArray data(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator needs. The top byte is taken
        // because the low bits of such a generator repeat after very few steps.
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

// A frame of one code, a frame exposed half on it and half on the next code, and a frame of no code.
struct BlendScene
{
    // Members are initialised in the order they are declared: firstFrame needs first, and blend
    // needs firstFrame and second. Moving one above what it uses would read it before it exists.
    const QString first = "[000000]QUJD[!200000][a.txt]";
    const QString second = "[100000]QUJE[!200000][a.txt]";
    const QImage firstFrame = cameraFrame(codeOf(first), QPoint(510, 230));
    const QImage blend = evenBlend(firstFrame, cameraFrame(codeOf(second), QPoint(510, 230)));
    const QImage blank = [] {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(qRgb(235, 235, 235));
        return image;
    }();
    // Readers keep only a pointer to this pool, so the scene must be declared before them and
    // outlive them.
    QThreadPool pool;

    BlendScene() { pool.setMaxThreadCount(2); }
};

} // namespace

class TestFrameReceiver : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCentredSquareLikeTheCamera_data();
    void readsTheCentredSquareLikeTheCamera();
    void separatesAFrameExposedAcrossACodeChange();
    void aBatchEndHoldsItsLastFrameBack();
    void putsAShuffledTransferTogether();
    void rejectsOtherTransfersAndOtherTexts();
    void listsTheMissingBlocks();
    void aFrameThatDisagreesWithMostFramesIsForeign_data();
    void aFrameThatDisagreesWithMostFramesIsForeign();
    void manyOtherTransfersDoNotCrowdOutTheRealOne();
    void theTransferMostFramesHoldIsNeverLetGo_data();
    void theTransferMostFramesHoldIsNeverLetGo();
    void otherTransfersAreNamedByTheFramesTheyHeld();
    void aCorruptBlockGivesNoFile();
    void aLaterCopyMendsABlockReadWrong();
};

void TestFrameReceiver::readsTheCentredSquareLikeTheCamera_data()
{
    QTest::addColumn<QImage>("frame");
    QTest::addColumn<bool>("found");

    const QImage code = codeOf("[000000]QUJD[!100000][a.txt]");
    QTest::newRow("a code as the sender writes it is read") << code << true;
    // (1280 - 260) / 2 = 510 and (720 - 260) / 2 = 230, so the code sits exactly in the middle.
    // The centred square covers columns 280 to 999; the code placed at x = 10 in the next row ends
    // at column 269, wholly outside.
    QTest::newRow("a code in the middle of a 1280x720 frame is read") << cameraFrame(code, QPoint(510, 230)) << true;
    // The camera worker keeps the middle 720x720 only; a code at the left edge is outside it.
    QTest::newRow("a code outside the centred square is not read") << cameraFrame(code, QPoint(10, 230)) << false;
    QTest::newRow("a null image has no code") << QImage() << false;
}

void TestFrameReceiver::readsTheCentredSquareLikeTheCamera()
{
    QFETCH(QImage, frame);
    QFETCH(bool, found);
    // A row with found = false passes on any result but the expected text, so the null image only
    // has to be survived without yielding that code.
    QCOMPARE(decodeFrame(frame) == "[000000]QUJD[!100000][a.txt]", found);
}

void TestFrameReceiver::separatesAFrameExposedAcrossACodeChange()
{
    BlendScene scene;
    const QString &first = scene.first, &second = scene.second;
    const QImage &firstFrame = scene.firstFrame, &blend = scene.blend, &blank = scene.blank;
    QThreadPool* pool = &scene.pool;

    // Read alone and kept, because it later serves as the frame before a batch that holds nothing
    // but the blend.
    const FrameRead read = readFrame(firstFrame);
    QCOMPARE(read.text, first);
    QCOMPARE(read.level, QString("M"));
    QCOMPARE(read.position.size(), 4);

    // Beside the frame that read the first code, the blend gives the second; a blank frame stays blank.
    QVector<FrameRead> reads = readFrames(pool, {firstFrame, blend, blank});
    // One result for each image, in the order of the images, although two threads share the work.
    QCOMPARE(reads.size(), 3);
    QCOMPARE(reads.at(0).text, first);
    QCOMPARE(reads.at(1).text, second);
    QVERIFY(reads.at(2).text.isEmpty());
    // The frame before may come from the batch before; the next one counts as well.
    QCOMPARE(readFrames(pool, {blend}, read).value(0).text, second);
    QCOMPARE(readFrames(pool, {blank, blend, firstFrame}).value(1).text, second);
    // A blank frame beside another blank one must not be given a text by the attempt to separate
    // it.
    QVERIFY(readFrames(pool, {blank, blank}).value(1).text.isEmpty());
}

// A blend can need the frame after it, so FrameReader keeps the last frame of a batch until the
// next batch brings a neighbour or the second argument says that no more will come. Results
// therefore lag one frame behind the input, but their order stays that of the frames.
void TestFrameReceiver::aBatchEndHoldsItsLastFrameBack()
{
    BlendScene scene;
    const QString &first = scene.first, &second = scene.second;
    const QImage &firstFrame = scene.firstFrame, &blend = scene.blend, &blank = scene.blank;
    QThreadPool* pool = &scene.pool;
    // Blank frames show as "-", so a frame read without a code can be told from a frame not yet
    // handed out.
    auto texts = [](const QVector<FrameRead>& reads) {
        QStringList t;
        for (const FrameRead& r : reads)
            t.append(r.text.isEmpty() ? QString("-") : r.text);
        return t;
    };

    // The blend ends a batch; the code that separates it comes first in the next one.
    FrameReader reader(pool);
    // Two frames go in and one result comes out: the blank is settled, the blend is held.
    QCOMPARE(texts(reader.read({blank, blend}, false)), QStringList({"-"}));
    QVERIFY(reader.holding());
    // An empty batch that is not the last changes nothing: there is still no neighbour for the
    // held blend.
    QCOMPARE(texts(reader.read({}, false)), QStringList());
    // firstFrame lets the held blend be read as the second code, then is given out itself; the
    // blank is now the one held back.
    QCOMPARE(texts(reader.read({firstFrame, blank}, false)), QStringList({second, first}));
    // The end flag releases the held blank even though no new frame comes with it, and a second
    // end then gives nothing.
    QCOMPARE(texts(reader.read({}, true)), QStringList({"-"}));
    QVERIFY(!reader.holding());
    QCOMPARE(texts(reader.read({}, true)), QStringList());

    // A batch of one frame, then the end: the frame before it still counts.
    FrameReader single(pool);
    QCOMPARE(texts(single.read({firstFrame}, false)), QStringList());
    QCOMPARE(texts(single.read({blend}, false)), QStringList({first}));
    // The blend is separated by firstFrame, whose result was already given out in the call before.
    // The reader must remember that read, since the blank that follows cannot help.
    QCOMPARE(texts(single.read({blank}, true)), QStringList({second, "-"}));
}

// Order and repetition must not matter. With n payloads, k = 0 and 1 both bring block n - 1, k = 2
// and 3 bring block n - 2, and so on: even steps are fresh, odd ones are repeats.
void TestFrameReceiver::putsAShuffledTransferTogether()
{
    const QByteArray contents = sampleContents(2000, 1);
    const QStringList payloads = payloadsOf(contents, "mixed.bin");
    QVERIFY(payloads.size() > 5);
    QVector<int> order;
    for (int i = payloads.size() - 1; i >= 0; --i)
        order << i << i; // backwards, every payload twice
    FrameReceiver receiver;
    int fresh = 0;
    for (int k = 0; k < order.size(); ++k) {
        const FrameReceiver::Result r = receiver.take(payloads.at(order.at(k)));
        QCOMPARE(r.outcome, Outcome::Block);
        QCOMPARE(r.block, quint64(order.at(k)));
        // Any block can supply the name and count, so the header is learnt from the very first
        // frame, here the last block, and is reported just that once.
        QCOMPARE(r.header, k == 0);
        QCOMPARE(r.fresh, k % 2 == 0);
        fresh += r.fresh ? 1 : 0;
    }
    QCOMPARE(fresh, payloads.size());
    QVERIFY(receiver.complete());
    QCOMPARE(receiver.transferName(), QString("mixed.bin"));
    QByteArray rebuilt;
    QVERIFY(receiver.rebuild(&rebuilt));
    QCOMPARE(rebuilt, contents);
}

// A transfer is told apart by name and block count together: one rival shares the name but has
// another count, the other shares the count but has another name.
void TestFrameReceiver::rejectsOtherTransfersAndOtherTexts()
{
    const QStringList mine = payloadsOf(sampleContents(600, 2), "mine.txt");
    const QStringList sameNameOtherCount = payloadsOf(sampleContents(3000, 3), "mine.txt");
    const QStringList otherName = payloadsOf(sampleContents(600, 4), "other.txt");
    QCOMPARE(mine.size(), otherName.size());

    FrameReceiver receiver;
    QCOMPARE(receiver.take(QString()).outcome, Outcome::NoCode);
    // A text that is no payload must neither set the header nor count among the frames of other
    // transfers; the total of 2 below comes from the two rivals alone.
    QCOMPARE(receiver.take("https://example.org").outcome, Outcome::Rejected);
    QVERIFY(!receiver.headerReceived());
    QCOMPARE(receiver.take(mine.at(0)).outcome, Outcome::Block);
    QCOMPARE(receiver.take(sameNameOtherCount.at(1)).outcome, Outcome::OtherTransfer);
    QCOMPARE(receiver.take(otherName.at(1)).outcome, Outcome::OtherTransfer);
    QCOMPARE(receiver.otherTransferFrames(), qint64(2));
    QCOMPARE(receiver.otherTransferNames(), (QStringList {"mine.txt", "other.txt"}));
    QCOMPARE(receiver.receivedCount(), quint64(1));
    // Starts again at block 0, which was taken above: a repeat is still reported as a Block of
    // this transfer.
    for (const QString& payload : mine)
        QCOMPARE(receiver.take(payload).outcome, Outcome::Block);
    QVERIFY(receiver.complete());
    QByteArray rebuilt;
    QVERIFY(receiver.rebuild(&rebuilt));
    QCOMPARE(rebuilt, sampleContents(600, 2));
}

void TestFrameReceiver::listsTheMissingBlocks()
{
    const QStringList payloads = payloadsOf(sampleContents(1500, 5), "gaps.bin");
    // With at least 8 blocks the last one is 7 or higher, so the gaps at 2, at 5 and at the end
    // are three separate ones.
    QVERIFY(payloads.size() >= 8);
    FrameReceiver receiver;
    // An empty list also means that no transfer is known yet, so it must not be read as
    // "complete".
    QVERIFY(receiver.missingBlocks().isEmpty()); // nothing known yet
    for (int i = 0; i < payloads.size(); ++i) {
        if (i != 2 && i != 5 && i != payloads.size() - 1)
            receiver.take(payloads.at(i));
    }
    QCOMPARE(receiver.missingBlocks(), (QVector<quint64> {2, 5, quint64(payloads.size() - 1)}));
    QVERIFY(!receiver.complete());
    QByteArray rebuilt;
    // While blocks are missing, rebuild() reports failure rather than giving a partial file.
    QVERIFY(!receiver.rebuild(&rebuilt));
}

void TestFrameReceiver::aFrameThatDisagreesWithMostFramesIsForeign_data()
{
    QTest::addColumn<QStringList>("strays");
    QTest::addColumn<bool>("first"); // read before every frame of the transfer, or in the middle of them

    const QStringList real = payloadsOf(sampleContents(1500, 8), "real.bin");
    // The strays are built around the true count: one uses it as a block number, one past the last
    // valid block, and another announces count + 1.
    const auto count = quint64(real.size());
    const QString block = QStringLiteral("QUJD");
    QTest::newRow("a first code announcing 999999 blocks")
        << QStringList {tessary::makePayload(0, block, tessary::countField(999999), "real.bin")} << true;
    QTest::newRow("a first code announcing no blocks") << QStringList {"[000000]QUJD[!000000][real.bin]"} << true;
    QTest::newRow("a first code announcing more blocks than any 5 MiB file")
        << QStringList {"[000000]QUJD[!ZZZZZZ][real.bin]"} << true;
    QTest::newRow("a block number beyond the count in the middle")
        << QStringList {tessary::makePayload(count, block, tessary::countField(count), "real.bin")} << false;
    QTest::newRow("a first code with the right name and a wrong count")
        << QStringList {tessary::makePayload(0, block, tessary::countField(count + 1), "real.bin")} << true;
    // Here the wrong transfer leads by two frames to none before the real one appears, and has to
    // be overtaken.
    QTest::newRow("two first codes of another transfer")
        << QStringList(payloadsOf(sampleContents(3000, 9), "other.bin").mid(0, 2)) << true;
}

void TestFrameReceiver::aFrameThatDisagreesWithMostFramesIsForeign()
{
    QFETCH(QStringList, strays);
    QFETCH(bool, first);
    // The size and seed must match those in the _data slot, or the real count would no longer be
    // the one the strays were built around.
    const QByteArray contents = sampleContents(1500, 8);
    QStringList texts = payloadsOf(contents, "real.bin");
    // Checked before the strays go in, while the list holds real payloads only: they outnumber the
    // strays more than two to one, which is what makes the strays the foreign ones.
    QVERIFY(texts.size() > 2 * strays.size());
    for (int i = 0; i < strays.size(); ++i)
        texts.insert(first ? i : texts.size() / 2 + i, strays.at(i));

    FrameReceiver receiver;
    for (const QString& text : texts)
        receiver.take(text);
    QVERIFY(receiver.complete());
    QCOMPARE(receiver.transferName(), QString("real.bin"));
    QCOMPARE(receiver.otherTransferFrames(), qint64(strays.size()));
    QByteArray rebuilt;
    QVERIFY(receiver.rebuild(&rebuilt));
    QCOMPARE(rebuilt, contents);
}

void TestFrameReceiver::manyOtherTransfersDoNotCrowdOutTheRealOne()
{
    const QByteArray contents = sampleContents(1500, 10);
    const QStringList real = payloadsOf(contents, "real.bin");
    FrameReceiver receiver;
    // More transfers than are collected at once, each read once, then again one by one between real codes.
    for (int i = 0; i < 40; ++i)
        receiver.take(tessary::makePayload(0, "QUJD", tessary::countField(5), QString("s%1").arg(i)));
    // From here each round adds one real frame and one frame of a rival, so the real transfer
    // gains steadily while the rivals' frames are spread over many names.
    for (int i = 0; i < real.size(); ++i) {
        receiver.take(real.at(i));
        receiver.take(tessary::makePayload(1, "QUJD", tessary::countField(5), QString("s%1").arg(i)));
    }
    QVERIFY(receiver.complete());
    QCOMPARE(receiver.transferName(), QString("real.bin"));
    // Frames are counted even when the transfer they belong to is no longer collected: the 40 at
    // the start plus one after each real code.
    QCOMPARE(receiver.otherTransferFrames(), qint64(40 + real.size()));
    QByteArray rebuilt;
    QVERIFY(receiver.rebuild(&rebuilt));
    QCOMPARE(rebuilt, contents);
}

void TestFrameReceiver::theTransferMostFramesHoldIsNeverLetGo_data()
{
    QTest::addColumn<int>("othersFirst"); // transfers shown before the real one
    QTest::addColumn<int>("timesEach"); // frames each of them holds
    QTest::addColumn<int>("newBetween"); // new one-frame transfers after each real code
    QTest::addColumn<bool>("readAgain"); // let go before it led, so read again alone
    QTest::newRow("16 shown twice, then a new one after each real code") << 16 << 2 << 1 << false;
    QTest::newRow("a new one after each real code from the start") << 0 << 0 << 1 << false;
    // The others begin with three frames each, so the real transfer leads only from its fourth
    // frame on and must not be let go before that.
    QTest::newRow("16 shown three times, then three new ones after each real code") << 16 << 3 << 3 << false;
    QTest::newRow("40 shown once, then ten new ones after each real code") << 40 << 1 << 10 << false;
    // Its frames so far apart that it is let go again and again before it leads: read again alone at the end.
    QTest::newRow("forty new ones after each real code from the start") << 0 << 0 << 40 << false;
    QTest::newRow("one shown twice, then forty new ones after each real code") << 1 << 2 << 40 << true;
    QTest::newRow("16 shown twice, then forty new ones after each real code") << 16 << 2 << 40 << true;
}

void TestFrameReceiver::theTransferMostFramesHoldIsNeverLetGo()
{
    QFETCH(int, othersFirst);
    QFETCH(int, timesEach);
    QFETCH(int, newBetween);
    QFETCH(bool, readAgain);
    const QByteArray contents = sampleContents(3000, 11);
    const QStringList real = payloadsOf(contents, "real.bin");
    QVERIFY(real.size() > 20);
    QStringList texts;
    for (int i = 0; i < othersFirst; ++i) {
        // k serves as the block number, so repeated showings are different blocks of a transfer of
        // 9 and none of these rivals completes.
        for (int k = 0; k < timesEach; ++k)
            texts << tessary::makePayload(quint64(k), "QUJD", tessary::countField(9), QString("h%1").arg(i));
    }
    for (int i = 0; i < real.size(); ++i) {
        texts << real.at(i);
        // Each of these announces a single block and is complete after one frame, yet must not win
        // over the transfer with more frames.
        for (int k = 0; k < newBetween; ++k)
            texts << tessary::makePayload(0, "QUJD", tessary::countField(1), QString("n%1-%2").arg(i).arg(k));
    }
    FrameReceiver receiver;
    for (const QString& text : texts)
        receiver.take(text);
    QCOMPARE(receiver.transferName(), QString("real.bin"));
    // Whatever is not a real payload belongs to some other transfer, so the rest of the list is
    // the expected count.
    const qint64 others = texts.size() - real.size();
    QCOMPARE(receiver.otherTransferFrames(), others);
    // Counts every frame seen of the leading transfer, including those whose blocks were lost
    // while it was let go.
    QCOMPARE(receiver.transferFrames(), qint64(real.size()));
    // As receive does: every frame again, for it alone, when some of its frames came while it was let go.
    const bool lost = receiver.leadingFramesLost();
    QCOMPARE(lost, readAgain);
    if (lost) {
        // Drops the collected blocks but keeps the choice of transfer. The caller then has to feed
        // all frames again, and only those of the chosen transfer are taken as blocks.
        receiver.recollectLeading();
        QCOMPARE(receiver.receivedCount(), quint64(0));
        for (const QString& text : texts) {
            const FrameReceiver::Result result = receiver.take(text);
            // The name is the last field of a payload, so the ending tells the real frames from
            // the rest.
            QCOMPARE(result.outcome, text.endsWith("[real.bin]") ? Outcome::Block : Outcome::OtherTransfer);
        }
        QVERIFY(!receiver.leadingFramesLost());
        // The second pass must end with the same number as the first, not with the two added up.
        QCOMPARE(receiver.otherTransferFrames(), others);
    }
    QVERIFY(receiver.complete());
    QByteArray rebuilt;
    QVERIFY(receiver.rebuild(&rebuilt));
    QCOMPARE(rebuilt, contents);
}

// Of 21 other transfers only three are named, and those with the most frames come first:
// second.bin with its three frames goes ahead of the twenty that were seen earlier but held one
// each.
void TestFrameReceiver::otherTransfersAreNamedByTheFramesTheyHeld()
{
    const QStringList real = payloadsOf(sampleContents(3000, 12), "real.bin");
    FrameReceiver receiver;
    for (int i = 0; i < 20; ++i)
        receiver.take(tessary::makePayload(0, "QUJD", tessary::countField(1), QString("n%1").arg(i)));
    for (int k = 0; k < 3; ++k)
        receiver.take(tessary::makePayload(quint64(k), "QUJD", tessary::countField(9), "second.bin"));
    for (const QString& payload : real)
        receiver.take(payload);
    QCOMPARE(receiver.transferName(), QString("real.bin"));
    const QStringList names = receiver.otherTransferNames();
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.first(), QString("second.bin"));
}

void TestFrameReceiver::aCorruptBlockGivesNoFile()
{
    QStringList payloads = payloadsOf(sampleContents(1000, 6), "bad.bin");
    // Same length and alphabet, other bytes: the stream no longer uncompresses.
    payloads[1].replace(20, 8, "AAAAAAAA");
    FrameReceiver receiver;
    for (const QString& payload : payloads)
        receiver.take(payload);
    // complete() says only that each block has some text. The damage shows when rebuild()
    // uncompresses the joined stream, so its result has to be checked as well.
    QVERIFY(receiver.complete());
    QByteArray rebuilt;
    QVERIFY(!receiver.rebuild(&rebuilt));
}

// A block can arrive in two versions. The receiver has to keep both, since it cannot tell on
// arrival which is right; rebuild() finds that out by trying them.
void TestFrameReceiver::aLaterCopyMendsABlockReadWrong()
{
    const QByteArray contents = sampleContents(1000, 7);
    const QStringList payloads = payloadsOf(contents, "good.bin");
    QString misread = payloads.at(1);
    misread.replace(20, 8, "AAAAAAAA");
    FrameReceiver receiver;
    QVERIFY(receiver.take(payloads.at(0)).fresh);
    // The damaged copy comes first and is accepted as fresh, because nothing in a single payload
    // gives it away.
    QVERIFY(receiver.take(misread).fresh);
    const FrameReceiver::Result later = receiver.take(payloads.at(1));
    QCOMPARE(later.outcome, Outcome::Block);
    // The block number is already filled, so the copy is not fresh, but its text differs, which
    // makes it a conflict. The same text once more is known and adds none, so conflicts() stays at
    // 1.
    QVERIFY(later.conflict && !later.fresh);
    QVERIFY(!receiver.take(payloads.at(1)).conflict);
    for (const QString& payload : payloads.mid(2))
        receiver.take(payload);
    QVERIFY(receiver.complete());
    QCOMPARE(receiver.conflicts(), quint64(1));
    QByteArray rebuilt;
    // Starts at -1 so that a rebuild() which never sets it fails the check for 1 below.
    qint64 repaired = -1;
    QVERIFY(receiver.rebuild(&rebuilt, &repaired));
    QCOMPARE(repaired, qint64(1));
    QCOMPARE(rebuilt, contents);
}

// No GUI application is created: drawing one image onto another with QPainter works without it,
// whereas drawing text would not.
QTEST_GUILESS_MAIN(TestFrameReceiver)
#include "tst_framereceiver.moc"
