/*
 * Feeds a HeldTransfer lists of event words and compares the answers it gives, in order, and the
 * state it ends in with what the row expects. The function apply turns a word into a call, and
 * actionName and stateName turn the results back into words, so the tables stay plain text. Each
 * row starts from a fresh object. A second table builds a small temporary folder tree and checks
 * what describeWriteFailure says about paths in it.
 */
#include "heldtransfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using tessary::HeldTransfer;

namespace {

// The switch has no default: a value outside the listed ones falls through to "?", which matches
// no expected action.
QString actionName(HeldTransfer::Action action)
{
    switch (action) {
    case HeldTransfer::Action::None:
        return "none";
    case HeldTransfer::Action::AskPath:
        return "ask";
    case HeldTransfer::Action::SayChecking:
        return "checking";
    case HeldTransfer::Action::AskPathAgain:
        return "ask again";
    case HeldTransfer::Action::GiveUp:
        return "give up";
    case HeldTransfer::Action::Save:
        return "save";
    case HeldTransfer::Action::NotComplete:
        return "not complete";
    case HeldTransfer::Action::Saved:
        return "saved";
    case HeldTransfer::Action::Hold:
        return "hold";
    }
    return "?";
}

QString stateName(HeldTransfer::State state)
{
    switch (state) {
    case HeldTransfer::State::Empty:
        return "empty";
    case HeldTransfer::State::Collecting:
        return "collecting";
    case HeldTransfer::State::Checking:
        return "checking";
    case HeldTransfer::State::AwaitingPath:
        return "awaiting path";
    case HeldTransfer::State::Held:
        return "held";
    }
    return "?";
}

// One event: "begin", "rebuilt" or "broken" (the last block came), "mended", "path", "cancel", "written",
// "unwritten", "again", "clear". Events without an answer add nothing to the log.
QString apply(HeldTransfer* held, const QString& event)
{
    if (event == "begin") {
        held->begin();
        return QString();
    }
    if (event == "clear") {
        held->clear();
        return QString();
    }
    if (event == "rebuilt" || event == "broken")
        return actionName(held->complete(event == "rebuilt"));
    if (event == "mended")
        return actionName(held->mended());
    // The flag here means cancelled, so it is true for "cancel" and false for "path", the other
    // way round from the success flags given to complete and saveFinished.
    if (event == "path" || event == "cancel")
        return actionName(held->pathAnswered(event == "cancel"));
    if (event == "written" || event == "unwritten")
        return actionName(held->saveFinished(event == "written"));
    if (event == "again")
        return actionName(held->saveAgain());
    // A misspelt event puts this text in the log, so the row fails instead of passing with the
    // event skipped.
    return "unknown event " + event;
}

QStringList times(int n, const QString& item)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << item;
    return list;
}

} // namespace

class TestHeldTransfer : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void writeFailures_data();
    void writeFailures();
};

// The actions list is shorter than the events list by the number of "begin" and "clear" events:
// the first row has four events and three actions.
void TestHeldTransfer::events_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("state");

    QTest::newRow("a transfer that rebuilds asks for a path and ends saved")
        << QStringList({"begin", "rebuilt", "path", "written"}) << QStringList({"ask", "save", "saved"}) << "empty";
    QTest::newRow("a failed save holds the file and offers to save it again")
        << QStringList({"begin", "rebuilt", "path", "unwritten"}) << QStringList({"ask", "save", "hold"}) << "held";
    QTest::newRow("saving again after a failure asks for a path and may succeed")
        << QStringList({"begin", "rebuilt", "path", "unwritten", "again", "path", "written"})
        << QStringList({"ask", "save", "hold", "ask", "save", "saved"}) << "empty";
    // "rebuilt" brings the first "ask", cancels one to six bring "ask again" and the seventh "give
    // up", which makes eight answers.
    QTest::newRow("six cancelled dialogs ask again, the seventh answer holds the file")
        << (QStringList({"begin", "rebuilt"}) + times(7, "cancel"))
        << (QStringList("ask") + times(6, "ask again") + QStringList("give up")) << "held";
    // The limit counts answers, not cancels: a path in seventh place is answered "give up" and
    // never "save".
    QTest::newRow("a path as the seventh answer holds the file too")
        << (QStringList({"begin", "rebuilt"}) + times(6, "cancel") + QStringList("path"))
        << (QStringList("ask") + times(6, "ask again") + QStringList("give up")) << "held";
    // Saving again does not renew the six retries, so one cancel gives up at once. No "written"
    // follows the last path, and a transfer whose save is still under way reports awaiting path.
    QTest::newRow("the save button's dialog holds again at its first cancel, and saves")
        << (QStringList({"begin", "rebuilt"}) + times(7, "cancel") + QStringList({"again", "cancel", "again", "path"}))
        << (QStringList("ask") + times(6, "ask again") + QStringList({"give up", "ask", "give up", "ask", "save"}))
        << "awaiting path";
    // The path given while blocks are being checked is refused and does not disturb the checking,
    // since "mended" afterwards still leads to "ask".
    QTest::newRow("blocks that do not rebuild are checked again until a copy mends them")
        << QStringList({"begin", "broken", "path", "mended", "path", "written"})
        << QStringList({"checking", "not complete", "ask", "save", "saved"}) << "empty";
    QTest::newRow("a path while blocks are missing is no save")
        << QStringList({"begin", "path"}) << QStringList("not complete") << "collecting";
    QTest::newRow("a path with no transfer is no save")
        << QStringList({"path"}) << QStringList("not complete") << "empty";
    // The event is tried while empty, while collecting and while a path is already awaited; none
    // of the three may open a dialog.
    QTest::newRow("saving again is offered only for a held file")
        << QStringList({"again", "begin", "again", "rebuilt", "again"}) << QStringList({"none", "none", "ask", "none"})
        << "awaiting path";
    QTest::newRow("a mended copy while nothing is checked changes nothing")
        << QStringList({"begin", "mended", "rebuilt", "mended"}) << QStringList({"none", "ask", "none"})
        << "awaiting path";
    // If the second "begin" had gone back to collecting, "broken" would be answered "checking"
    // instead of "none".
    QTest::newRow("a second header does not restart a transfer")
        << QStringList({"begin", "rebuilt", "begin", "broken"}) << QStringList({"ask", "none"}) << "awaiting path";
    QTest::newRow("a save outcome with no save under way changes nothing")
        << QStringList({"begin", "written", "unwritten"}) << QStringList({"none", "none"}) << "collecting";
    // The closing "again" shows that the held file is really gone: before "clear" it would have
    // been answered "ask".
    QTest::newRow("clear ends any state") << QStringList({"begin", "rebuilt", "path", "unwritten", "clear", "again"})
                                          << QStringList({"ask", "save", "hold", "none"}) << "empty";
}

void TestHeldTransfer::events()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, actions);
    QFETCH(QString, state);
    HeldTransfer held;
    QStringList log;
    for (const QString& event : events) {
        const QString action = apply(&held, event);
        if (!action.isEmpty())
            log << action;
    }
    // QCOMPARE leaves the function on a mismatch, so the state below is compared only when the
    // answers were right.
    QCOMPARE(log, actions);
    QCOMPARE(stateName(held.state()), state);
}

// Fixtures are relative to the temporary folder that writeFailures builds. The lead is just the
// start of the message, because the rest holds a path that differs from run to run.
void TestHeldTransfer::writeFailures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("lead");
    QTest::newRow("a folder that does not exist") << "missing/got.bin" << QString::fromUtf8("文件夹不存在：");
    QTest::newRow("a folder that is a file") << "plain.txt/got.bin" << QString::fromUtf8("不是文件夹：");
    QTest::newRow("a target that is a folder") << "sub" << QString::fromUtf8("目标是一个文件夹：");
    QTest::newRow("a target that is a FIFO") << "fifo" << QString::fromUtf8("目标不是普通文件：");
    // Nothing named free.bin is created and its folder can be written to, so no cause shows in the
    // path and the general message is expected.
    QTest::newRow("nothing in the way") << "free.bin" << QString::fromUtf8("写入失败，磁盘可能已满或无法写入：");
}

void TestHeldTransfer::writeFailures()
{
    QFETCH(QString, fixture);
    QFETCH(QString, lead);
    // The folder and what was put in it are removed when dir goes out of scope, also when a check
    // below returns early.
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    // A plain write-only open of a FIFO blocks until a reader comes, and nothing here reads it, so
    // an implementation that opened the target that way would hang this row.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    const QString path = dir.filePath(fixture);
    const QString said = tessary::describeWriteFailure(path);
    QVERIFY2(said.startsWith(lead), qPrintable(said));
    // The user is told where.
    QVERIFY2(said.contains(QDir::toNativeSeparators(dir.path())), qPrintable(said));
}

// The guiless main makes a QCoreApplication, so no display is needed. The .moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHeldTransfer)
#include "tst_heldtransfer.moc"
