#include "blendtracker.h"

#include <QtTest>

using tessary::BlendJob;
using tessary::BlendTracker;

class TestBlendTracker : public QObject
{
    Q_OBJECT

private slots:
    void pairsUnreadFramesWithCodesReadBeside_data();
    void pairsUnreadFramesWithCodesReadBeside();
};

namespace {

// Frame n of a script: a small image of its own, so a job's frame tells which one it is.
QImage frameNo(int n)
{
    QImage image(8 + n, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QPolygonF cornersOf(const QString& text)
{
    // Each letter at a place of its own, as the codes of a grid.
    const double x = text.isEmpty() ? 0 : 20 * text.at(0).unicode();
    return QPolygonF({QPointF(x, 0), QPointF(x + 10, 0), QPointF(x + 10, 10), QPointF(x, 10)});
}

} // namespace

void TestBlendTracker::pairsUnreadFramesWithCodesReadBeside_data()
{
    // A script of what happens, in order: "sN" frame N handed to a decoder, "k" a frame given to none,
    // "rN:T" frame N read as T, "rN:T,U" as the codes T and U of a grid, "uN" frame N read as nothing, "clear",
    // "hold" the blend reader keeps its jobs from then on, "done" it finishes one.
    // Jobs as "frame:known texts".
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("jobs");
    QTest::newRow("unread after the frame before was read") << "s0 s1 r0:A u1"
                                                            << "1:A";
    QTest::newRow("read after the frame after was unread") << "s0 s1 u1 r0:A"
                                                           << "1:A";
    QTest::newRow("both sides read: one job each") << "s0 s1 s2 u1 r0:A r2:B"
                                                   << "1:A 1:B";
    QTest::newRow("results in any order") << "s0 s1 s2 r2:B u1 r0:A"
                                          << "1:B 1:A";
    QTest::newRow("both read: nothing to separate") << "s0 s1 r0:A r1:B"
                                                    << "";
    QTest::newRow("both unread: nothing known") << "s0 s1 u0 u1"
                                                << "";
    QTest::newRow("a frame given to no decoder lies between") << "s0 k s1 r0:A u1"
                                                              << "";
    QTest::newRow("a second result for a frame adds nothing") << "s0 s1 u1 r0:A r0:A u1"
                                                              << "1:A";
    QTest::newRow("a separated frame helps its other neighbour") << "s0 s1 s2 u1 u2 r0:A r1:C"
                                                                 << "1:A 2:C";
    QTest::newRow("a failed separation changes nothing") << "s0 s1 s2 u1 r0:A u1 r2:B"
                                                         << "1:A 1:B";
    QTest::newRow("a cleared tracker forgets") << "s0 s1 r0:A clear u1"
                                               << "";
    QTest::newRow("a result for a frame never sent") << "s0 r5:A u0"
                                                     << "";
    // Pictures of several codes: a blended picture is offered every code read beside it, each once.
    QTest::newRow("a blended grid: every code of the picture before") << "s0 s1 r0:A,B,C,D u1"
                                                                      << "1:A,B,C,D";
    QTest::newRow("and of the picture after, once each") << "s0 s1 s2 r0:A,B,C,D u1 r2:E,F,G,H"
                                                         << "1:A,B,C,D 1:E,F,G,H";
    QTest::newRow("a grid read in part: only the codes at places not read") << "s0 s1 r0:A,B,C,D r1:B,D"
                                                                            << "1:A,C";
    QTest::newRow("codes separated help the next blended frame") << "s0 s1 s2 r0:A,B u1 u2 r1:E,F"
                                                                 << "1:A,B 2:E,F";
    QTest::newRow("a whole grid read needs nothing") << "s0 s1 r0:A,B,C,D r1:E,F,G,H"
                                                     << "";
    QString longScript = "s0";
    for (int n = 1; n <= BlendTracker::window; ++n)
        longScript += QString(" s%1").arg(n);
    QTest::newRow("a read frame past the window is of no more use") << "s0 r0:A" + longScript.mid(2) + " u1"
                                                                    << "";
    QTest::newRow("within the window it is") << "s0 r0:A" + longScript.mid(2) + " u2 r1:B"
                                             << "2:B";
    // A loaded machine: a blended frame keeps its decoder while the camera's frames come.
    QTest::newRow("a frame still with its decoder stays past the window") << longScript + " u0 r1:A"
                                                                          << "0:A";
    QString longerScript = longScript;
    for (int n = BlendTracker::window + 1; n <= BlendTracker::windowWhileReading; ++n)
        longerScript += QString(" s%1").arg(n);
    QTest::newRow("but not past the longer window") << longerScript + " u0 r1:A"
                                                    << "";
    // A busy blend reader: jobs beyond those in flight wait for a later read, and go out once it has room.
    const QString busy = "hold s0 s1 s2 s3 s4 s5 r0:A u1 r2:B u3 r4:C u5";
    QTest::newRow("a busy blend reader takes three jobs") << busy << "1:A 1:B 3:B";
    QTest::newRow("the others wait for its room") << busy + " done u5 done done u5"
                                                  << "1:A 1:B 3:B 5:C 3:C";
    QTest::newRow("a waiting job whose frame read every code goes") << busy + " r3:D done done u5"
                                                                    << "1:A 1:B 3:B 5:C";
    QString pastWindow = busy;
    for (int n = 6; n < 6 + BlendTracker::window; ++n)
        pastWindow += QString(" s%1").arg(n);
    QTest::newRow("a waiting job whose frame left the window goes") << pastWindow + " done done done r5:C"
                                                                    << "1:A 1:B 3:B";
}

void TestBlendTracker::pairsUnreadFramesWithCodesReadBeside()
{
    QFETCH(QString, script);
    QFETCH(QString, jobs);
    BlendTracker tracker;
    QHash<qint64, int> frameOfKey;
    QList<QImage> frames; // held, so no key is reused
    QStringList made;
    bool holding = false;
    auto record = [&](const QVector<BlendJob>& newJobs) {
        for (const BlendJob& job : newJobs) {
            QCOMPARE(job.levels.size(), job.texts.size());
            QCOMPARE(job.positions.size(), job.texts.size());
            for (int i = 0; i < job.texts.size(); ++i) {
                QCOMPARE(job.levels.at(i), QString("M"));
                QCOMPARE(job.positions.at(i), cornersOf(job.texts.at(i)));
            }
            made.append(QString("%1:%2").arg(frameOfKey.value(job.frame.cacheKey(), -1)).arg(job.texts.join(',')));
            // The blend reader reports back at once, unless the script holds it.
            if (!holding)
                tracker.jobDone();
        }
    };
    for (int n = 0; n <= BlendTracker::windowWhileReading + 6; ++n) {
        frames.append(frameNo(n));
        frameOfKey.insert(frames.last().cacheKey(), n);
    }
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step == "clear") {
            tracker.clear();
        } else if (step == "hold") {
            holding = true;
        } else if (step == "done") {
            tracker.jobDone();
        } else if (step == "k") {
            tracker.frameSkipped();
        } else if (step.startsWith('s')) {
            const QImage& frame = frames.at(step.mid(1).toInt());
            tracker.frameSent(frame.cacheKey(), frame);
        } else if (step.startsWith('u')) {
            record(tracker.frameRead(frames.at(step.mid(1).toInt()).cacheKey(), QString(), QString(), QPolygonF()));
        } else {
            const QStringList parts = step.mid(1).split(':');
            QVector<tessary::CodeRead> codes;
            for (const QString& text : parts.at(1).split(','))
                codes.append({text, "M", cornersOf(text)});
            record(tracker.frameRead(frames.at(parts.at(0).toInt()).cacheKey(), codes));
        }
    }
    QCOMPARE(made.join(' '), jobs);
    QVERIFY(tracker.remembered() <= BlendTracker::windowWhileReading);
}

QTEST_GUILESS_MAIN(TestBlendTracker)
#include "tst_blendtracker.moc"
