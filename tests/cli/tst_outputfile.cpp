#include "outputfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using tessary::cli::outputPathFor;
using tessary::cli::safeFileName;
using tessary::cli::WriteResult;
using tessary::cli::writeWholeFile;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void safeNames_data();
    void safeNames();
    void outputPaths_data();
    void outputPaths();
    void writesANewFileWhole();
    void leavesAnExistingFileAlone();
    void doesNotWriteThroughADanglingLink();
    void replacesWhenAllowed();
    void reportsAFolderThatCannotBeWritten();
};

void TestOutputFile::safeNames_data()
{
    QTest::addColumn<QString>("transferName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("an ordinary name is kept") << "report.txt"
                                              << "report.txt";
    QTest::newRow("a name that starts with a dot gets a visible stem") << ".docx"
                                                                       << "received.docx";
    QTest::newRow("a single dot is never used") << "."
                                                << "received";
    QTest::newRow("two dots are never used") << ".."
                                             << "received";
    QTest::newRow("any run of dots alone is never used") << "...."
                                                         << "received";
    QTest::newRow("an empty name becomes the stem") << ""
                                                    << "received";
    QTest::newRow("a slash cannot climb out of the folder") << "../../etc"
                                                            << "received.._.._etc";
    QTest::newRow("a backslash is replaced") << "a\\b.txt"
                                             << "a_b.txt";
    QTest::newRow("control characters are replaced") << QStringLiteral("a\tb\x7f") << "a_b_";
    QTest::newRow("dots inside the name stay") << "a..b"
                                               << "a..b";
}

void TestOutputFile::safeNames()
{
    QFETCH(QString, transferName);
    QFETCH(QString, expected);
    QCOMPARE(safeFileName(transferName), expected);
}

void TestOutputFile::outputPaths_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no output puts the safe name in the current folder") << ""
                                                                        << "received.zip";
    QTest::newRow("a file path is taken as it is") << "out/file.bin"
                                                   << "out/file.bin";
    QTest::newRow("a path with a trailing slash is a folder") << "somewhere/"
                                                              << "somewhere/received.zip";
}

void TestOutputFile::outputPaths()
{
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(outputPathFor(output, ".zip"), expected);
}

void TestOutputFile::writesANewFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.bin");
    QByteArray data(100000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QString error;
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
    QCOMPARE(info.st_mode & 0777, mode_t(0644));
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
        QString error;
        QCOMPARE(writeWholeFile(path, "data", replace, &error), WriteResult::Failed);
        QVERIFY(!error.isEmpty());
    }
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
