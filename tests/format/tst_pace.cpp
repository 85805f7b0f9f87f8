/*
 * Checks the arithmetic behind a rate and a time-left display. A RateMeter is fed event times in
 * milliseconds and asked for its rate at a given moment, so the tests supply the clock and need no
 * waiting. The other functions turn a count and a rate into milliseconds, and milliseconds into
 * text, with -1 standing for an unknown time in both.
 */
#include "pace.h"

#include <QtTest>

using tessary::formatDuration;
using tessary::millisecondsFor;
using tessary::RateMeter;

class TestPace : public QObject
{
    Q_OBJECT

private slots:
    void steadyEventsGiveTheirRate();
    void rateFallsWhenEventsStop();
    void timeLeft_data();
    void timeLeft();
    void durations_data();
    void durations();
};

void TestPace::steadyEventsGiveTheirRate()
{
    RateMeter meter(3000);
    QCOMPARE(meter.perSecond(0), 0.0);
    meter.add(0);
    QCOMPARE(meter.perSecond(0), 0.0); // one event is no rate
    // 25 a second for ten seconds: only the last three seconds count.
    for (qint64 t = 40; t <= 10000; t += 40)
        meter.add(t);
    // Three seconds at 40 ms hold 75 or 76 events, depending on the window's edge; 76 in 3 s is
    // 25.3, still within the tolerance.
    QVERIFY(qAbs(meter.perSecond(10000) - 25.0) < 0.5);
    meter.clear();
    QCOMPARE(meter.perSecond(10000), 0.0);
}

void TestPace::rateFallsWhenEventsStop()
{
    RateMeter meter(3000);
    for (qint64 t = 0; t <= 2000; t += 100)
        meter.add(t);
    const double running = meter.perSecond(2000);
    // 21 events span 20 intervals in 2 s, which makes 10 a second; dividing 21 by 2 s would give
    // 10.5 and fail.
    QVERIFY(qAbs(running - 10.0) < 0.1);
    // No event came after 2000, so the rate has to depend on the moment asked about and not on the
    // stored events alone.
    QVERIFY(meter.perSecond(2500) < running);
    // The newest event is now 4000 ms old, outside the 3000 ms window.
    QCOMPARE(meter.perSecond(6000), 0.0);
}

void TestPace::timeLeft_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("a hundred codes at 25 a second take four seconds") << quint64(100) << 25.0 << qint64(4000);
    // 1 / 3 s is 333.3 ms, rounded up to 334.
    QTest::newRow("a part of a millisecond counts whole") << quint64(1) << 3.0 << qint64(334);
    // A count of zero has to be decided before the rate is looked at, or this row would give -1
    // like the next.
    QTest::newRow("nothing left takes no time, known rate or not") << quint64(0) << 0.0 << qint64(0);
    QTest::newRow("no rate gives no estimate") << quint64(5) << 0.0 << qint64(-1);
}

void TestPace::timeLeft()
{
    QFETCH(quint64, count);
    QFETCH(double, rate);
    QFETCH(qint64, ms);
    QCOMPARE(millisecondsFor(count, rate), ms);
}

void TestPace::durations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << qint64(-1) << "--:--";
    QTest::newRow("nothing") << qint64(0) << "0:00";
    QTest::newRow("a part of a second reads as one") << qint64(1) << "0:01";
    QTest::newRow("minutes and seconds") << qint64(754000) << "12:34";
    QTest::newRow("hours") << qint64(3723000) << "1:02:03";
}

void TestPace::durations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(ms), text);
}

QTEST_GUILESS_MAIN(TestPace)
#include "tst_pace.moc"
