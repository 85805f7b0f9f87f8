/*
 * Drives a ReceiveState through ReceiveScript, which takes one-line steps such as a header, a
 * block or a dialog answer and gives back the outcomes as lines of text. Most behaviour is checked
 * by the events table, which looks for some lines in order and for the absence of others. The
 * remaining tests need more than that: exact lists, values made at run time, the raw outcomes kept
 * in the script, or a clock moved by steps. Time passes only through such steps, so rates and
 * delays come out as exact numbers.
 */
#include "receivescript.h"
#include "receivestate.h"

#include <QCryptographicHash>
#include <QtTest>

using tessary::ReceiveOutcome;
using tessary::testsupport::ReceiveScript;
using namespace tessary::testsupport;

namespace {

// Lines are compared whole, prefix and wording together, so a changed word in a status text has to
// be changed here too.
const QString complete = QString::fromUtf8("lost:已收齐全部二维码，请选择保存位置");
const QString checking
    = QString::fromUtf8("lost:全部二维码已收到，但文件未能还原：有一块可能读错了，正在重新核对，请让发送方继续播放");
const QString unsaved = QString::fromUtf8("lost:文件未保存，收到的数据仍保留，可点击“保存文件”再次保存");
const QString savedUnsynced = QString::fromUtf8(
    "lost:文件已保存，但未能同步到磁盘，断电后可能丢失；收到的数据仍保留，可点击“保存文件”再次保存");
const QString cameraClosed = QString::fromUtf8("lost:相机已关闭，收到的块仍保留；重新打开相机并开始接收即可继续");
const QString receiving = QString::fromUtf8("lost:正在接收");
const QString headerBox = QString::fromUtf8("box:1,二维码信息错误,二维码信息错误\n停止接收");
// A tail and not a line of its own: it is appended to the box text that is expected when the file
// stays held.
const QString keptNote = QString::fromUtf8("\n收到的数据仍保留，可点击“保存文件”再次保存");

// The numbers are given as they are shown, with a space after each one, the last included:
// missing("0 1 ").
QString missing(const QString& numbers)
{
    return QString::fromUtf8("lost:缺少以下二维码：\n") + numbers;
}

// The first line of `expected` that `said` does not hold in that order, or an empty text.
QString notInOrder(const QStringList& said, const QStringList& expected)
{
    // The position only moves forward, and taking the earliest match is enough to find any order
    // that exists. With a, b, c said, expecting a, c skips b and returns an empty text; expecting
    // c, a runs off the end after c and returns a.
    int at = 0;
    for (const QString& line : expected) {
        while (at < said.size() && said.at(at) != line)
            ++at;
        if (at == said.size())
            return line;
        // Stepping past the match makes a line that is expected twice need two separate
        // occurrences.
        ++at;
    }
    return QString();
}

// Replaces the placeholders #0, #1 and so on with real block texts. The list is taken by value, so
// the caller's steps stay as they were. The placeholder #1 is also the start of #10, so this suits
// lists of up to ten blocks.
QStringList withBlocks(QStringList steps, const QStringList& blocks)
{
    for (QString& step : steps) {
        for (int b = 0; b < blocks.size(); ++b)
            step.replace(QString("#%1").arg(b), blocks.at(b));
    }
    return steps;
}

// The codes of another transfer b.txt of 40 blocks, read by reader 2: `reads` of them, blocks 0 on.
QStringList otherCodes(int reads)
{
    // The header comes first, as a reader's blocks belong to the file it last announced; the list
    // is therefore one step longer than the number of reads. Up to 40 reads keep the indexes below
    // the count of 40.
    QStringList steps("H2 b.txt 40");
    for (int b = 0; b < reads; ++b)
        steps.append(QString("B2 %1 QUJD").arg(b));
    return steps;
}

// Taken from the class, so the rows that stop one code short of the question, or just reach it,
// follow the constant when it changes.
const int asking = tessary::OtherTransfer::readsBeforeAsking;

// Each call plays on a new receiver. Tests that go on after the first steps, or look at the raw
// outcomes, keep a ReceiveScript of their own instead.
QStringList script(const QStringList& steps)
{
    ReceiveScript player;
    return player.play(steps);
}

} // namespace

class TestReceiveState : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void theCameraButton();
    void theSaveDialogProposesASafeName_data();
    void theSaveDialogProposesASafeName();
    void aBlockReadWrongFirstIsMendedByALaterCopy_data();
    void aBlockReadWrongFirstIsMendedByALaterCopy();
    void theFileSavedIsTheOneTheBlocksMake();
    void statusIsToldAtOnceForNewBlocksAndPacedForCopies();
    void rateFallsWhenCodesStopComing();
    void timeLeftCountsNewBlocksNotCopies();
};

// In the steps, O is the camera button and P the receive button, both toggles. H is a header with
// name and count, and B a block with index and text; H2 and B2 come from a second reader. S
// answers the save dialog, with a path or, alone, as a cancel. W is the result of a write, A the
// save button, Y and N the answer about switching, and F a camera failure.
void TestReceiveState::events_data()
{
    const QStringList three = threeBlocks();
    const QString one = oneBlock();
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // said in this order, other lines between them allowed
    QTest::addColumn<QStringList>("never"); // never said

    const QStringList receive = {"O", "P"};
    QTest::newRow("a single block completes the transfer")
        << receive + QStringList({"H a.txt 1", "B 0 " + one})
        << QStringList({complete, "progress:100", "askPath:a.txt"}) << QStringList();
    // Percentages are cut, not rounded: two of three blocks is 66.7 and is told as 66.
    QTest::newRow("three blocks in any order go 33, 66, 100")
        << receive + withBlocks({"H a.txt 3", "B 2 #2", "B 0 #0", "B 1 #1"}, three)
        << QStringList({missing("0 1 "), "progress:33", "missing:0,1", missing("1 "), "progress:66", "missing:1",
                        complete, "progress:100", "missing:", "askPath:a.txt"})
        << QStringList();
    // Progress reaches 100 because it counts blocks received, not whether they make a file.
    QTest::newRow("blocks that do not make a file are checked again, with no save dialog")
        << receive + QStringList({"H a.txt 1", "B 0 QUJD"}) << QStringList({checking, "progress:100"})
        << QStringList({"askPath:a.txt"});
    QTest::newRow("a duplicate block is stored once")
        << receive + QStringList({"H a.txt 3", "B 1 QUJD", "B 1 QUJD", "H a.txt 3"}) << QStringList({"progress:33"})
        << QStringList({"progress:66"});
    QTest::newRow("a block before any header is ignored")
        << receive + QStringList({"B 0 QUJD", "B 5 QUJD"}) << QStringList() << QStringList({"progress:100"});
    // The second P pauses and the third resumes. Had block 0 been kept, block 1 would have
    // completed the count and given 100.
    QTest::newRow("results while paused are lost")
        << receive + QStringList({"H a.txt 2", "P", "B 0 QUJD", "P", "B 1 QUJD"})
        << QStringList({missing("0 "), "progress:50"}) << QStringList({"progress:100"});
    // What the reader announced while paused still counts for it, so block 1 after resuming
    // belongs to b.txt. Only block 0, read after a.txt is announced again, is stored: 50 and not
    // 100.
    QTest::newRow("a reader that announced another file while paused reads that file's blocks")
        << receive + QStringList({"H a.txt 2", "P", "H b.txt 2", "P", "B 1 QUJD", "H a.txt 2", "B 0 QUJD"})
        << QStringList({missing("1 "), "progress:50"}) << QStringList({"progress:100"});
    // No transfer was started by the header read while paused, so block 0 has nothing to belong
    // to, and "forget" must come for the header to be reported anew.
    QTest::newRow("a header read while paused is asked for again on resuming")
        << receive + QStringList({"P", "H a.txt 2", "P", "B 0 QUJD"}) << QStringList({"forget", receiving})
        << QStringList({"progress:50"});
    // One block of 102 is 0.98 percent and told as 0, two are 1.96 and told as 1. After the first
    // block 101 are missing, so the status line says receiving while the short list names them as
    // a range.
    QTest::newRow("above a hundred missing blocks the short list names every one")
        << receive + QStringList({"H a.txt 102", "B 101 QUJD", "B 0 " + QString(140, 'A')})
        << QStringList({receiving, "progress:0", "missing:0-100", "progress:1", "missing:1-100"}) << QStringList();
    // Six blocks are read but 1 and 6 come twice, so four are stored. The closing P pauses, which
    // makes the status come at once with -1 for rate and time left.
    QTest::newRow("copies are codes read but no blocks gained; the missing list is short")
        << receive
            + QStringList({"H f.bin 8", "B 0 QUJD", "B 1 QUJD", "B 1 QUJD", "B 4 QUJD", "B 6 QUJD", "B 6 QUJD", "P"})
        << QStringList({"missing:2,3,5,7", "status:4/8 -1 -1"}) << QStringList("status:5/8 -1 -1");
    QTest::newRow("the hint tells the block read")
        << receive + QStringList({"H f.bin 8", "B 5 QUJD"}) << QStringList(QString::fromUtf8("hint:当前二维码：5"))
        << QStringList();

    // Headers: a bad first one ends the attempt; a later one of another transfer leaves the transfer alone.
    QTest::newRow("a first header with a count of 0 is refused with a box, then a reset")
        << receive + QStringList({"H a.txt 0"}) << QStringList({headerBox, "reset", "lost:"}) << QStringList();
    // The refusal leaves the camera closed, which is why O and P come again before c.txt; with an
    // open camera that O would close it.
    QTest::newRow("the largest count six digits hold is refused, and a new transfer starts afresh")
        << receive + QStringList({"H a.txt 56800235583", "O", "P", "H c.txt 1", "B 0 " + one})
        << QStringList({headerBox, "reset", complete, "askPath:c.txt"}) << QStringList();
    // The limit is asked of the code and exceeded by one, so the row stays right at the edge if
    // the limit changes.
    QTest::newRow("a first header over the largest count a file can need is refused")
        << receive + QStringList({"H a.txt " + QString::number(tessary::maxBlockCount() + 1)})
        << QStringList({headerBox, "reset"}) << QStringList();
    // The wrong block 1 follows the header of b.txt and must not take the place of the right one.
    // If it were stored, the three blocks would not make a.txt and no path would be asked for.
    QTest::newRow("a later header of another file, and its block, are not the transfer's")
        << receive
            + withBlocks({"H a.txt 3", "B 0 #0", "H b.txt 3", "B 1 QUJD", "H a.txt 3", "B 1 #1", "B 2 #2"}, three)
        << QStringList({"progress:33", QString::fromUtf8("hint:二维码不正确"), "progress:66", "askPath:a.txt"})
        << QStringList({headerBox, "reset"});
    // Block 1 would be a valid index for a.txt, yet it is dropped since the reader last announced
    // a count of 4. Progress therefore stays at 33.
    QTest::newRow("a later header with a larger count, and its blocks, are not the transfer's")
        << receive + withBlocks({"H a.txt 3", "B 2 #2", "H a.txt 4", "B 3 QUJD", "B 1 QUJD", "H a.txt 3"}, three)
        << QStringList({"progress:33"}) << QStringList({"progress:66", "reset", headerBox});
    QTest::newRow("another file after the last block changes nothing")
        << receive + withBlocks({"H a.txt 3", "B 0 #0", "B 1 #1", "B 2 #2", "H b.txt 1", "B 0 QUJD"}, three)
        << QStringList({"askPath:a.txt"}) << QStringList({"reset", "askPath:b.txt", headerBox});
    // Valid indexes for a count of 3 are 0 to 2. Index 3 is ignored and block 0 after it is still
    // stored.
    QTest::newRow("a block whose index is the count is dropped alone")
        << receive + withBlocks({"H a.txt 3", "B 3 QUJD", "B 0 #0"}, three) << QStringList({"progress:33"})
        << QStringList({"reset", headerBox});
    QTest::newRow("the save dialog proposes a safe name")
        << receive + QStringList({"H ../x/a.txt 1", "B 0 " + one}) << QStringList({"askPath:.._x_a.txt"})
        << QStringList({"askPath:../x/a.txt"});

    // The camera: closing or losing it keeps what was received.
    QTest::newRow("closing the camera keeps the transfer, which completes when opened again")
        << receive + withBlocks({"H a.txt 3", "B 0 #0", "B 2 #2", "O", "O", "P", "H a.txt 3", "B 1 #1"}, three)
        << QStringList({"reset", cameraClosed, "status:2/3 -1 -1", "askPath:a.txt"})
        << QStringList({"lost:", "progress:0"});
    // In contrast to the row above there are no blocks worth keeping, so the same button press
    // clears the status as well.
    QTest::newRow("closing the camera with nothing received resets everything")
        << receive + QStringList({"O"}) << QStringList({"reset", "lost:", "saveButton:0", "status:0/0 0 -1"})
        << QStringList();
    // After the camera is opened again the header is read once more before the missing blocks, and
    // the count goes on from block 1 instead of starting at 0.
    QTest::newRow("a lost camera keeps the transfer and says so")
        << receive + withBlocks({"H a.txt 3", "B 1 #1", "F gone", "O", "P", "H a.txt 3", "B 0 #0", "B 2 #2"}, three)
        << QStringList({cameraClosed,
                        QString::fromUtf8("box:1,出现错误,出现错误\ngone\n收到的块仍保留，重新打开相机即可继续接收"),
                        "askPath:a.txt"})
        << QStringList({"progress:0"});
    // The box comes last, so the window behind it is already reset while the user reads the
    // message.
    QTest::newRow("a camera failure with nothing received resets before its box")
        << receive + QStringList({"F gone"})
        << QStringList({"reset", "lost:", QString::fromUtf8("box:1,出现错误,出现错误\ngone")}) << QStringList();

    // Another transfer's codes that keep coming.
    QTest::newRow("a few codes of another transfer are a moment's mistake") << receive
            + withBlocks(QStringList({"H a.txt 3", "B 0 #0"}) + otherCodes(asking - 1) + QStringList("B 1 #1")
                             + otherCodes(asking - 1),
                         three) << QStringList({"progress:66"}) << QStringList({"askSwitch:b.txt,40"});
    // The codes read before the answer are not kept: progress starts at 0, "forget" has the
    // readers announce their file again, and block 5 alone gives 1 of 40, told as 2. There is no
    // "reset", since receiving goes straight on.
    QTest::newRow("yes to the switch drops the transfer and starts the other one")
        << receive
            + withBlocks(QStringList({"H a.txt 3", "B 0 #0"}) + otherCodes(asking)
                             + QStringList({"Y", "H2 b.txt 40", "B2 5 QUJD"}),
                         three)
        << QStringList({"askSwitch:b.txt,40", "saveButton:0", receiving, "progress:0", "forget", "progress:2"})
        << QStringList({"reset"});
    // A progress of 2 would mean that a block of b.txt had been stored as 1 of 40. Forty more of
    // its codes change nothing, and a.txt goes on to 66 and to its path.
    QTest::newRow("no to the switch keeps the transfer and asks no more") << receive
            + withBlocks(QStringList({"H a.txt 3", "B 0 #0"}) + otherCodes(asking) + QStringList("N") + otherCodes(40)
                             + QStringList({"B 1 #1", "B 2 #2"}),
                         three) << QStringList({"askSwitch:b.txt,40", "progress:66", "askPath:a.txt"})
                                                                          << QStringList({"progress:2"});
    // Twice the number of codes that would normally raise the question are read while the dialog
    // is open. A question then would put a second dialog over the first.
    QTest::newRow("codes of another transfer during the save dialog are not counted, and the file is saved")
        << receive + QStringList({"H a.txt 1", "B 0 " + one}) + otherCodes(2 * asking) + QStringList("S /d/a.txt")
        << QStringList({"askPath:a.txt", "write:/d/a.txt"}) << QStringList({"askSwitch:b.txt,40", headerBox});

    // Saving: only a saved file or the user's word ends the transfer.
    QTest::newRow("a saved file ends the transfer")
        << receive + QStringList({"H a.txt 1", "B 0 " + one, "S /d/a.txt", "W ok"})
        << QStringList({"lost:" + QString::fromUtf8("正在解码"), "lost:" + QString::fromUtf8("正在保存"),
                        "write:/d/a.txt",
                        QString::fromUtf8("box:0,文件保存完成,文件保存在\n/d/a.txt\nSHA-256：")
                            + QCryptographicHash::hash("tessary", QCryptographicHash::Sha256).toHex(),
                        "reset", "lost:"})
        << QStringList("lost:" + QString::fromUtf8("请选择保存位置"));
    // The block read again while the file is held has no effect. The save button appears with the
    // failure and goes away when A opens the dialog.
    QTest::newRow("a failed write holds the file, which is saved again")
        << receive + QStringList({"H a.txt 1", "B 0 " + one, "S /nowhere/a.txt", "W fail", "B 0 " + one, "A"})
        << QStringList({"write:/nowhere/a.txt", unsaved, "saveButton:1", "saveButton:0", complete, "askPath:a.txt"})
        << QStringList({"reset"});
    // The file is in place here, so the wording for an unsaved file must never appear, although
    // the data is kept just as after a failed write.
    QTest::newRow("a file in place whose folder was not synced is told as it is, never as maybe unsaved")
        << receive + QStringList({"H a.txt 1", "B 0 " + one, "S /d/a.txt", "W unsynced"})
        << QStringList({"write:/d/a.txt", savedUnsynced,
                        QString::fromUtf8("box:1,文件写入出现错误,note: saved, not synced\n"
                                          "收到的数据仍保留，可点击“保存文件”再次保存")})
        << QStringList({"reset", unsaved});
    // The seventh answer is a path, but the retries are used up: nothing is written, and the save
    // button is offered instead.
    QTest::newRow("six cancelled dialogs ask again, the seventh answer holds the file")
        << receive + QStringList({"H a.txt 1", "B 0 " + one, "S", "S", "S", "S", "S", "S", "S /d/a.txt"})
        << QStringList({QString::fromUtf8("box:1,请选择保存路径,请选择保存路径"), "askPath:a.txt", unsaved,
                        "saveButton:1", QString::fromUtf8("box:1,文件未保存,文件未保存") + keptNote})
        << QStringList({"write:/d/a.txt", "reset"});
    // The refused path must not cost any blocks: blocks 1 and 2 still complete the transfer
    // afterwards.
    QTest::newRow("a path before the transfer is complete saves nothing and keeps the blocks")
        << receive + withBlocks({"H a.txt 3", "B 0 #0", "S /d/a.txt", "B 1 #1", "B 2 #2"}, three)
        << QStringList({QString::fromUtf8("box:1,文件未保存,文件未接收完成，出现内部错误，未保存"), "askPath:a.txt"})
        << QStringList({"write:/d/a.txt", "reset"});
    // The same box as in the row above, but with no blocks to keep it is followed by a reset.
    QTest::newRow("a path with nothing received resets")
        << receive + QStringList({"S /d/a.txt"})
        << QStringList({QString::fromUtf8("box:1,文件未保存,文件未接收完成，出现内部错误，未保存"), "reset"})
        << QStringList({"write:/d/a.txt"});
}

void TestReceiveState::events()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, never);
    // Hides the helper function of the same name within this test.
    ReceiveScript script;
    const QStringList said = script.play(steps);
    const QString lacking = notInOrder(said, expected);
    // The whole transcript is printed, as the first lacking line rarely explains itself.
    QVERIFY2(lacking.isEmpty(), qPrintable("not said in order: " + lacking + "\nsaid:\n" + said.join('\n')));
    for (const QString& line : never)
        QVERIFY2(!said.contains(line), qPrintable("said: " + line));
}

void TestReceiveState::theCameraButton()
{
    ReceiveScript script;
    // Compared as an exact list, so opening the camera may say nothing beyond these four lines.
    QCOMPARE(script.play({"O"}),
             QStringList({"startCamera:0", QString::fromUtf8("cameraButton:1,关闭相机"),
                          QString::fromUtf8("receiveButton:1,开始接收"), "controls:1"}));
    QVERIFY(script.state.cameraOpen() && !script.state.receiving());
    script.play({"P"});
    QVERIFY(script.state.receiving());
    // One press while receiving has to end both: the camera closes and receiving stops with it.
    const QStringList closed = script.play({"O"});
    QVERIFY(!script.state.cameraOpen() && !script.state.receiving());
    QVERIFY(closed.contains(QString::fromUtf8("cameraButton:1,打开相机")));
    QVERIFY(closed.contains(QString::fromUtf8("receiveButton:0,开始接收")));
    QVERIFY(closed.contains("clearView") && closed.contains("controls:0"));
}

// Path separators become underscores, so the proposal cannot lead out of the folder the dialog
// shows. A name of dots alone would still mean a folder, and so it is replaced altogether.
void TestReceiveState::theSaveDialogProposesASafeName_data()
{
    QTest::addColumn<QString>("transferName");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("a name the sender makes is proposed as it is") << "f_1.tar.gz"
                                                                  << "f_1.tar.gz";
    QTest::newRow("an absolute path is proposed as a plain name") << "/etc/hosts"
                                                                  << "_etc_hosts";
    QTest::newRow("a parent folder is proposed as a plain name") << "../x"
                                                                 << ".._x";
    QTest::newRow("dots alone get a fixed name") << ".."
                                                 << "received";
}

void TestReceiveState::theSaveDialogProposesASafeName()
{
    QFETCH(QString, transferName);
    // The S without a path cancels the first dialog, which brings the second question.
    QFETCH(QString, proposed);
    // Asked first, and again after a cancelled dialog, with the same name.
    const QStringList said = script({"O", "P", "H " + transferName + " 1", "B 0 " + oneBlock(), "S"});
    QCOMPARE(said.count("askPath:" + proposed), 2);
}

// The log lines count one conflict with one copy kept, in the failing row as well. They differ in
// whether a later copy of block 1 made the file.
void TestReceiveState::aBlockReadWrongFirstIsMendedByALaterCopy_data()
{
    QTest::addColumn<bool>("laterCopyRight");
    QTest::addColumn<bool>("afterTheLastBlock");
    QTest::addColumn<QString>("logLine");
    const QString mended = "f.bin: conflicts: 1 (1 kept); a later copy of block 1 made the file";
    QTest::newRow("a right later copy makes the file") << true << false << mended;
    QTest::newRow("a right copy read after the last block makes the file") << true << true << mended;
    QTest::newRow("a later copy that is wrong as well keeps the transfer waiting")
        << false << false << "f.bin: conflicts: 1 (1 kept); no copy made the file";
}

void TestReceiveState::aBlockReadWrongFirstIsMendedByALaterCopy()
{
    QFETCH(bool, laterCopyRight);
    QFETCH(bool, afterTheLastBlock);
    QFETCH(QString, logLine);
    const QStringList blocks = blocksOf(tessary::makeTransferText(sampleFile()));
    // Block 1 needs other blocks after it, so that a later copy can arrive both before and after
    // the last missing block.
    QVERIFY(blocks.size() >= 3);
    // Changes one character at the given place: A becomes B and anything else becomes A, so the
    // result always differs from the right text. Places 7 and 30 give two wrong copies that also
    // differ from each other.
    auto misread = [&](int at) {
        QString text = blocks.at(1);
        text[at] = text.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return text;
    };
    const QString laterCopy = "B 1 " + (laterCopyRight ? blocks.at(1) : misread(30));
    // The wrong copy of block 1 is the first block read, so it is the one stored and the later
    // copy is the conflict.
    QStringList steps = {"O", "P", QString("H f.bin %1").arg(blocks.size()), "B 1 " + misread(7)};
    if (!afterTheLastBlock)
        steps.append(laterCopy);
    for (int i = 0; i < blocks.size(); ++i) {
        if (i != 1)
            steps.append(QString("B %1 %2").arg(i).arg(blocks.at(i)));
    }
    if (afterTheLastBlock)
        steps.append(laterCopy);
    // This is a check too: QTest fails the test if the announced message never comes. It has to be
    // set up before the steps are played.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(logLine));
    const QStringList said = script(steps);
    // Blocks that do not make the file ask for no path until a copy that does.
    QCOMPARE(said.contains("askPath:f.bin"), laterCopyRight);
    // The checking text appears when the last block comes and no copy so far makes the file. With
    // the right copy already there, as in the first row, the file is made at once and the text is
    // never said.
    QCOMPARE(said.contains(checking), afterTheLastBlock || !laterCopyRight);
}

void TestReceiveState::theFileSavedIsTheOneTheBlocksMake()
{
    // The first copy of block 1 is read wrong; its right copy, read after the last block, makes the file.
    const QStringList blocks = blocksOf(tessary::makeTransferText(sampleFile()));
    QString wrong = blocks.at(1);
    wrong[7] = wrong.at(7) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Kept beyond the first steps because the outcomes in its member last carry the bytes to
    // write, which the text lines do not show.
    ReceiveScript script;
    QStringList steps = {"O", "P", QString("H f.bin %1").arg(blocks.size()), "B 1 " + wrong};
    for (int i = 0; i < blocks.size(); ++i) {
        if (i != 1)
            steps.append(QString("B %1 %2").arg(i).arg(blocks.at(i)));
    }
    steps.append("B 1 " + blocks.at(1));
    QTest::ignoreMessage(QtInfoMsg, "f.bin: conflicts: 1 (1 kept); a later copy of block 1 made the file");
    QStringList said = script.play(steps);
    // The three lines must come in this order: checking at the last block, then complete and the
    // path question once the right copy is read.
    QVERIFY2(notInOrder(said, {checking, complete, "askPath:f.bin"}).isEmpty(), qPrintable(said.join('\n')));
    script.play({"S /d/f.bin"});
    // The emptiness check comes first, since last() needs a list with at least one entry.
    QVERIFY(!script.last.isEmpty() && script.last.last().kind == ReceiveOutcome::Kind::Write);
    // The bytes handed over for writing are those of the file itself, not the transfer text that
    // the blocks carry.
    QCOMPARE(script.last.last().bytes, sampleFile());
}

void TestReceiveState::statusIsToldAtOnceForNewBlocksAndPacedForCopies()
{
    ReceiveScript script;
    script.play({"O", "P", "H f.bin 8"});
    // Plays one step and returns just the status and timer outcomes it caused. The list is emptied
    // first so that nothing from earlier steps is mixed in.
    auto told = [&script](const QString& line) {
        script.last.clear();
        script.play({line});
        QStringList lines;
        for (const ReceiveOutcome& o : script.last) {
            if (o.kind == ReceiveOutcome::Kind::Status || o.kind == ReceiveOutcome::Kind::StatusTimer)
                lines.append(describe(o));
        }
        return lines;
    };
    // A new block at once, with a refresh set while blocks are missing.
    QCOMPARE(told("B 0 QUJD"), QStringList({"timer:-1", "status:1/8 0 -1", "timer:1000"}));
    // A copy 100 ms later waits for the rest of the interval.
    QCOMPARE(told("T 100"), QStringList());
    // Copies are told at most once in 250 ms: 100 ms have passed since the last status, so the
    // timer is set for the other 150.
    QCOMPARE(told("B 0 QUJD"), QStringList("timer:150"));
    // T moves the clock and nothing more; the timer going off is a step of its own, D.
    QCOMPARE(told("T 150"), QStringList());
    // Two codes in 250 ms: 4 a second.
    QCOMPARE(told("D"), QStringList({"timer:-1", "status:1/8 4 -1", "timer:1000"}));
    // Paused: the count without a rate or a time left, and no refresh.
    QCOMPARE(told("P"), QStringList({"timer:-1", "status:1/8 -1 -1"}));
}

void TestReceiveState::rateFallsWhenCodesStopComing()
{
    ReceiveScript script;
    script.play({"O", "P", "H f.bin 40"});
    // The clock moves after each block, the last one included, so the blocks lie at 0 to 900 ms
    // and the status is asked for at 1000.
    for (int b = 0; b < 10; ++b)
        script.play({QString("B %1 QUJD").arg(b), "T 100"});
    // The time left is rounded up to whole milliseconds: 30 missing blocks at 9 a second take
    // 3333.3 ms, told as 3334.
    QStringList said = script.play({"D"});
    // Ten blocks 100 ms apart, told 100 ms after the last: 9 intervals in a second, 30 missing blocks.
    QCOMPARE(said, QStringList("status:10/40 9 3334"));
    // Nothing more comes: the refreshes say the rate fell to nothing and the time left is unknown.
    script.play({"T 1000", "D", "T 1000", "D"});
    // By now three seconds have passed without a code. A time left worked out from a rate of 0
    // would have no value, so -1 stands for unknown.
    said = script.play({"T 1000", "D"});
    QCOMPARE(said, QStringList("status:10/40 0 -1"));
}

void TestReceiveState::timeLeftCountsNewBlocksNotCopies()
{
    ReceiveScript script;
    script.play({"O", "P", "H f.bin 100"});
    // Six new blocks 400 ms apart, each read four times 100 ms apart: codes come four times as fast.
    QStringList said;
    // Makes 24 codes over 2400 ms, of which the first of each four is a new block and the other
    // three are copies.
    for (int b = 0; b < 6; ++b) {
        for (int copy = 0; copy < 4; ++copy)
            said = script.play({QString("B %1 QUJD").arg(b), "T 100"});
    }
    // 94 missing blocks at 5 per 2.4 s take 45.12 s. Worked out from the code rate of 9.58 the
    // answer would be about 9.8 s, far too short.
    said = script.play({"D"});
    // 23 intervals between codes in 2.4 s; 5 between new blocks in the same 2.4 s: 94 missing at 2.08 a second.
    QCOMPARE(said, QStringList("status:6/100 9.58333 45120"));
}

QTEST_GUILESS_MAIN(TestReceiveState)
#include "tst_receivestate.moc"
