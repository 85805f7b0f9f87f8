/*
 * Checks how received text becomes a file on disk: Base64 is decoded, the sent bytes are rebuilt,
 * and the target is then written whole or left as it was. The write is entered through
 * writeWholeFile, which reports a WriteResult, or through writeReceivedFile and saveReceivedFile,
 * which report success and a SaveOutcome. To reach moments that are hard to time, tests hook
 * functions into WriterSteps; some hooks read globals such as failSync and swapIn, which must be
 * set before the write starts. Tests that need root, certain users or a special disk skip
 * themselves where these are lacking.
 */
#include "blockcollector.h"
#include "fileaccess.h"
#include "filesave.h"
#include "fusedisk.h"
#include "nearlyfulldisk.h"
#include "payload.h"
#include "wholefile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tessary::SaveOutcome;
using tessary::WriteResult;
using tessary::WriterSteps;
using tessary::writeWholeFile;

Q_DECLARE_METATYPE(SaveOutcome)

namespace {

// The same 5000 bytes on every call, so a test may call it again to compare. The formula repeats
// after 256 bytes, because (i + 256) gives the same value modulo 256 as i, so the data compresses
// well.
QByteArray sampleFile()
{
    QByteArray file;
    for (int i = 0; i < 5000; ++i)
        file.append(char((i * i + 13 * i) % 256));
    return file;
}

QByteArray base64Of(const QByteArray& compressed)
{
    return compressed.toBase64();
}

// Gives an empty array for a file that cannot be opened as well as for an empty one, so tests that
// care check existence apart. It follows symbolic links, so reading through a link shows the
// linked file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Opening with WriteOnly empties a file that is already there. A failed write gives -1, which
// never equals the size, so it counts as false.
bool writeText(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every entry of a folder, hidden ones too: a temporary file left behind shows here.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The writer's steps a test takes over, and what they should do.
enum class SyncFailure { None, File, Folder };
SyncFailure failSync = SyncFailure::None;
// Stands in for fsync. It tells from the descriptor itself whether the file or its folder is being
// synced, fails the kind that failSync names and passes the other on to the real fsync. With errno
// set to EIO the writer's error text can be checked against strerror(EIO).
int failingSync(int fd)
{
    struct stat info;
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    if ((failSync == SyncFailure::File && !folder) || (failSync == SyncFailure::Folder && folder)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// A rival that takes the name while the writer works.
void createRival(const QString& path)
{
    writeText(path, "rival");
}

// Both descriptors are set only in the child that interruptWrite() forks; in the test's own
// process they stay -1.
int readyPipe = -1;
int goPipe = -1;
// Tells the test that the data is written, then waits for the signal.
void waitForSignal(const QString&)
{
    const char ready = 'r';
    if (::write(readyPipe, &ready, 1) == 1)
        ::pause();
}
// Tells the test where the writer is, then goes on once the test has sent its signal: a signal the writer
// holds back meanwhile comes after.
void waitForGo(const QString&)
{
    char byte = 'r';
    // If either end of the exchange fails, the child exits by itself. interruptWrite() then sees a
    // normal exit instead of a death by signal and returns false.
    if (::write(readyPipe, &byte, 1) != 1 || ::read(goPipe, &byte, 1) != 1)
        ::_exit(4);
}

// A link to a file outside the folder, exchanged with the target once the writer has checked it.
QString swapIn;
// RENAME_EXCHANGE swaps the two names in one step, so the target's name is never missing in
// between. Both names must exist, and swapIn must be set before the write begins.
void swapTargetForLink(const QString& path)
{
    ::renameat2(AT_FDCWD, QFile::encodeName(swapIn).constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                RENAME_EXCHANGE);
}

struct Attributes
{
    // The values start at zero, and attributesOf() clears its stat buffer too, so a path that
    // cannot be examined reads as root's with mode 0.
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};
Attributes attributesOf(const QString& path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    // lstat describes a link itself and not what it points to. The mask drops the file type but
    // keeps the set-ID and sticky bits along with the permissions.
    return {info.st_uid, info.st_gid, mode_t(info.st_mode & 07777)};
}

// Holds the test's steps in place for one scope. QCOMPARE and QVERIFY return from the test
// function when they fail, so putting the default steps back in the destructor keeps a failed test
// from leaving its hooks to the next one. It cannot be copied, since the copy's end would remove
// the steps while the first object still counts on them.
class StepsInPlace
{
public:
    explicit StepsInPlace(const WriterSteps& steps) { tessary::setWriterSteps(steps); }
    ~StepsInPlace() { tessary::setWriterSteps(WriterSteps()); }
    StepsInPlace(const StepsInPlace&) = delete;
    StepsInPlace& operator=(const StepsInPlace&) = delete;
};

} // namespace

class TestFileSave : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot once for each row of the _data slot with the same name. QFETCH finds
    // columns by name and type, so a column renamed or retyped there must be changed in the test
    // as well.
    void decodesBase64_data();
    void decodesBase64();
    void rebuildsTheSentFile();
    void refusesData_data();
    void refusesData();
    void savesAFile();
    void anUnwritableFolderIsNotWritten();
    void corruptDataLeavesAnExistingTargetAlone();
    void aFullDiskIsNoSave_data();
    void aFullDiskIsNoSave();
    void savingOverWhatIsNoRegularFile_data();
    void savingOverWhatIsNoRegularFile();
    void aLaterCopyMendsABlockReadWrong_data();
    void aLaterCopyMendsABlockReadWrong();
    void aFailedSyncIsNoSave_data();
    void aFailedSyncIsNoSave();
    void aFileCreatedWhileWritingIsNeverReplaced();
    void replacingKeepsOwnerGroupAndMode();
    void replacingTakesNothingFromAnotherFile_data();
    void replacingTakesNothingFromAnotherFile();
    void replacingWhileTheTargetIsSwappedTakesNothingFromAnotherFile();
    void setIdBitsGoOnlyWithTheirOwner_data();
    void setIdBitsGoOnlyWithTheirOwner();
    void replacingNeverWidensWhoMayRead_data();
    void replacingNeverWidensWhoMayRead();
    void anInterruptedWriteLeavesNoTemporaryFile_data();
    void anInterruptedWriteLeavesNoTemporaryFile();
    void anInterruptedClaimOnAStickLeavesNothing_data();
    void anInterruptedClaimOnAStickLeavesNothing();
    void savesOnAStickFileSystemThroughFuse_data();
    void savesOnAStickFileSystemThroughFuse();
};

void TestFileSave::decodesBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("four characters give three bytes") << QByteArray("QUJD") << QByteArray("ABC");
    QTest::newRow("one padding character gives two bytes") << QByteArray("QUI=") << QByteArray("AB");
    QTest::newRow("two padding characters give one byte") << QByteArray("QQ==") << QByteArray("A");
    QTest::newRow("an unpadded tail of three gives two bytes") << QByteArray("QUJDQUI") << QByteArray("ABCAB");
    // Four characters carry 24 bits, which make ABC. The fifth adds only 6 bits, too few for
    // another byte, so it is dropped.
    QTest::newRow("a lone last character gives nothing") << QByteArray("QUJDQ") << QByteArray("ABC");
    QTest::newRow("reading stops at the first padding character") << QByteArray("QQ==QUJD") << QByteArray("A");
    // The values 62, 63, 62, 63 are the bits 111110 111111 111110 111111, which regroup into the
    // bytes fb, ff and bf.
    QTest::newRow("plus and slash are 62 and 63") << QByteArray("+/+/") << QByteArray("\xfb\xff\xbf");
    QTest::newRow("an empty text gives nothing") << QByteArray() << QByteArray();
}

void TestFileSave::decodesBase64()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(tessary::decodeBase64Text(text), bytes);
}

void TestFileSave::rebuildsTheSentFile()
{
    const QByteArray file = sampleFile();
    QByteArray rebuilt;
    QVERIFY(tessary::rebuildFile(tessary::makeTransferText(file).toLatin1(), &rebuilt));
    QCOMPARE(rebuilt, file);
}

void TestFileSave::refusesData_data()
{
    QTest::addColumn<QByteArray>("text");
    // qCompress puts the uncompressed size in front of the zlib stream as four bytes, highest
    // first. The cases below damage the prefix and the stream separately, so that each is refused
    // on its own account.
    const QByteArray good = qCompress(sampleFile(), 9);

    QByteArray wrongBlock = base64Of(good);
    // Choosing between A and B makes sure the character really changes, whatever stood there, and
    // stays within the Base64 alphabet.
    wrongBlock[200] = wrongBlock.at(200) == 'A' ? 'B' : 'A';
    QTest::newRow("one wrong character in a block") << wrongBlock;

    QByteArray shorterPrefix = good;
    // 5000 is 0x1388, so the lowest byte goes from 0x88 to 0x87 and the prefix declares 4999 bytes
    // while the stream still holds 5000.
    shorterPrefix[3] = char(shorterPrefix.at(3) - 1);
    QTest::newRow("a prefix that does not match the stream") << base64Of(shorterPrefix);

    // A well-formed stream of a file one byte over the limit.
    QTest::newRow("a declared size over 5 MiB") << base64Of(qCompress(QByteArray(int(tessary::maxFileSize) + 1, 'x')));
    // The four bytes declare 4,294,967,295, in front of a stream that is itself intact.
    QTest::newRow("a declared size of 4 GiB") << base64Of(QByteArray("\xff\xff\xff\xff") + good.mid(4));
    // Declares a kilobyte but inflates to 64 MiB: refused without following the stream past the kilobyte.
    QTest::newRow("a stream expanding past its declared size")
        << base64Of(QByteArray("\x00\x00\x04\x00", 4) + qCompress(QByteArray(64 << 20, '\0'), 9).mid(4));
    QTest::newRow("a stream of nothing") << base64Of(qCompress(QByteArray()));
    QTest::newRow("the prefix alone") << base64Of(good.left(4));
    QTest::newRow("an empty text") << QByteArray();
    QTest::newRow("text that is no Base64") << QByteArray(280, '!');
}

void TestFileSave::refusesData()
{
    QFETCH(QByteArray, text);
    QByteArray rebuilt("untouched");
    QVERIFY(!tessary::rebuildFile(text, &rebuilt));
    // A refusal must leave the caller's buffer as it was: no empty or half-built contents.
    QCOMPARE(rebuilt, QByteArray("untouched"));
}

void TestFileSave::savesAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    QVERIFY(writeText(path, "an older, longer file that is replaced whole"));
    const QByteArray file = sampleFile();
    // Rebuilding and writing in one call, over a file that exists. saveReceivedFile needs no
    // separate leave to replace it.
    QCOMPARE(tessary::saveReceivedFile(tessary::makeTransferText(file).toLatin1(), path), SaveOutcome::Saved);
    QCOMPARE(readAll(path), file);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("out.bin"));
}

void TestFileSave::anUnwritableFolderIsNotWritten()
{
    // Even root cannot create a file below a regular file.
    QTemporaryDir dir;
    const QString plain = dir.filePath("file.txt");
    QVERIFY(writeText(plain, "plain"));
    const QString path = plain + "/x";
    // The data itself is good here, so NotWritten comes from the path alone. writeReceivedFile is
    // asked as well, because it skips the rebuilding and meets the same path directly.
    QCOMPARE(tessary::saveReceivedFile(tessary::makeTransferText("abc").toLatin1(), path), SaveOutcome::NotWritten);
    QVERIFY(!tessary::writeReceivedFile(path, "abc"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readAll(plain), QByteArray("plain"));
}

void TestFileSave::corruptDataLeavesAnExistingTargetAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.txt");
    QVERIFY(writeText(path, "precious"));
    QByteArray text = tessary::makeTransferText(sampleFile()).toLatin1();
    // The changed character spoils the data, not the target, which could be written. The old
    // contents must therefore survive a failure that comes from the text alone.
    text[100] = text.at(100) == 'A' ? 'B' : 'A';
    QCOMPARE(tessary::saveReceivedFile(text, path), SaveOutcome::NotWritten);
    QCOMPARE(readAll(path), QByteArray("precious"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("keep.txt"));
}

namespace {

// The fixed seed gives equal bytes for equal sizes, which lets a test call it a second time for
// the expected contents. The array starts uninitialized, but the loop sets each byte.
QByteArray randomBytes(int size)
{
    QRandomGenerator random(13);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// A bound AF_UNIX socket at path; the descriptor is closed, the node stays.
bool makeSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // A name that exactly fills sun_path is refused too, so at least one of the zero bytes the
    // address starts with is left to end it. A temporary folder with a very long path thus gives
    // false.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(name.constBegin(), name.constEnd(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// The file type bits of the path itself, without following a link, or 0 if nothing is there.
// Comparing the value before and after a write thus also shows that a missing file stayed missing.
mode_t kindOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

} // namespace

void TestFileSave::aFullDiskIsNoSave_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("a new file") << false;
    QTest::newRow("a file that is replaced") << true;
}

void TestFileSave::aFullDiskIsNoSave()
{
    QFETCH(bool, replace);
    // 100,000 random bytes (they hardly compress) on a disk with 96 KiB left: the write fails near its end.
    NearlyFullDisk disk(96 * 1024);
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.filePath("big.bin");
    if (replace)
        QVERIFY(writeText(path, "old contents"));
    // The old file has to be there before the disk is filled, so that the replacing case starts
    // from a complete file and fails on the new one alone.
    QVERIFY(disk.fill());
    const QByteArray file = randomBytes(100000);

    QCOMPARE(tessary::saveReceivedFile(tessary::makeTransferText(file).toLatin1(), path), SaveOutcome::NotWritten);
    QVERIFY(!tessary::writeReceivedFile(path, file));
    if (replace) {
        // The old contents are still whole, and the filler's only neighbour is the target: the
        // failed writes left no partial file that would go on taking space.
        QCOMPARE(readAll(path), QByteArray("old contents"));
        QCOMPARE(disk.otherFiles(), QStringList("big.bin"));
    } else {
        QVERIFY(!QFile::exists(path));
        QCOMPARE(disk.otherFiles(), QStringList());
    }
    // The space is given back: the same file fits once the filler is gone.
    QVERIFY(QFile::remove(disk.filePath(NearlyFullDisk::fillerName())));
    QVERIFY(tessary::writeReceivedFile(path, file));
    QCOMPARE(readAll(path), file);
}

void TestFileSave::savingOverWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("written");
    QTest::newRow("a FIFO is refused") << "fifo" << false;
    QTest::newRow("a socket is refused") << "socket" << false;
    QTest::newRow("a folder is refused") << "folder" << false;
    QTest::newRow("a device node is refused") << "device" << false;
    QTest::newRow("a dangling link is refused") << "dangling" << false;
    QTest::newRow("a link to a FIFO is refused") << "link to fifo" << false;
    QTest::newRow("a link to a regular file writes that file") << "link to file" << true;
}

void TestFileSave::savingOverWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("target");
    const QString elsewhere = dir.filePath("elsewhere");
    // In the device case a successful mknod makes its condition false, and the chain runs on
    // without matching a later branch. The two "link to" cases make only the file elsewhere here;
    // the link to it follows below.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "socket")
        QVERIFY(makeSocket(path));
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("target"));
    else if (kind == "device" && ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        QSKIP("making a device node needs the superuser");
    else if (kind == "dangling")
        QVERIFY(QFile::link(elsewhere, path));
    else if (kind == "link to fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(elsewhere).constData(), 0600), 0);
    else if (kind == "link to file")
        QVERIFY(writeText(elsewhere, "old contents"));
    if (kind.startsWith("link"))
        QVERIFY(QFile::link(elsewhere, path));
    // Taken before the writes, for the comparison afterwards. In the dangling case elsewhere has
    // the kind 0, so a file created through the link would show.
    const mode_t targetKind = kindOf(path);
    const mode_t elsewhereKind = kindOf(elsewhere);

    const QByteArray file = sampleFile();
    QCOMPARE(tessary::writeReceivedFile(path, file), written);
    // The same target a second time, now through the entry that also rebuilds the data. In the
    // case that is written, this replaces the file the first call has just saved.
    QCOMPARE(tessary::saveReceivedFile(tessary::makeTransferText(file).toLatin1(), path),
             written ? SaveOutcome::Saved : SaveOutcome::NotWritten);
    // Nothing was replaced by a regular file, and nothing was made where a link points.
    QCOMPARE(kindOf(path), targetKind);
    QCOMPARE(kindOf(elsewhere), elsewhereKind);
    if (written)
        QCOMPARE(readAll(path), file);
    // The test's own target and elsewhere are meant to be there, so the listing is narrowed to
    // names that contain ".tessary".
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".tessary"), QStringList());
}

void TestFileSave::aLaterCopyMendsABlockReadWrong_data()
{
    // Reads of one block, in the order they come: "right", "wrong" (one character changed) or "short".
    QTest::addColumn<QStringList>("readsOfBlock3");
    QTest::addColumn<QStringList>("readsOfBlock5");
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<qint64>("repairedBlock");

    const QStringList right {"right"};
    // The last column is the block for which a copy other than the first was used, or -1 if the
    // first copies were right or nothing could be rebuilt.
    QTest::newRow("read wrong first, right later") << QStringList {"wrong", "right"} << right << true << qint64(3);
    QTest::newRow("read right first, wrong later") << QStringList {"right", "wrong"} << right << true << qint64(-1);
    QTest::newRow("read short first, right later") << QStringList {"short", "right"} << right << true << qint64(3);
    QTest::newRow("read wrong twice, differently") << QStringList {"wrong", "wrong2"} << right << false << qint64(-1);
    // A right copy of both blocks was read, but rebuilding needs both exchanged together, since
    // with only one of them exchanged the other is still wrong.
    QTest::newRow("two blocks read wrong first are beyond the search")
        << QStringList {"wrong", "right"} << QStringList {"wrong", "right"} << false << qint64(-1);
}

void TestFileSave::aLaterCopyMendsABlockReadWrong()
{
    QFETCH(QStringList, readsOfBlock3);
    QFETCH(QStringList, readsOfBlock5);
    QFETCH(bool, rebuilt);
    QFETCH(qint64, repairedBlock);

    const QString transfer = tessary::makeTransferText(randomBytes(1500));
    const auto count = tessary::blockCountFor(transfer.size());
    // With more than six blocks, neither 3 nor 5 is the last one, which may be shorter than
    // blockSize. That leaves the characters copyOf changes well inside a full block.
    QVERIFY(count > 6);
    auto copyOf = [&](quint64 block, const QString& kind) {
        QString text = transfer.mid(int(block) * tessary::blockSize, tessary::blockSize);
        if (kind == "wrong" || kind == "wrong2") {
            // Two different places, so that "wrong" and "wrong2" differ from each other as well as
            // from the right text. Two equal wrong copies would be a different case from two that
            // disagree.
            const int at = kind == "wrong" ? 10 : 20;
            text[at] = text.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        } else if (kind == "short") {
            text.chop(1);
        }
        return text;
    };
    tessary::BlockCollector collector;
    // The collector learns the name and the block count first; the blocks then come in order, and
    // the reads of one block directly after each other.
    collector.acceptHeader("f.bin", count);
    for (quint64 b = 0; b < count; ++b) {
        const QStringList reads = b == 3 ? readsOfBlock3 : b == 5 ? readsOfBlock5 : QStringList {"right"};
        for (const QString& kind : reads)
            collector.addBlock(b, copyOf(b, kind));
    }
    // A block counts as received even if its text is wrong or short. The damage shows only when
    // the file is rebuilt from the blocks.
    QVERIFY(collector.allReceived());

    QByteArray file("untouched");
    // A value that no row expects, so the comparison below also proves that rebuildCollected sets
    // the number, to -1, when it fails.
    qint64 repaired = 42;
    QCOMPARE(tessary::rebuildCollected(collector, &file, &repaired), rebuilt);
    QCOMPARE(repaired, repairedBlock);
    QCOMPARE(file, rebuilt ? randomBytes(1500) : QByteArray("untouched"));
}

void TestFileSave::aFailedSyncIsNoSave_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("replace");
    QTest::newRow("the file's sync fails for a new file") << int(SyncFailure::File) << false;
    QTest::newRow("the file's sync fails for a replaced file") << int(SyncFailure::File) << true;
    QTest::newRow("the folder's sync after the rename fails for a new file") << int(SyncFailure::Folder) << false;
    QTest::newRow("the folder's sync after the rename fails for a replaced file") << int(SyncFailure::Folder) << true;
}

void TestFileSave::aFailedSyncIsNoSave()
{
    QFETCH(int, failure);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    if (replace)
        QVERIFY(writeText(path, "old contents"));
    failSync = SyncFailure(failure);
    WriterSteps steps;
    steps.sync = failingSync;
    // The guard needs a name: an unnamed object would end with this statement and put the default
    // steps back before the write.
    const StepsInPlace inPlace(steps);
    QString error;
    const WriteResult result = writeWholeFile(path, "new contents", replace, &error);
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(error));
    if (failSync == SyncFailure::File) {
        // Nothing took the name, and nothing was left behind.
        QCOMPARE(result, WriteResult::Failed);
        QCOMPARE(entries(dir.path()), replace ? QStringList("file.bin") : QStringList());
        if (replace)
            QCOMPARE(readAll(path), QByteArray("old contents"));
    } else {
        // The file is in place, whole, and the text says so; only a power cut could still lose it.
        QCOMPARE(result, WriteResult::Unsynced);
        QCOMPARE(entries(dir.path()), QStringList("file.bin"));
        QCOMPARE(readAll(path), QByteArray("new contents"));
        QVERIFY2(error.contains("is saved whole") && error.contains("power cut"), qPrintable(error));
        // The window tells the same.
        QString said;
        // The failing step is still in place, so this write meets the same folder error.
        // writeReceivedFile returns false although the file is there, and only its message, in
        // Chinese, says that it is saved whole and that a power cut could still lose it.
        QVERIFY(!tessary::writeReceivedFile(path, "newer contents", &said));
        QCOMPARE(readAll(path), QByteArray("newer contents"));
        QVERIFY2(said.contains(QStringLiteral("已完整保存")) && said.contains(QStringLiteral("断电")),
                 qPrintable(said));
    }
}

void TestFileSave::aFileCreatedWhileWritingIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    WriterSteps steps;
    // beforeMove runs when the data is complete and only the name is still to be taken. A check
    // made at the start would have found the name free, so the refusal has to come from the move
    // itself.
    steps.beforeMove = createRival;
    const StepsInPlace inPlace(steps);
    QString error;
    QCOMPARE(writeWholeFile(path, "mine", false, &error), WriteResult::Exists);
    QCOMPARE(readAll(path), QByteArray("rival"));
    // The rival's file is the only entry, so the writer has removed its own temporary file.
    QCOMPARE(entries(dir.path()), QStringList("file.bin"));
}

void TestFileSave::replacingKeepsOwnerGroupAndMode()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (!nobody || !nogroup)
        QSKIP("no user nobody or group nogroup");
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.txt");
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(writeText(path, "old"));
    // Giving a file away needs root, hence the skip above. The mode is set after the owner,
    // because chown may clear mode bits.
    QVERIFY(::chown(name.constData(), nobody->pw_uid, nogroup->gr_gid) == 0);
    QVERIFY(::chmod(name.constData(), 0750) == 0);

    QVERIFY(tessary::writeReceivedFile(path, "new"));
    QCOMPARE(readAll(path), QByteArray("new"));
    struct stat info;
    QVERIFY(::stat(name.constData(), &info) == 0);
    QCOMPARE(info.st_uid, nobody->pw_uid);
    QCOMPARE(info.st_gid, nogroup->gr_gid);
    // 07777 includes the set-ID and sticky bits, so the comparison also shows that none of them
    // was added.
    QCOMPARE(info.st_mode & 07777, mode_t(0750));
}

void TestFileSave::replacingTakesNothingFromAnotherFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("mode");
    QTest::newRow("a link put in its place after the check is refused")
        << "swapped for a link" << int(WriteResult::Failed) << 0;
    QTest::newRow("a hard link of a set-user-ID file keeps no set-ID bit")
        << "hard link" << int(WriteResult::Written) << 0755;
    QTest::newRow("a set-user-ID file of one name keeps its mode") << "own" << int(WriteResult::Written) << 04755;
}

void TestFileSave::replacingTakesNothingFromAnotherFile()
{
    QFETCH(QString, target);
    QFETCH(int, result);
    QFETCH(int, mode);
    if (::geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    QTemporaryDir outside;
    QTemporaryDir dir;
    // Someone else's set-user-ID program.
    const QString theirs = target == "own" ? dir.filePath("tool") : outside.filePath("tool");
    QVERIFY(writeText(theirs, "#!/bin/sh\n"));
    // The owner has to be set before the mode, since chown may clear the set-user-ID bit that the
    // test depends on.
    QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
    QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 04755), 0);
    const QString path = dir.filePath("tool");
    WriterSteps steps;
    if (target == "swapped for a link") {
        QVERIFY(writeText(path, "mine"));
        swapIn = dir.filePath("swap");
        QVERIFY(QFile::link(theirs, swapIn));
        // The writer checks a regular file and then finds a link to the other program under the
        // same name. Owner and mode must not be read through that link.
        steps.afterCheck = swapTargetForLink;
    } else if (target == "hard link") {
        // Both names now lead to one file. The writer has to put a new file under path rather than
        // write into the old one, or the program outside would change too.
        QCOMPARE(::link(QFile::encodeName(theirs).constData(), QFile::encodeName(path).constData()), 0);
    }
    const StepsInPlace inPlace(steps);

    QString error;
    QCOMPARE(int(writeWholeFile(path, "received", true, &error)), result);
    // The other file is as it was, and no file in the folder took its set-user-ID bit with the received bytes.
    QCOMPARE(readAll(theirs), target == "own" ? QByteArray("received") : QByteArray("#!/bin/sh\n"));
    if (target != "own")
        QCOMPARE(attributesOf(theirs).mode, mode_t(04755));
    for (const QString& name : entries(dir.path())) {
        const Attributes now = attributesOf(dir.filePath(name));
        if (readAll(dir.filePath(name)) == "received")
            QVERIFY2(now.mode == mode_t(mode), qPrintable(QString::number(now.mode, 8)));
    }
    if (result == int(WriteResult::Failed))
        QVERIFY2(error.contains("symbolic link"), qPrintable(error));
}

void TestFileSave::replacingWhileTheTargetIsSwappedTakesNothingFromAnotherFile()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    // Someone else's set-user-ID program, outside the folder.
    QTemporaryDir outside;
    const QString theirs = outside.filePath("tool");
    QVERIFY(writeText(theirs, "#!/bin/sh\n"));
    QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
    QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 04755), 0);

    // Whoever may write the folder swaps the target with a link to that program, over and over, while the
    // writer replaces it: whatever name the received bytes end under, they take nothing of the program.
    int written = 0;
    int refused = 0;
    // Which name the writer meets is up to chance in each round, so the race is run many times,
    // with a fresh folder so that the rounds do not affect each other.
    for (int round = 0; round < 150; ++round) {
        QTemporaryDir dir;
        const QString path = dir.filePath("tool");
        QVERIFY(writeText(path, "mine"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QVERIFY(QFile::link(theirs, dir.filePath("swap")));
        // The swapper works through this descriptor with bare names, so no path has to be looked
        // up again for a swap. It is closed only after the thread has been joined.
        const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        std::atomic<bool> stop {false};
        std::atomic<int> swaps {0};
        std::thread swapper([&] {
            while (!stop.load()) {
                if (::renameat2(folder, "tool", folder, "swap", RENAME_EXCHANGE) == 0)
                    swaps.fetch_add(1);
            }
        });
        // Waits until the first swap has succeeded, so the write really runs against a moving
        // target. No check that could return stands between the start of the thread and join(),
        // since destroying a running std::thread ends the program.
        while (swaps.load() == 0)
            std::this_thread::yield();
        QString error;
        const WriteResult result = writeWholeFile(path, "received", true, &error);
        stop.store(true);
        swapper.join();
        ::close(folder);

        QCOMPARE(readAll(theirs), QByteArray("#!/bin/sh\n"));
        QCOMPARE(attributesOf(theirs).mode, mode_t(04755));
        for (const QString& name : entries(dir.path())) {
            const QString entry = dir.filePath(name);
            // After the race the received file may be under either name. The link is passed over,
            // because reading it would show the program outside and not a file of this folder.
            if (QFileInfo(entry).isSymLink() || readAll(entry) != "received")
                continue;
            const Attributes now = attributesOf(entry);
            // Root wrote the original with mode 0644. Owner or group 4242, or mode 04755, would
            // show that attributes were taken from the program behind the link.
            QVERIFY2(now.owner == 0 && now.group == 0 && now.mode == 0644,
                     qPrintable(QStringLiteral("round %1: %2:%3, mode %4")
                                    .arg(round)
                                    .arg(now.owner)
                                    .arg(now.group)
                                    .arg(now.mode, 0, 8)));
        }
        if (result == WriteResult::Written)
            ++written;
        else
            ++refused;
        QVERIFY2(result == WriteResult::Written || error.contains("symbolic link"), qPrintable(error));
    }
    // The split between the two depends on timing, so it is reported but not checked.
    qInfo("%d replaced, %d refused as a link", written, refused);
}

void TestFileSave::setIdBitsGoOnlyWithTheirOwner_data()
{
    QTest::addColumn<bool>("ownGroup"); // the target's group is the writer's own
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // A set-ID bit lends the rights of the file's owner or group. When the new file belongs to
    // someone else, the bit would lend the rights of the wrong one, so 04755 becomes 0755, while
    // 02750 stays because the group does.
    QTest::newRow("set-user-ID of another owner") << false << 04755 << 0755;
    QTest::newRow("set-group-ID of a group the writer is not in") << false << 02755 << 0755;
    QTest::newRow("set-group-ID of the writer's own group, which it keeps") << true << 02750 << 02750;
}

void TestFileSave::setIdBitsGoOnlyWithTheirOwner()
{
    QFETCH(bool, ownGroup);
    QFETCH(int, before);
    QFETCH(int, after);
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        QSKIP("writing as another user needs root and the user nobody");
    // A folder open to all, and a program of another owner in it, of one name.
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for its owner alone. The writer here is nobody, who has to be
    // able to enter it and to create and rename files in it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString path = dir.filePath("tool");
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(writeText(path, "#!/bin/sh\n"));
    QCOMPARE(::chown(name.constData(), 4242, ownGroup ? nobody->pw_gid : 4242), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(before)), 0);

    // nobody replaces it: it may give the file neither that owner nor that group.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: groups can be changed only while the process is still root, so setuid
        // comes last. Emptying the supplementary groups leaves nobody's own group as the only one
        // the writer is in.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        // As a program started by nobody: its /proc entries are its own.
        ::prctl(PR_SET_DUMPABLE, 1);
        // The child leaves through _exit in every case. Returning would run the remaining tests a
        // second time, and the end of dir would delete the folder the parent still checks.
        QString error;
        ::_exit(writeWholeFile(path, "received", true, &error) == WriteResult::Written ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // 0 means Written, 1 any other result, and 3 that the change of user failed.
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readAll(path), QByteArray("received"));
    const Attributes now = attributesOf(path);
    // Replacing gives the name to a file that nobody created, so owner and group are now nobody's,
    // whoever had the old file.
    QCOMPARE(now.owner, nobody->pw_uid);
    QCOMPARE(now.group, nobody->pw_gid);
    QVERIFY2(now.mode == mode_t(after), qPrintable(QString::number(now.mode, 8)));
}

void TestFileSave::replacingNeverWidensWhoMayRead_data()
{
    QTest::addColumn<QString>("kept");
    QTest::newRow("the file's ACL keeps nobody out") << "acl";
    QTest::newRow("the folder's default ACL would let nobody in, the file did not") << "default";
}

void TestFileSave::replacingNeverWidensWhoMayRead()
{
    QFETCH(QString, kept);
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        QSKIP("reading as another user needs root and the user nobody");
    using namespace tessary::testsupport;
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath("kept.bin");
    QVERIFY(writeText(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // An entry for a named user goes before the one for others, so nobody is kept out although
    // others may read. The mask takes the place of the group bits in the mode, which therefore
    // shows as 0644 and does not betray the entry.
    const QByteArray denying
        = posixAcl({{AclOwner, 6}, {AclUser, 0, nobody->pw_uid}, {AclGroup, 4}, {AclMask, 4}, {AclOthers, 4}});
    if (kept == "acl") {
        if (!setAttribute(path, "system.posix_acl_access", denying) || !setAttribute(path, "user.note", "archive"))
            QSKIP("the temporary folder's file system keeps no ACLs or user attributes");
    } else {
        // Files made in the folder from now on let nobody read; the file there does not.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        // A default ACL is handed to files created in the folder. For nobody it gives read, 4
        // within the mask of 5, so a temporary file made there would be readable even though the
        // file it replaces, with mode 0640, is not.
        const QByteArray open
            = posixAcl({{AclOwner, 7}, {AclUser, 4, nobody->pw_uid}, {AclGroup, 5}, {AclMask, 5}, {AclOthers, 0}});
        if (!setAttribute(dir.path(), "system.posix_acl_default", open))
            QSKIP("the temporary folder's file system keeps no ACLs");
    }
    // Without this the check after the write would prove nothing.
    QVERIFY(!readableBy(nobody->pw_uid, nobody->pw_gid, path));

    // As the window saves and as tessary-cli --force replaces.
    QVERIFY(tessary::writeReceivedFile(path, "new"));
    QCOMPARE(readAll(path), QByteArray("new"));
    QVERIFY(!readableBy(nobody->pw_uid, nobody->pw_gid, path));
    QCOMPARE(attributesOf(path).mode, mode_t(kept == "acl" ? 0644 : 0640));
    // In the first case the ACL must come over unchanged, together with the user attribute. In the
    // second the old file had none, so the one inherited by the new file has to be gone.
    QCOMPARE(attributeOf(path, "system.posix_acl_access"), kept == "acl" ? denying : QByteArray("<none>"));
    QCOMPARE(attributeOf(path, "user.note"), kept == "acl" ? QByteArray("archive") : QByteArray("<none>"));
    // A new file in that folder still takes what the folder gives.
    if (kept == "default") {
        // This also shows that the default ACL was in force: the replaced file stayed closed
        // because the writer saw to it, not because the folder gave nothing.
        QString error;
        QCOMPARE(writeWholeFile(dir.filePath("new.bin"), "new", false, &error), WriteResult::Written);
        QVERIFY(readableBy(nobody->pw_uid, nobody->pw_gid, dir.filePath("new.bin")));
    }
}

void TestFileSave::anInterruptedWriteLeavesNoTemporaryFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("replace");
    QTest::newRow("SIGINT, a new file") << SIGINT << false;
    QTest::newRow("SIGTERM, a file replaced") << SIGTERM << true;
    QTest::newRow("SIGHUP, a new file") << SIGHUP << false;
}

namespace {

// Writes a file of a megabyte at path in a child process that the writer's step `pause` stops, sends it the
// signal there, and tells whether the signal ended it.
using Step = void (*)(const QString&);
bool interruptWrite(const QString& path, bool replace, int signal, Step WriterSteps::*pause, QStringList* during,
                    Step wait = waitForSignal)
{
    // The ready pipe carries a byte from the child when it reaches the step, and the go pipe
    // carries one back after the signal has been sent. Both must exist before the fork so that the
    // child inherits them.
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        readyPipe = ready[1];
        goPipe = go[0];
        // As in a program of its own: the test's crash handlers are not the child's.
        for (const int number : {SIGINT, SIGTERM, SIGHUP})
            ::signal(number, SIG_DFL);
        WriterSteps steps;
        // The caller names the step as a pointer to a member, so one helper can stop the writer at
        // any of its steps.
        steps.*pause = wait;
        tessary::setWriterSteps(steps);
        QString error;
        // A child that survives the signal finishes the write and exits with 0, which the caller
        // gets as false.
        writeWholeFile(path, QByteArray(1 << 20, 'x'), replace, &error);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child is at the step. The parent has closed its own writing end first, so
    // if the child dies early the read returns 0 instead of waiting for ever. The listing that
    // follows is taken while the child stands still.
    const bool stopped = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    *during = entries(QFileInfo(path).path());
    ::kill(child, signal);
    // Read only by a child that goes on after the signal; the test's own reading end keeps the pipe whole
    // when the signal has ended the child.
    const bool told = ::write(go[1], &byte, 1) == 1;
    ::close(go[1]);
    ::close(go[0]);
    int status = 0;
    // waitpid comes first so that the child is collected even if one of the later conditions
    // fails. The signal must be the actual cause of death: a writer that cleaned up and then
    // exited normally would not pass.
    return ::waitpid(child, &status, 0) == child && stopped && told && WIFSIGNALED(status)
        && WTERMSIG(status) == signal;
}

// Whether the file system in folder renames without replacing (RENAME_NOREPLACE): there the writer needs no claim.
bool renamesWithoutReplacing(const QString& folder)
{
    const QByteArray from = QFile::encodeName(folder + "/probe.tmp");
    const QByteArray to = QFile::encodeName(folder + "/probe.bin");
    // O_EXCL keeps the probe from taking over a file that is already there. If the probe cannot be
    // created, the answer is false and the caller goes on with its test.
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    // The second name is free, so a failure points to the flag not being supported. Whichever name
    // the probe ends up with is removed, and the folder is as before.
    const bool renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
    ::unlink(renamed ? to.constData() : from.constData());
    return renamed;
}

} // namespace

void TestFileSave::anInterruptedWriteLeavesNoTemporaryFile()
{
    QFETCH(int, signal);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    if (replace)
        QVERIFY(writeText(path, "old contents"));
    // The writer stops once the whole file is written, just before it takes the name; its temporary file is
    // there, full size. The signal still ends the process, as it would have without the writer.
    QStringList during;
    QVERIFY(interruptWrite(path, replace, signal, &WriterSteps::beforeMove, &during));
    // The temporary file, plus the old target in the replacing case. This proves that there was
    // something to clean up when the signal came.
    QCOMPARE(during.size(), replace ? 2 : 1);
    QCOMPARE(entries(dir.path()), replace ? QStringList("file.bin") : QStringList());
    if (replace)
        QCOMPARE(readAll(path), QByteArray("old contents"));
}

void TestFileSave::anInterruptedClaimOnAStickLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::newRow("exFAT through exfat-fuse, SIGINT") << "exfat" << SIGINT;
    QTest::newRow("FAT through fusefat, SIGTERM") << "vfat" << SIGTERM;
}

void TestFileSave::anInterruptedClaimOnAStickLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(int, signal);
    FuseDisk disk(kind);
    // Ends only this row, so the other kind of disk is still tested.
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    // exfat-fuse 1.4 (Debian 13) knows RENAME_NOREPLACE, 1.3 (Debian 12) does not.
    if (renamesWithoutReplacing(disk.path()))
        QSKIP(qPrintable(QStringLiteral("%1's driver renames without replacing here: no name is claimed").arg(kind)));
    const QString path = disk.filePath("got.bin");
    // Stopped when the name is claimed by an empty file and the written file is still temporary.
    QStringList during;
    QVERIFY(interruptWrite(path, false, signal, &WriterSteps::afterClaim, &during));
    // The empty file that claims the name and the temporary file with the data. Both have to go,
    // or the empty one would block the next write that may not replace.
    QCOMPARE(during.size(), 2);
    QVERIFY(during.contains("got.bin"));
    QCOMPARE(entries(disk.path()), QStringList());
    // So the next write takes the name.
    QString error;
    QCOMPARE(writeWholeFile(path, "whole", false, &error), WriteResult::Written);
    QCOMPARE(readAll(path), QByteArray("whole"));

    // A signal that comes the moment the empty file is made, before the writer has noted it, is held back
    // until it has: the claim goes as well.
    const QString next = disk.filePath("next.bin");
    // waitForGo lets the child run on after the signal has been sent, whereas waitForSignal would
    // stop it there for good: a signal held back does not wake pause(), and the writer would never
    // reach the point where it lets the signal through.
    QVERIFY(interruptWrite(next, false, signal, &WriterSteps::whileClaiming, &during, waitForGo));
    QVERIFY(during.contains("next.bin"));
    // The file saved above stays; only the claim and the temporary file of the interrupted write
    // are gone.
    QCOMPARE(entries(disk.path()), QStringList("got.bin"));
}

void TestFileSave::savesOnAStickFileSystemThroughFuse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("exFAT through exfat-fuse") << "exfat";
    QTest::newRow("NTFS through ntfs-3g") << "ntfs";
    QTest::newRow("FAT through fusefat") << "vfat";
}

void TestFileSave::savesOnAStickFileSystemThroughFuse()
{
    QFETCH(QString, kind);
    FuseDisk disk(kind);
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    // Random bytes hardly compress, so the transfer text is about as long as such a file can make
    // it.
    const QByteArray file = randomBytes(20000);
    const QString path = disk.filePath("report.pdf");
    QString error;

    // A new file, as the window saves it and as tessary-cli does without --force.
    QCOMPARE(tessary::saveReceivedFile(tessary::makeTransferText(file).toLatin1(), path), SaveOutcome::Saved);
    QCOMPARE(readAll(path), file);
    const QString second = disk.filePath("second.pdf");
    QCOMPARE(writeWholeFile(second, file, false, &error), WriteResult::Written);
    QCOMPARE(readAll(second), file);
    // An existing file is never replaced without leave, not even one that appears while the file is written.
    QCOMPARE(writeWholeFile(second, "other", false, &error), WriteResult::Exists);
    QCOMPARE(readAll(second), file);
    {
        WriterSteps steps;
        steps.beforeMove = createRival;
        // The inner block ends the guard here, so the replacing write further down runs with the
        // default steps and meets no rival.
        const StepsInPlace inPlace(steps);
        QCOMPARE(writeWholeFile(disk.filePath("third.pdf"), file, false, &error), WriteResult::Exists);
    }
    QCOMPARE(readAll(disk.filePath("third.pdf")), QByteArray("rival"));
    // With leave, it is replaced.
    QCOMPARE(writeWholeFile(second, "other", true, &error), WriteResult::Written);
    QCOMPARE(readAll(second), QByteArray("other"));
    // The rival's third.pdf belongs to the list. Hidden entries are included, so a temporary file
    // or an empty claim left by one of the writes would show up as a fourth name.
    QCOMPARE(entries(disk.path()), (QStringList {"report.pdf", "second.pdf", "third.pdf"}));
}

QTEST_GUILESS_MAIN(TestFileSave)
#include "tst_filesave.moc"
