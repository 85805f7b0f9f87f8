/*
 * Drives a blockSender on the test's own thread and checks what it emits and reports while it
 * loads files, plays, replays listed blocks and draws grids of codes. The usual path is writeFile,
 * load, transBtn and then tick, which stands in for the playback timer. The sender asks for a
 * block with ui_Slider and shows it once sliderChg comes back, so tests that play through a file
 * need a SliderLoop to close that circle. SignalLog, PictureLog and QSignalSpy record the outcome;
 * where they are attached decides which signals a test sees.
 */
#include "blocksender.h"
#include "gridplan.h"
#include "pace.h"
#include "payload.h"
#include "qzxing.h"
#include "readall.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tessary;

namespace {

/// Every signal of one sender, in emission order, as short readable lines.
class SignalLog : public QObject
{
public:
    // Sender and log share a thread, so the lambdas run inside the emit and the lines keep the
    // order of emission. Replay list, status, digest and picture module signals are not logged
    // here; tests that need those use QSignalSpy. Lambda slots need no Q_OBJECT in this class.
    explicit SignalLog(blockSender* sender)
    {
        connect(sender, &blockSender::ui_Slider, this, [this](quint64 value, quint64 min, quint64 max) {
            lines << QStringLiteral("slider %1 %2 %3").arg(value).arg(min).arg(max);
        });
        connect(sender, &blockSender::ui_QrCodeIndex, this, [this](const QString& t) { lines << "index " + t; });
        connect(sender, &blockSender::ui_QrCodeLabel, this, [this](const QImage& image) {
            lines << (image.isNull() ? QStringLiteral("image null") : QStringLiteral("image"));
            // Null images are stored too, so images holds one entry for each image line in the
            // log.
            images << image;
        });
        connect(sender, &blockSender::ui_choseFileName, this, [this](const QString& t) { lines << "file " + t; });
        connect(sender, &blockSender::ui_timeLabel, this, [this](const QString& t) { lines << "count " + t; });
        connect(sender, &blockSender::ui_transButton, this, [this](bool enabled, const QString& t) {
            lines << QStringLiteral("button %1 %2").arg(enabled ? "on" : "off", t);
        });
        connect(sender, &blockSender::newMsgBox, this,
                [this](bool critical, const QString& title, const QString& text) {
                    // One arg call with both strings fills the placeholders in a single pass, so a
                    // percent sign inside a title or text is not taken for another placeholder.
                    lines << QStringLiteral("box %1 %2 | %3").arg(critical ? "critical" : "info", title, text);
                });
        connect(sender, &blockSender::openFile, this, [this](bool save, const QString& name, const QString& filter) {
            lines << QStringLiteral("dialog %1 %2 %3").arg(save ? "save" : "open", name, filter);
        });
    }

    QStringList lines;
    QList<QImage> images;
};

/// What sendClear emits, in order.
const QStringList clearedLines = {
    "slider 0 0 0", "button off 开始发送", "index 二维码序号", "image null", "file 未选择文件",
    "count ",       "button off 开始发送",
};

// The same size and seed give the same bytes on each run, so block counts and expected payloads
// are repeatable. Random bytes hardly compress, which makes the number of blocks grow with the
// size.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(rng.bounded(256));
    return bytes;
}

/// Random contents whose transfer text needs exactly `blocks` payloads.
QByteArray contentsWithBlocks(quint64 blocks)
{
    // The size grows one byte at a time, and the first one that gives the wanted count is
    // returned. The seed stays the same, so each try extends the bytes of the one before it.
    for (int size = 1; size < 10000; ++size) {
        const QByteArray bytes = randomBytes(size, 3);
        if (blockCountFor(makeTransferText(bytes).size()) == blocks)
            return bytes;
    }
    // Ends the whole test run, because a test that went on with the wrong number of blocks would
    // check nothing useful. The return below it just satisfies the compiler.
    qFatal("no contents with %llu blocks", static_cast<unsigned long long>(blocks));
    return {};
}

} // namespace

// The members below work on one thread without an event loop unless a test turns it. During plain
// tick sequences the sender's real timer therefore cannot fire in between, and the expected
// indexes are exact.
class TestBlockSender : public QObject
{
    Q_OBJECT

private slots:
    void startsCleared();
    void loadingFailures_data();
    void loadingFailures();
    void largestFileLoads();
    void loadedFileIsShownButNotPlayed();
    void threePayloadFileCounts();
    void payloadsAreTheFormatsPayloads_data();
    void payloadsAreTheFormatsPayloads();
    void qrCodeHoldsThePayloadAtLevelM();
    void fallbackTransferName();
    void playbackStepsToTheLastPayloadAndStops();
    void playbackRunsOnItsTimer();
    void startingOnTheLastPayloadRewinds();
    void onePayloadFileEndsOnFirstTick();
    void stoppingAndStartingContinues();
    void sliderSelectsAnyPayload();
    void sliderBeyondLastPayload_data();
    void sliderBeyondLastPayload();
    void aStaleSliderStepLeavesANewFileLoaded();
    void nothingHappensWithoutAFile();
    void fpsSetsTheInterval_data();
    void fpsSetsTheInterval();
    void fpsChangeReachesARunningTimer();
    void showQRResendsWithoutEncoding();
    void preReadFileClearsThenAsksForAFile();
    void secondLoadReplacesTheFirst();
    void replayPlaysJustTheListedBlocksOverAndOver();
    void replayWaitsForTheSliderToComeBack();
    void clearingTheListEndsTheReplay();
    void replayList_data();
    void replayList();
    void aHalfTypedListNeverStopsAPass_data();
    void aHalfTypedListNeverStopsAPass();
    void timeLeftFollowsTheMeasuredRate();
    void statusTellsWhereThePassIs();
    void statusNamesEveryCodeShown();
    void digestIsTheFilesSha256();
    void gridPassFillsPicturesInBlockOrder_data();
    void gridPassFillsPicturesInBlockOrder();
    void gridPictureHoldsItsBlocksCodes_data();
    void gridPictureHoldsItsBlocksCodes();
    void gridReplayCutsTheListIntoPictures();
    void gridChangeWhilePlayingTakesTheNextPicture();
    void gridChangeWhilePausedRedrawsAtOnce();
    void gridStatusCountsCodes();
    void frameRateChangesArePaced();

private:
    // Returns the full path of the new file. Tests reuse names such as three.bin, and opening for
    // writing replaces the earlier contents.
    QString writeFile(const QString& name, const QByteArray& contents);
    void load(blockSender& sender, const QString& path);
    // Calls the slot by name, which works whatever its access level, and directly, since sender
    // and test share a thread. A failing QVERIFY in here leaves just this helper; the calling test
    // is marked as failed but runs on to its own next check.
    static void tick(blockSender& sender) { QVERIFY(QMetaObject::invokeMethod(&sender, "timerCall")); }

    // Shared by the tests of this class and removed with its contents when the test object is
    // destroyed.
    QTemporaryDir dir;
};

QString TestBlockSender::writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. The file is closed when the function returns, so the
    // contents are flushed before a sender reads them.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void TestBlockSender::load(blockSender& sender, const QString& path)
{
    // Loading is synchronous here: when this call returns, the payloads exist and the first
    // picture has been shown.
    sender.readFileBase64(path);
    QVERIFY(sender.isLoaded());
}

/// Feeds ui_Slider back into sliderChg through a real scroll bar, as the window does. Make it after any
/// SignalLog, so the log shows the request before the payload it brings (the window's call is queued).
class SliderLoop
{
public:
    explicit SliderLoop(blockSender* sender)
    {
        // Both connections are direct, so a request from the sender moves the bar and sliderChg
        // runs before the sender's emit returns. A bar that already has the requested value emits
        // no valueChanged, and then no sliderChg follows; several expected signal lists depend on
        // that.
        QObject::connect(sender, &blockSender::ui_Slider, &bar, [this](quint64 value, quint64 min, quint64 max) {
            // The value is bounded by the range of the previous request, because the new range is
            // set after it. Narrowing the range afterwards pulls in a value that lies outside,
            // which counts as a move as well.
            bar.setValue(static_cast<int>(value));
            bar.setMinimum(static_cast<int>(min));
            bar.setMaximum(static_cast<int>(max));
        });
        QObject::connect(&bar, &QScrollBar::valueChanged, sender, &blockSender::sliderChg);
    }

    // Starts with Qt's default range of 0 to 99 and value 0 until the first request sets the range
    // of the file.
    QScrollBar bar {Qt::Horizontal};
};

void TestBlockSender::startsCleared()
{
    blockSender sender;
    QVERIFY(!sender.isLoaded());
    QVERIFY(!sender.isPlaying());
    QCOMPARE(sender.currentFps(), 1);
    // One code a second, so 1000 ms between steps.
    QCOMPARE(sender.playInterval(), 1000);
    QCOMPARE(sender.payloadCount(), quint64(0));
    QVERIFY(sender.currentImage().isNull());
}

void TestBlockSender::loadingFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("a cancelled dialog gives no path") << "no path"
                                                      << "未选择文件"
                                                      << "未选择文件";
    QTest::newRow("an empty file") << "empty"
                                   << "文件打开失败"
                                   << "文件打开失败或文件为空";
    QTest::newRow("a missing file") << "missing"
                                    << "文件打开失败"
                                    << "文件打开失败或文件为空";
    QTest::newRow("one byte over 5 MiB is too large") << "too large"
                                                      << "文件过大"
                                                      << "文件大小大于5.0000 MB，无法发送";
    QTest::newRow("a directory is said to be a folder") << "directory"
                                                        << "文件打开失败"
                                                        << "这是一个文件夹，不是文件：\n%1";
    // The kind column picks the fixture that loadingFailures builds; title and text are what the
    // message box has to say. Only the folder row has a %1, which stands for the path.
    QTest::newRow("a file without read permission") << "no permission"
                                                    << "文件打开失败"
                                                    << "文件打开失败";
    QTest::newRow("a file that holds less than its size says") << "size lies"
                                                               << "文件打开失败"
                                                               << "文件打开失败";
}

void TestBlockSender::loadingFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);

    QString path;
    if (kind == "empty") {
        path = writeFile("empty.txt", QByteArray());
    } else if (kind == "missing") {
        path = dir.filePath("does-not-exist.txt");
    } else if (kind == "too large") {
        path = dir.filePath("large.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize sets the length without writing the bytes, so a file one byte over the limit
        // costs next to nothing.
        QVERIFY(file.resize(maxFileSize + 1));
    } else if (kind == "directory") {
        // A directory with an entry has a size above 0 on every common file system, and never opens as a file.
        path = dir.filePath("folder.txt");
        QVERIFY(QDir(dir.path()).mkpath("folder.txt/inside"));
        if (QFileInfo(path).size() <= 0)
            QSKIP("this file system reports directories with size 0");
    } else if (kind == "no permission") {
        path = writeFile("secret.txt", "not for you");
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // A user such as root can read a file whose permission bits are all off. The case cannot
        // be produced then, so it is skipped and not reported as a failure.
        if (::access(QFile::encodeName(path).constData(), R_OK) == 0)
            QSKIP("this user can read any file");
    } else if (kind == "size lies") {
        // A kernel attribute file: its size is a page, its text a few bytes, so the read ends early.
        path = QStringLiteral("/sys/devices/system/cpu/online");
        QFile file(path);
        // The case needs a file that opens and yields fewer bytes than its stated size, so systems
        // without such a file skip it.
        if (!file.open(QIODevice::ReadOnly) || file.readAll().size() >= QFileInfo(path).size())
            QSKIP("no /sys file whose size is more than it holds");
    }

    blockSender sender;
    SignalLog log(&sender);
    sender.readFileBase64(path);

    // The path is put into the text first, and only if there is a %1, since arg without a
    // placeholder prints a warning. Title and text then go in together, so a percent sign in the
    // path stays as it is.
    const QString box = QStringLiteral("box critical %1 | %2").arg(title, text.contains("%1") ? text.arg(path) : text);
    QStringList expected;
    if (kind == "no path") {
        // Without a path the box comes first and the reset after it. With a path the loading note
        // comes first, then the reset, and the box last.
        expected << box << clearedLines;
    } else {
        expected << "file 正在加载文件" << clearedLines << box;
    }
    QCOMPARE(log.lines, expected);
    QVERIFY(!sender.isLoaded());
    QCOMPARE(sender.payloadCount(), quint64(0));
    QVERIFY(sender.transferName().isEmpty());
}

void TestBlockSender::largestFileLoads()
{
    // The file has exactly the allowed size, the counterpart of the row with one byte more in
    // loadingFailures. The inner scope closes it before the sender opens it.
    const QString path = dir.filePath("limit.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(maxFileSize));
    }
    blockSender sender;
    SignalLog log(&sender);
    load(sender, path);
    QVERIFY(log.lines.contains("file 文件名（修正）：limit.bin\n文件大小：5.0000 MB"));
    QVERIFY(!log.lines.join('\n').contains("box"));
    // Every byte was read: the stream's length field says 5,242,880 (00 50 00 00), and the digest is the file's.
    QVERIFY(sender.allPayloads().first().startsWith("[000000]AFAAAHja"));
    QCOMPARE(sender.digest(),
             QString(QCryptographicHash::hash(QByteArray(int(maxFileSize), '\0'), QCryptographicHash::Sha256).toHex()));
}

void TestBlockSender::loadedFileIsShownButNotPlayed()
{
    // 1536 bytes are 1.5 times 1024, hence the 1.5000 KB expected below.
    const QByteArray contents = randomBytes(1536, 5);
    const quint64 blocks = blockCountFor(makeTransferText(contents).size());
    const QString last = QString::number(blocks - 1);

    blockSender sender;
    SignalLog log(&sender);
    // This name has more than ten characters, so the transfer name keeps its last ten: an_v2.xlsx.
    load(sender, writeFile("project_plan_v2.xlsx", contents));

    // The slider range is sent twice, before and after the button is switched on. No SliderLoop is
    // attached, so the first picture comes from the load itself and not from a returning slider
    // step.
    const QStringList expected = {
        "file 正在加载文件",
        "file 文件名（修正）：an_v2.xlsx\n文件大小：1.5000 KB",
        QStringLiteral("count 总计二维码%1张").arg(blocks),
        "slider 0 0 " + last,
        "button on 开始发送",
        "slider 0 0 " + last,
        "image",
        "index 二维码索引：0",
    };
    QCOMPARE(log.lines, expected);
    QVERIFY(!sender.isPlaying());
    QCOMPARE(sender.currentIndex(), quint64(0));
    QCOMPARE(log.images.last().size(), QSize(260, 260));
    QCOMPARE(log.images.last().format(), QImage::Format_ARGB32);
}

void TestBlockSender::threePayloadFileCounts()
{
    blockSender sender;
    SignalLog log(&sender);
    SliderLoop slider(&sender);
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    QVERIFY(log.lines.contains("count 总计二维码3张"));
    // Indexes start at 0, so three payloads give a slider range of 0 to 2.
    QCOMPARE(slider.bar.minimum(), 0);
    QCOMPARE(slider.bar.maximum(), 2);
    QCOMPARE(slider.bar.value(), 0);
    QCOMPARE(log.lines.last(), QString("index 二维码索引：0"));
}

void TestBlockSender::payloadsAreTheFormatsPayloads_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    // Payload 0 starts with the stream's length, 32-bit big-endian, and zlib's 78 DA of level 9, in Base64.
    QTest::addColumn<QString>("start");
    // Length 1 is 00 00 00 01. Followed by 78 DA, that is AAAA for the first three bytes and AXja
    // for the next three.
    QTest::newRow("one byte") << QByteArray("x") << "x.txt"
                              << "x.txt"
                              << "[000000]AAAAAXja";
    // 4000 is 0x0FA0, so the six bytes 00 00 0F A0 78 DA give AAAP and oHja.
    QTest::newRow("4000 random bytes") << randomBytes(4000, 9) << "report.txt"
                                       << "report.txt"
                                       << "[000000]AAAPoHja";
    // 5000 is 0x1388, which gives AAAT and iHja. The long name is cut to its last ten characters,
    // d_data.bin.
    QTest::newRow("5000 random bytes under a long name") << randomBytes(5000, 11) << "measured_data.bin"
                                                         << "d_data.bin"
                                                         << "[000000]AAATiHja";
}

void TestBlockSender::payloadsAreTheFormatsPayloads()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(QString, start);
    blockSender sender;
    load(sender, writeFile(fileName, contents));
    const QString transferText = makeTransferText(contents);
    // The expected payloads are built here from the contents and the cut name, apart from the
    // sender, so a different split, order or name would show up.
    QCOMPARE(sender.allPayloads(), buildPayloads(transferText, name));
    QVERIFY2(sender.allPayloads().first().startsWith(start), qPrintable(sender.allPayloads().first()));
    QCOMPARE(sender.payloadCount(), quint64(sender.allPayloads().size()));
    QCOMPARE(sender.payloadCount(), blockCountFor(transferText.size()));
    QCOMPARE(sender.transferName(), name);
    // The payloads give the file back exactly.
    QString joined;
    // A payload is an 8-character index, the data, a 9-character total and the name in two
    // brackets. For [000000]QUJD[!300000][a.txt], 28 characters long, mid takes 28 - 8 - 9 - 2 - 5
    // = 4 characters from position 8, which is QUJD.
    for (const QString& payload : sender.allPayloads())
        joined += payload.mid(8, payload.size() - 8 - 9 - 2 - name.size());
    QCOMPARE(joined, transferText);
    // qUncompress expects the 32-bit big-endian length in front of the zlib data, which is how the
    // decoded stream starts.
    QCOMPARE(qUncompress(QByteArray::fromBase64(joined.toLatin1())), contents);
}

void TestBlockSender::qrCodeHoldsThePayloadAtLevelM()
{
    blockSender sender;
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    sender.sliderChg(1);
    const QImage code = sender.currentImage();
    QCOMPARE(code.size(), QSize(260, 260));

    // The code is drawn without a quiet zone; a reader needs one.
    QImage framed(340, 340, QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the reader gets the image.
    QPainter(&framed).drawImage(40, 40, code);
    QZXing reader;
    QCOMPARE(reader.decodeImage(framed), sender.allPayloads().at(1));
    QCOMPARE(reader.lastErrorCorrectionLevel(), QString("M"));
}

void TestBlockSender::fallbackTransferName()
{
    blockSender sender;
    // The name has no extension and consists of non-ASCII characters; the sender puts the plain
    // name file in its place.
    load(sender, writeFile(QString::fromUtf8("\xe6\x95\xb0\xe6\x8d\xae"), "bytes of a file named in Chinese"));
    QCOMPARE(sender.transferName(), QString("file"));
    const QRegularExpression pattern(payloadPatternText());
    for (const QString& payload : sender.allPayloads()) {
        QVERIFY2(payload.endsWith("[file]"), qPrintable(payload));
        Payload read;
        // Each payload is also parsed with the shared pattern, so the substitute name has to fit
        // the format and not just the end of the string.
        QVERIFY(readPayload(pattern, payload, &read));
    }
}

void TestBlockSender::playbackStepsToTheLastPayloadAndStops()
{
    blockSender sender;
    SignalLog log(&sender);
    SliderLoop slider(&sender);
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    log.lines.clear();

    // Starting changes the button and nothing else, since payload 0 is already on the screen. The
    // first tick then asks for payload 1.
    sender.transBtn();
    QVERIFY(sender.isPlaying());
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(1));
    tick(sender);

    // The button text names what a press would do next. On the second tick it turns back to the
    // start text before payload 2 is asked for: playback ends as the last payload is requested,
    // without an extra tick.
    const QStringList expected = {
        "button on 停止发送", "slider 1 0 2", "image", "index 二维码索引：1",
        "button on 开始发送", "slider 2 0 2", "image", "index 二维码索引：2",
    };
    QCOMPARE(log.lines, expected);
    QVERIFY(!sender.isPlaying());
    QCOMPARE(sender.currentIndex(), quint64(2));
    QCOMPARE(slider.bar.value(), 2);
}

void TestBlockSender::playbackRunsOnItsTimer()
{
    blockSender sender;
    SliderLoop slider(&sender);
    sender.fpsChg(25);
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    // The spies are attached after loading, so the first index report from the load is not
    // counted. Two timer steps of 40 ms remain for three payloads.
    QSignalSpy button(&sender, &blockSender::ui_transButton);
    QSignalSpy index(&sender, &blockSender::ui_QrCodeIndex);

    sender.transBtn();
    QTRY_VERIFY(!sender.isPlaying());
    QCOMPARE(button.last().at(1).toString(), QString("开始发送"));
    QCOMPARE(index.size(), 2);
    QCOMPARE(index.at(0).at(0).toString(), QString("二维码索引：1"));
    QCOMPARE(index.at(1).at(0).toString(), QString("二维码索引：2"));
}

void TestBlockSender::startingOnTheLastPayloadRewinds()
{
    blockSender sender;
    SignalLog log(&sender);
    SliderLoop slider(&sender);
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    // Moving the bar selects payload 2 in the sender through the loop, as a user's drag would.
    slider.bar.setValue(2);
    QCOMPARE(sender.currentIndex(), quint64(2));
    log.lines.clear();

    sender.transBtn();
    // Payload 0 comes twice: once from the direct sliderChg(0), once from the slider moving back to 0.
    const QStringList expected = {
        "button on 停止发送", "slider 0 0 2", "image", "index 二维码索引：0", "image", "index 二维码索引：0",
    };
    QCOMPARE(log.lines, expected);
    QVERIFY(sender.isPlaying());
    QCOMPARE(sender.currentIndex(), quint64(0));
    QCOMPARE(slider.bar.value(), 0);
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(1));
}

void TestBlockSender::onePayloadFileEndsOnFirstTick()
{
    blockSender sender;
    SignalLog log(&sender);
    SliderLoop slider(&sender);
    load(sender, writeFile("one.txt", "x"));
    QCOMPARE(sender.payloadCount(), quint64(1));
    log.lines.clear();

    // The only payload is also the last one, so starting rewinds to 0 and draws it. The bar is at
    // 0 already and stays silent, so the picture comes once here, not twice as with three
    // payloads. The tick then finds nothing further and stops.
    sender.transBtn();
    tick(sender);
    const QStringList expected = {
        "button on 停止发送", "slider 0 0 0", "image", "index 二维码索引：0", "button on 开始发送",
    };
    QCOMPARE(log.lines, expected);
    QVERIFY(!sender.isPlaying());
}

void TestBlockSender::stoppingAndStartingContinues()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("five.bin", contentsWithBlocks(5)));
    sender.transBtn();
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(1));

    sender.transBtn();
    QVERIFY(!sender.isPlaying());
    sender.transBtn();
    QVERIFY(sender.isPlaying());
    // Index 1 of five is not the last payload, so a new start continues there and does not rewind.
    QCOMPARE(sender.currentIndex(), quint64(1));
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(2));

    // Moving the slider while playing: the next tick goes on from there.
    slider.bar.setValue(0);
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(1));
}

void TestBlockSender::sliderSelectsAnyPayload()
{
    blockSender sender;
    load(sender, writeFile("five.bin", contentsWithBlocks(5)));
    // Without a SliderLoop, sliderChg is called directly and the log shows its own effect: a
    // picture and its index, with no new slider request.
    SignalLog log(&sender);
    sender.sliderChg(3);
    QCOMPARE(sender.currentIndex(), quint64(3));
    QCOMPARE(log.lines, QStringList({"image", "index 二维码索引：3"}));
    // A negative value is ignored: the index stays at 3 and nothing is emitted.
    sender.sliderChg(-1);
    QCOMPARE(sender.currentIndex(), quint64(3));
    QCOMPARE(log.lines.size(), 2);
}

// The rows fix how an index beyond the three payloads is treated. If a longer earlier file had
// that index, the step is taken for a late one and dropped. If no file so far had it, the sender
// clears itself and shows a box. With 40 earlier blocks the border lies between 39 and 40.
void TestBlockSender::sliderBeyondLastPayload_data()
{
    QTest::addColumn<quint64>("earlierBlocks"); // a file loaded before the three-payload one; 0 for none
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("clears");
    QTest::newRow("past the only file's end clears with the box") << quint64(0) << 3 << true;
    QTest::newRow("a step of a longer earlier file is dropped") << quint64(40) << 20 << false;
    QTest::newRow("the earlier file's last step is dropped") << quint64(40) << 39 << false;
    QTest::newRow("past every earlier file clears with the box") << quint64(40) << 40 << true;
}

void TestBlockSender::sliderBeyondLastPayload()
{
    QFETCH(quint64, earlierBlocks);
    QFETCH(int, value);
    QFETCH(bool, clears);
    blockSender sender;
    if (earlierBlocks > 0) {
        load(sender, writeFile("earlier.bin", contentsWithBlocks(earlierBlocks)));
        // Clearing does not make the sender forget how long the earlier file was; the rows that
        // drop a step depend on it.
        sender.sendClear();
    }
    const QByteArray three = contentsWithBlocks(3);
    load(sender, writeFile("three.bin", three));
    // Index 1 and a running playback give the test something to lose, so a step that was not fully
    // ignored would be noticed.
    sender.sliderChg(1);
    sender.transBtn();
    SignalLog log(&sender);

    sender.sliderChg(value);
    if (!clears) {
        QVERIFY(log.lines.isEmpty());
        QVERIFY(sender.isLoaded());
        QVERIFY(sender.isPlaying());
        QCOMPARE(sender.currentIndex(), quint64(1));
        QCOMPARE(sender.allPayloads(), buildPayloads(makeTransferText(three), "three.bin"));
        return;
    }
    QStringList expected = clearedLines;
    expected << "box critical 进度条索引超过最大索引 | 进度条索引超过最大索引\n停止发送";
    QCOMPARE(log.lines, expected);
    QVERIFY(!sender.isLoaded());
    QVERIFY(!sender.isPlaying());
    QCOMPARE(sender.currentIndex(), quint64(0));
}

void TestBlockSender::aStaleSliderStepLeavesANewFileLoaded()
{
    blockSender sender;
    SignalLog log(&sender);
    // The window's loop, queued both ways as between the GUI thread and the sender thread.
    QScrollBar bar(Qt::Horizontal);
    connect(
        &sender, &blockSender::ui_Slider, &bar,
        [&bar](quint64 value, quint64 min, quint64 max) {
            bar.setValue(static_cast<int>(value));
            bar.setMinimum(static_cast<int>(min));
            bar.setMaximum(static_cast<int>(max));
        },
        Qt::QueuedConnection);
    connect(&bar, &QScrollBar::valueChanged, &sender, &blockSender::sliderChg, Qt::QueuedConnection);
    QSignalSpy moves(&bar, &QScrollBar::valueChanged);
    // Delivers posted events only, so the playback timer does not step in. A request passes
    // through two queued connections, sender to bar and bar to sender, and the rounds give the
    // whole chain time to finish.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
    };

    load(sender, writeFile("long.bin", contentsWithBlocks(40)));
    settle();
    bar.setValue(30);
    settle();
    QCOMPARE(sender.currentIndex(), quint64(30));
    sender.transBtn();
    tick(sender); // asks the window for step 31, which it has not yet shown

    // A file is dropped: the window's goSendClear and selectReadFile reach the sender before the step is back.
    sender.sendClear();
    const QByteArray shortFile = contentsWithBlocks(3);
    load(sender, writeFile("short.bin", shortFile));
    log.lines.clear();
    // Cleared so that the first recorded move is the stale one and not the earlier move to 30.
    moves.clear();
    settle();

    QCOMPARE(moves.first().at(0).toInt(), 31); // the stale step did come back
    QVERIFY2(!log.lines.join('\n').contains("box"), qPrintable(log.lines.join('\n')));
    QVERIFY(sender.isLoaded());
    QCOMPARE(sender.allPayloads(), buildPayloads(makeTransferText(shortFile), "short.bin"));
    QCOMPARE(sender.currentIndex(), quint64(0));
    QCOMPARE(log.lines.last(), QString("index 二维码索引：0"));
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.maximum(), 2);
}

// With nothing loaded, starting, moving the slider and showing again are silent: no signal, no box
// and no playback.
void TestBlockSender::nothingHappensWithoutAFile()
{
    blockSender sender;
    SignalLog log(&sender);
    sender.transBtn();
    sender.sliderChg(0);
    sender.sliderChg(5);
    sender.showQR();
    QVERIFY(log.lines.isEmpty());
    QVERIFY(!sender.isPlaying());
}

void TestBlockSender::fpsSetsTheInterval_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("interval");
    QTest::newRow("one code a second") << 1 << 1000;
    // 1000 / 12 is 83.3, and the fraction is dropped.
    QTest::newRow("twelve codes a second round down to 83 ms") << 12 << 83;
    QTest::newRow("twenty-five codes a second") << 25 << 40;
}

void TestBlockSender::fpsSetsTheInterval()
{
    QFETCH(int, fps);
    QFETCH(int, interval);
    blockSender sender;
    sender.fpsChg(fps);
    QCOMPARE(sender.currentFps(), fps);
    QCOMPARE(sender.playInterval(), interval);
    // A reset keeps the rate.
    sender.sendClear();
    QCOMPARE(sender.playInterval(), interval);
}

void TestBlockSender::fpsChangeReachesARunningTimer()
{
    blockSender sender;
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    sender.transBtn();
    sender.fpsChg(25);
    QVERIFY(sender.isPlaying());
    QCOMPARE(sender.playInterval(), 40);
    // Takes the first QTimer found among the sender's children as the playback timer. A second
    // QTimer child placed ahead of it would make this check look at the wrong one.
    QTimer* timer = sender.findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 40);
}

void TestBlockSender::showQRResendsWithoutEncoding()
{
    blockSender sender;
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    sender.sliderChg(2);
    const QImage shown = sender.currentImage();
    SignalLog log(&sender);
    sender.showQR();
    QCOMPARE(log.lines, QStringList({"image", "index 二维码索引：2"}));
    // The very same image goes out again, not a new encoding.
    QCOMPARE(log.images.first().cacheKey(), shown.cacheKey());
}

void TestBlockSender::preReadFileClearsThenAsksForAFile()
{
    const QString dialog = "dialog open . 支持的文件(*.doc *.docx *.ppt *.pptx *.xls *.xlsx *.jpg *.jpeg *.png *.tif "
                           "*.pdf *.zip *.rar *.txt *.m *.mat)";
    blockSender empty;
    SignalLog cleared(&empty);
    empty.preReadFile();
    QCOMPARE(cleared.lines, clearedLines + QStringList(dialog));

    // A loaded file stays while the dialog is open, and when it is cancelled.
    blockSender sender;
    load(sender, writeFile("three.bin", contentsWithBlocks(3)));
    SignalLog log(&sender);
    sender.preReadFile();
    QCOMPARE(log.lines, QStringList(dialog));
    // An empty path is what a cancelled dialog gives. With a file loaded it has no effect, while a
    // sender without a file answers it with a box and a reset, as loadingFailures shows.
    sender.readFileBase64(QString());
    QCOMPARE(log.lines, QStringList(dialog));
    QVERIFY(sender.isLoaded());
    QCOMPARE(sender.payloadCount(), quint64(3));
}

void TestBlockSender::secondLoadReplacesTheFirst()
{
    blockSender sender;
    load(sender, writeFile("five.bin", contentsWithBlocks(5)));
    // The first file is left playing on purpose, so the test also shows that clearing ends
    // playback and the new file does not start by itself.
    sender.transBtn();
    sender.sendClear();
    const QByteArray second = contentsWithBlocks(2);
    load(sender, writeFile("two.bin", second));
    QCOMPARE(sender.allPayloads(), buildPayloads(makeTransferText(second), "two.bin"));
    QVERIFY(!sender.isPlaying());
}

void TestBlockSender::replayPlaysJustTheListedBlocksOverAndOver()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("eight.bin", contentsWithBlocks(8)));
    QSignalSpy list(&sender, &blockSender::ui_replayList);
    // The words in front of the numbers are skipped and 5-6 is opened into two blocks, so the list
    // has three entries: 2, 5 and 6. The signal carries whether the text was a valid list and how
    // many blocks are in use.
    sender.setReplayList(QStringLiteral("缺失：2,5-6"));
    QCOMPARE(list.last().at(0).toBool(), true);
    QCOMPARE(list.last().at(1).toULongLong(), quint64(3));

    sender.transBtn();
    // Payload 0, shown since loading, is not in the list, so the start itself already moves to
    // block 2 before the first tick.
    QList<quint64> shown {sender.currentIndex()};
    for (int i = 0; i < 7; ++i) {
        tick(sender);
        shown << sender.currentIndex();
    }
    // It starts on the first listed block, loops through the list and keeps playing.
    QCOMPARE(shown, QList<quint64>({2, 5, 6, 2, 5, 6, 2, 5}));
    QVERIFY(sender.isPlaying());

    // Stopped and started again, it goes on from the block it shows.
    sender.transBtn();
    sender.transBtn();
    // Block 5 is in the list, so the second start stays on it, unlike the first one.
    QCOMPARE(sender.currentIndex(), quint64(5));
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(6));
}

void TestBlockSender::replayWaitsForTheSliderToComeBack()
{
    blockSender sender;
    load(sender, writeFile("eight.bin", contentsWithBlocks(8)));
    sender.setReplayList("2,5,6");
    QSignalSpy slider(&sender, &blockSender::ui_Slider);
    // Without a SliderLoop no request is confirmed. The start and two ticks ask for block 2 three
    // times, and only after sliderChg(2) does the next tick move on to 5.
    sender.transBtn();
    // No window answers: ticks ask for the same block again instead of running through the list unseen.
    tick(sender);
    tick(sender);
    QCOMPARE(slider.size(), 3);
    for (const QList<QVariant>& request : slider)
        QCOMPARE(request.at(0).toULongLong(), quint64(2));
    sender.sliderChg(2);
    tick(sender);
    QCOMPARE(slider.last().at(0).toULongLong(), quint64(5));
}

void TestBlockSender::clearingTheListEndsTheReplay()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("eight.bin", contentsWithBlocks(8)));
    sender.setReplayList("4");
    sender.transBtn();
    tick(sender);
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(4)); // one block: it stays on the screen
    QVERIFY(sender.isPlaying());
    QSignalSpy button(&sender, &blockSender::ui_transButton);

    // Emptying the list during a replay stops playback, because the endless loop through the list
    // has lost its blocks. Block 4 stays on the screen, and the next start plays on from there.
    sender.setReplayList("");
    QVERIFY(!sender.isPlaying());
    QCOMPARE(button.last().at(1).toString(), QString("开始发送"));
    // Started again, the whole file plays from the code shown.
    sender.transBtn();
    tick(sender);
    QCOMPARE(sender.currentIndex(), quint64(5));
}

void TestBlockSender::replayList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typedBeforeLoading");
    QTest::addColumn<bool>("valid");
    // The list that must be in force afterwards. Empty means that the text was refused as a whole
    // and the complete file plays.
    QTest::addColumn<QVector<quint64>>("blocks");
    QTest::newRow("the receive tab's long list, pasted")
        << "缺少以下二维码：\n1 3 4 7 " << false << true << QVector<quint64> {1, 3, 4, 7};
    QTest::newRow("typed before the file came, read once it is loaded")
        << "1,3-4,7" << true << true << QVector<quint64> {1, 3, 4, 7};
    // Eight blocks have the indexes 0 to 7, so 8 is out of range. The valid 3 is not kept on its
    // own.
    QTest::newRow("a block beyond the file plays the whole file") << "3,8" << false << false << QVector<quint64> {};
    QTest::newRow("words play the whole file") << "all of them" << false << false << QVector<quint64> {};
}

void TestBlockSender::replayList()
{
    QFETCH(QString, text);
    QFETCH(bool, typedBeforeLoading);
    QFETCH(bool, valid);
    QFETCH(QVector<quint64>, blocks);
    blockSender sender;
    SliderLoop slider(&sender);
    QSignalSpy list(&sender, &blockSender::ui_replayList);
    const QString path = writeFile("eight.bin", contentsWithBlocks(8));
    if (typedBeforeLoading) {
        // The text cannot be checked against a block count yet; the last report after loading
        // shows the result.
        sender.setReplayList(text);
        load(sender, path);
    } else {
        load(sender, path);
        sender.setReplayList(text);
    }
    QCOMPARE(list.last().at(0).toBool(), valid);
    QCOMPARE(list.last().at(1).toULongLong(), quint64(blocks.size()));
    QCOMPARE(sender.replayList(), blocks);
    sender.transBtn();
    tick(sender);
    // With a list, the start goes to its first block and the tick to its second, here 3. Without
    // one, the start stays on 0 and the tick goes to 1.
    QCOMPARE(sender.currentIndex(), blocks.isEmpty() ? quint64(1) : blocks.at(1));
}

void TestBlockSender::statusTellsWhereThePassIs()
{
    blockSender sender;
    SliderLoop slider(&sender);
    sender.fpsChg(10);
    // The arguments of a report, in order: position of the last code shown counted from 1, codes
    // in the pass, replay or not, measured codes a second, milliseconds left and bytes a second.
    QSignalSpy status(&sender, &blockSender::ui_sendStatus);
    load(sender, writeFile("five.bin", contentsWithBlocks(5)));
    // Paused on code 1 of 5: the other four take 0.4 s at the box's 10 codes a second.
    QTRY_COMPARE(status.last().at(0).toULongLong(), quint64(1));
    QCOMPARE(status.last().at(1).toULongLong(), quint64(5));
    QCOMPARE(status.last().at(2).toBool(), false);
    QCOMPARE(status.last().at(3).toDouble(), 0.0);
    QCOMPARE(status.last().at(4).toLongLong(), qint64(400));

    slider.bar.setValue(3);
    // Reports after a slider move may be held back for a moment, so the test waits for this one.
    // Slider value 3 is position 4, and the one code left takes 100 ms.
    QTRY_COMPARE(status.last().at(0).toULongLong(), quint64(4));
    QCOMPARE(status.last().at(4).toLongLong(), qint64(100));

    sender.setReplayList("0,2-3");
    // No waiting here: setting a list reports at once, with position 1 of the three listed blocks.
    QCOMPARE(status.last().at(0).toULongLong(), quint64(1));
    QCOMPARE(status.last().at(1).toULongLong(), quint64(3));
    QCOMPARE(status.last().at(2).toBool(), true);

    sender.sendClear();
    QCOMPARE(status.last().at(1).toULongLong(), quint64(0));
}

void TestBlockSender::statusNamesEveryCodeShown()
{
    blockSender sender;
    SliderLoop slider(&sender);
    sender.fpsChg(25);
    load(sender, writeFile("many.bin", contentsWithBlocks(40)));
    // Attached after loading, so the 39 steps from code 2 to code 40 are what gets recorded.
    QSignalSpy status(&sender, &blockSender::ui_sendStatus);
    QSignalSpy index(&sender, &blockSender::ui_QrCodeIndex);
    sender.transBtn();
    QTRY_VERIFY_WITH_TIMEOUT(!sender.isPlaying(), 10000);

    QCOMPARE(index.size(), 39);
    // Each code shown has its report, so the line never lags the index beside it.
    QList<quint64> positions;
    for (const QList<QVariant>& report : status)
        positions << report.at(0).toULongLong();
    // Looks for each position and does not compare the whole list, since a position may be
    // reported more than once. Position 1 was on the screen before playback and is not asked for.
    for (quint64 position = 2; position <= 40; ++position)
        QVERIFY2(positions.contains(position), qPrintable(QString("no report of code %1").arg(position)));
    // While it played, it said how fast; the last report, paused on the last code, has nothing left.
    bool sawRate = false;
    for (const QList<QVariant>& report : status)
        sawRate = sawRate || report.at(3).toDouble() > 0;
    QVERIFY(sawRate);
    QCOMPARE(status.last().at(0).toULongLong(), quint64(40));
    QCOMPARE(status.last().at(4).toLongLong(), qint64(0));
}

void TestBlockSender::digestIsTheFilesSha256()
{
    blockSender sender;
    QSignalSpy digest(&sender, &blockSender::ui_fileDigest);
    const QByteArray contents = randomBytes(5000, 9);
    load(sender, writeFile("hashed.bin", contents));
    // The digest covers the raw file contents, not the compressed transfer text.
    QCOMPARE(digest.last().at(0).toString(),
             QString(QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex()));
    sender.sendClear();
    QCOMPARE(digest.last().at(0).toString(), QString());
}

void TestBlockSender::aHalfTypedListNeverStopsAPass_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("typed during a pass of the whole file") << "";
    QTest::newRow("typed during a replay") << "1";
}

void TestBlockSender::aHalfTypedListNeverStopsAPass()
{
    QFETCH(QString, before);
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("forty.bin", contentsWithBlocks(40)));
    // An empty entry leaves the whole file playing, while 1 starts the pass as a replay; typing
    // must not stop either of them.
    sender.setReplayList(before);
    sender.transBtn();
    tick(sender);
    QVERIFY(sender.isPlaying());
    QSignalSpy list(&sender, &blockSender::ui_replayList);
    // "2,5-7" typed one character at a time: "2,5-" is no list yet and changes nothing.
    const QString typed = "2,5-7";
    // Entry n - 1 belongs to the first n characters. After 2,5- the list before it stays in force,
    // so the report says invalid but still counts two blocks. This holds during playback; a
    // refused text while paused leaves no list, as replayList checks.
    const QList<QVector<quint64>> applied = {{2}, {2}, {2, 5}, {2, 5}, {2, 5, 6, 7}};
    const QList<bool> complete = {true, true, true, false, true};
    for (int n = 1; n <= typed.size(); ++n) {
        sender.setReplayList(typed.left(n));
        QVERIFY2(sender.isPlaying(), qPrintable(typed.left(n)));
        QCOMPARE(sender.replayList(), applied.at(n - 1));
        QCOMPARE(list.last().at(0).toBool(), complete.at(n - 1));
        QCOMPARE(list.last().at(1).toULongLong(), quint64(applied.at(n - 1).size()));
        // Steps between the characters, so each new list meets a pass that has moved on since the
        // last one.
        tick(sender);
    }
    QVERIFY(sender.isPlaying());
}

void TestBlockSender::timeLeftFollowsTheMeasuredRate()
{
    blockSender sender;
    SliderLoop slider(&sender);
    // The box says 1 code a second; the codes come faster (here from the test's ticks). The time left goes by the
    // rate they are shown at.
    sender.fpsChg(1);
    load(sender, writeFile("many.bin", contentsWithBlocks(60)));
    QSignalSpy status(&sender, &blockSender::ui_sendStatus);
    sender.transBtn();
    for (int i = 0; i < 12; ++i) {
        tick(sender);
        // Real time between the ticks: the rate they are shown at is what is measured.
        QTest::qWait(15);
    }
    QTRY_VERIFY(!status.isEmpty() && status.last().at(3).toDouble() > 0);
    bool checked = false;
    for (const QList<QVariant>& report : status) {
        const double rate = report.at(3).toDouble();
        // Reports without a measured rate, such as those before enough codes have been shown,
        // estimate from the box and are left out of this check.
        if (!(rate > 0))
            continue;
        // After twelve steps from code 1 the position is 13 of 60, so 47 codes are left; at 50
        // codes a second that would be about 0.94 s, against 47 s by the box.
        const quint64 left = report.at(1).toULongLong() - report.at(0).toULongLong();
        QCOMPARE(report.at(4).toLongLong(), tessary::millisecondsFor(left, rate));
        // Twelve ticks within a few seconds at most: far from the box's one a second.
        QVERIFY2(rate > 2, qPrintable(QString::number(rate)));
        checked = true;
    }
    // Without this the test would pass even if no report had carried a rate.
    QVERIFY(checked);
    sender.transBtn();
}

namespace {

using Blocks = QVector<quint64>;

/// The blocks of every picture the sender draws, in order.
class PictureLog : public QObject
{
public:
    explicit PictureLog(blockSender* sender)
    {
        connect(sender, &blockSender::ui_QrCodeLabel, this, [this, sender](const QImage& image) {
            // shownBlocks is read inside the signal, so it has to be up to date before the sender
            // emits the picture. The null image of a reset is not a picture and is skipped.
            if (!image.isNull())
                pictures << sender->shownBlocks();
        });
    }
    QList<Blocks> pictures;
};

/// The texts of a picture's codes, left to right and then down.
QStringList codesInCellOrder(const QImage& picture, int grid)
{
    QMap<int, QString> byCell;
    const int cell = picture.width() / grid;
    // The picture has one pixel a module, too small for the reader, so it is enlarged four times
    // and the found positions are divided by four again.
    for (const QrRead& read : readAllCodes(picture.scaled(picture.size() * 4))) {
        const QPointF centre = read.position.boundingRect().center() / 4;
        // The key is row times grid plus column: in a 3x3 picture the code in row 2, column 1 gets
        // 7. QMap sorts by key, so values() returns reading order whatever order the reader found
        // the codes in. A code that was not read is missing from the result and makes the
        // comparison fail.
        byCell.insert(int(centre.y()) / cell * grid + int(centre.x()) / cell, read.text);
    }
    return byCell.values();
}

} // namespace

void TestBlockSender::gridPassFillsPicturesInBlockOrder_data()
{
    // The pictures column starts with the one drawn when the grid is chosen while paused, followed
    // by one for each step of the pass.
    QTest::addColumn<quint64>("blocks");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QList<Blocks>>("pictures");
    QTest::newRow("2x2, the last picture holds what is left")
        << quint64(10) << 2 << QList<Blocks> {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}};
    QTest::newRow("3x3, full pictures") << quint64(
        18) << 3 << QList<Blocks> {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16, 17}};
    // The one picture holds the last block, so starting draws it again, as with a file of one code.
    QTest::newRow("3x3, a file of fewer blocks than cells")
        << quint64(4) << 3 << QList<Blocks> {{0, 1, 2, 3}, {0, 1, 2, 3}};
    QTest::newRow("2x2, the last block alone") << quint64(5) << 2 << QList<Blocks> {{0, 1, 2, 3}, {4}};
}

void TestBlockSender::gridPassFillsPicturesInBlockOrder()
{
    QFETCH(quint64, blocks);
    QFETCH(int, grid);
    QFETCH(QList<Blocks>, pictures);
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("grid.bin", contentsWithBlocks(blocks)));
    PictureLog log(&sender);
    sender.gridChg(grid);
    sender.transBtn();
    // The limit of 20 steps keeps a pass that would not end from hanging the test; the check below
    // then reports it.
    for (int i = 0; i < 20 && sender.isPlaying(); ++i)
        tick(sender);
    QVERIFY(!sender.isPlaying());
    // Drawn once on the choice, then once per step; the pass ends on its last picture.
    QCOMPARE(log.pictures, pictures);
    QCOMPARE(sender.shownBlocks(), pictures.last());

    // Started again on the last picture, the pass begins anew.
    log.pictures.clear();
    sender.transBtn();
    // Only the last picture is compared, because rewinding can draw the first one twice: once
    // directly and once when the bar moves back.
    QCOMPARE(log.pictures.last(), pictures.first());
}

void TestBlockSender::gridPictureHoldsItsBlocksCodes_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("first");
    QTest::newRow("2x2") << 2 << 0;
    QTest::newRow("3x3") << 3 << 0;
    QTest::newRow("3x3, the last picture with the short last block") << 3 << 18;
}

void TestBlockSender::gridPictureHoldsItsBlocksCodes()
{
    QFETCH(int, grid);
    QFETCH(int, first);
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("grid.bin", randomBytes(2000, 5)));
    QCOMPARE(sender.payloadCount(), quint64(20));
    QSignalSpy modules(&sender, &blockSender::ui_pictureModules);
    sender.gridChg(grid);
    // The slider value names the first block of the picture. From 18 the picture holds just blocks
    // 18 and 19 of the 20, so min(9, 2) codes are expected. For 0 the bar does not move, and the
    // picture from gridChg is used.
    slider.bar.setValue(first);
    QStringList expected;
    for (quint64 block : sender.shownBlocks())
        expected << sender.allPayloads().at(int(block));
    QCOMPARE(expected.size(), qMin(grid * grid, 20 - first));
    const QImage picture = sender.currentImage();
    QCOMPARE(codesInCellOrder(picture, grid), expected);
    // One pixel a module: the window learns the modules across from the picture it gets.
    QCOMPARE(modules.last().at(0).toInt(), picture.width());
}

void TestBlockSender::gridReplayCutsTheListIntoPictures()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("twelve.bin", contentsWithBlocks(12)));
    sender.gridChg(2);
    sender.setReplayList(QStringLiteral("1,3-5,9"));
    PictureLog log(&sender);
    // The start draws the first picture of the list and each of the four ticks one more, which
    // makes the five expected below. The list of five blocks splits into four and one, and a
    // replay does not end on its last picture.
    sender.transBtn();
    for (int i = 0; i < 4; ++i)
        tick(sender);
    QVERIFY(sender.isPlaying());
    // The list in pictures of four, the last holding what is left, over and over.
    const QList<Blocks> expected {{1, 3, 4, 5}, {9}, {1, 3, 4, 5}, {9}, {1, 3, 4, 5}};
    QCOMPARE(log.pictures, expected);
}

void TestBlockSender::gridChangeWhilePlayingTakesTheNextPicture()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("thirty.bin", contentsWithBlocks(30)));
    sender.gridChg(3);
    PictureLog log(&sender);
    // Nothing is drawn on the start, since blocks 0 to 8 have been on the screen since gridChg,
    // before the log was attached.
    sender.transBtn();
    QCOMPARE(log.pictures.size(), 0);
    tick(sender);
    sender.gridChg(2);
    // The picture on the screen stays until the next step.
    QCOMPARE(sender.shownBlocks(), Blocks({9, 10, 11, 12, 13, 14, 15, 16, 17}));
    QCOMPARE(log.pictures.size(), 1);
    tick(sender);
    sender.gridChg(1);
    while (sender.isPlaying())
        tick(sender);
    // A step begins behind the last block shown, whatever the grid was before: 9 to 17 is followed
    // by 18 to 21 in the 2x2 grid, and then blocks 22 to 29 come one by one.
    QList<Blocks> expected {{9, 10, 11, 12, 13, 14, 15, 16, 17}, {18, 19, 20, 21}};
    for (quint64 block = 22; block < 30; ++block)
        expected << Blocks {block};
    QCOMPARE(log.pictures, expected);
}

void TestBlockSender::gridChangeWhilePausedRedrawsAtOnce()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("twenty.bin", contentsWithBlocks(20)));
    slider.bar.setValue(4);
    QSignalSpy index(&sender, &blockSender::ui_QrCodeIndex);
    QSignalSpy image(&sender, &blockSender::ui_QrCodeLabel);
    sender.gridChg(3);
    QCOMPARE(image.size(), 1);
    // Nine blocks from 4 on end at 12, and consecutive blocks are written as a range.
    QCOMPARE(index.last().at(0).toString(), QString("二维码索引：4-12"));
    // Choosing the grid that is already set draws nothing.
    sender.gridChg(3);
    QCOMPARE(image.size(), 1);
    sender.gridChg(1);
    QCOMPARE(index.last().at(0).toString(), QString("二维码索引：4"));
    QCOMPARE(sender.currentImage().size(), QSize(260, 260));

    // A replay picture names its blocks as a list.
    sender.gridChg(2);
    sender.setReplayList("4,7,9");
    sender.transBtn();
    tick(sender);
    // Block 4 led the picture on the screen, so the first tick goes on behind it with 7 and 9. The
    // next tick begins the list again, and all three blocks fit into one 2x2 picture.
    QCOMPARE(index.last().at(0).toString(), QString("二维码索引：7,9"));
    tick(sender);
    QCOMPARE(index.last().at(0).toString(), QString("二维码索引：4,7,9"));
}

void TestBlockSender::gridStatusCountsCodes()
{
    blockSender sender;
    SliderLoop slider(&sender);
    sender.fpsChg(10);
    const QByteArray contents = randomBytes(4200, 4);
    load(sender, writeFile("forty.bin", contents));
    const quint64 blocks = sender.payloadCount();
    QVERIFY(blocks > 30);
    QSignalSpy status(&sender, &blockSender::ui_sendStatus);
    sender.gridChg(2);
    // Paused on codes 1 to 4: the rest go four to a picture at the box's 10 pictures a second.
    QTRY_COMPARE(status.last().at(0).toULongLong(), quint64(4));
    QCOMPARE(status.last().at(1).toULongLong(), blocks);
    // The box counts pictures, not codes, so the codes left are first turned into 2x2 pictures,
    // and each of those takes 100 ms.
    QCOMPARE(status.last().at(4).toLongLong(), qint64(picturesFor(blocks - 4, 2) * 100));

    sender.fpsChg(25);
    sender.transBtn();
    QTRY_VERIFY_WITH_TIMEOUT(!sender.isPlaying(), 10000);
    bool sawRate = false;
    for (const QList<QVariant>& report : status) {
        const double codes = report.at(3).toDouble();
        if (!(codes > 0))
            continue;
        sawRate = true;
        // Four codes a picture; each code carries its share of the file.
        QCOMPARE(report.at(5).toDouble(), codes * contents.size() / double(blocks));
        const quint64 left = report.at(1).toULongLong() - report.at(0).toULongLong();
        // Dividing the code rate by 4 gives pictures a second, the unit in which the time left is
        // worked out.
        QCOMPARE(report.at(4).toLongLong(), millisecondsFor(picturesFor(left, 2), codes / 4));
    }
    QVERIFY(sawRate);
    QCOMPARE(status.last().at(0).toULongLong(), blocks);
}

void TestBlockSender::frameRateChangesArePaced()
{
    blockSender sender;
    SliderLoop slider(&sender);
    load(sender, writeFile("forty.bin", contentsWithBlocks(40)));
    QSignalSpy status(&sender, &blockSender::ui_sendStatus);
    // The box held down from 2 to 25: a report at most now, and the state as it ends up once the pause is over.
    for (int fps = 2; fps <= 25; ++fps)
        sender.fpsChg(fps);
    QVERIFY(status.size() <= 1);
    // Code 1 of 40 is shown, so 39 are left, and at 25 a second they take 1560 ms. Only a report
    // made after the final change has that value.
    QTRY_VERIFY(!status.isEmpty() && status.last().at(4).toLongLong() == millisecondsFor(39, 25));
    QVERIFY(status.size() <= 2);
}

// The macro creates the application object for the tests; QScrollBar is a widget and needs a
// QApplication.
QTEST_MAIN(TestBlockSender)
#include "tst_blocksender.moc"
