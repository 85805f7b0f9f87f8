/*
 * Drives a CameraWatch with made-up times and checks which state it reaches, which calls report a
 * change, how long to wait for the next check and how long a stall has lasted. A test writes its
 * history as a short text, run() turns each word into a call on the watch, and the test then
 * compares the result. The watch is given every time as an argument, so limits of seconds are
 * tested to the millisecond without waiting. The last test checks the text shown for a stall.
 */
#include "cameratexts.h"
#include "camerawatch.h"

#include <QtTest>

using State = tessary::CameraWatch::State;

// A test data column can hold only types known to the meta-type system, so addColumn<State>()
// would not compile without this. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(State)

class TestCameraWatch : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void nextCheck_data();
    void nextCheck();
    void stallLength_data();
    void stallLength();
    void stallTextSaysItsLength_data();
    void stallTextSaysItsLength();
};

// Events as "o@T" (opened), "p@T" (a picture), "c@T" (check), "x" (closed), times in ms; the changes
// reported, one letter per event: '+' changed, '.' not.
static QString run(tessary::CameraWatch& watch, const QString& events)
{
    // The text grows by one character per event, so its position tells which call reported a
    // change: "o@0 p@100 c@3099 c@3100" gives "++.+".
    QString changes;
    for (const QString& event : events.split(' ', Qt::SkipEmptyParts)) {
        // An "x" has nothing after its first letter, so its time becomes 0 and is not used.
        const qint64 at = event.mid(2).toLongLong();
        bool changed = false;
        switch (event.at(0).toLatin1()) {
        case 'o':
            changed = watch.opened(at);
            break;
        case 'p':
            changed = watch.pictureArrived(at);
            break;
        case 'c':
            changed = watch.check(at);
            break;
        default:
            // closed() reports no change, so closing shows as '.' even when the watch was running.
            // Any unknown letter also ends up here.
            watch.closed();
            break;
        }
        changes += changed ? '+' : '.';
    }
    return changes;
}

void TestCameraWatch::events_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<State>("state");
    // First picture within 8000 ms, stall after 3000 ms without one.
    QTest::newRow("opening until the first picture") << "o@0 c@7999"
                                                     << "+." << State::Opening;
    // The limit is inclusive: 7999 ms is still opening, 8000 ms is too late.
    QTest::newRow("no picture by the time limit") << "o@0 c@8000"
                                                  << "++" << State::NoPicture;
    QTest::newRow("the first picture ends the opening") << "o@0 p@2500"
                                                        << "++" << State::Running;
    // Each picture restarts the clock: both checks come 2999 ms after the latest picture, one
    // short of a stall.
    QTest::newRow("pictures keep it running") << "o@0 p@100 p@3000 c@5999 p@6000 c@8999"
                                              << "++...." << State::Running;
    QTest::newRow("three seconds without a picture is a stall") << "o@0 p@100 c@3099 c@3100"
                                                                << "++.+" << State::Stalled;
    QTest::newRow("a stall is reported once") << "o@0 p@100 c@3100 c@9000"
                                              << "+++." << State::Stalled;
    QTest::newRow("pictures again end the stall") << "o@0 p@100 c@3100 p@20000"
                                                  << "++++" << State::Running;
    QTest::newRow("after a stall the clock starts again") << "o@0 p@100 c@3100 p@20000 c@22999 c@23000"
                                                          << "++++.+" << State::Stalled;
    // Giving up is final until the camera is opened again, whereas a stall ends with the next
    // picture.
    QTest::newRow("a late picture after giving up changes nothing") << "o@0 c@8000 p@8100"
                                                                    << "++." << State::NoPicture;
    QTest::newRow("closed, nothing runs") << "o@0 p@100 x c@50000 p@50001"
                                          << "++..." << State::Closed;
    // The limit runs from the new opening at 9000, so 16999 is 7999 ms into it.
    QTest::newRow("reopened, it opens again") << "o@0 c@8000 x o@9000 c@16999"
                                              << "++.+." << State::Opening;
    QTest::newRow("a check while closed") << "c@100000"
                                          << "." << State::Closed;
}

void TestCameraWatch::events()
{
    QFETCH(QString, events);
    QFETCH(QString, changes);
    QFETCH(State, state);
    tessary::CameraWatch watch(8000, 3000);
    QCOMPARE(run(watch, events), changes);
    QCOMPARE(watch.state(), state);
}

void TestCameraWatch::nextCheck_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("wait");
    // The limit falls at 1000 + 8000 = 9000, which is 6000 after now.
    QTest::newRow("opening: the rest of the first picture's time") << "o@1000" << qint64(3000) << qint64(6000);
    QTest::newRow("running: the rest of the stall time") << "o@0 p@500 p@1000" << qint64(1500) << qint64(2500);
    // The stall was due at 3500. The wait is 0 and not -5500, because a negative value means that
    // there is nothing to wait for.
    QTest::newRow("overdue: at once") << "o@0 p@500" << qint64(9000) << qint64(0);
    // The stall's length is told as it grows: a check at each whole second of it.
    QTest::newRow("stalled: the rest of the stall's second") << "o@0 p@500 c@3500" << qint64(4000) << qint64(500);
    // The silence is exactly 5000 ms here. A wait of 0 would ask for the same check again at once.
    QTest::newRow("stalled on a whole second: a second on") << "o@0 p@500 c@3500" << qint64(5500) << qint64(1000);
    QTest::newRow("closed: nothing to wait for") << "o@0 x" << qint64(10) << qint64(-1);
}

void TestCameraWatch::nextCheck()
{
    QFETCH(QString, events);
    QFETCH(qint64, now);
    QFETCH(qint64, wait);
    tessary::CameraWatch watch(8000, 3000);
    run(watch, events);
    QCOMPARE(watch.untilNextCheck(now), wait);
}

void TestCameraWatch::stallLength_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("length");
    // Counted from the last picture at 1000 and not from the check at 4000 that found the stall.
    QTest::newRow("from the last picture") << "o@0 p@500 p@1000 c@4000" << qint64(64000) << qint64(63000);
    QTest::newRow("running: no stall") << "o@0 p@500" << qint64(3000) << qint64(0);
    QTest::newRow("a stall ended by a picture") << "o@0 p@500 c@3500 p@9000" << qint64(9500) << qint64(0);
    QTest::newRow("closed while stalled") << "o@0 p@500 c@3500 x" << qint64(9500) << qint64(0);
}

void TestCameraWatch::stallLength()
{
    QFETCH(QString, events);
    QFETCH(qint64, now);
    QFETCH(qint64, length);
    tessary::CameraWatch watch(8000, 3000);
    run(watch, events);
    QCOMPARE(watch.stalledFor(now), length);
}

void TestCameraWatch::stallTextSaysItsLength_data()
{
    QTest::addColumn<qint64>("silentMs");
    QTest::addColumn<QString>("firstLine");
    // 59999 ms below gives 59: only whole seconds that have passed are told. From a minute on the
    // seconds have two digits, and minutes run on past 59.
    QTest::newRow("at the stall") << qint64(3000) << "摄像头已 3 秒";
    QTest::newRow("whole seconds") << qint64(59999) << "摄像头已 59 秒";
    QTest::newRow("minutes") << qint64(125000) << "摄像头已 2 分 05 秒";
    QTest::newRow("an hour") << qint64(3600000) << "摄像头已 60 分 00 秒";
}

void TestCameraWatch::stallTextSaysItsLength()
{
    QFETCH(qint64, silentMs);
    QFETCH(QString, firstLine);
    const QString text = tessary::stalledText(silentMs);
    QCOMPARE(text.section('\n', 0, 0), firstLine);
    QCOMPARE(text.section('\n', 1, 1), "没有送来画面");
    QVERIFY(text.contains("已收到的块都还在"));
}

QTEST_GUILESS_MAIN(TestCameraWatch)
#include "tst_camerawatch.moc"
