/*
 * Drives a BlockCollector through Qt Test and checks the verdicts, counters, status line and
 * joined text it gives back. A header fixes the file name and block count, blocks then arrive by
 * index in whatever order, and the text can be joined once the last gap is filled. Tests build
 * their own collector, so they share no state and can run alone. Blocks are 140 characters long
 * except the last one, which may be shorter.
 */
#include "blockcollector.h"
#include "payload.h"

#include <QtTest>

using tessary::BlockCollector;
using HeaderVerdict = BlockCollector::HeaderVerdict;
using BlockVerdict = BlockCollector::BlockVerdict;

// Lets both verdict enums travel through QVariant, which the addColumn and QFETCH calls of the
// header tables depend on.
Q_DECLARE_METATYPE(HeaderVerdict)

namespace {

// Builds the expected status: the heading, then the indexes from `from` up to but not including
// `to`, each followed by a space. Equal bounds give the heading alone, so missingList(0, 0) is the
// status with nothing missing.
QString missingList(quint64 from, quint64 to)
{
    QString text = QString::fromUtf8("缺少以下二维码：\n");
    for (quint64 i = from; i < to; ++i)
        text += QString::number(i) + ' ';
    return text;
}

} // namespace

// Qt Test calls the private slots by name. A slot ending in _data fills the table for its
// namesake, which then runs once per row, so the two names must stay matched.
class TestBlockCollector : public QObject
{
    Q_OBJECT

private slots:
    void progressOfThreeBlocks();
    void statusLine_data();
    void statusLine();
    void aSingleBlockCompletesTheTransfer();
    void duplicatesAreStoredOnce();
    void laterHeaders_data();
    void laterHeaders();
    void firstHeaders_data();
    void firstHeaders();
    void aBlockBeforeAnyHeaderIsIgnored();
    void anIndexAtTheCountIsOutOfRange();
    void blocksAfterCompletionAreIgnored();
    void transferTextIsTheBlocksInOrder();
    void aShortInnerBlockGivesNoText();
    void clearForgetsTheTransfer();
    void aDifferingCopyIsKeptBesideTheFirst();
    void differingCopiesAreKeptWithinBounds();
};

void TestBlockCollector::progressOfThreeBlocks()
{
    BlockCollector c;
    QCOMPARE(c.acceptHeader("a.txt", 3), HeaderVerdict::First);
    QList<qint32> progress;
    for (quint64 i = 0; i < 3; ++i) {
        c.addBlock(i, QString(i < 2 ? 140 : 20, 'A'));
        progress.append(c.progress());
    }
    // The percentage is cut, not rounded: two of three blocks are 66.67 and show as 66.
    QCOMPARE(progress, QList<qint32>({33, 66, 100}));
}

void TestBlockCollector::statusLine_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<QList<quint64>>("stored");
    QTest::addColumn<QString>("status");
    QTest::newRow("eight blocks with 0, 1, 4 and 6 stored list the rest")
        << quint64(8) << QList<quint64>({0, 1, 4, 6}) << missingList(0, 0) + "2 3 5 7 ";
    // This row and the next two pin the limit of the list from both sides: 100 missing blocks are
    // still listed, 101 are not.
    QTest::newRow("101 blocks list the 100 missing from the first block on")
        << quint64(101) << QList<quint64>({0}) << missingList(1, 101);
    QTest::newRow("102 blocks show receiving after the first block")
        << quint64(102) << QList<quint64>({101}) << QString::fromUtf8("正在接收");
    // Storing block 0 after block 101 brings the missing ones from 101 down to 100, indexes 1 to
    // 100, so the text changes from receiving to the list.
    QTest::newRow("102 blocks list the missing ones from the second block on")
        << quint64(102) << QList<quint64>({101, 0}) << missingList(1, 101);
    QTest::newRow("the last block leaves the heading alone")
        << quint64(2) << QList<quint64>({1, 0}) << missingList(0, 0);
}

void TestBlockCollector::statusLine()
{
    QFETCH(quint64, count);
    QFETCH(QList<quint64>, stored);
    QFETCH(QString, status);
    BlockCollector c;
    c.acceptHeader("a.txt", count);
    // The verdict is compared with Ignored rather than Stored because the block that fills the
    // last gap answers Completed, as in the two-block row.
    for (quint64 i : stored)
        QVERIFY(c.addBlock(i, QString(140, 'A')) != BlockVerdict::Ignored);
    QCOMPARE(c.statusText(), status);
}

void TestBlockCollector::aSingleBlockCompletesTheTransfer()
{
    BlockCollector c;
    c.acceptHeader("a.txt", 1);
    // The only block is also the last one, so four characters are enough to complete the transfer.
    QCOMPARE(c.addBlock(0, "QUJD"), BlockVerdict::Completed);
    QVERIFY(c.allReceived());
    QCOMPARE(c.progress(), 100);
    QCOMPARE(c.statusText(), missingList(0, 0));
    QCOMPARE(c.fileName(), QString("a.txt"));
}

void TestBlockCollector::duplicatesAreStoredOnce()
{
    BlockCollector c;
    c.acceptHeader("a.txt", 3);
    QCOMPARE(c.addBlock(1, QString(140, 'B')), BlockVerdict::Stored);
    QCOMPARE(c.addBlock(1, QString(140, 'B')), BlockVerdict::Duplicate);
    // A differing text for a stored index is told apart from an equal one, yet neither moves the
    // counters below: one block, 140 characters, 33 percent.
    QCOMPARE(c.addBlock(1, QString(140, 'C')), BlockVerdict::Conflict);
    QCOMPARE(c.receivedCount(), quint64(1));
    QCOMPARE(c.textLength(), quint64(140));
    QCOMPARE(c.progress(), 33);
    c.addBlock(0, QString(140, 'A'));
    c.addBlock(2, "QQ==");
    QByteArray text;
    QVERIFY(c.transferText(&text));
    // Block 1 still holds the B text that came first; the later C copy did not overwrite it.
    QCOMPARE(text, QByteArray(140, 'A') + QByteArray(140, 'B') + "QQ==");
}

void TestBlockCollector::laterHeaders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<HeaderVerdict>("verdict");
    QTest::newRow("the same header changes nothing") << "a.txt" << quint64(5) << HeaderVerdict::Same;
    QTest::newRow("another name is refused") << "b.txt" << quint64(5) << HeaderVerdict::Refused;
    QTest::newRow("a count of 0 is refused") << "a.txt" << quint64(0) << HeaderVerdict::Refused;
    QTest::newRow("a larger count than the tables hold is refused") << "a.txt" << quint64(6) << HeaderVerdict::Refused;
    // Valid indexes for a count of 4 are 0 to 3, which would leave the already stored block 4
    // without a place.
    QTest::newRow("a smaller count is refused as well") << "a.txt" << quint64(4) << HeaderVerdict::Refused;
    // The value does not fit in 32 bits, so the count has to stay a quint64 all the way.
    QTest::newRow("a huge count is refused") << "a.txt" << quint64(56800235583) << HeaderVerdict::Refused;
}

void TestBlockCollector::laterHeaders()
{
    QFETCH(QString, name);
    QFETCH(quint64, count);
    QFETCH(HeaderVerdict, verdict);
    BlockCollector c;
    QCOMPARE(c.acceptHeader("a.txt", 5), HeaderVerdict::First);
    // Fills the highest index of the five, so the hasBlock(4) check at the end would notice tables
    // that were shrunk or emptied by the second header.
    c.addBlock(4, "QQ==");
    QCOMPARE(c.acceptHeader(name, count), verdict);
    // Nothing of the transfer under way changes for a refused header.
    QCOMPARE(c.fileName(), QString("a.txt"));
    QCOMPARE(c.blockCount(), quint64(5));
    QVERIFY(c.hasBlock(4));
}

void TestBlockCollector::firstHeaders_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<HeaderVerdict>("verdict");
    QTest::newRow("a count of 0 is refused") << quint64(0) << HeaderVerdict::Refused;
    // The limit itself is still accepted; the next row shows that one more is not.
    QTest::newRow("the count of the largest file is taken") << tessary::maxBlockCount() << HeaderVerdict::First;
    QTest::newRow("one block more than the largest file can need is refused")
        << tessary::maxBlockCount() + 1 << HeaderVerdict::Refused;
    QTest::newRow("the largest six-digit count is refused") << quint64(56800235583) << HeaderVerdict::Refused;
}

void TestBlockCollector::firstHeaders()
{
    QFETCH(quint64, count);
    QFETCH(HeaderVerdict, verdict);
    BlockCollector c;
    QCOMPARE(c.acceptHeader("a.txt", count), verdict);
    QCOMPARE(c.headerReceived(), verdict == HeaderVerdict::First);
    // A refused first header leaves the collector as if none had come, with a count of 0.
    QCOMPARE(c.blockCount(), verdict == HeaderVerdict::First ? count : quint64(0));
}

void TestBlockCollector::aBlockBeforeAnyHeaderIsIgnored()
{
    BlockCollector c;
    // Without a header the verdict is Ignored, not OutOfRange, whatever the index.
    QCOMPARE(c.addBlock(0, "QUJD"), BlockVerdict::Ignored);
    QCOMPARE(c.addBlock(7, "QUJD"), BlockVerdict::Ignored);
    QCOMPARE(c.receivedCount(), quint64(0));
    QCOMPARE(c.progress(), 0);
    // Filled beforehand so that the last check can show a failed transferText leaves the caller's
    // array alone.
    QByteArray text("untouched");
    QVERIFY(!c.transferText(&text));
    QCOMPARE(text, QByteArray("untouched"));
}

void TestBlockCollector::anIndexAtTheCountIsOutOfRange()
{
    BlockCollector c;
    c.acceptHeader("a.txt", 3);
    QCOMPARE(c.addBlock(3, "QUJD"), BlockVerdict::OutOfRange);
    // The largest quint64: adding 1 to it wraps to 0, so a range check written as index + 1 <=
    // count would let it through.
    QCOMPARE(c.addBlock(quint64(-1), "QUJD"), BlockVerdict::OutOfRange);
    QCOMPARE(c.receivedCount(), quint64(0));
}

void TestBlockCollector::blocksAfterCompletionAreIgnored()
{
    BlockCollector c;
    c.acceptHeader("a.txt", 2);
    c.addBlock(0, QString(140, 'A'));
    QCOMPARE(c.addBlock(1, "QUJD"), BlockVerdict::Completed);
    QCOMPARE(c.addBlock(1, "QUJD"), BlockVerdict::Ignored);
    // Index 5 is beyond the count of 2, but completion is decided before the range, so the answer
    // is Ignored. Headers are still judged as before.
    QCOMPARE(c.addBlock(5, "QUJD"), BlockVerdict::Ignored);
    QCOMPARE(c.acceptHeader("a.txt", 2), HeaderVerdict::Same);
    QCOMPARE(c.acceptHeader("b.txt", 2), HeaderVerdict::Refused);
}

void TestBlockCollector::transferTextIsTheBlocksInOrder()
{
    // A real transfer text, its blocks stored backwards.
    QByteArray file;
    for (int i = 0; i < 3000; ++i)
        file.append(char((i * 7919) % 251));
    const QString transfer = tessary::makeTransferText(file);
    const quint64 count = tessary::blockCountFor(transfer.size());
    // Makes sure there is at least one inner block between the first and the last.
    QVERIFY(count > 2);
    BlockCollector c;
    c.acceptHeader("f.bin", count);
    // Compares before decreasing, so the body sees count - 1 down to 0 without an unsigned index
    // ever failing to end the loop. The shorter last block arrives first, which shows that its
    // position comes from the index and not from the order of arrival.
    for (quint64 i = count; i-- > 0;)
        c.addBlock(i, transfer.mid(int(i) * tessary::blockSize, tessary::blockSize));
    QVERIFY(c.allReceived());
    QByteArray text;
    QVERIFY(c.transferText(&text));
    QCOMPARE(text, transfer.toLatin1());
    QCOMPARE(c.textLength(), quint64(transfer.size()));
}

void TestBlockCollector::aShortInnerBlockGivesNoText()
{
    // All blocks are in, but block 1 is short: its slot's tail was never written.
    BlockCollector c;
    c.acceptHeader("a.txt", 3);
    c.addBlock(0, QString(140, 'A'));
    c.addBlock(1, QString(139, 'B'));
    // Completion counts the indexes that are in and not their lengths, so Completed does not
    // promise that transferText succeeds.
    QCOMPARE(c.addBlock(2, QString(140, 'C')), BlockVerdict::Completed);
    QByteArray text;
    QVERIFY(!c.transferText(&text));
    // Null, not merely empty: the array was never assigned.
    QVERIFY(text.isNull());
}

void TestBlockCollector::clearForgetsTheTransfer()
{
    BlockCollector c;
    c.acceptHeader("a.txt", 2);
    c.addBlock(0, QString(140, 'A'));
    c.clear();
    QVERIFY(!c.headerReceived());
    QCOMPARE(c.blockCount(), quint64(0));
    QCOMPARE(c.receivedCount(), quint64(0));
    QCOMPARE(c.textLength(), quint64(0));
    QVERIFY(c.fileName().isNull());
    // Name and count both differ from the cleared transfer, so First is only possible if neither
    // was remembered.
    QCOMPARE(c.acceptHeader("b.txt", 1), HeaderVerdict::First);
    QCOMPARE(c.addBlock(0, "QUJD"), BlockVerdict::Completed);
}

void TestBlockCollector::aDifferingCopyIsKeptBesideTheFirst()
{
    BlockCollector c;
    c.acceptHeader("a.txt", 3);
    c.addBlock(0, QString(140, 'A'));
    c.addBlock(1, QString(140, 'X'));
    QCOMPARE(c.addBlock(1, QString(140, 'B')), BlockVerdict::Conflict);
    // The same differing text again is a duplicate of the kept copy, not a new conflict.
    QCOMPARE(c.addBlock(1, QString(140, 'B')), BlockVerdict::Duplicate);
    // Two reads of the B text make one conflict, since the second matched the kept copy.
    QCOMPARE(c.conflicts(), quint64(1));
    QCOMPARE(c.alternativeCount(), 1);
    // Alternatives are numbered in the order they were kept; this call maps such a number back to
    // its block index.
    QCOMPARE(c.alternativeBlock(0), quint64(1));
    QCOMPARE(c.receivedCount(), quint64(2));
    QCOMPARE(c.progress(), 66);

    QCOMPARE(c.addBlock(2, "QQ=="), BlockVerdict::Completed);
    // After completion a differing copy is still kept; equal ones are ignored as they were before completion.
    QCOMPARE(c.addBlock(2, "QUI="), BlockVerdict::Conflict);
    QCOMPARE(c.addBlock(2, "QQ=="), BlockVerdict::Ignored);
    QCOMPARE(c.alternativeCount(), 2);

    QByteArray text;
    QVERIFY(c.transferText(&text));
    QCOMPARE(text, QByteArray(140, 'A') + QByteArray(140, 'X') + "QQ==");
    // The second argument swaps in one alternative for its own block; the others keep their first
    // copy. Number 0 replaces X by B in block 1, while number 1 below changes block 2 and brings X
    // back, so choices do not add up.
    QVERIFY(c.transferText(&text, 0));
    QCOMPARE(text, QByteArray(140, 'A') + QByteArray(140, 'B') + "QQ==");
    QVERIFY(c.transferText(&text, 1));
    QCOMPARE(text, QByteArray(140, 'A') + QByteArray(140, 'X') + "QUI=");
    QVERIFY(!c.transferText(&text, 2));

    c.clear();
    QCOMPARE(c.conflicts(), quint64(0));
    QCOMPARE(c.alternativeCount(), 0);
}

void TestBlockCollector::differingCopiesAreKeptWithinBounds()
{
    // More blocks than alternatives can be kept, so the overall bound is reached with one
    // differing copy per block.
    const int blocks = BlockCollector::maxAlternatives + 10;
    BlockCollector c;
    c.acceptHeader("a.txt", quint64(blocks));
    for (int i = 0; i < blocks; ++i)
        c.addBlock(quint64(i), QString(140, 'A'));
    // Per block: three kept, a fourth counted only. A short copy of an inner block is counted, never kept.
    for (const char letter : {'B', 'C', 'D', 'E'})
        QCOMPARE(c.addBlock(0, QString(140, letter)), BlockVerdict::Conflict);
    QCOMPARE(c.alternativeCount(), BlockCollector::maxAlternativesPerBlock);
    // Block 1 has no kept copy yet, so it is the length of 139 and not the bound per block that
    // keeps this one out.
    QCOMPARE(c.addBlock(1, QString(139, 'B')), BlockVerdict::Conflict);
    QCOMPARE(c.alternativeCount(), BlockCollector::maxAlternativesPerBlock);
    QCOMPARE(c.conflicts(), quint64(5));
    // In all: no more than maxAlternatives, whatever the number of blocks read in two ways.
    for (int i = 1; i < blocks; ++i)
        c.addBlock(quint64(i), QString(140, 'Z'));
    QCOMPARE(c.alternativeCount(), BlockCollector::maxAlternatives);
    // Every Z copy is counted whether or not it was kept: 5 from before plus one for each block
    // but block 0.
    QCOMPARE(c.conflicts(), quint64(5 + blocks - 1));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestBlockCollector)
#include "tst_blockcollector.moc"
