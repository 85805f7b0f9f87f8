/*
 * Checks how DecoderDispatch chooses one of ten decoders for a frame. With pick(true) it probes at
 * most five decoders from the cursor on, returns the first idle one or -1 for a dropped frame, and
 * leaves the cursor one past the last decoder probed. With pick(false), before a header, it
 * considers decoder 0 alone and leaves the cursor where it was. The rows of a _data slot feed the
 * slot of the same name, which builds a fresh dispatcher for each row.
 */
#include "decoderdispatch.h"

#include <QtTest>

using tessary::DecoderDispatch;

class TestDecoderDispatch : public QObject
{
    Q_OBJECT

private slots:
    void beforeAHeaderOnlyTheFirstDecoderWorks_data();
    void beforeAHeaderOnlyTheFirstDecoderWorks();
    void idleDecodersTakeFramesInTurn();
    void fiveBusyDecodersDropAFrameAndTheNextGoesToTheSixth();
    void onePick_data();
    void onePick();
};

void TestDecoderDispatch::beforeAHeaderOnlyTheFirstDecoderWorks_data()
{
    QTest::addColumn<bool>("firstBusy");
    QTest::addColumn<int>("expected");
    QTest::newRow("an idle first decoder takes the frame") << false << 0;
    QTest::newRow("a busy first decoder drops it though the others are idle") << true << -1;
}

void TestDecoderDispatch::beforeAHeaderOnlyTheFirstDecoderWorks()
{
    QFETCH(bool, firstBusy);
    QFETCH(int, expected);
    DecoderDispatch dispatch;
    dispatch.setCursor(3);
    dispatch.setBusy(0, firstBusy);
    QCOMPARE(dispatch.pick(false), expected);
    // The same answer twice: pick() does not itself mark the decoder it returns as busy.
    QCOMPARE(dispatch.pick(false), expected);
    QCOMPARE(dispatch.cursor(), 3);
}

void TestDecoderDispatch::idleDecodersTakeFramesInTurn()
{
    DecoderDispatch dispatch;
    QList<int> picked;
    for (int i = 0; i < 13; ++i)
        picked.append(dispatch.pick(true));
    QCOMPARE(picked, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2}));
}

void TestDecoderDispatch::fiveBusyDecodersDropAFrameAndTheNextGoesToTheSixth()
{
    DecoderDispatch dispatch;
    for (int k = 0; k < 5; ++k)
        dispatch.setBusy(k, true);
    QCOMPARE(dispatch.pick(true), -1);
    // The failed probes of 0 to 4 still move the cursor, so the next frame starts at an idle
    // decoder.
    QCOMPARE(dispatch.cursor(), 5);
    QCOMPARE(dispatch.pick(true), 5);
}

void TestDecoderDispatch::onePick_data()
{
    QTest::addColumn<QList<int>>("busy");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("cursorAfter");
    QTest::newRow("decoders 3 and 4 busy with the cursor at 2 go to decoder 5") << QList<int>({2, 3}) << 2 << 4 << 5;
    QTest::newRow("the last decoder wraps the cursor round") << QList<int>() << 9 << 9 << 0;
    // Probes 8, 9 and 0 in vain, then takes 1 on the fourth probe.
    QTest::newRow("busy decoders across the wrap are skipped") << QList<int>({8, 9, 0}) << 8 << 1 << 2;
    QTest::newRow("a sixth decoder is never probed") << QList<int>({0, 1, 2, 3, 4}) << 0 << -1 << 5;
    // Probes 7, 8, 9, 0 and 1, which leaves the cursor at 2.
    QTest::newRow("all busy drops after five probes") << QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) << 7 << -1 << 2;
    QTest::newRow("a busy decoder behind the cursor does not matter") << QList<int>({0}) << 1 << 1 << 2;
}

void TestDecoderDispatch::onePick()
{
    QFETCH(QList<int>, busy);
    QFETCH(int, cursor);
    QFETCH(int, expected);
    QFETCH(int, cursorAfter);
    DecoderDispatch dispatch;
    for (int k : busy)
        dispatch.setBusy(k, true);
    dispatch.setCursor(cursor);
    QCOMPARE(dispatch.pick(true), expected);
    QCOMPARE(dispatch.cursor(), cursorAfter);
}

QTEST_GUILESS_MAIN(TestDecoderDispatch)
#include "tst_decoderdispatch.moc"
