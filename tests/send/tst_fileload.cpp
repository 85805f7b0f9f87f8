/*
 * Tests how a file becomes something to send: its size as text, its shortened name, its bytes,
 * their transfer text and the payloads, or a failure with its messages. Tests that start from a
 * path write a fixture into one shared temporary folder and call loadFileForSending. The
 * short-read tests call loadDeviceForSending instead, because it takes the expected size apart
 * from the device, so the two can be made to disagree. Qt Test calls a slot ending in _data first
 * and then runs its partner once for each row added there.
 */
#include "fileload.h"
#include "payload.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace tessary;

namespace {

/// A disk that fails: the first `failAt` bytes of `data` read back, then every read is an error.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(const QByteArray& data, qint64 failAt)
        : data(data)
        , failAt(failAt)
    {
    }

    qint64 size() const override { return data.size(); }

protected:
    qint64 readData(char* out, qint64 maxSize) override
    {
        // Once failAt is reached the answer is -1, an error, and not 0. With failAt equal to the
        // data's length all bytes arrive first, and the error comes where a good device would
        // report its end.
        if (offset >= failAt) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // The request is cut at the failing point or the data's end, whichever is nearer: with
        // failAt 65536, a first request for 100000 bytes returns 65536, and the next one fails.
        const qint64 n = qMin(maxSize, qMin<qint64>(failAt, data.size()) - offset);
        std::memcpy(out, data.constData() + offset, static_cast<size_t>(n));
        offset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data;
    qint64 failAt;
    // Counts the bytes handed out, independent of QIODevice's own position. A seek would not move
    // it, so the device suits reading forward from the start.
    qint64 offset = 0;
};

} // namespace

class TestFileLoad : public QObject
{
    Q_OBJECT

private slots:
    void formatFileSize_data();
    void formatFileSize();
    void loadedFileCarriesEverything();
    void nameWithoutAllowedCharactersFallsBack_data();
    void nameWithoutAllowedCharactersFallsBack();
    void aReadThatDoesNotGiveTheWholeFileFails_data();
    void aReadThatDoesNotGiveTheWholeFileFails();
    void aFolderSaysItIsAFolder();

private:
    QString writeFile(const QString& name, const QByteArray& contents);
    QTemporaryDir dir;
};

QString TestFileLoad::writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // QVERIFY cannot be used here, since it returns without a value on failure; qFatal ends the
    // whole run instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

static QByteArray randomBytes(int size, quint32 seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(rng.bounded(256));
    return bytes;
}

void TestFileLoad::formatFileSize_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing stays in bytes") << quint64(0) << "0.0000 Bytes";
    QTest::newRow("below 1024 stays in bytes") << quint64(1000) << "1000.0000 Bytes";
    QTest::newRow("1024 is one KB") << quint64(1024) << "1.0000 KB";
    QTest::newRow("1536 is one and a half KB") << quint64(1536) << "1.5000 KB";
    QTest::newRow("the sending limit is 5 MB") << quint64(5242880) << "5.0000 MB";
    // 1073741823 is one byte short of 1024 MB, so MB stays the unit, and four decimals then round
    // 1023.999999 up to 1024.0000.
    QTest::newRow("rounding happens after the unit is chosen") << quint64(1073741823) << "1024.0000 MB";
    QTest::newRow("the largest unit is EB") << quint64(0xFFFFFFFFFFFFFFFFull) << "16.0000 EB";
}

void TestFileLoad::formatFileSize()
{
    QFETCH(quint64, size);
    QFETCH(QString, text);
    // The namespace is spelled out because the test method of the same name hides the function.
    QCOMPARE(tessary::formatFileSize(size), text);
}

void TestFileLoad::loadedFileCarriesEverything()
{
    const QByteArray contents = randomBytes(1536, 7);
    const SendFile loaded = loadFileForSending(writeFile("project_plan_v2.xlsx", contents));
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.failure, SendFile::None);
    QCOMPARE(loaded.size, qint64(1536));
    QCOMPARE(loaded.fileData, contents);
    // The last ten characters of the name are kept, which here spares the extension.
    QCOMPARE(loaded.name, QString("an_v2.xlsx"));
    QCOMPARE(loaded.transferText, makeTransferText(contents));
    QVERIFY(loaded.errorTitle.isEmpty());
    // The transfer text must give the file back exactly.
    QCOMPARE(qUncompress(QByteArray::fromBase64(loaded.transferText.toLatin1())), contents);
}

void TestFileLoad::nameWithoutAllowedCharactersFallsBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese only gets the fallback name") << QString::fromUtf8("\xe6\x8a\xa5\xe5\x91\x8a") << "file";
    QTest::newRow("blanks and hyphens only get the fallback name") << " - -"
                                                                   << "file";
    // The hyphen goes like the first character, but one x is left, and that is enough to avoid the
    // fallback.
    QTest::newRow("one kept character keeps the plain rule") << QString::fromUtf8("\xe6\x8a\xa5-x") << "x";
    QTest::newRow("a lone extension gets the fallback stem, never a hidden name")
        << QString::fromUtf8("\xe6\x8a\xa5\xe5\x91\x8a.txt") << "file.txt";
}

void TestFileLoad::nameWithoutAllowedCharactersFallsBack()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    const SendFile loaded = loadFileForSending(writeFile(fileName, "some bytes"));
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.name, name);
    const QRegularExpression pattern(payloadPatternText());
    for (const QString& payload : loaded.payloads) {
        Payload read;
        QVERIFY2(readPayload(pattern, payload, &read), qPrintable(payload));
        QCOMPARE(read.name, name);
    }
}

void TestFileLoad::aReadThatDoesNotGiveTheWholeFileFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a disk that fails after 64 KiB")
        << "failing"
        << "reading stopped after 65536 of 100000 bytes: Input/output error";
    QTest::newRow("a disk that fails just after the last byte") << "failing at the end"
                                                                << "reading failed at its end: Input/output error";
    QTest::newRow("a file cut to 64 KiB after its size was taken") << "cut"
                                                                   << "it ended after 65536 of its 100000 bytes";
    QTest::newRow("a file that grew after its size was taken") << "grown"
                                                               << "it grew beyond its 100000 bytes while it was read";
    QTest::newRow("a file read whole loads") << "whole" << QString();
}

void TestFileLoad::aReadThatDoesNotGiveTheWholeFileFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const qint64 size = 100000;
    const QByteArray contents = randomBytes(int(size), 13);

    SendFile loaded;
    if (kind.startsWith("failing")) {
        // Both failing kinds get here; the exact name picks the early failure, and the other fails
        // at byte 100000, after everything was delivered.
        FailingDevice device(contents, kind == "failing" ? 65536 : size);
        QVERIFY(device.open(QIODevice::ReadOnly));
        loaded = loadDeviceForSending(device, size, "cut.bin");
    } else {
        // A real file, changed between the size check and the read, as another program might.
        const QString path = writeFile("changing.bin", contents);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QFile other(path);
        QVERIFY(other.open(QIODevice::ReadWrite));
        // The kind "whole" matches neither branch, so that file is read unchanged.
        if (kind == "cut")
            QVERIFY(other.resize(65536));
        else if (kind == "grown")
            QVERIFY(other.seek(size) && other.write("+") == 1);
        // QFile buffers writes: without closing, the added byte might not be in the file when the
        // first handle reads it.
        other.close();
        loaded = loadDeviceForSending(file, size, path);
    }

    if (why.isEmpty()) {
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.fileData, contents);
        QCOMPARE(loaded.size, size);
        return;
    }
    // A failed read must leave no partial bytes or payloads behind; the technical reason goes to
    // readError, apart from the title and text.
    QCOMPARE(loaded.failure, SendFile::ReadFailed);
    QCOMPARE(loaded.readError, why);
    QCOMPARE(loaded.errorTitle, QString("文件打开失败"));
    QCOMPARE(loaded.errorText, QString("文件打开失败"));
    QVERIFY(loaded.fileData.isEmpty());
    QVERIFY(loaded.payloads.isEmpty());
}

void TestFileLoad::aFolderSaysItIsAFolder()
{
    const QString folder = dir.filePath("photos");
    QVERIFY(QDir().mkpath(folder));
    const SendFile loaded = loadFileForSending(folder);
    // A folder counts as Unreadable, not ReadFailed, and its path is added to the text but not to
    // the title.
    QCOMPARE(loaded.failure, SendFile::Unreadable);
    QCOMPARE(loaded.errorTitle, QString("文件打开失败"));
    QCOMPARE(loaded.errorText, QString("这是一个文件夹，不是文件：\n") + folder);
}

QTEST_GUILESS_MAIN(TestFileLoad)
#include "tst_fileload.moc"
