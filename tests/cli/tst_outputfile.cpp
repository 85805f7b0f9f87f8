/*
 * Tests the functions that choose where a received file goes and write it whole: outputPathFor,
 * checkTarget and writeWholeFile. The tests that touch the disk work in a QTemporaryDir of their
 * own, call a function with replacing off or on, and then look at the result value, the error text
 * and what the folder holds. Folder listings include hidden files, so a temporary file left behind
 * fails the test. The umask, the file size limit and the signal handler belong to the whole
 * process, so they are put back before the result is checked, because a failing QCOMPARE leaves
 * the function at once.
 */
#include "outputfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using tessary::checkTarget;
using tessary::WriteResult;
using tessary::writeWholeFile;
using tessary::cli::outputPathFor;

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// never compares equal to an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failing QVERIFY leaves only this helper: the failure is recorded, but the calling test goes
// on. The data is flushed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row of
// that table, so the two must be renamed together.
class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void outputPaths_data();
    void outputPaths();
    void writesANewFileWhole();
    void leavesAnExistingFileAlone();
    void doesNotWriteThroughADanglingLink();
    void replacesWhenAllowed();
    void reportsAFolderThatCannotBeWritten();
    void replacingNeverGoesThroughALinkOrOverASpecialFile_data();
    void replacingNeverGoesThroughALinkOrOverASpecialFile();
    void aFailedWriteLeavesTheOldFileAndNoTrace_data();
    void aFailedWriteLeavesTheOldFileAndNoTrace();
    void aNameOfUpTo255BytesIsWritten();
    void theTargetsFolderIsCheckedFirst_data();
    void theTargetsFolderIsCheckedFirst();
};

void TestOutputFile::outputPaths_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");

    // The transfer name is "a/b.zip" in all three rows. Its slash becomes an underscore, so a name
    // from the sender cannot choose a subfolder.
    QTest::newRow("no output puts the safe name in the current folder") << ""
                                                                        << "a_b.zip";
    QTest::newRow("a file path is taken as it is") << "out/file.bin"
                                                   << "out/file.bin";
    QTest::newRow("a path with a trailing slash is a folder") << "somewhere/"
                                                              << "somewhere/a_b.zip";
}

void TestOutputFile::outputPaths()
{
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(outputPathFor(output, "a/b.zip"), expected);
}

void TestOutputFile::writesANewFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.bin");
    QByteArray data(100000, '\0');
    // The conversion to char keeps the low eight bits, so i = 37 gives 259 and is stored as 3. As
    // 7 is odd, 256 steps in a row go through every byte value, zero and line ends among them.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QString error;
    // The mask is set here so that the expected mode does not depend on the caller's environment:
    // 0666 without the bits of 022 is 0644.
    const mode_t oldMask = ::umask(022);
    const WriteResult result = writeWholeFile(path, data, false, &error);
    ::umask(oldMask);
    QCOMPARE(result, WriteResult::Written);
    QCOMPARE(readFile(path), data);
    // Only the file itself: no temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"new.bin"});
    // The usual permissions of a new file, not the private ones of the temporary file it was written as.
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // st_mode also holds the file type, which the 0777 mask takes away.
    QCOMPARE(info.st_mode & 0777, mode_t(0644));

    // The mask in force when writing, whatever it is.
    const QString restricted = dir.filePath("restricted.bin");
    // With 027 the group loses writing and others lose everything: 0666 becomes 0640. A mode fixed
    // at 0644 would pass the first half of this test and fail here.
    const mode_t maskBefore = ::umask(027);
    const WriteResult second = writeWholeFile(restricted, data, false, &error);
    ::umask(maskBefore);
    QCOMPARE(second, WriteResult::Written);
    QCOMPARE(::stat(QFile::encodeName(restricted).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0640));
}

void TestOutputFile::leavesAnExistingFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("taken.bin");
    writeFile(path, "old contents");
    QString error;
    QCOMPARE(writeWholeFile(path, "new contents", false, &error), WriteResult::Exists);
    QCOMPARE(readFile(path), QByteArray("old contents"));
    QVERIFY(error.contains("already exists"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"taken.bin"});
}

void TestOutputFile::doesNotWriteThroughADanglingLink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("link.bin");
    const QString target = dir.filePath("elsewhere.bin");
    // The link's target is never made. A check that follows links would find nothing at this path
    // and let the write create elsewhere.bin, so the link itself has to count as existing.
    QVERIFY(QFile::link(target, link));
    QString error;
    QCOMPARE(writeWholeFile(link, "data", false, &error), WriteResult::Exists);
    QVERIFY(!QFile::exists(target));
}

void TestOutputFile::replacesWhenAllowed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("taken.bin");
    writeFile(path, "old contents");
    QString error;
    QCOMPARE(writeWholeFile(path, "new contents", true, &error), WriteResult::Written);
    QCOMPARE(readFile(path), QByteArray("new contents"));
}

void TestOutputFile::reportsAFolderThatCannotBeWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing-folder/file.bin");
    for (const bool replace : {false, true}) {
        // A fresh string in each round, so a message left by the first call cannot pass for one
        // from the second.
        QString error;
        QCOMPARE(writeWholeFile(path, "data", replace, &error), WriteResult::Failed);
        QVERIFY(!error.isEmpty());
    }
    QVERIFY(!QFile::exists(path));
}

void TestOutputFile::replacingNeverGoesThroughALinkOrOverASpecialFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a link to an existing file") << "link";
    QTest::newRow("a dangling link") << "dangling";
    QTest::newRow("a named pipe") << "fifo";
    QTest::newRow("a folder") << "folder";
}

void TestOutputFile::replacingNeverGoesThroughALinkOrOverASpecialFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("target.bin");
    const QString elsewhere = dir.filePath("elsewhere.bin");
    if (kind == "link") {
        writeFile(elsewhere, "keep me");
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "fifo") {
        // Nothing reads from this pipe, so an ordinary blocking open for writing would hang the
        // test.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir(dir.path()).mkdir("target.bin"));
    }
    struct stat before;
    // lstat looks at the entry itself. stat would follow the link, and would fail on the dangling
    // one.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);

    QString error;
    // Both calls must refuse: the check that can run ahead of the work, and the write itself, for
    // a caller that did not check or a path that changed since.
    QCOMPARE(checkTarget(path, true, &error), WriteResult::Failed);
    QVERIFY(!error.isEmpty());
    QCOMPARE(writeWholeFile(path, "new contents", true, &error), WriteResult::Failed);

    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    // The same type and inode number show that the entry was not removed and made again under the
    // same name.
    QCOMPARE(after.st_ino, before.st_ino);
    if (kind == "link")
        QCOMPARE(readFile(elsewhere), QByteArray("keep me"));
    if (kind == "dangling")
        QVERIFY(!QFile::exists(elsewhere));
}

void TestOutputFile::aFailedWriteLeavesTheOldFileAndNoTrace_data()
{
    QTest::addColumn<bool>("replace");

    QTest::newRow("a new file") << false;
    QTest::newRow("a file replaced with --force") << true;
}

void TestOutputFile::aFailedWriteLeavesTheOldFileAndNoTrace()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString path = dir.filePath("target.bin");
    if (replace)
        writeFile(path, "old contents");

    // A file size limit fails the write part way through, as a full disk does.
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit goes down, to 65,536 bytes against the 100,000 to be written. The hard
    // limit stays, so a process without privileges can raise the soft one again afterwards.
    small.rlim_cur = 64 * 1024;
    // SIGXFSZ ends the process by default. Ignored, it lets the write fail with EFBIG instead, the
    // reason looked for in the error text below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const WriteResult result = writeWholeFile(path, QByteArray(100000, 'x'), replace, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(result, WriteResult::Failed);
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
    if (replace) {
        QCOMPARE(readFile(path), QByteArray("old contents"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"target.bin"});
    } else {
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

void TestOutputFile::aNameOfUpTo255BytesIsWritten()
{
    QTemporaryDir dir;
    // Common file systems take 255 bytes in a name. A temporary name made by adding eight
    // characters to one of 248 would already have 256, so these lengths show whether temporary
    // names stay within the limit.
    for (const int length : {248, 255}) {
        const QString path = dir.filePath(QString(length, QLatin1Char('n')));
        // The order counts: the first round creates the file and the second replaces it. The other
        // way round, writing without replace would answer Exists.
        for (const bool replace : {false, true}) {
            QString error;
            QCOMPARE(writeWholeFile(path, "data", replace, &error), WriteResult::Written);
            QCOMPARE(readFile(path), QByteArray("data"));
        }
    }
}

void TestOutputFile::theTargetsFolderIsCheckedFirst_data()
{
    QTest::addColumn<QString>("folderKind");

    QTest::newRow("a missing folder") << "missing";
    QTest::newRow("a file in place of the folder") << "file";
    QTest::newRow("a read-only folder") << "readonly";
}

void TestOutputFile::theTargetsFolderIsCheckedFirst()
{
    QFETCH(QString, folderKind);
    QTemporaryDir dir;
    const QString folder = dir.filePath("out");
    // The "missing" row needs no branch, as the folder is simply not made.
    if (folderKind == "file") {
        writeFile(folder, "a file");
    } else if (folderKind == "readonly") {
        if (::geteuid() == 0)
            QSKIP("the superuser writes into a read-only folder");
        QVERIFY(QDir(dir.path()).mkdir("out"));
        // Reading and entering are allowed, but no entry can be added, so only a check of write
        // permission finds this case.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    for (const bool replace : {false, true}) {
        QString error;
        QCOMPARE(checkTarget(folder + "/file.bin", replace, &error), WriteResult::Failed);
        QVERIFY(!error.isEmpty());
    }
    QString error;
    // The counterpart to the refusals: for a new file in a writable folder checkTarget answers
    // Written.
    QCOMPARE(checkTarget(dir.filePath("file.bin"), false, &error), WriteResult::Written);
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
