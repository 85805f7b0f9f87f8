/*
 * Checks the timing of a simulated screen and camera, in seconds: which code is on the screen at a
 * given time, and how much of each code one camera frame takes in. A Clock is built from the codes
 * per second, the camera's frames per second, the exposure, the screen's refresh rate and the
 * phase at which frame 0 starts. Slots ending in _data fill a table, and Qt Test runs the slot of
 * the same name once per row. Later tests build on shownFrom(), which an earlier one pins to
 * worked times.
 */
#include "simclock.h"

#include <QtTest>

using simcam::Clock;
using simcam::CodeShare;

class TestSimClock : public QObject
{
    Q_OBJECT

private slots:
    void senderRate_data();
    void senderRate();
    void codesWaitForTheNextRefresh_data();
    void codesWaitForTheNextRefresh();
    void codeAtFollowsShownFrom();
    void frameAcrossACodeChangeIsWeightedByTimeOnScreen_data();
    void frameAcrossACodeChangeIsWeightedByTimeOnScreen();
    void sharesAlwaysAddUpToOneExposure_data();
    void sharesAlwaysAddUpToOneExposure();
    void framesWhilePlaying_data();
    void framesWhilePlaying();
};

void TestSimClock::senderRate_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("rate");
    QTest::newRow("25 in the box plays every 40 ms") << 25 << 25.0;
    // The interval is cut to whole milliseconds: 1000 / 12 gives 83, so the rate is 1000 / 83,
    // about 12.05 and not 12.
    QTest::newRow("12 in the box plays every 83 ms, a little faster") << 12 << 1000.0 / 83;
    QTest::newRow("15 in the box plays every 66 ms") << 15 << 1000.0 / 66;
    QTest::newRow("1 in the box plays once a second") << 1 << 1.0;
}

void TestSimClock::senderRate()
{
    QFETCH(int, fps);
    QFETCH(double, rate);
    QCOMPARE(Clock::senderRate(fps), rate);
}

void TestSimClock::codesWaitForTheNextRefresh_data()
{
    QTest::addColumn<double>("codesPerSecond");
    QTest::addColumn<double>("displayHz");
    // Rows cast their values to qint64 because Qt Test needs a value's type to match its column's
    // exactly.
    QTest::addColumn<qint64>("code");
    QTest::addColumn<double>("shownFrom");
    QTest::newRow("the first code is there from the start") << 25.0 << 60.0 << qint64(0) << 0.0;
    // 40 ms is 2.4 refreshes of a 60 Hz screen, so the code waits for refresh 3, at 3 / 60 s.
    QTest::newRow("code 1 asked at 40 ms shows at the refresh of 50 ms") << 25.0 << 60.0 << qint64(1) << 3 / 60.0;
    // 200 ms is exactly 12 refreshes, and rounding up must not push it to the 13th.
    QTest::newRow("code 5 asked at 200 ms falls on a refresh and shows at once")
        << 25.0 << 60.0 << qint64(5) << 12 / 60.0;
    QTest::newRow("without refresh steps a code shows when asked") << 25.0 << 0.0 << qint64(1) << 0.04;
    // Code 1 is due at 83.3 ms, which is 6.25 refreshes at 75 Hz and rounds up to 7.
    QTest::newRow("12 codes a second on a 75 Hz screen") << 12.0 << 75.0 << qint64(1) << 7 / 75.0;
}

void TestSimClock::codesWaitForTheNextRefresh()
{
    QFETCH(double, codesPerSecond);
    QFETCH(double, displayHz);
    QFETCH(qint64, code);
    QFETCH(double, shownFrom);
    const Clock clock(codesPerSecond, 30.0, 1.0 / 60, displayHz, 0.0);
    // The tolerance is an absolute nanosecond; QCOMPARE's for doubles is relative and allows
    // nothing around the expected 0.0.
    QVERIFY(qAbs(clock.shownFrom(code) - shownFrom) < 1e-9);
}

void TestSimClock::codeAtFollowsShownFrom()
{
    const Clock clock(25.0, 30.0, 1.0 / 60, 60.0, 0.0);
    for (qint64 code = 0; code < 200; ++code) {
        // A code's span includes its first instant and excludes its end: at 50 ms code 1 is on, a
        // microsecond earlier still code 0.
        QCOMPARE(clock.codeAt(clock.shownFrom(code)), code);
        QCOMPARE(clock.codeAt(clock.shownFrom(code + 1) - 1e-6), code);
    }
    // No code comes before the first, so a negative time gives code 0.
    QCOMPARE(clock.codeAt(-1.0), qint64(0));
}

void TestSimClock::frameAcrossACodeChangeIsWeightedByTimeOnScreen_data()
{
    QTest::addColumn<double>("phase");
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<QVector<qint64>>("codes");
    QTest::addColumn<QVector<double>>("weights");
    // 25 codes a second without refresh steps: code 1 from 40 ms, code 2 from 80 ms. Frames every 1/30 s,
    // each exposed for 20 ms.
    QTest::newRow("a frame inside code 0 sees only code 0")
        << 0.0 << qint64(0) << QVector<qint64> {0} << QVector<double> {1.0};
    // The change at 40 ms comes 6.7 ms into the 20 ms exposure, which is a third; the other 13.3
    // ms go to code 1.
    QTest::newRow("a frame from 33.3 to 53.3 ms sees code 0 for a third and code 1 for two thirds")
        << 0.0 << qint64(1) << QVector<qint64> {0, 1}
        << QVector<double> {(40 - 100 / 3.0) / 20, (100 / 3.0 + 20 - 40) / 20};
    // Frame 2 starts at phase + 2 / 30 s, so this phase puts it at 75 ms, and 5 of its 20 ms fall
    // before the change at 80 ms.
    QTest::newRow("a frame from 75 to 95 ms sees code 1 for a quarter and code 2 for three quarters")
        << 0.075 - 2 / 30.0 << qint64(2) << QVector<qint64> {1, 2} << QVector<double> {0.25, 0.75};
    // The start equals 40 ms only up to rounding, so code 0 must not turn up as a share of almost
    // no weight.
    QTest::newRow("a frame that starts on the change sees only the new code")
        << 0.04 - 1 / 30.0 << qint64(1) << QVector<qint64> {1} << QVector<double> {1.0};
}

void TestSimClock::frameAcrossACodeChangeIsWeightedByTimeOnScreen()
{
    QFETCH(double, phase);
    QFETCH(qint64, frame);
    QFETCH(QVector<qint64>, codes);
    QFETCH(QVector<double>, weights);
    const Clock clock(25.0, 30.0, 0.020, 0.0, phase);
    const QVector<CodeShare> shares = clock.sharesOf(frame);
    // Sizes are compared first, since an extra share would send codes.at(i) past its end.
    QCOMPARE(shares.size(), codes.size());
    for (int i = 0; i < shares.size(); ++i) {
        QCOMPARE(shares.at(i).code, codes.at(i));
        QVERIFY2(qAbs(shares.at(i).weight - weights.at(i)) < 1e-9,
                 qPrintable(QString("share %1 is %2, expected %3").arg(i).arg(shares.at(i).weight).arg(weights.at(i))));
    }
}

void TestSimClock::sharesAlwaysAddUpToOneExposure_data()
{
    QTest::addColumn<double>("codesPerSecond");
    QTest::addColumn<double>("exposure");
    QTest::newRow("25 codes a second, short exposure") << 25.0 << 1 / 120.0;
    QTest::newRow("25 codes a second, a whole frame's exposure") << 25.0 << 1 / 30.0;
    // On the 60 Hz screen a code lasts 33 or 50 ms, never 50 ms twice running, so 100 ms touch at
    // least three.
    QTest::newRow("an exposure longer than a code spans three codes") << 25.0 << 0.1;
    QTest::newRow("12 codes a second") << Clock::senderRate(12) << 1 / 60.0;
}

void TestSimClock::sharesAlwaysAddUpToOneExposure()
{
    QFETCH(double, codesPerSecond);
    QFETCH(double, exposure);
    const Clock clock(codesPerSecond, 30.0, exposure, 60.0, 0.0123);
    int blends = 0;
    for (qint64 frame = 0; frame < 300; ++frame) {
        const QVector<CodeShare> shares = clock.sharesOf(frame);
        QVERIFY(!shares.isEmpty());
        double sum = 0;
        for (int i = 0; i < shares.size(); ++i) {
            QVERIFY(shares.at(i).weight > 0);
            sum += shares.at(i).weight;
            // Shares come in order of time without a gap, because at these rates each code stays
            // on for at least one refresh.
            if (i > 0)
                QCOMPARE(shares.at(i).code, shares.at(i - 1).code + 1);
        }
        QVERIFY(qAbs(sum - 1.0) < 1e-9);
        blends += shares.size() > 1;
    }
    // Changes are not locked to the camera: some frames must straddle one.
    QVERIFY(blends > 0);
}

void TestSimClock::framesWhilePlaying_data()
{
    QTest::addColumn<double>("phase");
    QTest::addColumn<qint64>("codes");
    QTest::addColumn<qint64>("frames");
    // Code 25 would show at 1 s, just when frame 30 starts, so frames 0 to 29 count.
    QTest::newRow("25 codes last one second: 30 frames") << 0.0 << qint64(25) << qint64(30);
    // Frames start at 20 and 53.3 ms, and the code ends at 50 ms.
    QTest::newRow("a camera 20 ms late takes one frame of a 50 ms code") << 0.02 << qint64(1) << qint64(1);
    QTest::newRow("one code lasts 50 ms on a 60 Hz screen: 2 frames") << 0.0 << qint64(1) << qint64(2);
    QTest::newRow("no code, no frame") << 0.0 << qint64(0) << qint64(0);
}

void TestSimClock::framesWhilePlaying()
{
    QFETCH(double, phase);
    QFETCH(qint64, codes);
    QFETCH(qint64, frames);
    const Clock clock(25.0, 30.0, 1 / 60.0, 60.0, phase);
    QCOMPARE(clock.framesWhilePlaying(codes), frames);
    // The count is exact if the last counted frame starts before the playing ends and the next one
    // does not. With no frames there is no last one to check.
    if (frames > 0)
        QVERIFY(clock.frameStart(frames - 1) < clock.shownFrom(codes));
    QVERIFY(clock.frameStart(frames) >= clock.shownFrom(codes));
}

QTEST_GUILESS_MAIN(TestSimClock)
#include "tst_simclock.moc"
