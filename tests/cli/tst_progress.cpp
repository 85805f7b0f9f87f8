/*
 * Checks the progress line of the command line program: how a duration is written, how counts and
 * times become one line of text, and how ProgressLine draws it. The first two are table tests of
 * plain functions. The last draws into a string, so the control characters can be compared
 * exactly, and it passes the times in as numbers instead of waiting.
 */
#include "progress.h"

#include <QTextStream>
#include <QtTest>

using tessary::cli::formatDuration;
using tessary::cli::ProgressLine;
using tessary::cli::progressText;

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void durations_data();
    void durations();
    void lines_data();
    void lines();
    void drawsOnlyWhenEnabled();
};

void TestProgress::durations_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("under a minute pads the seconds") << qint64(5) << "0:05";
    QTest::newRow("minutes are not padded below an hour") << qint64(754) << "12:34";
    // 3723 seconds are 1 x 3600 + 2 x 60 + 3.
    QTest::newRow("an hour or more pads the minutes") << qint64(3723) << "1:02:03";
    QTest::newRow("an unknown time shows dashes") << qint64(-1) << "--:--";
}

void TestProgress::durations()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(formatDuration(seconds), expected);
}

void TestProgress::lines_data()
{
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("before any code the frames are counted")
        << quint64(0) << quint64(0) << qint64(45) << qint64(3000) << "waiting for a code, 45 frames, 15.0 frames/s";
    // 25 blocks in 10 seconds are 2.5 a second, so the 75 still to come take 30 seconds.
    QTest::newRow("the time left follows the rate of new blocks so far")
        << quint64(25) << quint64(100) << qint64(300) << qint64(10000) << "25/100 blocks 25%, 30.0 frames/s, ETA 0:30";
    // One block is left at two a second. That half second shows as 0:01, not as 0:00, which stands
    // for a finished transfer.
    QTest::newRow("the percentage is rounded down")
        << quint64(2) << quint64(3) << qint64(10) << qint64(1000) << "2/3 blocks 66%, 10.0 frames/s, ETA 0:01";
    QTest::newRow("a complete transfer has no time left")
        << quint64(3) << quint64(3) << qint64(3) << qint64(1000) << "3/3 blocks 100%, 3.0 frames/s, ETA 0:00";
    // With no block received there is no rate to divide by.
    QTest::newRow("no block yet leaves the time open")
        << quint64(0) << quint64(40) << qint64(2) << qint64(1000) << "0/40 blocks 0%, 2.0 frames/s, ETA --:--";
}

void TestProgress::lines()
{
    QFETCH(quint64, received);
    QFETCH(quint64, count);
    QFETCH(qint64, frames);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    QCOMPARE(progressText(received, count, frames, elapsedMs), expected);
}

void TestProgress::drawsOnlyWhenEnabled()
{
    QString terminal;
    QTextStream onTerminal(&terminal);
    ProgressLine shown(&onTerminal, true);
    shown.update("1/2 blocks", 0);
    shown.update("skipped: too soon after the last one", 50);
    // Only 60 ms after the first drawing, this would be skipped too, but the last argument forces
    // it.
    shown.update("2/2 blocks", 60, true);
    shown.finish();
    // The carriage return goes back to the start of the line, and ESC [K clears what a longer
    // earlier text left to the right. finish() leaves the line empty.
    QCOMPARE(terminal, QString("\r1/2 blocks\x1b[K\r2/2 blocks\x1b[K\r\x1b[K"));

    QString file;
    QTextStream toFile(&file);
    ProgressLine hidden(&toFile, false);
    // Even a forced update draws nothing when the line is disabled.
    hidden.update("1/2 blocks", 0, true);
    hidden.finish();
    QVERIFY(file.isEmpty());
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
