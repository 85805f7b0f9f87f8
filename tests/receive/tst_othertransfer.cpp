/*
 * Plays short scripts of scanned codes and user answers against an OtherTransfer and checks when
 * it asks about switching to another file, what an answer does and which state is left. The
 * function play expands each script word into calls and logs the questions and the effects of the
 * answers, so a question that comes twice, or not at all, shows up as a different log. The rows
 * then probe the rule from both sides: just short of the question, exactly at it, and after a yes,
 * a no or a clear.
 */
#include "othertransfer.h"

#include <QtTest>

using tessary::OtherTransfer;

namespace {

QString stateName(OtherTransfer::State state)
{
    switch (state) {
    case OtherTransfer::State::Quiet:
        return "quiet";
    case OtherTransfer::State::Counting:
        return "counting";
    case OtherTransfer::State::Asking:
        return "asking";
    case OtherTransfer::State::Declined:
        return "declined";
    }
    return "?";
}

// "own" a code of the held transfer; "b.bin 40 7" block 7 of a transfer of 40 blocks named b.bin;
// "b.bin 40 0-24" blocks 0 to 24 in turn; "b.bin 40 3*25" block 3 read 25 times; "yes" / "no" the answer;
// "clear". Returns how many times the user was asked and what the answers did.
QStringList play(OtherTransfer* other, const QStringList& events)
{
    // Questions and answers share one log, so their order is checked as well as their number.
    QStringList log;
    for (const QString& event : events) {
        if (event == "own") {
            other->ownCode();
            continue;
        }
        if (event == "clear") {
            other->clear();
            continue;
        }
        if (event == "yes" || event == "no") {
            // The word logged is what answered returned, not what the user said: a "yes" that
            // nobody asked for is logged as "keep".
            log << (other->answered(event == "yes") ? "switch" : "keep");
            continue;
        }
        // A code event needs exactly this shape of name, count and blocks with single spaces
        // between them; at(2) requires the third word, and a name cannot hold a space.
        const QStringList w = event.split(' ');
        QList<quint64> blocks;
        const QString blockText = w.at(2);
        if (blockText.contains('-')) {
            // Both ends are included, so "0-18" gives 19 blocks and "0-19" gives 20.
            for (quint64 b = blockText.section('-', 0, 0).toULongLong();
                 b <= blockText.section('-', 1, 1).toULongLong(); ++b)
                blocks << b;
        } else if (blockText.contains('*')) {
            for (int i = 0; i < blockText.section('*', 1, 1).toInt(); ++i)
                blocks << blockText.section('*', 0, 0).toULongLong();
        } else {
            blocks << blockText.toULongLong();
        }
        // Blocks go in one at a time and the question is logged at the block that raised it. Name
        // and count come from the object, not from the event, so the log also proves that it asks
        // about the right transfer.
        for (quint64 b : blocks) {
            if (other->foreignCode(w.at(0), w.at(1).toULongLong(), b))
                log << "ask " + other->name() + " " + QString::number(other->count());
        }
    }
    return log;
}

} // namespace

class TestOtherTransfer : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
};

void TestOtherTransfer::events_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QString>("state");

    QTest::newRow("a moment of another file's codes asks nothing")
        << QStringList({"b.bin 40 0-9", "own"}) << QStringList() << "quiet";
    QTest::newRow("codes of another file that keep coming ask once")
        << QStringList({"b.bin 40 0-39"}) << QStringList("ask b.bin 40") << "asking";
    // Blocks 0 to 18 are 19 codes, one short of the question.
    QTest::newRow("the question comes at the twentieth block in a row")
        << QStringList({"b.bin 40 0-18"}) << QStringList() << "counting";
    // There are 38 foreign codes in all, but the held transfer's own code splits them into two
    // runs of 19.
    QTest::newRow("a code of the held transfer starts the count again")
        << QStringList({"b.bin 40 0-18", "own", "b.bin 40 19-37"}) << QStringList() << "counting";
    // Sixty reads are well over twenty, so the number of reads alone must not raise the question.
    QTest::newRow("one block of the other file read over and over is no transfer going on")
        << QStringList({"b.bin 40 3*60"}) << QStringList() << "counting";
    // The counterpart of the row above: twenty reads again, but of two different blocks, which is
    // as many as this transfer has.
    QTest::newRow("a transfer of two blocks shown over and over asks")
        << QStringList({"b.bin 2 0*10", "b.bin 2 1*10"}) << QStringList("ask b.bin 2") << "asking";
    QTest::newRow("another name starts its own count")
        << QStringList({"b.bin 40 0-14", "c.bin 40 0-14"}) << QStringList() << "counting";
    // The block numbers run on from 14 to 15 and the name stays, so only the changed count can
    // keep these 30 codes from adding up.
    QTest::newRow("the same name with another count is another transfer")
        << QStringList({"b.bin 40 0-14", "b.bin 41 15-29"}) << QStringList() << "counting";
    QTest::newRow("yes switches") << QStringList({"b.bin 40 0-19", "yes"}) << QStringList({"ask b.bin 40", "switch"})
                                  << "quiet";
    // The held transfer's own code between the two runs does not lift the refusal.
    QTest::newRow("no keeps the transfer and that file is not asked about again")
        << QStringList({"b.bin 40 0-19", "no", "b.bin 40 0-39", "own", "b.bin 40 0-39"})
        << QStringList({"ask b.bin 40", "keep"}) << "declined";
    // The end state is the one c.bin left, not declined, so the refusal of b.bin has to be
    // remembered apart from the current state.
    QTest::newRow("a declined file stays declined when a third one came between")
        << QStringList({"b.bin 40 0-19", "no", "c.bin 40 0-4", "b.bin 40 0-39"})
        << QStringList({"ask b.bin 40", "keep"}) << "counting";
    QTest::newRow("after no, a third file still asks")
        << QStringList({"b.bin 40 0-19", "no", "c.bin 30 0-19"})
        << QStringList({"ask b.bin 40", "keep", "ask c.bin 30"}) << "asking";
    // Forty codes of c.bin would raise a question at any other time; while one is open they
    // neither ask nor change the state.
    QTest::newRow("codes while asking ask nothing more")
        << QStringList({"b.bin 40 0-19", "b.bin 40 20-39", "c.bin 40 0-39"}) << QStringList("ask b.bin 40") << "asking";
    QTest::newRow("an answer nobody asked for does nothing")
        << QStringList({"yes", "b.bin 40 0-5", "no"}) << QStringList({"keep", "keep"}) << "counting";
    // The same twenty blocks ask a second time, which they would not do after "no" without the
    // "clear".
    QTest::newRow("a new transfer forgets what was declined")
        << QStringList({"b.bin 40 0-19", "no", "clear", "b.bin 40 0-19"})
        << QStringList({"ask b.bin 40", "keep", "ask b.bin 40"}) << "asking";
}

void TestOtherTransfer::events()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, said);
    QFETCH(QString, state);
    OtherTransfer other;
    QCOMPARE(play(&other, events), said);
    QCOMPARE(stateName(other.state()), state);
}

QTEST_GUILESS_MAIN(TestOtherTransfer)
#include "tst_othertransfer.moc"
