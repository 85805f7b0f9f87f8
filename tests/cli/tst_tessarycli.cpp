/*
 * Runs the built tessary-cli as a child process and judges it by its exit code, its two output
 * streams and the files it leaves. The usual path is to write random bytes to a file, let send
 * turn them into a folder of QR code pictures, change or mix those pictures, and let receive put
 * the file together again. Inputs that send would not make are drawn here with QZXing from
 * payloads built by the program's own functions. The tests keep their files in a QTemporaryDir,
 * and relative paths work only where runCli is given that folder as the working folder. Tests that
 * need root, ffmpeg or a special disk are skipped where these are not to be had.
 */
#include "fileaccess.h"
#include "fileload.h"
#include "fixtures.h"
#include "fusedisk.h"
#include "hostile.h"
#include "nearlyfulldisk.h"
#include "payload.h"
#include "peakmemory.h"
#include "quietzone.h"
#include "qzxing.h"
#include "terminal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using tessary::testsupport::AclGroup;
using tessary::testsupport::AclMask;
using tessary::testsupport::AclOthers;
using tessary::testsupport::AclOwner;
using tessary::testsupport::AclUser;
using tessary::testsupport::attributeOf;
using tessary::testsupport::posixAcl;
using tessary::testsupport::randomBytes;
using tessary::testsupport::readableBy;
using tessary::testsupport::readAll;
using tessary::testsupport::setAttribute;
using tessary::testsupport::writeBytes;

namespace {

// What one run left behind. The tests expect 0 for success, 1 for a receive that ends without a
// whole file, and 2 for a refusal or an error. The -1 stays when the program did not start, hung
// or crashed, and as no test expects it, such a run cannot pass for a planned failure.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Without workDir the child runs in the test program's own folder, so a caller that passes
// relative paths has to give one. While waiting, QProcess goes on collecting both streams, so a
// child that prints a lot does not block on a full pipe.
Run runCli(const QStringList& arguments, const QString& workDir = QString(),
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(QStringLiteral(TESSARY_CLI), arguments);
    Run run;
    // A bound for a hung program only; a normal run takes seconds.
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("tessary-cli did not finish");
        return run;
    }
    // After a crash exitCode() means nothing, so -1 stands in its place.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The value of a "key: value" line of the program's output.
QString valueOf(const QString& output, const QString& key)
{
    // The key must start the line, and the first match wins. A key that is not there gives an
    // empty string, which the tests use to check that a line such as "saved" was not printed.
    const QString prefix = key + QStringLiteral(": ");
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}

QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The Chinese characters take three bytes each in UTF-8, so this text is not plain ASCII, and the
// running number makes each line different.
QByteArray textFile()
{
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("第%1行: the quick brown fox jumps over %2 lazy dogs\n").arg(i).arg(i * 7 % 13).toUtf8();
    return text;
}

// Exactly the largest file the sender takes, yet only a few hundred codes: a kilobyte of random bytes again
// and again, each copy followed by its own number, so that every part of the file differs.
QByteArray limitFile()
{
    const QByteArray chunk = randomBytes(1000, 7);
    QByteArray data;
    data.reserve(int(tessary::maxFileSize) + 1004);
    // Each round adds 1004 bytes, so 5222 rounds give 5,242,888, and the cut after the loop takes
    // the last 8 away to leave exactly 5,242,880. The reserve covers this overshoot, which is
    // always less than one round.
    for (quint32 i = 0; data.size() < tessary::maxFileSize; ++i) {
        data += chunk;
        data.append(reinterpret_cast<const char*>(&i), 4);
    }
    data.truncate(int(tessary::maxFileSize));
    return data;
}

// Every entry of a folder, hidden ones too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Sorted by name. send pads the block numbers of a transfer to one width, as in 00.png, so the
// position in this list is also the block number while no picture is missing. A folder that does
// not exist gives an empty list.
QStringList codeFiles(const QString& dir)
{
    return QDir(dir).entryList({"*.png"}, QDir::Files, QDir::Name);
}

// The block a code file of `send` holds, read from the digits its name starts with.
int blockOfCodeFile(const QString& name)
{
    // Both "07.png" and "07-a.png" give 7, so pictures copied under a longer name can still be
    // traced to their block. A name without a leading digit gives -1.
    const QString base = QFileInfo(name).fileName();
    int digits = 0;
    while (digits < base.size() && base.at(digits).isDigit())
        ++digits;
    return digits > 0 ? base.left(digits).toInt() : -1;
}

} // namespace

// The slots do not build on each other: each makes its own input, so one can be run alone. A slot
// with a _data partner runs once for each row of that table.
class TestTessaryCli : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void sendWritesTheWindowsCodeImages_data();
    void sendWritesTheWindowsCodeImages();
    void shuffledAndRepeatedFramesComeBackWhole();
    void framesOfAnotherTransferAreRejected();
    void aMissingBlockGivesExitCode1AndTheList();
    void onlyCompletesAnEarlierPartialReceive();
    void anExistingOutputIsLeftAlone_data();
    void anExistingOutputIsLeftAlone();
    void forceKeepsTheAclAndAttributes();
    void aFolderThatCannotBeSyncedIsToldAsItIs();
    void namesAreKeptAndShownSafely_data();
    void namesAreKeptAndShownSafely();
    void aFullDiskIsAnError_data();
    void aFullDiskIsAnError();
    void aBlockReadWrongIsMendedByALaterCopy_data();
    void aBlockReadWrongIsMendedByALaterCopy();
    void aVideoOfTheCodesIsReceivedWhole_data();
    void aVideoOfTheCodesIsReceivedWhole();
    void sendRefusesWhatTheWindowRefusesInOneLine_data();
    void sendRefusesWhatTheWindowRefusesInOneLine();
    void sendRefusesAFolderHoldingAnotherTransfersCodes();
    void anUnusableOutputIsRefusedBeforeAnyFrame_data();
    void anUnusableOutputIsRefusedBeforeAnyFrame();
    void theReportFollowsTheOutputsRules_data();
    void theReportFollowsTheOutputsRules();
    void aReportThatCannotBeWrittenFailsLoudly();
    void theReportIsNeverTheReceivedFileOnACaseBlindStick_data();
    void theReportIsNeverTheReceivedFileOnACaseBlindStick();
    void namesFromOutsideAreEscaped();
    void commandLineConventions_data();
    void commandLineConventions();
    void loopbackReceivesAFileWhole_data();
    void loopbackReceivesAFileWhole();
    void namesThatAreNotUtf8AreRead();
    void libraryWarningsAreLinesOfTheProgram_data();
    void libraryWarningsAreLinesOfTheProgram();
    void anAnimatedPngIsReadAsAVideo_data();
    void anAnimatedPngIsReadAsAVideo();
    void aStrayFirstCodeDecidesNothing_data();
    void aStrayFirstCodeDecidesNothing();
    void aCompleteStrayTransferFirstDoesNotWin_data();
    void aCompleteStrayTransferFirstDoesNotWin();
    void manyOneFrameTransfersDoNotEvictTheRealOne_data();
    void manyOneFrameTransfersDoNotEvictTheRealOne();
    void sendTakesAFolderWithAStrayPictureAndRefusesAFile();
    void sendOnAFullDiskIsAnError_data();
    void sendOnAFullDiskIsAnError();
    void sendNeverWritesThroughALinkNorIntoASpecialFile_data();
    void sendNeverWritesThroughALinkNorIntoASpecialFile();
    void aHostilePictureIsReadOrRefusedWithinTheMemoryBound_data();
    void aHostilePictureIsReadOrRefusedWithinTheMemoryBound();
    void sendJudgesAPictureInItsFolderWithinTheMemoryBound_data();
    void sendJudgesAPictureInItsFolderWithinTheMemoryBound();
    void sendReadsOnlyPicturesThatCanBeCodes_data();
    void sendReadsOnlyPicturesThatCanBeCodes();
};

void TestTessaryCli::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("grid");

    QTest::newRow("random bytes come back byte for byte") << "noise.bin" << randomBytes(4000, 1) << 1;
    QTest::newRow("a text file comes back byte for byte") << "notes.txt" << textFile() << 1;
    QTest::newRow("a one-byte file comes back") << "one" << QByteArray("x") << 1;
    QTest::newRow("a file of exactly 5242880 bytes comes back byte for byte") << "limit.dat" << limitFile() << 1;
    // 61 blocks: the last picture of either grid holds fewer codes.
    QTest::newRow("pictures of 2 x 2 codes") << "noise.bin" << randomBytes(6300, 3) << 2;
    // 61 blocks make 16 pictures of 2 x 2, the last with a single code, and 7 pictures of 3 x 3,
    // the last with 7 codes.
    QTest::newRow("pictures of 3 x 3 codes") << "noise.bin" << randomBytes(6300, 3) << 3;
}

// Sends a file and receives it again in two separate runs, so nothing but the pictures passes
// between them. Both runs print a checksum, and each is compared with one computed here from the
// original bytes.
void TestTessaryCli::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(int, grid);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QVERIFY(writeBytes(file, contents));

    // Options before the arguments here, after them below.
    const QStringList gridOption = grid > 1 ? QStringList {"--grid", QString::number(grid)} : QStringList();
    const Run sent = runCli(QStringList {"send", "-o", dir.filePath("codes")} + gridOption + QStringList {file});
    QVERIFY2(sent.code == 0, qPrintable(sent.err));
    const int blocks = valueOf(sent.out, "blocks").toInt();
    // The number of blocks divided by the codes in a picture, rounded up: for 61 blocks and a grid
    // of 2 this is (61 + 3) / 4 = 16.
    QCOMPARE(codeFiles(dir.filePath("codes")).size(), (blocks + grid * grid - 1) / (grid * grid));
    // The transfer name can be shorter than the file's name, so the expected one comes from the
    // function that makes it.
    QCOMPARE(valueOf(sent.out, "name"), tessary::makeTransferName(file));
    QCOMPARE(valueOf(sent.out, "sha256"), sha256(contents));

    const Run received = runCli({"receive", dir.filePath("codes"), "-o", dir.filePath("back")});
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), contents);
    QCOMPARE(valueOf(received.out, "sha256"), sha256(contents));
    QCOMPARE(valueOf(received.out, "bytes"), QString::number(contents.size()));
}

void TestTessaryCli::sendWritesTheWindowsCodeImages_data()
{
    QTest::addColumn<QStringList>("sizeOption");
    QTest::addColumn<int>("side");

    QTest::newRow("the default is the window's 260-pixel code") << QStringList() << 260;
    QTest::newRow("--size draws the same code at another side") << QStringList {"--size", "333"} << 333;
}

void TestTessaryCli::sendWritesTheWindowsCodeImages()
{
    QFETCH(QStringList, sizeOption);
    QFETCH(int, side);
    QTemporaryDir dir;
    const QString file = dir.filePath("project_plan_v2.xlsx");
    QVERIFY(writeBytes(file, randomBytes(1200, 2)));
    const Run sent = runCli(QStringList {"send", file, "-o", dir.filePath("codes")} + sizeOption);
    QVERIFY2(sent.code == 0, qPrintable(sent.err));

    // The expected pictures are made in this process: loadFileForSending gives the payloads,
    // QZXing draws each one, and withQuietZone adds the margin. The program has to match them
    // pixel for pixel, so a change to any of these steps must reach both sides.
    const tessary::SendFile loaded = tessary::loadFileForSending(file);
    QVERIFY(loaded.ok());
    // The transfer name keeps the last 10 of the 20 characters here, so the extension survives.
    QCOMPARE(valueOf(sent.out, "name"), QString("an_v2.xlsx"));
    const QStringList files = codeFiles(dir.filePath("codes"));
    QCOMPARE(files.size(), loaded.payloads.size());
    for (const QString& name : files) {
        const QImage written(dir.filePath("codes/" + name));
        const QImage expected = tessary::withQuietZone(
            QZXing::encodeData(loaded.payloads.at(blockOfCodeFile(name)), QZXing::EncoderFormat_QR_CODE,
                               QSize(side, side), QZXing::EncodeErrorCorrectionLevel_M, false, false));
        // The side is that of the code alone. The quiet zone around it makes the picture larger.
        QVERIFY(written.width() > side);
        QCOMPARE(written.size(), expected.size());
        // A picture read back from a PNG can have another pixel format than the one drawn, so both
        // are brought to the same format before they are compared.
        QCOMPARE(written.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    }
}

void TestTessaryCli::shuffledAndRepeatedFramesComeBackWhole()
{
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(3000, 3);
    QVERIFY(writeBytes(dir.filePath("shuffled.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("shuffled.bin"), "-o", dir.filePath("codes")}).code, 0);

    // Every code under a random name, a third of them twice.
    QVERIFY(QDir(dir.path()).mkdir("mixed"));
    // The fixed seed gives the same names, and so the same reading order, in each run of the test.
    QRandomGenerator rng(11);
    QHash<QString, int> blockOfFrame;
    const QStringList files = codeFiles(dir.filePath("codes"));
    // The first round copies each code once. The second adds another copy of blocks 0, 3, 6 and so
    // on, under a new name.
    for (int copy = 0; copy < 2; ++copy) {
        for (const QString& name : files) {
            const int block = blockOfCodeFile(name);
            if (copy == 1 && block % 3 != 0)
                continue;
            const QString frame = QString("%1.png").arg(rng.generate64());
            QVERIFY(QFile::copy(dir.filePath("codes/" + name), dir.filePath("mixed/" + frame)));
            // Remembers which block went under which random name, as the name no longer tells it.
            // The report is checked against this.
            blockOfFrame.insert(frame, block);
        }
    }

    const Run received = runCli(
        {"receive", "--report", dir.filePath("report.txt"), "-o", dir.filePath("back"), dir.filePath("mixed")});
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), contents);
    const QStringList lines = QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n', Qt::SkipEmptyParts);
    // Each different code needs a line. How many of the repeated frames are reported as well is
    // left open.
    QVERIFY(lines.size() >= files.size());
    for (const QString& line : lines) {
        const QStringList fields = line.split('\t');
        // A line is the frame's path, a tab and the block number. A third field would mark
        // something unusual, such as a conflict, which exact copies must not cause.
        QCOMPARE(fields.size(), 2);
        const QString frame = QFileInfo(fields.at(0)).fileName();
        QVERIFY2(blockOfFrame.contains(frame), qPrintable(line));
        QCOMPARE(fields.at(1), QString::number(blockOfFrame.value(frame)));
    }
}

void TestTessaryCli::framesOfAnotherTransferAreRejected()
{
    QTemporaryDir dir;
    const QByteArray mine = randomBytes(2500, 4);
    QVERIFY(writeBytes(dir.filePath("mine.bin"), mine));
    QVERIFY(writeBytes(dir.filePath("theirs.bin"), randomBytes(2500, 5)));
    QCOMPARE(runCli({"send", dir.filePath("mine.bin"), "-o", dir.filePath("a")}).code, 0);
    QCOMPARE(runCli({"send", dir.filePath("theirs.bin"), "-o", dir.filePath("b")}).code, 0);

    // In name order: my block 0 first, which fixes the transfer, then the other transfer's block 0, and so on;
    // a code that is no payload and a frame without a code come next.
    QVERIFY(QDir(dir.path()).mkdir("mixed"));
    // chopped(4) takes ".png" off, so block 0 of the two transfers becomes 00-a.png and 00-b.png,
    // and the two transfers alternate in name order.
    for (const QString& name : codeFiles(dir.filePath("a")))
        QVERIFY(QFile::copy(dir.filePath("a/" + name), dir.filePath("mixed/" + name.chopped(4) + "-a.png")));
    for (const QString& name : codeFiles(dir.filePath("b")))
        QVERIFY(QFile::copy(dir.filePath("b/" + name), dir.filePath("mixed/" + name.chopped(4) + "-b.png")));
    QVERIFY(QZXing::encodeData("hello, world", QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                               QZXing::EncodeErrorCorrectionLevel_M, false, false)
                .save(dir.filePath("mixed/0-c.png")));
    QImage blank(260, 260, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QVERIFY(blank.save(dir.filePath("mixed/0-d.png")));

    const Run received = runCli(
        {"receive", dir.filePath("mixed"), "-o", dir.filePath("back"), "--report", dir.filePath("report.txt")});
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), mine);
    QCOMPARE(valueOf(received.out, "name"), QString("mine.bin"));
    // The summary says that another transfer was in the input, and how many frames it held.
    const QString others = valueOf(received.out, "other transfers");
    QVERIFY2(others.contains("theirs.bin"), qPrintable(received.out));

    // Counts what was rejected for either reason: a code of the other transfer, or the plain text
    // that is no payload. A picture without a code is not rejected but reported as "none".
    int rejected = 0;
    for (const QString& line : QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 2);
        if (fields.at(0).endsWith("-b.png") || fields.at(0).endsWith("-c.png")) {
            QCOMPARE(fields.at(1), QString("rejected"));
            ++rejected;
        } else if (fields.at(0).endsWith("-d.png")) {
            QCOMPARE(fields.at(1), QString("none"));
        } else {
            QCOMPARE(fields.at(1), QString::number(blockOfCodeFile(QFileInfo(fields.at(0)).fileName())));
        }
    }
    QVERIFY(rejected >= codeFiles(dir.filePath("b")).size() - 1);
    // The line starts with the number of frames. The "hello, world" code is rejected as well but
    // belongs to no transfer, which is why one is taken off.
    QCOMPARE(others.section(' ', 0, 0).toInt(), rejected - 1);
}

void TestTessaryCli::aMissingBlockGivesExitCode1AndTheList()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("gappy.bin"), randomBytes(2000, 6)));
    QCOMPARE(runCli({"send", dir.filePath("gappy.bin"), "-o", dir.filePath("codes")}).code, 0);
    const QStringList files = codeFiles(dir.filePath("codes"));
    // Block 5 is then not the last one, so a later block shows that the list names a real gap and
    // does not just stop at the highest block seen.
    QVERIFY(files.size() > 6);
    QVERIFY(QFile::remove(dir.filePath("codes/" + files.at(2))));
    QVERIFY(QFile::remove(dir.filePath("codes/" + files.at(5))));

    const Run received = runCli({"receive", dir.filePath("codes"), "-o", dir.filePath("back")});
    // Missing blocks are no error of the program, so the code is 1 and not 2. Nothing is saved,
    // not even the part that came through.
    QCOMPARE(received.code, 1);
    QCOMPARE(valueOf(received.out, "missing"), QString("2,5"));
    QVERIFY(valueOf(received.out, "incomplete").contains("2 missing"));
    QVERIFY(!QFile::exists(dir.filePath("back")));
}

// Plays a repair from end to end: a receive with gaps, a second send of just the missing blocks,
// and a receive over both folders.
void TestTessaryCli::onlyCompletesAnEarlierPartialReceive()
{
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(2500, 7);
    QVERIFY(writeBytes(dir.filePath("resume.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("resume.bin"), "-o", dir.filePath("first")}).code, 0);
    const QStringList files = codeFiles(dir.filePath("first"));
    for (const int lost : {2, 5, 6, 7})
        QVERIFY(QFile::remove(dir.filePath("first/" + files.at(lost))));

    const Run partial = runCli({"receive", dir.filePath("first"), "-o", dir.filePath("back")});
    QCOMPARE(partial.code, 1);
    const QString missing = valueOf(partial.out, "missing");
    // Neighbouring blocks are joined to a range: 2, 5, 6 and 7 become "2,5-7". The same text goes
    // to --only below without any change, so what receive prints and what send accepts have to
    // stay in step.
    QCOMPARE(missing, QString("2,5-7"));

    const Run replay = runCli({"send", dir.filePath("resume.bin"), "-o", dir.filePath("second"), "--only", missing});
    QVERIFY2(replay.code == 0, qPrintable(replay.err));
    QCOMPARE(codeFiles(dir.filePath("second")).size(), 4);

    // Both folders are given, as the blocks that came through the first time are read from their
    // pictures again.
    const Run whole = runCli({"receive", dir.filePath("first"), dir.filePath("second"), "-o", dir.filePath("back")});
    QVERIFY2(whole.code == 0, qPrintable(whole.err + whole.out));
    QCOMPARE(readAll(dir.filePath("back")), contents);
}

void TestTessaryCli::anExistingOutputIsLeftAlone_data()
{
    QTest::addColumn<QStringList>("outputOption");
    QTest::addColumn<QString>("target");

    QTest::newRow("a file named with -o") << QStringList {"-o", "mine.txt"} << "mine.txt";
    QTest::newRow("a file of the transfer's name in the current folder") << QStringList() << "taken.bin";
    QTest::newRow("a file of the transfer's name in the -o folder") << QStringList {"-o", "inbox"} << "inbox/taken.bin";
}

void TestTessaryCli::anExistingOutputIsLeftAlone()
{
    QFETCH(QStringList, outputOption);
    QFETCH(QString, target);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(1500, 8);
    // The file sent lies in a folder of its own, so that its name, taken.bin, is still free in the
    // working folder and in inbox for the file that must survive.
    QVERIFY(QDir(dir.path()).mkpath("sent") && QDir(dir.path()).mkpath("inbox"));
    QVERIFY(writeBytes(dir.filePath("sent/taken.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("sent/taken.bin"), "-o", dir.filePath("codes")}).code, 0);
    QVERIFY(writeBytes(dir.filePath(target), "precious"));

    // Without -o the file goes to the child's working folder, which is why dir is passed along
    // here.
    const Run refused = runCli(QStringList {"receive", "codes"} + outputOption, dir.path());
    QCOMPARE(refused.code, 2);
    // The message has to name the way out as well as the obstacle.
    QVERIFY2(refused.err.contains("already exists") && refused.err.contains("--force"), qPrintable(refused.err));
    QCOMPARE(readAll(dir.filePath(target)), QByteArray("precious"));

    // The same command with --force shows that only the existing file stood in the way.
    const Run forced = runCli(QStringList {"receive", "codes", "--force"} + outputOption, dir.path());
    QVERIFY2(forced.code == 0, qPrintable(forced.err));
    QCOMPARE(readAll(dir.filePath(target)), contents);
}

void TestTessaryCli::forceKeepsTheAclAndAttributes()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        QSKIP("reading as another user needs root and the user nobody");
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(1500, 28);
    QVERIFY(writeBytes(dir.filePath("sent.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("sent.bin"), "-o", dir.filePath("codes")}).code, 0);
    // The folder is open to all; the file is not open to nobody, by its ACL.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString target = dir.filePath("kept.bin");
    const QByteArray name = QFile::encodeName(target);
    QVERIFY(writeBytes(target, "old"));
    QCOMPARE(::chmod(name.constData(), 0644), 0);
    // The numbers are the usual permission bits: 6 is read and write, 4 is read, 0 is nothing. The
    // user nobody is refused by an entry of his own, while the group and others may read. If the
    // replaced file kept its mode but lost the ACL, nobody could read it, and the last check of
    // this test would find that.
    const QByteArray acl
        = posixAcl({{AclOwner, 6}, {AclUser, 0, nobody->pw_uid}, {AclGroup, 4}, {AclMask, 4}, {AclOthers, 4}});
    if (!setAttribute(target, "system.posix_acl_access", acl) || !setAttribute(target, "user.note", "from the archive"))
        QSKIP("the temporary folder's file system keeps no ACLs or user attributes");
    // Checked before the run as well. Without this, the check at the end could pass on a system
    // where nobody cannot reach the file for some other reason, or fail for a cause that has
    // nothing to do with replacing.
    QVERIFY(!readableBy(nobody->pw_uid, nobody->pw_gid, target));

    const Run forced = runCli({"receive", dir.filePath("codes"), "-o", target, "--force"});
    QVERIFY2(forced.code == 0, qPrintable(forced.err));
    QCOMPARE(readAll(target), contents);
    QCOMPARE(attributeOf(target, "user.note"), QByteArray("from the archive"));
    // The list is compared byte for byte: an ACL rebuilt with other entries would not do, even if
    // it still kept nobody out.
    QCOMPARE(attributeOf(target, "system.posix_acl_access"), acl);
    QVERIFY(!readableBy(nobody->pw_uid, nobody->pw_gid, target));
}

void TestTessaryCli::aFolderThatCannotBeSyncedIsToldAsItIs()
{
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(1500, 29);
    QVERIFY(writeBytes(dir.filePath("sent.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("sent.bin"), "-o", dir.filePath("codes")}).code, 0);
    QVERIFY(QDir(dir.path()).mkdir("out"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the receive below gets the preloaded library. The send above ran with the normal
    // environment, so the pictures are made without the failure.
    environment.insert("LD_PRELOAD", TESSARY_FAIL_FOLDER_SYNC);
    // AddressSanitizer wants to come first; the preloaded file only wraps one call.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");

    const Run run
        = runCli({"receive", dir.filePath("codes"), "-o", dir.filePath("out/got.bin")}, QString(), environment);
    // A failure, that says the file is there, whole, and what it may still lose.
    QCOMPARE(run.code, 2);
    QCOMPARE(readAll(dir.filePath("out/got.bin")), contents);
    // One line has to carry it all: the path, that the file is whole, the system's reason and the
    // risk that remains. The words "nothing was saved" would be false here, as the contents check
    // above shows.
    QVERIFY2(run.err.count('\n') == 1 && run.err.contains(dir.filePath("out/got.bin") + " is saved whole")
                 && run.err.contains(QString::fromLocal8Bit(std::strerror(EIO))) && run.err.contains("power cut")
                 && !run.err.contains("nothing was saved"),
             qPrintable(run.err));
    // The checksum is still printed although the exit code is 2, so a user can check the file that
    // is there.
    QCOMPARE(valueOf(run.out, "sha256"), sha256(contents));
}

void TestTessaryCli::namesAreKeptAndShownSafely_data()
{
    QTest::addColumn<QString>("name"); // of the file sent, which is the transfer name
    QTest::addColumn<QString>("saved"); // as printed

    QTest::newRow("a name that starts with a dot keeps it") << ".gitignore"
                                                            << ".gitignore";
    // Printed as ./-rf, the path can be pasted into a command without being read as options. On
    // the disk and in the "name" line it stays -rf.
    QTest::newRow("a name that starts with a dash is shown as no option") << "-rf"
                                                                          << "./-rf";
}

void TestTessaryCli::namesAreKeptAndShownSafely()
{
    QFETCH(QString, name);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(900, 9);
    // The sender makes no name that starts with a dash: the codes are made here, as another sender could.
    QVERIFY(QDir(dir.path()).mkdir("codes"));
    // The same two steps a sender goes through: the file becomes one text, and the text is cut
    // into payloads that carry the name. Here the name is given directly, past the rules of
    // makeTransferName.
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(contents), name);
    for (int i = 0; i < payloads.size(); ++i) {
        QVERIFY(QZXing::encodeData(payloads.at(i), QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                   QZXing::EncodeErrorCorrectionLevel_M, false, false)
                    .save(dir.filePath(QString("codes/%1.png").arg(i))));
    }

    QVERIFY(QDir(dir.path()).mkdir("inbox"));
    // No -o, so the file is saved under the transfer's name in the working folder. An empty inbox
    // keeps it apart from the other files of the test.
    const Run received = runCli({"receive", dir.filePath("codes")}, dir.filePath("inbox"));
    QVERIFY2(received.code == 0, qPrintable(received.err));
    QCOMPARE(valueOf(received.out, "name"), name);
    QCOMPARE(valueOf(received.out, "saved"), saved);
    QCOMPARE(readAll(dir.filePath("inbox/" + name)), contents);
}

void TestTessaryCli::aFullDiskIsAnError_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("a new file") << false;
    QTest::newRow("a file replaced with --force") << true;
}

void TestTessaryCli::aFullDiskIsAnError()
{
    QFETCH(bool, force);
    QTemporaryDir dir;
    // Random bytes hardly compress: 100,000 of them do not fit in the 96 KiB left on the disk.
    const QByteArray contents = randomBytes(100000, 10);
    QVERIFY(writeBytes(dir.filePath("big.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("big.bin"), "-o", dir.filePath("codes")}).code, 0);

    NearlyFullDisk disk(96 * 1024);
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    const QString target = disk.filePath("big.bin");
    if (force)
        QVERIFY(writeBytes(target, "old contents"));
    // The old file has to be there before the disk is filled, as it might find no room afterwards.
    QVERIFY(disk.fill());

    QStringList arguments {"receive", dir.filePath("codes"), "-o", target};
    if (force)
        arguments << "--force";
    const Run received = runCli(arguments);
    QCOMPARE(received.code, 2);
    // The system's own reason must reach the user, as ENOSPC is what tells a full disk from other
    // failures.
    QVERIFY2(received.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(received.err));
    // No "saved" line may be printed for a file that is not there.
    QVERIFY2(valueOf(received.out, "saved").isEmpty(), qPrintable(received.out));
    // A partly written file or a temporary one would show up in this list. With --force only the
    // old file may be left, and its contents are checked as well.
    QCOMPARE(disk.otherFiles(), force ? QStringList("big.bin") : QStringList());
    if (force)
        QCOMPARE(readAll(target), QByteArray("old contents"));
}

void TestTessaryCli::aBlockReadWrongIsMendedByALaterCopy_data()
{
    QTest::addColumn<bool>("laterCopyRight");
    QTest::newRow("a right copy after the transfer was complete saves the file") << true;
    QTest::newRow("a copy that is wrong as well fails cleanly") << false;
}

void TestTessaryCli::aBlockReadWrongIsMendedByALaterCopy()
{
    QFETCH(bool, laterCopyRight);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(2000, 11);
    QVERIFY(writeBytes(dir.filePath("mend.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("mend.bin"), "-o", dir.filePath("codes")}).code, 0);
    const QStringList codes = codeFiles(dir.filePath("codes"));
    QVERIFY(codes.size() > 3);

    // As a reader that returned a wrong text: block 1 in the first folder is one character off, so every block
    // is in when that folder ends and they do not uncompress. The second folder holds another copy of block 1.
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(contents), "mend.bin");
    auto codeImage = [](const QString& payload) {
        return QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                  QZXing::EncodeErrorCorrectionLevel_M, false, false);
    };
    // An A becomes a B and any other character an A, so the text is sure to differ from the right
    // one at this place. A fixed letter alone could happen to be the right one already.
    auto misread = [&](int at) {
        QString text = payloads.at(1);
        text[at] = text.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return text;
    };
    // Position 20, like 40 below, lies behind the eight characters of the number field, such as
    // [000001]. So the code still counts as block 1 and only its data is wrong.
    QVERIFY(codeImage(misread(20)).save(dir.filePath("codes/" + codes.at(1))));
    // Ahead of it, more copies of block 0 than one batch of frames holds (eight on one thread), so that the copy
    // of block 1 is read in a batch after the one that completed the transfer.
    QVERIFY(QDir(dir.path()).mkdir("again"));
    for (int i = 0; i < 9; ++i)
        QVERIFY(QFile::copy(dir.filePath("codes/" + codes.at(0)), dir.filePath(QString("again/a%1.png").arg(i))));
    const QString laterCopy = dir.filePath("again/b.png");
    // The name b.png sorts after a0.png to a8.png, so this is the last frame read. The wrong copy
    // is changed at another place than the first one, so the two differ from each other and
    // neither is right.
    QVERIFY(codeImage(laterCopyRight ? payloads.at(1) : misread(40)).save(laterCopy));

    const Run received = runCli({"receive", dir.filePath("codes"), dir.filePath("again"), "-o", dir.filePath("back"),
                                 "--report", dir.filePath("report.txt"), "--threads", "1"});
    QVERIFY2(valueOf(received.out, "conflicts").startsWith("1 "), qPrintable(received.out));
    const QStringList lines = QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n', Qt::SkipEmptyParts);
    // A copy that differs from the block already held is marked with a third field, whichever of
    // the two is the right one.
    QCOMPARE(lines.last(), laterCopy + "\t1\tconflict");
    if (laterCopyRight) {
        QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
        QVERIFY2(valueOf(received.out, "repaired").startsWith("block 1 "), qPrintable(received.out));
        QCOMPARE(readAll(dir.filePath("back")), contents);
    } else {
        // No block is missing, so this is not the incomplete case with code 1. The blocks are
        // there, but no choice among the copies gives a text that uncompresses, and no file may be
        // left.
        QCOMPARE(received.code, 2);
        QVERIFY2(received.err.contains("do not uncompress"), qPrintable(received.err));
        QVERIFY(!QFile::exists(dir.filePath("back")));
    }
}

void TestTessaryCli::aVideoOfTheCodesIsReceivedWhole_data()
{
    QTest::addColumn<QStringList>("encoding");
    QTest::addColumn<QString>("video");

    // MPEG-4 loses detail and stores colour at half the resolution, as a recorded video would.
    // FFV1 keeps the pixels, so the two rows tell trouble with reading a video from trouble with
    // picture quality.
    QTest::newRow("an MPEG-4 video of the codes")
        << QStringList {"-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p"} << "codes.mp4";
    QTest::newRow("a lossless FFV1 video of the codes") << QStringList {"-c:v", "ffv1"} << "codes.mkv";
}

void TestTessaryCli::aVideoOfTheCodesIsReceivedWhole()
{
    QFETCH(QStringList, encoding);
    QFETCH(QString, video);
    const QString ffmpeg = QStringLiteral(TESSARY_FFMPEG);
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(3500, 10);
    QVERIFY(writeBytes(dir.filePath("film.bin"), contents));
    QCOMPARE(runCli({"send", dir.filePath("film.bin"), "-o", dir.filePath("codes")}).code, 0);

    QProcess encode;
    encode.setWorkingDirectory(dir.path());
    // The glob pattern takes the pictures in name order and shows each for a tenth of a second.
    // The pattern reaches ffmpeg as it is, as QProcess starts no shell.
    encode.start(ffmpeg,
                 QStringList {"-v", "error", "-y", "-framerate", "10", "-pattern_type", "glob", "-i", "codes/*.png"}
                     + encoding + QStringList {video});
    QVERIFY(encode.waitForFinished(300000));
    QVERIFY2(encode.exitCode() == 0, encode.readAllStandardError().constData());

    const Run received = runCli({"receive", dir.filePath(video), "-o", dir.filePath("back")});
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), contents);
}

void TestTessaryCli::sendRefusesWhatTheWindowRefusesInOneLine_data()
{
    // The input's size; -1 for no file at all, -2 for a kernel file whose size lies.
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("a file one byte over 5 MiB is too large")
        << int(tessary::maxFileSize + 1) << "larger than the 5242880 bytes";
    QTest::newRow("an empty file is refused as empty") << 0 << "is empty";
    QTest::newRow("a file that does not exist is refused as missing") << -1 << "does not exist";
    // Its size is a page, its text a few bytes, so the read ends early.
    QTest::newRow("a file that holds less than its size says is refused as cut")
        << -2 << "/sys/devices/system/cpu/online could not be read whole: it ended after";
}

void TestTessaryCli::sendRefusesWhatTheWindowRefusesInOneLine()
{
    QFETCH(int, size);
    QFETCH(QString, reasonPart);
    QTemporaryDir dir;
    QString file = dir.filePath("input.bin");
    if (size >= 0)
        QVERIFY(writeBytes(file, QByteArray(size, 'z')));
    // Pseudo files in /sys state a fixed size whatever they hold. Where this one is missing or its
    // size is no larger than its text, there is no short read to test.
    if (size == -2) {
        file = QStringLiteral("/sys/devices/system/cpu/online");
        if (readAll(file).size() >= QFileInfo(file).size())
            QSKIP("no /sys file whose size is more than it holds");
    }
    const Run sent = runCli({"send", file, "-o", dir.filePath("codes")});
    QCOMPARE(sent.code, 2);
    QVERIFY2(sent.err.contains(reasonPart), qPrintable(sent.err));
    // Exactly one line end: the reason alone, with no usage text or library message around it.
    QCOMPARE(sent.err.count('\n'), 1);
    QVERIFY(sent.out.isEmpty());
    // Holds whether the folder was never made or was made and left empty.
    QVERIFY(codeFiles(dir.filePath("codes")).isEmpty());
}

void TestTessaryCli::sendRefusesAFolderHoldingAnotherTransfersCodes()
{
    QTemporaryDir dir;
    const QByteArray mine = randomBytes(2000, 20);
    const QByteArray theirs = randomBytes(2000, 21);
    QVERIFY(writeBytes(dir.filePath("mine.bin"), mine));
    QVERIFY(writeBytes(dir.filePath("theirs.bin"), theirs));
    QCOMPARE(runCli({"send", dir.filePath("theirs.bin"), "-o", dir.filePath("codes")}).code, 0);
    const QStringList files = codeFiles(dir.filePath("codes"));
    // The bytes of one old code are kept to show that the refused run did not touch it.
    const QByteArray firstCode = readAll(dir.filePath("codes/" + files.first()));

    // Same number of codes, same file names: only what they hold tells the transfers apart.
    const Run refused = runCli({"send", dir.filePath("mine.bin"), "-o", dir.filePath("codes")});
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QCOMPARE(readAll(dir.filePath("codes/" + files.first())), firstCode);

    // The same transfer again, whole or in part, is no conflict.
    QCOMPARE(runCli({"send", dir.filePath("theirs.bin"), "-o", dir.filePath("codes"), "--only", "1"}).code, 0);

    // With --force the new codes take the place of the old ones. As both transfers use the same
    // names, no picture of the old one is left, and the receive after it finds one transfer only.
    const Run forced = runCli({"send", dir.filePath("mine.bin"), "-o", dir.filePath("codes"), "--force"});
    QVERIFY2(forced.code == 0, qPrintable(forced.err));
    const Run received = runCli({"receive", dir.filePath("codes"), "-o", dir.filePath("back")});
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), mine);
}

void TestTessaryCli::anUnusableOutputIsRefusedBeforeAnyFrame_data()
{
    QTest::addColumn<QStringList>("outputOption");

    QTest::newRow("a file in a folder that does not exist") << QStringList {"-o", "missing/file.bin"};
    QTest::newRow("a folder that does not exist") << QStringList {"-o", "missing/"};
    QTest::newRow("a file under a path that is a file") << QStringList {"-o", "plain.txt/file.bin"};
    // --force allows a file to be replaced, not a link to be followed. Otherwise the write would
    // land in a file the user did not name.
    QTest::newRow("a link to a file, even with --force") << QStringList {"-o", "link.bin", "--force"};
    QTest::newRow("a dangling link, even with --force") << QStringList {"-o", "dangling.bin", "--force"};
    // One byte more than the 255 that common file systems take in a name.
    QTest::newRow("a name of 256 bytes") << QStringList {"-o", QString(256, 'n')};
    // Two spellings of one path, so comparing the two texts would not find the clash.
    QTest::newRow("the report's own path") << QStringList {"-o", "same.txt", "--report", "./same.txt"};
}

// Makes the same set of obstacles for each row, and the row's options pick one of them. A complete
// set of codes is there too, so only the output can be the reason for the refusal.
void TestTessaryCli::anUnusableOutputIsRefusedBeforeAnyFrame()
{
    QFETCH(QStringList, outputOption);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("data.bin"), randomBytes(1500, 22)));
    QCOMPARE(runCli({"send", "data.bin", "-o", "codes"}, dir.path()).code, 0);
    QVERIFY(writeBytes(dir.filePath("plain.txt"), "plain"));
    QVERIFY(writeBytes(dir.filePath("elsewhere.bin"), "keep me"));
    // The target is stored as written and is looked up from the folder the link lies in, so it
    // leads to the file next to it.
    QVERIFY(QFile::link("elsewhere.bin", dir.filePath("link.bin")));
    QVERIFY(QFile::link("nowhere.bin", dir.filePath("dangling.bin")));

    const Run received = runCli(QStringList {"receive", "codes"} + outputOption, dir.path());
    QCOMPARE(received.code, 2);
    QVERIFY(!received.err.isEmpty());
    // No frame was read: the summary never came.
    QVERIFY2(received.out.isEmpty(), qPrintable(received.out));
    QCOMPARE(readAll(dir.filePath("elsewhere.bin")), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dir.filePath("nowhere.bin")));
    QCOMPARE(readAll(dir.filePath("plain.txt")), QByteArray("plain"));
}

void TestTessaryCli::theReportFollowsTheOutputsRules_data()
{
    QTest::addColumn<QString>("report"); // what is at the report's path before the run
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("code");

    QTest::newRow("an existing file is kept without --force") << "file" << false << 2;
    QTest::newRow("an existing file is replaced with --force") << "file" << true << 0;
    QTest::newRow("a link is never followed, even with --force") << "link" << true << 2;
    QTest::newRow("a dangling link is never followed") << "dangling" << false << 2;
    QTest::newRow("a new report is written") << "nothing" << false << 0;
    QTest::newRow("a FIFO never blocks, even with --force") << "fifo" << true << 2;
    QTest::newRow("a device is never written, even with --force") << "device" << true << 2;
}

void TestTessaryCli::theReportFollowsTheOutputsRules()
{
    QFETCH(QString, report);
    QFETCH(bool, force);
    QFETCH(int, code);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("data.bin"), randomBytes(1500, 23)));
    QCOMPARE(runCli({"send", "data.bin", "-o", "codes"}, dir.path()).code, 0);
    QVERIFY(writeBytes(dir.filePath("elsewhere.txt"), "keep me"));
    // The kind "nothing" matches none of these branches and leaves the path free.
    if (report == "file")
        QVERIFY(writeBytes(dir.filePath("report.txt"), "keep me"));
    else if (report == "link")
        QVERIFY(QFile::link("elsewhere.txt", dir.filePath("report.txt")));
    else if (report == "dangling")
        QVERIFY(QFile::link("nowhere.txt", dir.filePath("report.txt")));
    else if (report == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("report.txt")).constData(), 0600) == 0);
    // A node of the null device: harmless if written, and a write shows as success.
    else if (report == "device"
             && ::mknod(QFile::encodeName(dir.filePath("report.txt")).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        QSKIP("cannot make a device node: not root");

    // The received file itself has a free path here, so --force makes a difference for the report
    // only.
    QStringList arguments {"receive", "codes", "-o", "back", "--report", "report.txt"};
    if (force)
        arguments << "--force";
    const Run received = runCli(arguments, dir.path());
    QCOMPARE(received.code, code);
    QCOMPARE(readAll(dir.filePath("elsewhere.txt")), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dir.filePath("nowhere.txt")));
    // A report that cannot be used stops the run before anything else happens: no summary is
    // printed and the received file is not saved either. Losing only the report and going on would
    // leave the user without what was asked for.
    if (code != 0) {
        QVERIFY(received.err.contains("report"));
        QVERIFY(received.out.isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("back")));
        if (report == "file")
            QCOMPARE(readAll(dir.filePath("report.txt")), QByteArray("keep me"));
    } else {
        const QStringList lines
            = QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n', Qt::SkipEmptyParts);
        // One line for each picture: there are no repeated, foreign or empty frames in this input.
        QCOMPARE(lines.size(), codeFiles(dir.filePath("codes")).size());
    }
}

void TestTessaryCli::theReportIsNeverTheReceivedFileOnACaseBlindStick_data()
{
    QTest::addColumn<QString>("output"); // on the stick
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("oldReport"); // a report of an earlier run is there
    QTest::newRow("a named output, --force, no report yet") << "OUT.BIN" << true << false;
    QTest::newRow("a named output, --force, an old report") << "OUT.BIN" << true << true;
    QTest::newRow("a named output, no --force") << "OUT.BIN" << false << false;
    QTest::newRow("the stick as the output folder, --force") << "" << true << false;
    // This row is the counterpart to the others. It is recognised further down by the words "tells
    // case apart" in its name, so they must stay in it, and its output column is not used.
    QTest::newRow("a folder that tells case apart takes both") << "OUT.BIN" << true << false;
}

void TestTessaryCli::theReportIsNeverTheReceivedFileOnACaseBlindStick()
{
    QFETCH(QString, output);
    QFETCH(bool, force);
    QFETCH(bool, oldReport);
    QTemporaryDir dir;
    const bool caseBlind = !QString(QTest::currentDataTag()).contains("tells case apart");
    FuseDisk disk(caseBlind ? "vfat" : "none");
    if (caseBlind && !disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    const QByteArray contents = randomBytes(1500, 36);
    QVERIFY(writeBytes(dir.filePath("out.bin"), contents));
    QCOMPARE(runCli({"send", "out.bin", "-o", "codes"}, dir.path()).code, 0);
    // The transfer's name is out.bin; the report is OUT.BIN's other spelling, or the transfer's name's.
    const QString report = disk.filePath(output.isEmpty() ? "OUT.BIN" : "out.bin");
    if (oldReport)
        QVERIFY(writeBytes(report, "old report\n"));
    QStringList arguments {"receive", dir.filePath("codes"), "-o", disk.filePath(output), "--report", report};
    if (force)
        arguments << "--force";
    if (!caseBlind) {
        // An ordinary folder on a file system that tells case apart has room for both names.
        // Refusing every pair that differs only in case would be too strict, and this shows it is
        // not done.
        QVERIFY(QDir(dir.path()).mkdir("local"));
        const Run run
            = runCli({"receive", "codes", "-o", "local/OUT.BIN", "--report", "local/out.bin", "--force"}, dir.path());
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(readAll(dir.filePath("local/OUT.BIN")), contents);
        // A tab, block 0 and a line end are a line of the report, so neither file was written over
        // the other.
        QVERIFY(readAll(dir.filePath("local/out.bin")).contains("\t0\n"));
        return;
    }

    const Run run = runCli(arguments);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("the report and the received file would both be"), qPrintable(run.err));
    // With a named output the clash is known from the two paths, before any input is read. With a
    // folder as output the name comes from the codes, so the clash can be found only after frames
    // were read and the report was begun.
    if (!output.isEmpty()) {
        // Found before any frame was read, and an old report is not even cut.
        QVERIFY2(!run.out.contains("frames:"), qPrintable(run.out));
        QCOMPARE(entries(disk.path()), oldReport ? QStringList("out.bin") : QStringList());
        if (oldReport)
            QCOMPARE(readAll(report), QByteArray("old report\n"));
    } else {
        // The report of this run is there, and nothing replaced it.
        QVERIFY(readAll(report).contains("\t0\n"));
    }
}

void TestTessaryCli::aReportThatCannotBeWrittenFailsLoudly()
{
    // On Linux each write to this device fails as if the disk were full.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full");
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("data.bin"), randomBytes(1500, 24)));
    QCOMPARE(runCli({"send", "data.bin", "-o", "codes"}, dir.path()).code, 0);
    const Run received = runCli({"receive", "codes", "-o", "back", "--report", "/dev/full", "--force"}, dir.path());
    // The codes are all good, so the report is the only reason for the failure. The run must end
    // with 2, name the path, and not print that a file was saved.
    QCOMPARE(received.code, 2);
    QVERIFY2(received.err.contains("/dev/full"), qPrintable(received.err));
    QVERIFY(valueOf(received.out, "saved").isEmpty());
}

void TestTessaryCli::namesFromOutsideAreEscaped()
{
    QTemporaryDir dir;
    // A transfer name that retitles a terminal and an input file name that would start a report line of its own.
    const QString name = QStringLiteral("\x1b]0;x\x07");
    // A payload is the block number, the data, the count field and the transfer name, each field
    // but the data in brackets. Only block 0 is in the input, so the run ends with code 1 and what
    // matters is how the names are printed.
    const QString payload = QStringLiteral("[000000]QUJD[!200000][%1]").arg(name);
    QVERIFY(QDir(dir.path()).mkdir("in"));
    QVERIFY(QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                               QZXing::EncodeErrorCorrectionLevel_M, false, false)
                .save(dir.filePath("in/frame\nforged\t7.png"), "PNG"));

    QVERIFY(QDir(dir.path()).mkdir("out"));
    const Run received = runCli({"receive", "in", "-o", "out/", "--report", "report.txt"}, dir.path());
    QCOMPARE(received.code, 1);
    // The raw control characters may not reach the terminal. The next check finds the escape as
    // the four visible characters \x1b.
    QVERIFY(!received.out.contains(QChar(0x1b)) && !received.out.contains(QChar(0x07)));
    QVERIFY2(valueOf(received.out, "name").contains("\\x1b"), qPrintable(received.out));
    const QStringList lines = QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n', Qt::SkipEmptyParts);
    // Printed raw, the line end in the file name would make a second line, and the tab in it one
    // more field, so "forged" could pass for a frame. Escaped, the name leaves one line with one
    // tab.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().count('\t'), 1);
    QVERIFY2(lines.first().endsWith("\t0"), qPrintable(lines.first()));
    QVERIFY(lines.first().contains("frame\\nforged\\t7.png"));
}

void TestTessaryCli::commandLineConventions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("outPart");
    QTest::addColumn<QString>("errPart");

    // The columns are the arguments, the exit code, a text expected on standard output and one
    // expected on standard error. Help that was asked for goes to standard output with code 0,
    // while misuse is explained on standard error with code 2.
    QTest::newRow("--help shows the three commands")
        << QStringList {"--help"} << 0 << "loopback FILE [--rate N] [--grid N] [--level L]"
        << "";
    QTest::newRow("a command's --help shows its options") << QStringList {"receive", "--help"} << 0 << "--report FILE"
                                                          << "";
    QTest::newRow("help before a command works too") << QStringList {"help", "send"} << 0 << "--only LIST"
                                                     << "";
    QTest::newRow("help prints its Chinese as UTF-8")
        << QStringList {"send", "--help"} << 0 << QString::fromUtf8("\"缺失：2,5-7\"") << "";
    QTest::newRow("no command is an error") << QStringList {} << 2 << ""
                                            << "no command given";
    QTest::newRow("an unknown command is an error") << QStringList {"fetch"} << 2 << ""
                                                    << "no command 'fetch'";
    QTest::newRow("an unknown option is an error") << QStringList {"send", "--speed", "3"} << 2 << ""
                                                   << "speed";
    QTest::newRow("an unknown option points to its command's help") << QStringList {"send", "--bogus"} << 2 << ""
                                                                    << "Try 'tessary-cli send --help'.";
    // The program has one parser for its options, as far as a user can tell, but --size belongs to
    // send. Here it must be named as wrong for receive and not silently ignored.
    QTest::newRow("an option of another command is refused")
        << QStringList {"receive", "x.png", "--size", "300"} << 2 << ""
        << "--size is not an option of receive";
    QTest::newRow("send without -o is refused") << QStringList {"send", "x.bin"} << 2 << ""
                                                << "needs -o DIR";
    QTest::newRow("a bad --only is refused before anything is read")
        << QStringList {"send", "x.bin", "-o", "d", "--only", "4,"} << 2 << ""
        << "";
    QTest::newRow("an input that does not exist is an error") << QStringList {"receive", "nowhere.png"} << 2 << ""
                                                              << "nowhere.png does not exist";
    QTest::newRow("an unknown camera level is refused")
        << QStringList {"loopback", "x.bin", "--level", "foggy"} << 2 << ""
        << "clean, mild, moderate or hard";
    QTest::newRow("a rate beyond the window's 25 is refused")
        << QStringList {"loopback", "x.bin", "--rate", "30"} << 2 << ""
        << "--rate wants a whole number from 1 to 25";
    QTest::newRow("a grid beyond 3 x 3 is refused") << QStringList {"loopback", "x.bin", "--grid", "4"} << 2 << ""
                                                    << "--grid wants a whole number from 1 to 3";
}

void TestTessaryCli::commandLineConventions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, outPart);
    QFETCH(QString, errPart);
    QTemporaryDir dir;
    // The working folder is empty, so names such as x.bin lead to nothing. A row that expects a
    // message about an option shows that the options are judged before the file is looked for.
    const Run run = runCli(arguments, dir.path());
    QCOMPARE(run.code, code);
    // Only a part is compared, so the rest of the wording can change without touching this table.
    // An empty part is found in any text and so asks for nothing.
    QVERIFY2(run.out.contains(outPart), qPrintable(run.out));
    QVERIFY2(run.err.contains(errPart), qPrintable(run.err));
    if (code != 0)
        QVERIFY(!run.err.isEmpty());
}

void TestTessaryCli::loopbackReceivesAFileWhole_data()
{
    QTest::addColumn<QStringList>("grid");
    QTest::addColumn<QString>("channel");
    QTest::newRow("one code a picture") << QStringList {} << "clean camera, 25 codes/s";
    // With a grid the channel line counts pictures instead of codes, as one picture then holds
    // four.
    QTest::newRow("2 x 2 codes a picture on the maximised window")
        << QStringList {"--grid", "2"} << "clean camera, 2x2 codes a picture, 25 pictures/s";
}

// loopback does both ends in one run, so there is no folder of pictures to look at. The test
// relies on the summary instead, and compares its checksum with one computed here from the
// original bytes.
void TestTessaryCli::loopbackReceivesAFileWhole()
{
    QFETCH(QStringList, grid);
    QFETCH(QString, channel);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(1500, 12);
    QVERIFY(writeBytes(dir.filePath("demo.bin"), contents));
    const Run run
        = runCli(QStringList {"loopback", dir.filePath("demo.bin"), "--level", "clean", "--rate", "25"} + grid);
    QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
    QVERIFY2(valueOf(run.out, "channel").startsWith(channel), qPrintable(run.out));
    // The word after the checksum is the program's own verdict. The checksum before it is checked
    // independently, so the verdict alone is not enough to pass.
    QCOMPARE(valueOf(run.out, "sha256"), sha256(contents) + " (identical)");
    QVERIFY(!valueOf(run.out, "goodput").isEmpty());
    // At least one pass over the codes is needed to receive anything. The exact number is left
    // open.
    QVERIFY(valueOf(run.out, "passes").toInt() >= 1);
}

void TestTessaryCli::namesThatAreNotUtf8AreRead()
{
    // The test passes such names to the program as the program reads them: byte for byte.
    if (!tessary::cli::keepUndecodableFileNames())
        QSKIP("the locale is not UTF-8");
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(2000, 34);
    QVERIFY(writeBytes(dir.filePath("data.bin"), contents));
    QCOMPARE(runCli({"send", "data.bin", "-o", "codes"}, dir.path()).code, 0);
    const QStringList codes = codeFiles(dir.filePath("codes"));
    // Every code but the last in a folder under names of Latin-1 bytes; the last one named on its own.
    QVERIFY(QDir(dir.path()).mkdir("mixed"));
    // The loop stops before the last code, which goes under a separate name below. The byte e9 is
    // a letter in Latin-1, but followed by a dash it is not valid UTF-8.
    for (int i = 0; i + 1 < codes.size(); ++i) {
        const QString name = QFile::decodeName("caf\xe9-" + QByteArray::number(i) + ".png");
        QVERIFY(QFile::copy(dir.filePath("codes/" + codes.at(i)), dir.filePath("mixed/" + name)));
    }
    // The byte ff never occurs in UTF-8. This file is named on the command line, while the others
    // are found by listing a folder, so both ways a name can come in are tried.
    const QString last = dir.filePath(QFile::decodeName("last\xff.png"));
    QVERIFY(QFile::copy(dir.filePath("codes/" + codes.last()), last));
    // Put together as bytes, so the name expected on the disk is known exactly and does not depend
    // on how Qt turns it into a string.
    const QByteArray output = QFile::encodeName(dir.path()) + "/out\xfe.bin";

    const Run received = runCli({"receive", dir.filePath("mixed"), last, "-o", QFile::decodeName(output)});
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QFile saved(QFile::decodeName(output));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), contents);
    // Asks the system with the raw bytes. Opening through QFile alone would pass even if the
    // program and the test changed the name in the same way.
    QVERIFY(::access(output.constData(), F_OK) == 0);
    // Shown with the bytes escaped.
    QVERIFY2(valueOf(received.out, "saved").endsWith("out\\xfe.bin"), qPrintable(received.out));
}

namespace {

// A PNG of noise whose compressed pixels stop half way, its chunks still well formed.
QByteArray pngCutShort(const QImage& image)
{
    const QByteArray png = hostile::encoded(image, "PNG");
    // A PNG chunk is a length of four bytes, a type of four letters, the data and a checksum of
    // four bytes. The type is found first, and the length lies just ahead of it.
    const int idat = png.indexOf("IDAT");
    // Covers -1 for no such chunk and a place too close to the start to have a length before it.
    // The empty result then makes a file without a picture.
    if (idat < 4)
        return {};
    const quint32 length = qFromBigEndian<quint32>(png.constData() + idat - 4);
    const QByteArray half = png.mid(idat + 4, int(length / 2));
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(half.size()), chunk.data());
    // The chunk is built again with its new length, so a reader finds its end in the right place.
    // With 8192 bytes of data the new chunk holds the first 4096.
    chunk += "IDAT" + half;
    QByteArray crc(4, '\0');
    // In PNG the checksum covers the type and the data but not the length. A wrong one would make
    // the reader stop at the checksum instead of running out of pixels.
    qToBigEndian<quint32>(hostile::crc32("IDAT" + half), crc.data());
    // Joins what came before the length field, the new chunk, and what follows the old data and
    // its checksum. Only the first IDAT chunk is halved, and any later ones stay as they were.
    return png.left(idat - 4) + chunk + crc + png.mid(idat + 4 + int(length) + 4);
}

} // namespace

void TestTessaryCli::libraryWarningsAreLinesOfTheProgram_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("said");
    // libjpeg speaks through Qt; libpng writes its errors to stderr itself.
    QTest::newRow("libjpeg warns about a JPEG cut short") << "JPEG"
                                                          << "Corrupt JPEG data";
    QTest::newRow("libpng fails on a PNG cut short") << "PNG"
                                                     << "libpng error: ";
}

void TestTessaryCli::libraryWarningsAreLinesOfTheProgram()
{
    QFETCH(QString, format);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // A photo cut short, under a name that would drive the terminal.
    QImage noise(256, 256, QImage::Format_RGB32);
    // Noise compresses badly, so the file is long and a cut in the middle falls into the pixel
    // data and not into the header. The seed keeps the picture the same in each run.
    QRandomGenerator rng(35);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng.generate());
    }
    const QByteArray jpeg = hostile::encoded(noise, "JPEG");
    const QByteArray cut = format == "JPEG" ? jpeg.left(jpeg.size() / 2) : pngCutShort(noise);
    const QString name = dir.filePath(QStringLiteral("cut\x1b[2J.") + format.toLower());
    QVERIFY(writeBytes(name, cut));

    const Run received = runCli({"receive", name});
    // A picture that gives no code is not an error of the program: the run goes to its end and
    // reports that it has no whole file.
    QCOMPARE(received.code, 1);
    QVERIFY2(received.err.contains(said), qPrintable(received.err));
    QVERIFY(!received.err.contains(QChar(0x1b)));
    // Each line must carry the program's name, also where a library wrote to standard error past
    // Qt's message handler. So a line without the name means that some output escaped the
    // program's hold.
    for (const QString& line : received.err.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith("tessary-cli: "), qPrintable(line));
}

void TestTessaryCli::anAnimatedPngIsReadAsAVideo_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("named as an input") << false;
    QTest::newRow("in a folder of pictures") << true;
}

void TestTessaryCli::anAnimatedPngIsReadAsAVideo()
{
    QFETCH(bool, inFolder);
    const QString ffmpeg = QStringLiteral(TESSARY_FFMPEG);
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(3000, 37);
    QVERIFY(writeBytes(dir.filePath("film.bin"), contents));
    QCOMPARE(runCli({"send", "film.bin", "-o", "codes"}, dir.path()).code, 0);
    QVERIFY(QDir(dir.path()).mkdir("shots"));
    QProcess encode;
    encode.setWorkingDirectory(dir.path());
    // All codes go into one file that still ends in .png. The option -plays 0 marks the animation
    // to repeat without end, so a reader has to stop after the last frame by itself.
    encode.start(ffmpeg,
                 {"-v", "error", "-y", "-framerate", "10", "-pattern_type", "glob", "-i", "codes/*.png", "-pix_fmt",
                  "gray", "-plays", "0", "-f", "apng", "shots/codes.png"});
    QVERIFY(encode.waitForFinished(300000));
    QVERIFY2(encode.exitCode() == 0, encode.readAllStandardError().constData());

    const Run received = runCli({"receive", inFolder ? "shots" : "shots/codes.png", "-o", "back"}, dir.path());
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), contents);
    // The count matches only if each frame was read exactly once. Taking the file for a still
    // picture would give one frame, and following the repetition would give more.
    QCOMPARE(valueOf(received.out, "frames").section(' ', 0, 0).toInt(), codeFiles(dir.filePath("codes")).size());
}

void TestTessaryCli::aStrayFirstCodeDecidesNothing_data()
{
    QTest::addColumn<quint64>("count"); // the stray code's block count; 0 for the transfer's own count plus one
    QTest::newRow("a stray first code announcing 999999 blocks") << quint64(999999);
    QTest::newRow("a misread first code with the right name and a wrong count") << quint64(0);
}

void TestTessaryCli::aStrayFirstCodeDecidesNothing()
{
    QFETCH(quint64, count);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(2000, 33);
    QVERIFY(writeBytes(dir.filePath("real.bin"), contents));
    QCOMPARE(runCli({"send", "real.bin", "-o", "codes"}, dir.path()).code, 0);
    // Counted before the stray picture is saved in the same folder, as it would otherwise be
    // counted too.
    const auto blocks = quint64(codeFiles(dir.filePath("codes")).size());
    // The stray code carries the real transfer's name but another count. The name alone must
    // therefore not join codes to a transfer, and the first code seen must not fix the count.
    const QString stray = tessary::makePayload(0, "QUJD", tessary::countField(count ? count : blocks + 1), "real.bin");
    // Named to come first in the folder.
    QVERIFY(QZXing::encodeData(stray, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                               QZXing::EncodeErrorCorrectionLevel_M, false, false)
                .save(dir.filePath("codes/0.png")));

    const Run received = runCli({"receive", "codes", "-o", "back"}, dir.path());
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(readAll(dir.filePath("back")), contents);
    // The stray code is not dropped in silence but counted as one frame of another transfer.
    QVERIFY2(valueOf(received.out, "other transfers").startsWith("1 frame "), qPrintable(received.out));
}

void TestTessaryCli::aCompleteStrayTransferFirstDoesNotWin_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("a folder, the stray's code first") << "folder";
    QTest::newRow("a video that shows the stray first") << "video";
    QTest::newRow("a folder, into a folder that has a file of the stray's name") << "stray's name taken";
}

void TestTessaryCli::aCompleteStrayTransferFirstDoesNotWin()
{
    QFETCH(QString, input);
    QTemporaryDir dir;
    // A file of one block, then one of many: the one-block transfer is complete at its first frame.
    QVERIFY(writeBytes(dir.filePath("small.txt"), "small\n"));
    const QByteArray contents = randomBytes(3000, 34);
    QVERIFY(writeBytes(dir.filePath("real.bin"), contents));
    QCOMPARE(runCli({"send", "small.txt", "-o", "stray"}, dir.path()).code, 0);
    QCOMPARE(runCli({"send", "real.bin", "-o", "codes"}, dir.path()).code, 0);
    // A transfer of one block needs one digit only. The real one has more than 20 blocks and so
    // two digits, which is why the copy below overwrites none of its codes. The dot sorts before a
    // digit, so 0.png comes ahead of 00.png.
    QCOMPARE(codeFiles(dir.filePath("stray")), QStringList("0.png"));
    QVERIFY(codeFiles(dir.filePath("codes")).size() > 20);
    QVERIFY(QFile::copy(dir.filePath("stray/0.png"), dir.filePath("codes/0.png"))); // before 00.png
    QString source = "codes";
    if (input == "video") {
        const QString ffmpeg = QStringLiteral(TESSARY_FFMPEG);
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QProcess encode;
        encode.setWorkingDirectory(dir.path());
        encode.start(ffmpeg,
                     {"-v", "error", "-y", "-framerate", "10", "-pattern_type", "glob", "-i", "codes/*.png", "-c:v",
                      "ffv1", "codes.mkv"});
        QVERIFY(encode.waitForFinished(300000));
        QVERIFY2(encode.exitCode() == 0, encode.readAllStandardError().constData());
        source = "codes.mkv";
    }
    QStringList output {"-o", "back.bin"};
    // Read first, the small transfer would be saved as inbox/small.txt, which is taken. If the
    // program chose its target from the first complete transfer, it would fail here although
    // real.bin has a free path.
    if (input == "stray's name taken") {
        QVERIFY(QDir(dir.path()).mkdir("inbox"));
        QVERIFY(writeBytes(dir.filePath("inbox/small.txt"), "precious"));
        output = QStringList {"-o", "inbox"};
    }

    const Run received = runCli(QStringList {"receive", source, "--report", "report.txt"} + output, dir.path());
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(valueOf(received.out, "name"), QString("real.bin"));
    // The stray's frame gave no block of the transfer, though it was the only transfer when it was read; the
    // real code after it did.
    const int realCodes = codeFiles(dir.filePath("codes")).size() - 1;
    QCOMPARE(valueOf(received.out, "frames"),
             QString("%1 (%2 with a block of the transfer)").arg(realCodes + 1).arg(realCodes));
    // The lines are in the order the frames were read: first the stray one, then block 0 of the
    // real file. The text ends with a line end, which gives an empty last entry, so two full lines
    // already make a size of 3.
    const QStringList report = QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n');
    QVERIFY(report.size() > 2);
    QCOMPARE(report.at(0).section('\t', 1), QString("rejected"));
    QCOMPARE(report.at(1).section('\t', 1), QString("0"));
    QCOMPARE(readAll(dir.filePath(input == "stray's name taken" ? "inbox/real.bin" : "back.bin")), contents);
    // The transfer seen and not used is named.
    QCOMPARE(valueOf(received.out, "other transfers"),
             QString("1 frame held codes of another transfer, not used "
                     "('small.txt')"));
    if (input == "stray's name taken")
        QCOMPARE(readAll(dir.filePath("inbox/small.txt")), QByteArray("precious"));
}

void TestTessaryCli::manyOneFrameTransfersDoNotEvictTheRealOne_data()
{
    QTest::addColumn<int>("size"); // of the real file
    QTest::addColumn<int>("othersFirst"); // transfers shown twice each before the real one
    QTest::addColumn<int>("newBetween"); // new one-frame transfers after each real code
    // Here 32 frames of 16 other transfers come first. Each of these has two blocks before the
    // real one has any, so a choice made by the early lead would go wrong.
    QTest::newRow("16 shown twice, then a new one after each real code") << 3000 << 16 << 1;
    // Let go before it leads, again and again: its frames are read a second time, for it alone.
    QTest::newRow("one shown twice, then 17 new ones after each real code") << 1000 << 1 << 17;
}

void TestTessaryCli::manyOneFrameTransfersDoNotEvictTheRealOne()
{
    QFETCH(int, size);
    QFETCH(int, othersFirst);
    QFETCH(int, newBetween);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(size, 35);
    QVERIFY(writeBytes(dir.filePath("real.bin"), contents));
    QCOMPARE(runCli({"send", "real.bin", "-o", "codes"}, dir.path()).code, 0);
    const QStringList real = codeFiles(dir.filePath("codes"));
    QVERIFY(real.size() > 5);
    // In name order: the others shown twice each, then each real code followed by new one-frame transfers.
    QVERIFY(QDir(dir.path()).mkdir("film"));
    // Draws one payload as a code and saves it in the film folder. The result of save() is handed
    // back, so the caller can check it with QVERIFY, which would not compile in a lambda that
    // returns a value.
    auto save = [&](const QString& payload, const QString& name) {
        return QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                  QZXing::EncodeErrorCorrectionLevel_M, false, false)
            .save(dir.filePath("film/" + name));
    };
    for (int i = 0; i < othersFirst; ++i) {
        // Gives blocks 0 and 1 of a transfer that announces nine, so these transfers stay
        // incomplete to the end.
        for (int k = 0; k < 2; ++k)
            QVERIFY(save(tessary::makePayload(quint64(k), "QUJD", tessary::countField(9), QString("h%1").arg(i)),
                         QString("a%1-%2.png").arg(i, 2, 10, QLatin1Char('0')).arg(k)));
    }
    // The numbers are padded to two digits to keep the name order: b03-00.png is the real code,
    // and b03-01.png and the following are the new transfers after it. This needs no more than 100
    // real codes.
    for (int i = 0; i < real.size(); ++i) {
        QVERIFY(QFile::copy(dir.filePath("codes/" + real.at(i)),
                            dir.filePath(QString("film/b%1-00.png").arg(i, 2, 10, QLatin1Char('0')))));
        for (int k = 1; k <= newBetween; ++k)
            QVERIFY(save(tessary::makePayload(0, "QUJD", tessary::countField(1), QString("one%1-%2").arg(i).arg(k)),
                         QString("b%1-%2.png").arg(i, 2, 10, QLatin1Char('0')).arg(k, 2, 10, QLatin1Char('0'))));
    }

    const Run received = runCli({"receive", "film", "-o", "back.bin", "--report", "report.txt"}, dir.path());
    QVERIFY2(received.code == 0, qPrintable(received.err + received.out));
    QCOMPARE(valueOf(received.out, "name"), QString("real.bin"));
    QCOMPARE(readAll(dir.filePath("back.bin")), contents);
    // In the second row, for example, 10 real codes would give 2 x 1 + 17 x 10 = 172 frames of
    // others. Each of the new transfers has its own name, so they cannot be taken for one.
    const int others = 2 * othersFirst + newBetween * real.size();
    QCOMPARE(valueOf(received.out, "frames"),
             QString("%1 (%2 with a block of the transfer)").arg(others + real.size()).arg(real.size()));
    QVERIFY2(valueOf(received.out, "other transfers").startsWith(QString("%1 frames ").arg(others)),
             qPrintable(received.out));
    // The report gives each real code its block and every other frame as rejected.
    const QStringList lines = QString::fromUtf8(readAll(dir.filePath("report.txt"))).split('\n', Qt::SkipEmptyParts);
    // One line for each frame, so a frame that was read a second time must not be reported twice.
    QCOMPARE(lines.size(), others + real.size());
    for (const QString& line : lines) {
        const QString file = QFileInfo(line.section('\t', 0, 0)).fileName();
        const QString word = line.section('\t', 1);
        // Only the real codes end in -00.png, as the early ones end in -0.png or -1.png. The two
        // characters after the b are the block: b07-00.png holds block 7.
        if (file.endsWith("-00.png"))
            QCOMPARE(word, QString::number(file.mid(1, 2).toInt()));
        else
            QCOMPARE(word, QString("rejected"));
    }
}

void TestTessaryCli::sendTakesAFolderWithAStrayPictureAndRefusesAFile()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("data.bin"), randomBytes(1500, 32)));
    // The transfer's codes are 00.png to 1x.png: a picture 0.png is no code of any transfer and stays.
    QVERIFY(QDir(dir.path()).mkdir("codes"));
    QVERIFY(writeBytes(dir.filePath("codes/0.png"), hostile::smallImage("PNG")));
    const Run sent = runCli({"send", "data.bin", "-o", "codes"}, dir.path());
    QVERIFY2(sent.code == 0, qPrintable(sent.err));
    // The stray picture has to be the same byte for byte: send may neither replace it nor refuse
    // the folder because of it.
    QCOMPARE(readAll(dir.filePath("codes/0.png")), hostile::smallImage("PNG"));
    QVERIFY(codeFiles(dir.filePath("codes")).contains("00.png"));

    // The output named here is the input file itself. It has to be refused as a file, with a
    // message that says what is wrong with it.
    const Run onFile = runCli({"send", "data.bin", "-o", "data.bin"}, dir.path());
    QCOMPARE(onFile.code, 2);
    QVERIFY2(onFile.err.contains("data.bin is a file, not a folder"), qPrintable(onFile.err));
}

void TestTessaryCli::sendOnAFullDiskIsAnError_data()
{
    QTest::addColumn<qint64>("room");
    // The two rows fail at different moments: with some room a few codes can be written before the
    // disk is full, with none the very first one fails.
    QTest::newRow("room for a few codes") << qint64(16 * 1024);
    QTest::newRow("no room at all") << qint64(0);
}

void TestTessaryCli::sendOnAFullDiskIsAnError()
{
    QFETCH(qint64, room);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("many.bin"), randomBytes(20000, 30)));
    NearlyFullDisk disk(room);
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    QVERIFY(disk.fill());

    const Run sent = runCli({"send", dir.filePath("many.bin"), "-o", disk.path()});
    QCOMPARE(sent.code, 2);
    QVERIFY2(sent.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(sent.err));
    // The first failure ends the run. One message for each of the many codes would bury the
    // reason.
    QCOMPARE(sent.err.count('\n'), 1);
    QVERIFY2(valueOf(sent.out, "written").isEmpty(), qPrintable(sent.out));
}

void TestTessaryCli::sendNeverWritesThroughALinkNorIntoASpecialFile_data()
{
    QTest::addColumn<QString>("entry"); // what stands at the name of the transfer's first code
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("errPart");

    QTest::newRow("a link to a file elsewhere, with --force") << "link" << true << "symbolic link";
    QTest::newRow("a dangling link, with --force") << "dangling" << true << "symbolic link";
    // A hard link is no link to look at but the file itself under a second name. Writing into it
    // would change victim.txt, so it has to be refused by its link count.
    QTest::newRow("a hard link to a file elsewhere, with --force") << "hard link" << true << "hard links";
    QTest::newRow("a FIFO does not block, without --force") << "fifo" << false << "not a regular file";
    QTest::newRow("a FIFO does not block, with --force") << "fifo" << true << "not a regular file";
    QTest::newRow("a picture that holds no code is kept without --force")
        << "picture" << false << "holds no code of this transfer";
}

void TestTessaryCli::sendNeverWritesThroughALinkNorIntoASpecialFile()
{
    QFETCH(QString, entry);
    QFETCH(bool, force);
    QFETCH(QString, errPart);
    QTemporaryDir dir;
    const QByteArray contents = randomBytes(1500, 31);
    QVERIFY(writeBytes(dir.filePath("data.bin"), contents));
    const tessary::SendFile loaded = tessary::loadFileForSending(dir.filePath("data.bin"));
    // With more than 10 and at most 100 blocks the numbers have two digits, so the first code is
    // sure to be named 00.png. With any other size the entry prepared below would not stand in the
    // way of anything.
    QVERIFY(loaded.ok() && loaded.payloads.size() > 10 && loaded.payloads.size() <= 100);
    QVERIFY(QDir(dir.path()).mkdir("codes"));
    QVERIFY(writeBytes(dir.filePath("victim.txt"), "keep me"));
    const QString first = dir.filePath("codes/00.png");
    // Puts one kind of obstacle at the name of the first code. The symbolic links are written
    // relative to the codes folder, hence the two dots. The hard link shares the file itself, so a
    // write in place would show in victim.txt.
    if (entry == "link")
        QVERIFY(QFile::link("../victim.txt", first));
    else if (entry == "dangling")
        QVERIFY(QFile::link("../nowhere.txt", first));
    else if (entry == "hard link")
        QVERIFY(::link(QFile::encodeName(dir.filePath("victim.txt")).constData(), QFile::encodeName(first).constData())
                == 0);
    else if (entry == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(first).constData(), 0600) == 0);
    else
        QVERIFY(writeBytes(first, hostile::smallImage("PNG")));
    const QFileInfo before(first);

    QStringList arguments {"send", "data.bin", "-o", "codes"};
    if (force)
        arguments << "--force";
    const Run sent = runCli(arguments, dir.path());
    QCOMPARE(sent.code, 2);
    QVERIFY2(sent.err.contains(errPart), qPrintable(sent.err));
    // The file elsewhere must be untouched whichever way the entry leads to it, and the target of
    // the dangling link must not have been created.
    QCOMPARE(readAll(dir.filePath("victim.txt")), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dir.filePath("nowhere.txt")));
    // Refused before any code was written.
    QCOMPARE(QDir(dir.filePath("codes")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList("00.png"));
    if (entry == "picture")
        QCOMPARE(readAll(first), hostile::smallImage("PNG"));
    else
        QCOMPARE(QFileInfo(first).isSymLink(), before.isSymLink());
}

// AddressSanitizer reserves terabytes of address space and holds freed memory: peak memory is measured in a build
// without it.
#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The inner test stands on a line of its own because a preprocessor without __has_feature could
// not read it, even behind a defined() in the same condition.
#define TESSARY_UNDER_ASAN 1
#endif
#endif
#ifdef TESSARY_UNDER_ASAN
// A macro and not a function, because QSKIP returns from the function it stands in, and that has
// to be the test.
#define SKIP_UNDER_ADDRESS_SANITIZER() QSKIP("peak memory is measured in a build without AddressSanitizer")
#else
// An expression without effect, so the macro can be used as a statement with its semicolon in both
// kinds of build.
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

void TestTessaryCli::aHostilePictureIsReadOrRefusedWithinTheMemoryBound_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("refusal"); // empty when the picture is read

    // 60000 x 60000 pixels at four bytes each are 14.4 billion bytes, so the size has to be judged
    // before any memory is taken for the pixels.
    const QString tooLarge = "60000 × 60000 pixels, more than can be read";
    QTest::newRow("a progressive JPEG of a few hundred bytes declaring 60000 x 60000")
        << hostile::progressiveJpegDeclaring(60000, 60000, false) << tooLarge;
    QTest::newRow("a grey progressive JPEG declaring 60000 x 60000")
        << hostile::progressiveJpegDeclaring(60000, 60000, true) << tooLarge;
    QTest::newRow("a PNG declaring 60000 x 60000") << hostile::pngDeclaring(60000, 60000) << tooLarge;
    QTest::newRow("a baseline JPEG declaring 60000 x 60000 is cut while decoding")
        << hostile::jpegDeclaring(60000, 60000) << QString();
    // One screen of this size takes 163,840,000 bytes at four bytes a pixel. A second one, kept so
    // that it can be restored, would bring this to more than the 300 MiB the test allows.
    QTest::newRow("a GIF of 66 bytes restoring a 6400 x 6400 screen")
        << hostile::gifScreen(6400, 6400, 2, 3) << "6400 × 6400 pixels, more than can be read";
}

// Gives the program a tiny file that asks for a great deal of memory, and measures the most memory
// the child held at any time. Whether the picture is refused or read, the run must end in the
// normal way with code 1, as there is no code in it.
void TestTessaryCli::aHostilePictureIsReadOrRefusedWithinTheMemoryBound()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, refusal);
    SKIP_UNDER_ADDRESS_SANITIZER();
    QVERIFY(!contents.isEmpty());
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("frame.img"), contents));

    // The address space is bounded only to keep a fault from taking the machine's memory; the promise is the
    // peak resident memory.
    const qint64 promised = 300LL * 1024 * 1024;
    const PeakRun run
        = runWithMemoryLimit(QStringLiteral(TESSARY_CLI),
                             {"receive", "--threads", "2", dir.filePath("frame.img"), "-o", dir.filePath("back")},
                             3LL * 1024 * 1024 * 1024, dir.filePath("out.txt"), dir.filePath("err.txt"));
    const QString err = QString::fromUtf8(readAll(dir.filePath("err.txt")));
    QVERIFY2(run.code == 1, qPrintable(QString::number(run.code) + ": " + err));
    qInfo("peak resident memory: %lld MB", run.peakBytes / (1024 * 1024));
    // Zero would mean that nothing was measured, which must not pass as a good result.
    QVERIFY2(run.peakBytes > 0 && run.peakBytes < promised, qPrintable(QString::number(run.peakBytes)));
    // A row without a refusal text stands for a picture that is taken on and read as far as it
    // goes, so the message about its size must not appear.
    if (refusal.isEmpty())
        QVERIFY2(!err.contains("more than can be read"), qPrintable(err));
    else
        QVERIFY2(err.contains(refusal), qPrintable(err));
}

void TestTessaryCli::sendJudgesAPictureInItsFolderWithinTheMemoryBound_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("code");
    // At four bytes a pixel this screen would take 1,024,000,000 bytes and the picture in the next
    // row 576,000,000, both far above the bound, although the files themselves are small.
    QTest::newRow("a GIF of 43 bytes on a 16000 x 16000 screen") << hostile::gifScreen(16000, 16000, 1) << 2;
    QTest::newRow("a one-bit PNG of 12000 x 12000") << hostile::monoPng(12000, 12000) << 2;
    QTest::newRow("a code picture of another transfer") << QByteArray() << 2;
}

// send looks at what already lies under the names it is about to write, so a picture in its own
// output folder can cost memory too. The data is short enough for a single code, and that code's
// name is prepared here.
void TestTessaryCli::sendJudgesAPictureInItsFolderWithinTheMemoryBound()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, code);
    SKIP_UNDER_ADDRESS_SANITIZER();
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("data.txt"), "some data to send\n"));
    QVERIFY(QDir(dir.path()).mkdir("codes"));
    // 0.png is the name of the one code this transfer writes: the folder check reads what is there.
    if (contents.isEmpty()) {
        QVERIFY(QZXing::encodeData(tessary::makePayload(0, "QUJD", tessary::countField(1), "other.txt"),
                                   QZXing::EncoderFormat_QR_CODE, QSize(260, 260), QZXing::EncodeErrorCorrectionLevel_M,
                                   false, false)
                    .save(dir.filePath("codes/0.png")));
        // The variable is filled with the picture just saved, so the comparison at the end works
        // for this row as for the others.
        contents = readAll(dir.filePath("codes/0.png"));
    } else {
        QVERIFY(writeBytes(dir.filePath("codes/0.png"), contents));
    }

    const PeakRun run = runWithMemoryLimit(QStringLiteral(TESSARY_CLI),
                                           {"send", dir.filePath("data.txt"), "-o", dir.filePath("codes")},
                                           3LL * 1024 * 1024 * 1024, dir.filePath("out.txt"), dir.filePath("err.txt"));
    const QString err = QString::fromUtf8(readAll(dir.filePath("err.txt")));
    // The exact code matters: a child stopped by the address space limit would not end with the
    // code for a refusal.
    QVERIFY2(run.code == code, qPrintable(QString::number(run.code) + ": " + err));
    qInfo("peak resident memory: %lld MB", run.peakBytes / (1024 * 1024));
    QVERIFY2(run.peakBytes > 0 && run.peakBytes < 300LL * 1024 * 1024, qPrintable(QString::number(run.peakBytes)));
    // Refused as a picture the code would replace, or as another transfer's code; never replaced.
    QVERIFY2(err.contains("would be replaced") || err.contains("another transfer"), qPrintable(err));
    QCOMPARE(readAll(dir.filePath("codes/0.png")), contents);
}

void TestTessaryCli::sendReadsOnlyPicturesThatCanBeCodes_data()
{
    QTest::addColumn<QSize>("canvas"); // the picture another transfer's code is drawn on
    QTest::addColumn<int>("code");
    // A count of nine blocks and the name other.txt make this a code of a transfer that is not the
    // one being sent, so finding it must stop the run.
    QTest::newRow("a square picture of another transfer's code is read, and refused") << QSize(260, 260) << 2;
    // send writes square pictures only: the folder check does not decode the others to see.
    QTest::newRow("a wide picture is no code of a transfer") << QSize(520, 260) << 0;
    QTest::newRow("a tall picture is no code of a transfer") << QSize(260, 300) << 0;
}

void TestTessaryCli::sendReadsOnlyPicturesThatCanBeCodes()
{
    QFETCH(QSize, canvas);
    QFETCH(int, code);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("data.txt"), "some data to send\n"));
    QVERIFY(QDir(dir.path()).mkdir("codes"));
    QImage picture(canvas, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is saved, as a painter should be
        // done with its image by then.
        QPainter painter(&picture);
        // The code is drawn whole and unscaled in the top left corner: on 520 x 260 the right half
        // stays white, on 260 x 300 the lowest 40 rows. It would be readable in each row, so only
        // the shape of the picture makes the difference.
        painter.drawImage(0, 0,
                          QZXing::encodeData(tessary::makePayload(0, "QUJD", tessary::countField(9), "other.txt"),
                                             QZXing::EncoderFormat_QR_CODE, QSize(260, 260),
                                             QZXing::EncodeErrorCorrectionLevel_M, false, false));
    }
    // Named as a code of a larger transfer: not one this transfer of one code writes.
    QVERIFY(picture.save(dir.filePath("codes/7.png")));
    const QByteArray contents = readAll(dir.filePath("codes/7.png"));

    const Run sent = runCli({"send", "data.txt", "-o", "codes"}, dir.path());
    QVERIFY2(sent.code == code, qPrintable(sent.err));
    if (code != 0)
        QVERIFY2(sent.err.contains("already holds codes of another transfer"), qPrintable(sent.err));
    // Whether the folder is refused or used, the picture belongs to the user and stays as it was.
    QCOMPARE(readAll(dir.filePath("codes/7.png")), contents);
}

// An application without a user interface is enough, as drawing codes into a QImage needs no
// display. So these tests also run on a machine without a screen.
QTEST_GUILESS_MAIN(TestTessaryCli)
#include "tst_tessarycli.moc"
