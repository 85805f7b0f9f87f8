/*
 * Drives a qrDec worker with drawn, blended or simulated camera pictures and checks the signals it
 * answers with. A frame goes in through onRecv, or through onBlendCodes together with what is
 * already known about it. Out come inWrk, then a hint or the payload signals, then the frameRead
 * report and finally outWrk. Everything runs in one thread, so the signals have arrived by the
 * time the call returns and can be compared at once. The decoder remembers the last header until
 * clearDecoder, so the order of frames within a test decides whether headMsg is expected.
 */
#include "framegeometry.h"
#include "gridframes.h"
#include "qrdec.h"
#include "simcamera.h"
#include "simscreen.h"
#include "testframes.h"

#include <QtTest>

using tessary::Payload;
using tessary::PayloadFilter;
using tessary::testsupport::evenBlend;

namespace {

// The code on a panel, as the camera would see a sender's screen.
QImage frameOf(const QString& text)
{
    return tessary::testsupport::codeOnPanel(text, 400);
}

// Every signal of the worker, in the order it came, as "name:arguments".
QStringList recordSignals(qrDec* dec, QStringList* log)
{
    // The lambdas hold only the pointer, so the list must stay alive as long as the decoder can
    // still emit. frameRead is not logged here, which keeps the expected lists short; tests that
    // need it attach a spy.
    QObject::connect(dec, &qrDec::inWrk, [log] { log->append("inWrk"); });
    QObject::connect(dec, &qrDec::outWrk, [log] { log->append("outWrk"); });
    QObject::connect(dec, &qrDec::setTitleLabel, [log](const QString& t) { log->append("setTitleLabel:" + t); });
    QObject::connect(dec, &qrDec::headMsg, [log](const QString& name, quint64 blocks) {
        log->append(QString("headMsg:%1,%2").arg(name).arg(blocks));
    });
    QObject::connect(dec, &qrDec::realMsg, [log](quint64 index, const QString& block) {
        log->append(QString("realMsg:%1,%2").arg(index).arg(block));
    });
    // A copy taken right after connecting. Entries added later show up only in the list behind the
    // pointer, and that is the one the tests read.
    return *log;
}

// The hints carry the signal's name as prefix so that they compare equal to whole log entries.
// This one belongs to a frame in which no code was read, wrongHint to a code whose text is no
// payload.
const QString aimHint = QString::fromUtf8("setTitleLabel:将二维码对准摄像头哦");
const QString wrongHint = QString::fromUtf8("setTitleLabel:二维码不正确");

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for its namesake. Each test builds its own decoder, so no remembered header passes from
// one test or row to the next.
class TestQrDec : public QObject
{
    Q_OBJECT

private slots:
    void aFrameWithoutACode();
    void aMatchingPayload();
    void firstAndLaterPayloads();
    void headerMismatches_data();
    void headerMismatches();
    void notAPayload_data();
    void notAPayload();
    void aFinalLineBreak();
    void aBusyWorkerEmitsNothing();
    void eachFrameReportsWhatWasRead();
    void aBlendReadsAsItsOtherCode();
    void readsEveryCodeOfAPicture_data();
    void readsEveryCodeOfAPicture();
    void aBlendedGridReadsAsItsOtherCodes();
    void readsACodeShownLightOnDark_data();
    void readsACodeShownLightOnDark();
};

void TestQrDec::aFrameWithoutACode()
{
    qrDec dec;
    QStringList log;
    recordSignals(&dec, &log);
    QImage blank(400, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    dec.onRecv(blank);
    // A null image must go the same way as a blank one: the hint, framed by inWrk and outWrk, so
    // that whoever waits for outWrk is not left hanging.
    dec.onRecv(QImage());
    QCOMPARE(log, QStringList({"inWrk", aimHint, "outWrk", "inWrk", aimHint, "outWrk"}));
}

void TestQrDec::aMatchingPayload()
{
    qrDec dec;
    QSignalSpy head(&dec, &qrDec::headMsg);
    QSignalSpy block(&dec, &qrDec::realMsg);
    dec.onRecv(frameOf("[100000]QUJD[!200000][a.txt]"));
    QCOMPARE(head.count(), 1);
    QCOMPARE(head.at(0).at(0).toString(), QString("a.txt"));
    // The number fields put their lowest digit first: "200000" is 2 and "100000" is 1, not two
    // hundred thousand and one hundred thousand.
    QCOMPARE(head.at(0).at(1).value<quint64>(), quint64(2));
    QCOMPARE(block.count(), 1);
    QCOMPARE(block.at(0).at(0).value<quint64>(), quint64(1));
    QCOMPARE(block.at(0).at(1).toString(), QString("QUJD"));
}

void TestQrDec::firstAndLaterPayloads()
{
    qrDec dec;
    QStringList log;
    recordSignals(&dec, &log);
    dec.onRecv(frameOf("[100000]QUJD[!200000][a.txt]"));
    dec.onRecv(frameOf("[000000]QUI=[!200000][a.txt]"));
    // Both payloads carry the same name and count, so the second frame yields its block without
    // another headMsg.
    QCOMPARE(log,
             QStringList({"inWrk", "headMsg:a.txt,2", "realMsg:1,QUJD", "outWrk", //
                          "inWrk", "realMsg:0,QUI=", "outWrk"}));

    // After a reset the next payload is announced again.
    log.clear();
    dec.clearDecoder();
    dec.onRecv(frameOf("[000000]QUI=[!200000][a.txt]"));
    QCOMPARE(log, QStringList({"inWrk", "headMsg:a.txt,2", "realMsg:0,QUI=", "outWrk"}));
}

// Each row differs from the first transfer, photo.jpg with "A00000" = 36 blocks, in the count or
// in the name alone. The last row shows that names are compared with regard to case.
void TestQrDec::headerMismatches_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("another block count") << "[100000]QUJD[!B00000][photo.jpg]";
    QTest::newRow("another name") << "[100000]QUJD[!A00000][photo.png]";
    QTest::newRow("the name in other case") << "[100000]QUJD[!A00000][PHOTO.jpg]";
}

void TestQrDec::headerMismatches()
{
    QFETCH(QString, payload);
    qrDec dec;
    // Sent before the log is connected: it only fixes the header that the next payload is measured
    // against, and its own signals stay out of the comparison.
    dec.onRecv(frameOf("[000000]QUJD[!A00000][photo.jpg]"));
    QStringList log;
    recordSignals(&dec, &log);
    // Another transfer's code is passed on under its own header: the receiver decides what it is worth.
    dec.onRecv(frameOf(payload));
    // Checked first because QCOMPARE leaves the test on failure; the at() calls below would
    // otherwise run past the end of a shorter log.
    QCOMPARE(log.size(), 4);
    QVERIFY(log.at(1).startsWith("headMsg:") && log.at(1) != "headMsg:photo.jpg,36");
    QCOMPARE(log.at(2), QString("realMsg:1,QUJD"));

    // Back on the first transfer, its header is announced again before its block.
    log.clear();
    dec.onRecv(frameOf("[200000]QUJD[!A00000][photo.jpg]"));
    QCOMPARE(log, QStringList({"inWrk", "headMsg:photo.jpg,36", "realMsg:2,QUJD", "outWrk"}));
}

// Up to the non-ASCII digit, each row changes one thing in the payload that aMatchingPayload
// accepts. An empty hint marks a row for the filter alone. The literal with the non-ASCII digit is
// split in two because a hex escape takes in all hex digits that follow, and would swallow the
// zeros.
void TestQrDec::notAPayload_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::newRow("a seven-character block number") << "[1000000]QUJD[!200000][a.txt]" << wrongHint;
    QTest::newRow("a five-character block count") << "[100000]QUJD[!20000][a.txt]" << wrongHint;
    QTest::newRow("an empty block") << "[100000][!200000][a.txt]" << wrongHint;
    QTest::newRow("141 block characters") << "[100000]" + QString(141, 'Q') + "[!200000][a.txt]" << wrongHint;
    QTest::newRow("an empty name") << "[100000]QUJD[!200000][]" << wrongHint;
    QTest::newRow("an eleven-character name") << "[100000]QUJD[!200000][abcdefg.txt]" << wrongHint;
    QTest::newRow("a character outside Base64 in the block") << "[100000]QU-D[!200000][a.txt]" << wrongHint;
    QTest::newRow("text before the payload") << "x[100000]QUJD[!200000][a.txt]" << wrongHint;
    QTest::newRow("text after the payload") << "[100000]QUJD[!200000][a.txt]x" << wrongHint;
    // A single line break at the end is accepted, see aFinalLineBreak; the second one makes the
    // text invalid.
    QTest::newRow("two line breaks at the end") << "[100000]QUJD[!200000][a.txt]\n\n" << wrongHint;
    // The kit draws Latin-1 texts only, so this one reaches the filter alone.
    QTest::newRow("a non-ASCII digit in the index") << QString::fromUtf8("[\xd9\xa1"
                                                                         "00000]QUJD[!200000][a.txt]")
                                                    << QString();
    QTest::newRow("plain text") << "hello" << wrongHint;
    // No symbol holds an empty text: the frame reads as one without a code.
    QTest::newRow("an empty text") << "" << aimHint;
}

// Checks each text twice: directly against a PayloadFilter, then drawn as a code and read by the
// whole decoder, which must reject it with the hint of its row.
void TestQrDec::notAPayload()
{
    QFETCH(QString, text);
    QFETCH(QString, hint);
    PayloadFilter filter;
    Payload p;
    QCOMPARE(filter.check(text, &p), PayloadFilter::NotPayload);
    // A rejected text must leave the filter waiting, or the first real payload after it would pass
    // without its header being announced.
    QVERIFY(filter.awaitingHeader());

    if (hint.isEmpty())
        return;
    // The decoder reads the text from its code and turns it down the same way.
    qrDec dec;
    QStringList log;
    recordSignals(&dec, &log);
    QSignalSpy read(&dec, &qrDec::frameRead);
    dec.onRecv(frameOf(text));
    // frameRead comes for rejected texts too and carries the text as it was read, whereas headMsg
    // and realMsg are limited to payloads.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).at(1).toStringList(), text.isEmpty() ? QStringList() : QStringList {text});
    QCOMPARE(log, QStringList({"inWrk", hint, "outWrk"}));

    // A rejected text does not use up the header: the next payload still announces it.
    log.clear();
    dec.onRecv(frameOf("[100000]QUJD[!200000][a.txt]"));
    QVERIFY(log.contains("headMsg:a.txt,2"));
}

void TestQrDec::aFinalLineBreak()
{
    qrDec dec;
    QStringList log;
    recordSignals(&dec, &log);
    dec.onRecv(frameOf("[100000]QUJD[!200000][a.txt]\n"));
    QCOMPARE(log, QStringList({"inWrk", "headMsg:a.txt,2", "realMsg:1,QUJD", "outWrk"}));
}

void TestQrDec::aBusyWorkerEmitsNothing()
{
    qrDec dec;
    const QImage frame = frameOf("[100000]QUJD[!200000][a.txt]");
    QStringList log;
    // Connected before the nesting lambda below, since slots run in the order of connection:
    // "inWrk" is logged first, then the nested call runs.
    recordSignals(&dec, &log);
    // A frame that comes in while one is being decoded, as a nested event loop could deliver it.
    bool nested = false;
    connect(&dec, &qrDec::inWrk, this, [&] {
        if (nested)
            return;
        // Set before the call, so that a decoder that did emit inWrk again would fail the
        // comparison instead of recursing without end.
        nested = true;
        dec.onRecv(frame);
        log.append("nested call returned");
    });
    dec.onRecv(frame);
    // The nested call returns directly after the outer inWrk with nothing in between: its frame is
    // dropped, not queued, and the outer one is still read in full.
    QCOMPARE(log, QStringList({"inWrk", "nested call returned", "headMsg:a.txt,2", "realMsg:1,QUJD", "outWrk"}));
}

void TestQrDec::readsEveryCodeOfAPicture_data()
{
    using tessary::testsupport::transferPayloads;
    QTest::addColumn<QStringList>("drawn");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("side"); // of the picture in the 720 × 720 frame
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<int>("damaged"); // the cell made unreadable, -1 for none

    // The arguments are name, block count, first index, number of payloads and seed: here blocks 0
    // to 8 of 40.
    const QStringList ours = transferPayloads("photo.jpg", 40, 0, 9, 1);
    const QStringList theirs = transferPayloads("notes.txt", 7, 0, 9, 2);
    QTest::newRow("one code") << QStringList(ours.mid(0, 1)) << 1 << 400 << 0.0 << false << -1;
    QTest::newRow("2x2") << QStringList(ours.mid(0, 4)) << 2 << 700 << 0.0 << false << -1;
    QTest::newRow("3x3") << ours << 3 << 700 << 0.0 << false << -1;
    QTest::newRow("3 codes in a 2x2, the last picture")
        << QStringList(ours.mid(0, 3)) << 2 << 700 << 0.0 << false << -1;
    // Turned pictures are drawn smaller to stay within the 720 frame. A side of 620 at 5 degrees
    // spans 620 × (cos 5° + sin 5°), about 672; a side of 700 would span about 758 and lose its
    // corners.
    QTest::newRow("2x2 turned") << QStringList(ours.mid(0, 4)) << 2 << 620 << 5.0 << false << -1;
    QTest::newRow("3x3 turned") << ours << 3 << 640 << -3.0 << false << -1;
    QTest::newRow("2x2 mirrored") << QStringList(ours.mid(0, 4)) << 2 << 700 << 0.0 << true << -1;
    QTest::newRow("3x3 mirrored and turned") << ours << 3 << 680 << 2.0 << true << -1;
    // The damaged cell is an index into the drawn list. Cell 2 of four leaves payloads 0, 1 and 3
    // expected; the row below expects eight of nine.
    QTest::newRow("2x2, a damaged cell") << QStringList(ours.mid(0, 4)) << 2 << 700 << 0.0 << false << 2;
    QTest::newRow("3x3, a damaged cell") << ours << 3 << 700 << 0.0 << false << 4;
    // With two transfers in one picture the header changes between codes, so each block must come
    // after the headMsg of its own transfer.
    QTest::newRow("two transfers mixed") << QStringList {ours.at(0), theirs.at(0), theirs.at(1), ours.at(1)} << 2 << 700
                                         << 0.0 << false << -1;
    QTest::newRow("versions side by side")
        << QStringList {transferPayloads("a.bin", 4, 0, 1, 3, 140).at(0),
                        transferPayloads("a.bin", 4, 1, 1, 3, 60).at(0), transferPayloads("a.bin", 4, 2, 1, 3, 8).at(0),
                        transferPayloads("a.bin", 4, 3, 1, 3, 100).at(0)}
        << 2 << 700 << 0.0 << false << -1;
}

// Joins the decoder's separate signals back into whole payloads and compares them with what was
// drawn, less the damaged cell.
void TestQrDec::readsEveryCodeOfAPicture()
{
    QFETCH(QStringList, drawn);
    QFETCH(int, grid);
    QFETCH(int, side);
    QFETCH(double, degrees);
    QFETCH(bool, mirrored);
    QFETCH(int, damaged);

    // Each payload as "name/count/index/block": what the decoder's signals must add up to.
    const QRegularExpression pattern(tessary::payloadPatternText());
    QStringList expected;
    for (int i = 0; i < drawn.size(); ++i) {
        Payload p;
        QVERIFY(tessary::readPayload(pattern, drawn.at(i), &p));
        if (i != damaged)
            expected << QString("%1/%2/%3/%4").arg(p.name).arg(p.count).arg(p.index).arg(p.block);
    }

    qrDec dec;
    QStringList reported;
    // Keeps the last header announced, as a receiver would. It is not cleared between rounds: an
    // unchanged header is not announced again, so blocks of the second round still rely on the
    // headMsg of the first.
    QString header;
    connect(&dec, &qrDec::headMsg,
            [&](const QString& name, quint64 count) { header = QString("%1/%2").arg(name).arg(count); });
    connect(&dec, &qrDec::realMsg, [&](quint64 index, const QString& block) {
        reported << QString("%1/%2/%3").arg(header).arg(index).arg(block);
    });
    QSignalSpy titles(&dec, &qrDec::setTitleLabel);
    QSignalSpy read(&dec, &qrDec::frameRead);
    const QImage frame = tessary::testsupport::gridFrame(drawn, grid, side, degrees, mirrored, damaged);
    // The decoder reads a stream of frames: the same picture again must read the same whatever it remembers.
    for (int round = 0; round < 3; ++round) {
        reported.clear();
        read.clear();
        dec.onRecv(frame);
        // Sorted on both sides, because the order in which the codes of one picture are found is
        // not part of the test.
        QStringList got = reported, want = expected;
        got.sort();
        want.sort();
        QCOMPARE(got, want);
        QCOMPARE(read.size(), 1);
        const QStringList texts = read.at(0).at(1).toStringList();
        QCOMPARE(texts.size(), expected.size());
        // The outlines run parallel to the texts, one polygon for each code read.
        QCOMPARE(read.at(0).at(3).value<QList<QPolygonF>>().size(), expected.size());
        for (const QString& text : texts)
            QVERIFY2(drawn.contains(text), qPrintable(text));
    }
    // Payloads were found: no hint about the frame.
    QCOMPARE(titles.size(), 0);
}

// Blends a picture of blocks 0 to 3 with one of blocks 4 to 7, then lets the decoder recover the
// second set from the blend once the first is known.
void TestQrDec::aBlendedGridReadsAsItsOtherCodes()
{
    using tessary::testsupport::gridFrame;
    using tessary::testsupport::transferPayloads;
    const QStringList before = transferPayloads("photo.jpg", 40, 0, 4, 1);
    const QStringList after = transferPayloads("photo.jpg", 40, 4, 4, 1);
    const QImage first = gridFrame(before, 2);
    const QImage blend = evenBlend(first, gridFrame(after, 2));

    qrDec dec;
    QSignalSpy read(&dec, &qrDec::frameRead);
    dec.onRecv(blend);
    // Every code of the picture blended at once: none reads on its own.
    QCOMPARE(read.at(0).at(1).toStringList(), QStringList());
    dec.onRecv(first);
    const QStringList known = read.at(1).at(1).toStringList();
    QCOMPARE(known.size(), 4);

    QSignalSpy blocks(&dec, &qrDec::realMsg);
    // Takes the texts, levels and outlines just as frameRead reported them for the clean picture.
    // The three lists belong together by position, so none may be sorted or filtered alone.
    dec.onBlendCodes(blend, known, read.at(1).at(2).toStringList(), read.at(1).at(3).value<QList<QPolygonF>>());
    QStringList separated = read.at(2).at(1).toStringList();
    // The list to compare with needs no sorting: its texts differ in the first digit of the index,
    // 4 to 7, and so are already in order.
    separated.sort();
    QCOMPARE(separated, after);
    QCOMPARE(blocks.size(), 4);
}

// The tests defined below still run, since the generated main finds them through the class's
// meta-object and not by their place in the file.
QTEST_MAIN(TestQrDec)
void TestQrDec::eachFrameReportsWhatWasRead()
{
    qrDec dec;
    QStringList log;
    recordSignals(&dec, &log);
    QSignalSpy read(&dec, &qrDec::frameRead);
    // Connected in addition to the spy to get its place in the log: the report has to come just
    // before outWrk, while the frame still counts as being worked on.
    QObject::connect(&dec, &qrDec::frameRead, [&log] { log.append("frameRead"); });
    const QImage frame = frameOf("[100000]QUJD[!200000][a.txt]");
    dec.onRecv(frame);
    QCOMPARE(read.count(), 1);
    // The report names its frame by cacheKey, which copies of a QImage share until one is
    // modified. A listener can thus match the report to the image it handed in.
    QCOMPARE(read.at(0).at(0).value<qint64>(), frame.cacheKey());
    QCOMPARE(read.at(0).at(1).toStringList(), QStringList {"[100000]QUJD[!200000][a.txt]"});
    QCOMPARE(read.at(0).at(2).toStringList(), QStringList {"M"});
    QCOMPARE(read.at(0).at(3).value<QList<QPolygonF>>().size(), 1);
    QCOMPARE(read.at(0).at(3).value<QList<QPolygonF>>().at(0).size(), 4);
    QCOMPARE(log.last(), QString("outWrk"));
    QCOMPARE(log.at(log.size() - 2), QString("frameRead"));

    // Nothing read, and a text that is no payload: both are reported with what was read.
    QImage blank(400, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    dec.onRecv(blank);
    dec.onRecv(frameOf("hello"));
    QCOMPARE(read.count(), 3);
    QCOMPARE(read.at(1).at(0).value<qint64>(), blank.cacheKey());
    QVERIFY(read.at(1).at(1).toStringList().isEmpty());
    QVERIFY(read.at(1).at(3).value<QList<QPolygonF>>().isEmpty());
    QCOMPARE(read.at(2).at(1).toStringList(), QStringList {"hello"});
}

// The blend holds two codes in the same place. Whichever text is passed as known, the decoder must
// report the other.
void TestQrDec::aBlendReadsAsItsOtherCode()
{
    const QString first = "[100000]QUJD[!200000][a.txt]";
    const QString second = "[000000]QUI=[!200000][a.txt]";
    qrDec dec;
    QSignalSpy read(&dec, &qrDec::frameRead);
    // Reading the first code alone supplies its outline and also fixes the header, which is why no
    // headMsg is expected from the blend below.
    dec.onRecv(frameOf(first));
    const QPolygonF where = read.at(0).at(3).value<QList<QPolygonF>>().value(0);
    // Both texts are 28 characters long, so they need symbols of the same size, which then lie on
    // top of each other.
    const QImage blend = evenBlend(frameOf(first), frameOf(second));

    QStringList log;
    recordSignals(&dec, &log);
    read.clear();
    dec.onBlendCodes(blend, {first}, {"M"}, {where});
    QCOMPARE(log, QStringList({"inWrk", "realMsg:0,QUI=", "outWrk"}));
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).at(0).value<qint64>(), blend.cacheKey());
    QCOMPARE(read.at(0).at(1).toStringList(), QStringList {second});

    // A first look at a blend fixes the header like any other payload.
    log.clear();
    dec.clearDecoder();
    // Now the second code is given as known, so the same blend yields the first: block 1 instead
    // of block 0.
    dec.onBlendCodes(blend, {second}, {"M"}, {where});
    QCOMPARE(log, QStringList({"inWrk", "headMsg:a.txt,2", "realMsg:1,QUJD", "outWrk"}));

    // Nothing found: no hint, since the frame was already judged; only the report.
    log.clear();
    read.clear();
    QImage blank(400, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    dec.onBlendCodes(blank, {first}, {"M"}, {where});
    QCOMPARE(log, QStringList({"inWrk", "outWrk"}));
    QCOMPARE(read.count(), 1);
    QVERIFY(read.at(0).at(1).toStringList().isEmpty());
}

// Needed before the level can be a column type of the test data, and it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(simcam::Level)

void TestQrDec::readsACodeShownLightOnDark_data()
{
    QTest::addColumn<simcam::Level>("level");
    // The rows write the seed as 11u because the type of a value must match its column; a plain 11
    // would be an int.
    QTest::addColumn<quint32>("seed");
    QTest::newRow("clean") << simcam::Level::Clean << 11u;
    QTest::newRow("mild") << simcam::Level::Mild << 12u;
    QTest::newRow("moderate") << simcam::Level::Moderate << 13u;
    QTest::newRow("moderate, another pose") << simcam::Level::Moderate << 14u;
}

// Films the code with the simulated camera, cuts out the square in the middle, inverts it and
// expects both a plain reader and the decoder to read it.
void TestQrDec::readsACodeShownLightOnDark()
{
    // A screen in an inverted or high-contrast colour mode shows the sender's code light on dark; filmed, its
    // grey turned over is an ordinary camera frame.
    QFETCH(simcam::Level, level);
    QFETCH(quint32, seed);
    const QString payload = tessary::testsupport::transferPayloads("photo.jpg", 40, 7, 1, seed).at(0);
    const QImage code = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                           QZXing::EncodeErrorCorrectionLevel_M);
    const simcam::Screen screen;
    const simcam::Camera camera(level, QSize(1280, 720), seed);
    const QImage filmed
        = camera.capture(screen.show(code), screen.codeCentre(), screen.codeRect(code.size()).width(), 0);
    QImage frame = filmed.copy(tessary::centredSquare(filmed.size()));
    frame.invertPixels();

    // The reader the command line and the blend reader share, and the window's decoder with its memory.
    QZXing reader;
    // The size limits are the frame's own width and height, so the reader gets the picture
    // unscaled.
    QCOMPARE(reader.decodeImage(frame, frame.width(), frame.height(), false), payload);
    qrDec dec;
    QSignalSpy blocks(&dec, &qrDec::realMsg);
    for (int round = 0; round < 3; ++round) {
        blocks.clear();
        dec.onRecv(frame);
        QCOMPARE(blocks.size(), 1);
        // Block 7 is the first index asked of transferPayloads above.
        QCOMPARE(blocks.at(0).at(0).value<quint64>(), quint64(7));
    }
}

#include "tst_qrdec.moc"
