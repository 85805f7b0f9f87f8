#include "blockreceiver.h"
#include "fixtures.h"
#include "gridframes.h"
#include "nearlyfulldisk.h"
#include "payload.h"
#include "qrdec.h"
#include "testframes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using tessary::testsupport::blocksOf;
using tessary::testsupport::readAll;
using tessary::testsupport::sampleFile;
using tessary::testsupport::writeBytes;

namespace {

// Every signal of the controller but the decoders' frames, in the order it came, as "name:arguments".
void recordSignals(blockReceiver* r, QStringList* log)
{
    auto flag = [](bool b) { return QString(b ? "1" : "0"); };
    QObject::connect(r, &blockReceiver::resetAll, [log] { log->append("resetAll"); });
    QObject::connect(r, &blockReceiver::doStartCam,
                     [log](qint32 cam) { log->append(QString("doStartCam:%1").arg(cam)); });
    QObject::connect(r, &blockReceiver::ui_hintLabel, [log](const QString& t) { log->append("ui_hintLabel:" + t); });
    QObject::connect(r, &blockReceiver::ui_openCam, [log, flag](bool enable, const QString& t) {
        log->append("ui_openCam:" + flag(enable) + "," + t);
    });
    QObject::connect(r, &blockReceiver::ui_camView, [log](const QImage& image) {
        log->append(image.isNull() ? QString("ui_camView:null")
                                   : QString("ui_camView:%1x%2").arg(image.width()).arg(image.height()));
    });
    QObject::connect(r, &blockReceiver::ui_startRecvButton, [log, flag](bool enable, const QString& t) {
        log->append("ui_startRecvButton:" + flag(enable) + "," + t);
    });
    QObject::connect(r, &blockReceiver::ui_lostBlocks, [log](const QString& t) { log->append("ui_lostBlocks:" + t); });
    QObject::connect(r, &blockReceiver::ui_recvProcBar,
                     [log](qint32 v) { log->append(QString("ui_recvProcBar:%1").arg(v)); });
    QObject::connect(r, &blockReceiver::ui_CamBtnEnb, [log, flag](bool b) { log->append("ui_CamBtnEnb:" + flag(b)); });
    QObject::connect(r, &blockReceiver::ui_camInfo, [log](const QString& t) { log->append("ui_camInfo:" + t); });
    QObject::connect(r, &blockReceiver::newMsgBox,
                     [log, flag](bool critical, const QString& title, const QString& text) {
                         log->append("newMsgBox:" + flag(critical) + "," + title + "," + text);
                     });
    QObject::connect(r, &blockReceiver::recvAllDone,
                     [log, flag](bool save, const QString& name, const QString& filter) {
                         log->append("recvAllDone:" + flag(save) + "," + name + "," + filter);
                     });
    QObject::connect(r, &blockReceiver::ui_saveButton,
                     [log, flag](bool b) { log->append("ui_saveButton:" + flag(b)); });
    QObject::connect(r, &blockReceiver::ui_askSwitch, [log](const QString& name, quint64 count) {
        log->append(QString("ui_askSwitch:%1,%2").arg(name).arg(count));
    });
}

const QStringList resetSequence = {
    "resetAll",
    QString::fromUtf8("ui_hintLabel:将二维码对准摄像头哦"),
    "ui_lostBlocks:",
    QString::fromUtf8("ui_openCam:1,打开相机"),
    QString::fromUtf8("ui_startRecvButton:0,开始接收"),
    "ui_recvProcBar:0",
    "ui_camView:null",
    "ui_CamBtnEnb:0",
    "ui_camInfo:",
    "ui_saveButton:0",
};

// Closing the camera with a transfer under way: as the reset, but the transfer and its status stay.
const QStringList closeSequence = {
    "resetAll",
    QString::fromUtf8("ui_hintLabel:将二维码对准摄像头哦"),
    QString::fromUtf8("ui_lostBlocks:相机已关闭，收到的块仍保留；重新打开相机并开始接收即可继续"),
    QString::fromUtf8("ui_openCam:1,打开相机"),
    QString::fromUtf8("ui_startRecvButton:0,开始接收"),
    "ui_camView:null",
    "ui_CamBtnEnb:0",
    "ui_camInfo:",
};

const QString completeLine = QString::fromUtf8("ui_lostBlocks:已收齐全部二维码，请选择保存位置");
const QString checkingLine = QString::fromUtf8(
    "ui_lostBlocks:全部二维码已收到，但文件未能还原：有一块可能读错了，正在重新核对，请让发送方继续播放");
const QString heldLine = QString::fromUtf8("ui_lostBlocks:文件未保存，收到的数据仍保留，可点击“保存文件”再次保存");
const QString keptNote = QString::fromUtf8("\n收到的数据仍保留，可点击“保存文件”再次保存");

const QString headerBox = QString::fromUtf8("newMsgBox:1,二维码信息错误,二维码信息错误\n停止接收");
const QString notWrittenBox = QString::fromUtf8("newMsgBox:1,文件写入出现错误,文件写入出现错误，文件可能未保存");

// The transfer text of a small file: one block.
const QString oneBlock = tessary::makeTransferText("tessary");

// Receiving switched on and every block of the file delivered, as the decoders would.
QStringList receiveWhole(blockReceiver* r, const QByteArray& file, const QString& name = "f.bin")
{
    const QStringList blocks = blocksOf(tessary::makeTransferText(file));
    r->recvButton();
    r->headMsgCheck(name, quint64(blocks.size()));
    for (int i = 0; i < blocks.size(); ++i)
        r->writeBuffer(quint64(i), blocks.at(i));
    return blocks;
}

// The sender's screen: its frames handed to the receiver in turn, over and over, while it lives.
class Screen
{
public:
    Screen(blockReceiver* r, const QList<QImage>& frames, int intervalMs)
    {
        QObject::connect(&timer, &QTimer::timeout, r, [this, r, frames] {
            r->decodeQr(frames.at(next));
            next = (next + 1) % frames.size();
        });
        timer.start(intervalMs);
    }

private:
    QTimer timer;
    int next = 0;
};

} // namespace

class TestBlockReceiver : public QObject
{
    Q_OBJECT

private slots:
    void recvClearShowsTheResetState();
    void cameraButtonOpensThenResets();
    void framesAreShownAndRefreshed();
    void forwardingSlots();
    void aFailedSaveKeepsTheFileToSaveAgain();
    void savesTheReceivedFile();
    void saving_data();
    void saving();
    void aFullDiskShowsTheWriteErrorBox();
    void framesGoToDecoderOneUntilAHeader();
    void framesGoToTheDecodersInTurn();
    void busyDecodersAreSkipped();
    void pausedFramesAreNotDecoded();
    void unreadFramesGoToTheBlendReader();
    void aHeaderReadWhilePausedIsAnnouncedAgain();
    void aCopyReadSoonAfterIsToldByTheTimer();
    void gridPicturesMakeTheWholeFile_data();
    void gridPicturesMakeTheWholeFile();
    void aBlendedGridIsSeparatedPerCode();
};

void TestBlockReceiver::recvClearShowsTheResetState()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.recvClear();
    QCOMPARE(log, resetSequence);
}

void TestBlockReceiver::cameraButtonOpensThenResets()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.camButton(4);
    QCOMPARE(log,
             QStringList({"doStartCam:4", QString::fromUtf8("ui_openCam:1,关闭相机"),
                          QString::fromUtf8("ui_startRecvButton:1,开始接收"), "ui_CamBtnEnb:1"}));
    // Closed with nothing received, the camera button resets the receiving side.
    log.clear();
    r.camButton(4);
    QCOMPARE(log, resetSequence);
}

void TestBlockReceiver::framesAreShownAndRefreshed()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.updateImg(QImage(30, 20, QImage::Format_RGB32));
    r.refreshImg();
    r.updateImg(QImage());
    QCOMPARE(log, QStringList({"ui_camView:30x20", "ui_camView:30x20", "ui_camView:null"}));
}

void TestBlockReceiver::forwardingSlots()
{
    blockReceiver r;
    QSignalSpy cams(&r, &blockReceiver::ui_choseCam);
    QSignalSpy info(&r, &blockReceiver::ui_camInfo);
    QSignalSpy hint(&r, &blockReceiver::ui_hintLabel);
    r.camInfoSet(QList<QCameraInfo>());
    r.set_camInfo("info");
    r.setHintLabel("hint");
    QCOMPARE(cams.count(), 1);
    QCOMPARE(info.takeFirst().at(0).toString(), QString("info"));
    QCOMPARE(hint.takeFirst().at(0).toString(), QString("hint"));
}

void TestBlockReceiver::savesTheReceivedFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("got.bin");
    blockReceiver r;
    receiveWhole(&r, sampleFile());
    QStringList log;
    recordSignals(&r, &log);
    r.writeFile(path);
    QCOMPARE(log,
             QStringList({QString::fromUtf8("ui_lostBlocks:正在解码"), QString::fromUtf8("ui_lostBlocks:正在保存"),
                          QString::fromUtf8("newMsgBox:0,文件保存完成,文件保存在\n") + path
                              + QString::fromUtf8("\nSHA-256：")
                              + QCryptographicHash::hash(sampleFile(), QCryptographicHash::Sha256).toHex()})
                 + resetSequence);
    QCOMPARE(readAll(path), sampleFile());
}

void TestBlockReceiver::saving_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("underAFile");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("an intact transfer replaces an existing file") << "" << true << false << "saved";
    QTest::newRow("a path below a regular file cannot be written, and the file is held")
        << "" << false << true << "held";
    QTest::newRow("a wrong block text leaves the existing file as it was") << "wrong" << true << false << "checking";
    QTest::newRow("a short inner block is checked again") << "short" << false << false << "checking";
    QTest::newRow("a short inner block leaves the existing file as it was") << "short" << true << false << "checking";
    QTest::newRow("a file declared larger than 5 MiB is not uncompressed") << "oversize" << true << false << "checking";
}

void TestBlockReceiver::saving()
{
    QFETCH(QString, damage);
    QFETCH(bool, targetExists);
    QFETCH(bool, underAFile);
    QFETCH(QString, outcome);

    QTemporaryDir dir;
    QString path = dir.filePath("target.bin");
    if (targetExists)
        QVERIFY(writeBytes(path, "precious"));
    if (underAFile) {
        QVERIFY(writeBytes(dir.filePath("file.txt"), "plain"));
        path = dir.filePath("file.txt/x");
    }

    QStringList blocks = blocksOf(tessary::makeTransferText(
        damage == "oversize" ? QByteArray(int(tessary::maxFileSize) + 1, '\0') : sampleFile()));
    QVERIFY(blocks.size() >= 3);
    if (damage == "wrong")
        blocks[1][5] = blocks[1][5] == 'A' ? 'B' : 'A';
    if (damage == "short")
        blocks[1].chop(1);

    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.recvButton();
    r.headMsgCheck("f.bin", quint64(blocks.size()));
    for (int i = 0; i < blocks.size(); ++i)
        r.writeBuffer(quint64(i), blocks.at(i));
    // Blocks that do not make the file ask for no path: they are checked again as their codes come.
    if (outcome == "checking") {
        QCOMPARE(log.mid(log.size() - 2), QStringList({checkingLine, "ui_recvProcBar:100"}));
    } else {
        QCOMPARE(log.last(), QString("recvAllDone:1,f.bin,"));
    }
    log.clear();
    r.writeFile(path);

    if (outcome == "saved") {
        const QString shown = log.value(log.size() - resetSequence.size() - 1);
        QVERIFY2(shown.startsWith(QString::fromUtf8("newMsgBox:0,文件保存完成,文件保存在\n")), qPrintable(shown));
        QCOMPARE(log.mid(log.size() - resetSequence.size()), resetSequence);
    } else if (outcome == "held") {
        // Nothing is reset: the file waits for its save button, and the box says what failed.
        QVERIFY(!log.contains("resetAll"));
        QCOMPARE(log.mid(log.size() - 3, 2), QStringList({heldLine, "ui_saveButton:1"}));
        QCOMPARE(log.last(), notWrittenBox + QString::fromUtf8("\n不是文件夹：") + dir.filePath("file.txt") + keptNote);
    } else {
        QCOMPARE(log, QStringList(QString::fromUtf8("newMsgBox:1,文件未保存,文件未接收完成，出现内部错误，未保存")));
    }
    const bool saved = outcome == "saved";
    QCOMPARE(readAll(path), saved ? sampleFile() : targetExists ? QByteArray("precious") : QByteArray("<missing>"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), (targetExists || underAFile) ? 1 : int(saved));
}

void TestBlockReceiver::aFullDiskShowsTheWriteErrorBox()
{
    NearlyFullDisk disk(96 * 1024);
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.filePath("big.bin");
    QVERIFY(writeBytes(path, "precious"));
    QVERIFY(disk.fill());
    QRandomGenerator random(21);
    QByteArray file(100000, Qt::Uninitialized);
    for (char& b : file)
        b = char(random.bounded(256));

    blockReceiver r;
    receiveWhole(&r, file);
    QStringList log;
    recordSignals(&r, &log);
    r.writeFile(path);
    // The box says what failed, and the file is held to be saved elsewhere.
    QVERIFY2(log.last().startsWith(notWrittenBox + QString::fromUtf8("\n写入失败，磁盘可能已满或无法写入：")),
             qPrintable(log.last()));
    QVERIFY(log.last().endsWith(keptNote));
    QVERIFY(log.contains("ui_saveButton:1") && !log.contains("resetAll"));
    QCOMPARE(readAll(path), QByteArray("precious"));
    QCOMPARE(disk.otherFiles(), QStringList("big.bin"));
}

void TestBlockReceiver::aFailedSaveKeepsTheFileToSaveAgain()
{
    QTemporaryDir dir;
    blockReceiver r;
    receiveWhole(&r, sampleFile(), "f.bin");
    QStringList log;
    recordSignals(&r, &log);
    r.writeFile(dir.filePath("missing/f.bin"));
    QVERIFY(log.contains("ui_saveButton:1") && !log.contains("resetAll"));
    QVERIFY2(log.last().contains(QString::fromUtf8("文件夹不存在：") + dir.filePath("missing")),
             qPrintable(log.last()));
    // Codes read meanwhile change nothing, and the user saves again where it works.
    log.clear();
    r.writeBuffer(0, "QUJD");
    r.writeFile(dir.filePath("early.bin"));
    QVERIFY(!QFile::exists(dir.filePath("early.bin")));
    log.clear();
    r.saveAgain();
    QCOMPARE(log, QStringList({"ui_saveButton:0", completeLine, "recvAllDone:1,f.bin,"}));
    r.writeFile(dir.filePath("f.bin"));
    QCOMPARE(readAll(dir.filePath("f.bin")), sampleFile());
    QCOMPARE(log.mid(log.size() - resetSequence.size()), resetSequence);
}

namespace {

// Which decoder each handed-over frame went to (1 to 10), and how many frames were reported handled.
struct HandOverLog
{
    QList<int> decoders;
    int taken = 0;
};

void recordHandOvers(blockReceiver* r, HandOverLog* log)
{
    const QList<void (blockReceiver::*)(QImage)> feeds = {
        &blockReceiver::goDecodeQr,   &blockReceiver::goDecode2Qr, &blockReceiver::goDecode3Qr,
        &blockReceiver::goDecode4Qr,  &blockReceiver::goDecode5Qr, &blockReceiver::goDecode6Qr,
        &blockReceiver::goDecode7Qr,  &blockReceiver::goDecode8Qr, &blockReceiver::goDecode9Qr,
        &blockReceiver::goDecode10Qr,
    };
    for (int k = 0; k < feeds.size(); ++k)
        QObject::connect(r, feeds.at(k), [log, k](const QImage&) { log->decoders.append(k + 1); });
    QObject::connect(r, &blockReceiver::frameTaken, [log] { ++log->taken; });
}

// Blank frames: the decoders find no code in them. The test never returns to the event loop, so the
// decoders' busy reports stay queued and only the test's own inDec calls count.
const QImage blank = [] {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}();

} // namespace

void TestBlockReceiver::framesGoToDecoderOneUntilAHeader()
{
    blockReceiver r;
    HandOverLog log;
    recordHandOvers(&r, &log);
    r.recvButton();
    r.decodeQr(blank);
    r.decodeQr(blank);
    r.inDec();
    r.decodeQr(blank);
    r.outDec();
    r.decodeQr(blank);
    QCOMPARE(log.decoders, QList<int>({1, 1, 1}));
    QCOMPARE(log.taken, 4);
}

void TestBlockReceiver::framesGoToTheDecodersInTurn()
{
    blockReceiver r;
    HandOverLog log;
    recordHandOvers(&r, &log);
    r.recvButton();
    r.headMsgCheck("a.txt", 5);
    for (int i = 0; i < 12; ++i)
        r.decodeQr(blank);
    QCOMPARE(log.decoders, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));

    // A reset puts the cursor back on decoder 1.
    r.recvClear();
    r.recvButton();
    r.headMsgCheck("a.txt", 5);
    log.decoders.clear();
    r.decodeQr(blank);
    QCOMPARE(log.decoders, QList<int>({1}));
    QCOMPARE(log.taken, 13);
}

void TestBlockReceiver::busyDecodersAreSkipped()
{
    blockReceiver r;
    HandOverLog log;
    recordHandOvers(&r, &log);
    r.recvButton();
    r.headMsgCheck("a.txt", 5);
    r.inDec();
    r.inDec2();
    r.inDec3();
    r.inDec4();
    r.inDec5();
    r.decodeQr(blank);
    QCOMPARE(log.decoders, QList<int>());
    r.decodeQr(blank);
    QCOMPARE(log.decoders, QList<int>({6}));

    // A reset leaves the busy flags: they clear when the decoders report back.
    r.recvClear();
    r.recvButton();
    r.headMsgCheck("a.txt", 5);
    r.outDec2();
    r.inDec7();
    r.inDec8();
    r.inDec9();
    r.inDec10();
    log.decoders.clear();
    r.decodeQr(blank);
    r.decodeQr(blank);
    r.decodeQr(blank);
    // Decoder 1 busy, decoder 2 idle; then 3 to 5 busy and 6 idle; then 7 to 10 and 1 busy.
    QCOMPARE(log.decoders, QList<int>({2, 6}));
    QCOMPARE(log.taken, 5);
}

void TestBlockReceiver::pausedFramesAreNotDecoded()
{
    blockReceiver r;
    HandOverLog log;
    recordHandOvers(&r, &log);
    QStringList shown;
    recordSignals(&r, &shown);
    r.updateImg(blank);
    r.decodeQr(blank);
    // The null frame of a camera reset is no frame the camera worker counted.
    r.decodeQr(QImage());
    QCOMPARE(log.decoders, QList<int>());
    QCOMPARE(log.taken, 1);
    QCOMPARE(shown, QStringList("ui_camView:64x64"));
}

void TestBlockReceiver::unreadFramesGoToTheBlendReader()
{
    blockReceiver r;
    QStringList jobs;
    QHash<qint64, QString> frameName;
    connect(
        &r, &blockReceiver::goReadBlend,
        [&](const QImage& frame, const QStringList& known, const QStringList& levels, const QList<QPolygonF>& where) {
            QCOMPARE(levels.size(), known.size());
            QCOMPARE(where.size(), known.size());
            jobs.append(QString("%1:%2:%3:%4")
                            .arg(frameName.value(frame.cacheKey()), known.join(','), levels.join(','))
                            .arg(where.value(0).size()));
        });
    QList<QImage> frames;
    for (int i = 0; i < 8; ++i) {
        QImage frame(64, 64, QImage::Format_RGB32);
        frame.fill(Qt::white);
        frames.append(frame);
        frameName.insert(frame.cacheKey(), QString("f%1").arg(i));
    }
    const QPolygonF where({QPointF(1, 1), QPointF(9, 1), QPointF(9, 9), QPointF(1, 9)});
    auto read = [&](int i, const QString& text, const QString& level) {
        r.readOutcome(frames.at(i).cacheKey(), {text}, {level}, {where});
    };
    auto unread = [&](int i) { r.readOutcome(frames.at(i).cacheKey(), {}, {}, {}); };

    // Paused: the frames are not decoded, and no result makes a job.
    r.decodeQr(frames.at(0));
    read(0, "A", "M");
    QCOMPARE(jobs, QStringList());

    r.recvButton();
    r.headMsgCheck("a.txt", 5);
    for (int i = 0; i < 8; ++i)
        r.decodeQr(frames.at(i));
    unread(1);
    read(0, "A", "M");
    read(2, "B", "Q");
    QCOMPARE(jobs, QStringList({"f1:A:M:4", "f1:B:Q:4"}));

    // Three jobs at most are out with the blend reader; more wait, the newest first, until it reports back.
    unread(4);
    read(3, "C", "M");
    QCOMPARE(jobs.size(), 3);
    read(5, "D", "M");
    QCOMPARE(jobs.size(), 3);
    r.outBlend();
    unread(6);
    QCOMPARE(jobs, QStringList({"f1:A:M:4", "f1:B:Q:4", "f4:C:M:4", "f6:D:M:4"}));
    read(7, "E", "M");
    QCOMPARE(jobs.size(), 4);

    // A reset forgets the frames.
    r.recvClear();
    r.outBlend();
    r.outBlend();
    r.recvButton();
    unread(5);
    QCOMPARE(jobs.size(), 4);
}

void TestBlockReceiver::aHeaderReadWhilePausedIsAnnouncedAgain()
{
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(sampleFile()), "f.bin");
    QList<QImage> frames;
    for (const QString& payload : payloads)
        frames.append(tessary::testsupport::codeOnPanel(payload, 360));
    blockReceiver r;
    QSignalSpy done(&r, &blockReceiver::recvAllDone);
    // Queued here after the controller's own connection: counts the headers the controller has been told.
    int headersTold = 0;
    connect(r.decoderWorkers()[0], &qrDec::headMsg, &r, [&headersTold] { ++headersTold; });

    r.recvButton();
    r.decodeQr(frames.at(0));
    // Paused while decoder 1 reads the frame: its header comes in and is dropped.
    r.recvButton();
    QTRY_COMPARE(headersTold, 1);
    r.recvButton();

    // The sender's screen goes on through its codes; the decoder must announce the header again.
    Screen screen(&r, frames, 5);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    QCOMPARE(headersTold, 2);
}

void TestBlockReceiver::aCopyReadSoonAfterIsToldByTheTimer()
{
    blockReceiver r;
    QSignalSpy status(&r, &blockReceiver::ui_recvStatus);
    r.recvButton();
    r.headMsgCheck("f.bin", 8);
    r.writeBuffer(0, "QUJD");
    const int told = status.size();
    // A copy within the status interval waits for the receiver's own timer, which tells it without any
    // further event.
    r.writeBuffer(0, "QUJD");
    r.writeBuffer(0, "QUJD");
    QTRY_VERIFY(status.size() > told);
    QCOMPARE(status.last().at(0).toULongLong(), quint64(1));
}

QTEST_MAIN(TestBlockReceiver)
namespace {

QByteArray randomFile(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray file;
    for (int i = 0; i < size; ++i)
        file.append(char(random.bounded(256)));
    return file;
}

// The sender's pictures of `grid` × `grid` codes of the payloads, in block order, as the camera frames them.
QList<QImage> gridFramesOf(const QStringList& payloads, int grid, double degrees = 0, bool mirrored = false)
{
    QList<QImage> frames;
    const int per = grid * grid;
    for (int i = 0; i < payloads.size(); i += per)
        frames.append(tessary::testsupport::gridFrame(payloads.mid(i, per), grid, 700, degrees, mirrored));
    return frames;
}

} // namespace

void TestBlockReceiver::gridPicturesMakeTheWholeFile_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("badInput"); // other transfers' grids, damaged cells and half-drawn pictures between
    QTest::newRow("2x2") << 2 << 0.0 << false << false;
    QTest::newRow("3x3") << 3 << 0.0 << false << false;
    QTest::newRow("2x2 turned and mirrored") << 2 << 3.0 << true << false;
    QTest::newRow("2x2 among bad pictures") << 2 << 0.0 << false << true;
    QTest::newRow("3x3 among bad pictures") << 3 << 0.0 << false << true;
}

void TestBlockReceiver::gridPicturesMakeTheWholeFile()
{
    QFETCH(int, grid);
    QFETCH(double, degrees);
    QFETCH(bool, mirrored);
    QFETCH(bool, badInput);
    using tessary::testsupport::gridFrame;

    const QByteArray file = randomFile(2500, quint32(grid));
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(file), "g.bin");
    QVERIFY(payloads.size() > 2 * grid * grid);
    QList<QImage> frames = gridFramesOf(payloads, grid, degrees, mirrored);
    if (badInput) {
        const QStringList other = tessary::buildPayloads(tessary::makeTransferText(randomFile(2500, 99)), "o.bin");
        const int per = grid * grid;
        // A picture mixing both transfers, one of the other's codes alone, a grid with a damaged cell (its
        // other codes still count), and the top half of a picture as a screen caught mid-draw.
        QStringList mixed = payloads.mid(0, per);
        for (int i = 0; i < per; i += 2)
            mixed[i] = other.at(i);
        QImage half = gridFrame(payloads.mid(per, per), grid);
        half = half.copy(0, 0, half.width(), half.height() / 2).scaled(half.size());
        // After the first picture, so the transfer is known: the other's codes are foreign ones.
        frames.insert(1, gridFrame(payloads.mid(0, per), grid, 700, 0, false, 0));
        frames.insert(1, half);
        frames.insert(1, gridFrame(other.mid(0, per), grid));
        frames.insert(1, gridFrame(mixed, grid));
    }

    blockReceiver r;
    QSignalSpy done(&r, &blockReceiver::recvAllDone);
    r.recvButton();
    // The sender's screen goes on through its pictures; the real decoders read them.
    {
        Screen screen(&r, frames, 10);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    }
    QCOMPARE(r.state().collector().blockCount(), quint64(payloads.size()));
    QCOMPARE(r.state().collector().receivedCount(), quint64(payloads.size()));

    QTemporaryDir dir;
    const QString path = dir.filePath("g.bin");
    r.writeFile(path);
    QCOMPARE(readAll(path), file);
}

void TestBlockReceiver::aBlendedGridIsSeparatedPerCode()
{
    using tessary::testsupport::evenBlend;
    using tessary::testsupport::gridFrame;
    // Eight blocks: the first picture is seen clean, the second only blended with the first.
    const QByteArray file = randomFile(780, 7);
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(file), "b.bin");
    QCOMPARE(payloads.size(), 8);
    const QImage first = gridFrame(payloads.mid(0, 4), 2);
    const QImage blend = evenBlend(first, gridFrame(payloads.mid(4, 4), 2));

    blockReceiver r;
    QSignalSpy done(&r, &blockReceiver::recvAllDone);
    r.recvButton();
    // Both to decoder 1, one after the other, as a camera delivers them.
    r.decodeQr(first);
    r.decodeQr(blend);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    QTemporaryDir dir;
    const QString path = dir.filePath("b.bin");
    r.writeFile(path);
    QCOMPARE(readAll(path), file);
}

#include "tst_blockreceiver.moc"
