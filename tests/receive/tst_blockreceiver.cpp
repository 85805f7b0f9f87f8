#include "blockreceiver.h"
#include "nearlyfulldisk.h"
#include "payload.h"
#include "qrdec.h"
#include "testframes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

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

QString missing(const QString& numbers)
{
    return QString::fromUtf8("ui_lostBlocks:缺少以下二维码：\n") + numbers;
}

QByteArray sampleFile()
{
    QByteArray file;
    for (int i = 0; i < 2000; ++i)
        file.append(char((i * 31 + i / 7) % 256));
    return file;
}

// The transfer text of a small file: one block.
const QString oneBlock = tessary::makeTransferText("tessary");

// The blocks of a file whose transfer text fills three.
QStringList threeBlocks();

QStringList blocksOf(const QString& transferText)
{
    QStringList blocks;
    for (int i = 0; i < transferText.size(); i += tessary::blockSize)
        blocks.append(transferText.mid(i, tessary::blockSize));
    return blocks;
}

QStringList threeBlocks()
{
    QRandomGenerator random(7);
    QByteArray file(260, Qt::Uninitialized);
    for (char& b : file)
        b = char(random.bounded(256));
    const QStringList blocks = blocksOf(tessary::makeTransferText(file));
    if (blocks.size() != 3)
        qFatal("the three-block fixture has %d blocks", int(blocks.size()));
    return blocks;
}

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

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeText(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// One step of a scripted run: "H name count" a header, "B index text" a block, "P" the receive button.
void play(blockReceiver* r, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QStringList w = step.split(' ');
        if (w.at(0) == "H")
            r->headMsgCheck(w.at(1), w.at(2).toULongLong());
        else if (w.at(0) == "B")
            r->writeBuffer(w.at(1).toULongLong(), w.value(2));
        else if (w.at(0) == "P")
            r->recvButton();
    }
}

} // namespace

class TestBlockReceiver : public QObject
{
    Q_OBJECT

private slots:
    void recvClearShowsTheResetState();
    void receiveButtonToggles();
    void cameraButtonOpensThenResets();
    void closingTheCameraKeepsTheTransfer();
    void aCameraFailureKeepsTheTransfer();
    void aCameraFailureResetsBeforeItsBox();
    void framesAreShownAndRefreshed();
    void forwardingSlots();
    void transfers_data();
    void transfers();
    void headerAndBlockErrors_data();
    void headerAndBlockErrors();
    void codesOfAnotherTransferAreIgnored_data();
    void codesOfAnotherTransferAreIgnored();
    void codesOfAnotherTransferThatKeepComingAskToSwitch_data();
    void codesOfAnotherTransferThatKeepComingAskToSwitch();
    void aFailedSaveKeepsTheFileToSaveAgain();
    void savesTheReceivedFile();
    void saving_data();
    void saving();
    void sixCancelledDialogsThenTheSeventhAnswer();
    void savingBeforeTheTransferIsComplete();
    void anotherFileDuringTheSaveDialog();
    void theSaveDialogProposesASafeName_data();
    void theSaveDialogProposesASafeName();
    void aFullDiskShowsTheWriteErrorBox();
    void aBlockReadWrongFirstIsMendedByALaterCopy_data();
    void aBlockReadWrongFirstIsMendedByALaterCopy();
    void framesGoToDecoderOneUntilAHeader();
    void framesGoToTheDecodersInTurn();
    void busyDecodersAreSkipped();
    void pausedFramesAreNotDecoded();
    void unreadFramesGoToTheBlendReader();
    void statusCountsBlocksAndListsTheMissingOnesShort();
    void missingRangesListEveryMissingBlock();
    void rateFallsWhenCodesStopComing();
    void timeLeftCountsNewBlocksNotCopies();
    void aHeaderReadWhilePausedIsAnnouncedAgain();
};

void TestBlockReceiver::recvClearShowsTheResetState()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.recvClear();
    QCOMPARE(log, resetSequence);
}

void TestBlockReceiver::receiveButtonToggles()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.recvButton();
    r.recvButton();
    QCOMPARE(log,
             QStringList(
                 {QString::fromUtf8("ui_startRecvButton:1,停止接收"), QString::fromUtf8("ui_lostBlocks:正在接收"),
                  QString::fromUtf8("ui_startRecvButton:1,开始接收"), QString::fromUtf8("ui_lostBlocks:已暂停接收")}));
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

void TestBlockReceiver::closingTheCameraKeepsTheTransfer()
{
    const QStringList blocks = threeBlocks();
    blockReceiver r;
    QSignalSpy status(&r, &blockReceiver::ui_recvStatus);
    QStringList log;
    r.camButton(0);
    r.recvButton();
    play(&r, {"H f.bin 3", "B 0 " + blocks.at(0), "B 2 " + blocks.at(2)});
    recordSignals(&r, &log);
    r.camButton(0);
    QCOMPARE(log, closeSequence);
    // The count stays on the status line, without a rate or a time left.
    QCOMPARE(status.last().at(0).toULongLong(), quint64(2));
    QCOMPARE(status.last().at(1).toULongLong(), quint64(3));
    QCOMPARE(status.last().at(2).toDouble(), -1.0);

    // Opened again, the readers announce the same transfer and its last block completes it.
    log.clear();
    r.camButton(0);
    r.recvButton();
    play(&r, {"H f.bin 3", "B 1 " + blocks.at(1)});
    QCOMPARE(log.mid(log.size() - 3), QStringList({completeLine, "ui_recvProcBar:100", "recvAllDone:1,f.bin,"}));
}

void TestBlockReceiver::aCameraFailureResetsBeforeItsBox()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.fail(QString::fromUtf8("打开摄像头错误"));
    QCOMPARE(log, resetSequence + QStringList(QString::fromUtf8("newMsgBox:1,出现错误,出现错误\n打开摄像头错误")));
}

void TestBlockReceiver::aCameraFailureKeepsTheTransfer()
{
    const QStringList blocks = threeBlocks();
    blockReceiver r;
    r.camButton(0);
    r.recvButton();
    play(&r, {"H f.bin 3", "B 1 " + blocks.at(1)});
    QStringList log;
    recordSignals(&r, &log);
    r.fail(QString::fromUtf8("摄像头断开"));
    QCOMPARE(log,
             closeSequence
                 + QStringList(QString::fromUtf8(
                     "newMsgBox:1,出现错误,出现错误\n摄像头断开\n收到的块仍保留，重新打开相机即可继续接收")));
    log.clear();
    r.camButton(0);
    r.recvButton();
    play(&r, {"H f.bin 3", "B 0 " + blocks.at(0), "B 2 " + blocks.at(2)});
    QCOMPARE(log.last(), QString("recvAllDone:1,f.bin,"));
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

void TestBlockReceiver::transfers_data()
{
    const QStringList three = threeBlocks();
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a single block completes the transfer")
        << QStringList({"H a.txt 1", "B 0 " + oneBlock})
        << QStringList({completeLine, "ui_recvProcBar:100", "recvAllDone:1,a.txt,"});
    QTest::newRow("three blocks go 33, 66, 100")
        << QStringList({"H a.txt 3", "B 2 " + three.at(2), "B 0 " + three.at(0), "B 1 " + three.at(1)})
        << QStringList({missing("0 1 "), "ui_recvProcBar:33", missing("1 "), "ui_recvProcBar:66", completeLine,
                        "ui_recvProcBar:100", "recvAllDone:1,a.txt,"});
    QTest::newRow("blocks that do not make a file are checked again, with no save dialog")
        << QStringList({"H a.txt 1", "B 0 QUJD"}) << QStringList({checkingLine, "ui_recvProcBar:100"});
    QTest::newRow("a duplicate block is stored once and shows nothing")
        << QStringList({"H a.txt 3", "B 1 QUJD", "B 1 QUJD", "H a.txt 3"})
        << QStringList({missing("0 2 "), "ui_recvProcBar:33"});
    QTest::newRow("a block before any header is ignored") << QStringList({"B 0 QUJD", "B 5 QUJD"}) << QStringList();
    QTest::newRow("results while paused are lost")
        << QStringList({"H a.txt 2", "P", "B 0 QUJD", "H a.txt 2", "P", "B 1 QUJD"})
        << QStringList({QString::fromUtf8("ui_startRecvButton:1,开始接收"),
                        QString::fromUtf8("ui_startRecvButton:1,停止接收"), QString::fromUtf8("ui_lostBlocks:正在接收"),
                        missing("0 "), "ui_recvProcBar:50"});
    QTest::newRow("a reader that announced another file while paused reads that file's blocks")
        << QStringList({"H a.txt 2", "P", "H b.txt 2", "P", "B 1 QUJD", "H a.txt 2", "B 0 QUJD"})
        << QStringList({QString::fromUtf8("ui_startRecvButton:1,开始接收"),
                        QString::fromUtf8("ui_startRecvButton:1,停止接收"), QString::fromUtf8("ui_lostBlocks:正在接收"),
                        missing("1 "), "ui_recvProcBar:50"});
    QTest::newRow("a header while paused is lost")
        << QStringList({"P", "H a.txt 2", "P", "B 0 QUJD"})
        << QStringList(
               {QString::fromUtf8("ui_startRecvButton:1,开始接收"), QString::fromUtf8("ui_lostBlocks:已暂停接收"),
                QString::fromUtf8("ui_startRecvButton:1,停止接收"), QString::fromUtf8("ui_lostBlocks:正在接收")});
    QTest::newRow("102 blocks show receiving, then the list")
        << QStringList({"H a.txt 102", "B 101 QUJD", "B 0 " + QString(140, 'A')})
        << QStringList({QString::fromUtf8("ui_lostBlocks:正在接收"), "ui_recvProcBar:0",
                        [] {
                            QString numbers;
                            for (int i = 1; i <= 100; ++i)
                                numbers += QString::number(i) + ' ';
                            return missing(numbers);
                        }(),
                        "ui_recvProcBar:1"});
}

void TestBlockReceiver::transfers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    blockReceiver r;
    r.recvButton();
    QStringList log;
    recordSignals(&r, &log);
    play(&r, steps);
    QCOMPARE(log, expected);
}

void TestBlockReceiver::headerAndBlockErrors_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("a first header with a count of 0") << QStringList({"H a.txt 0"});
    QTest::newRow("a first header over the largest count a file can need")
        << QStringList({"H a.txt " + QString::number(tessary::maxBlockCount() + 1)});
    QTest::newRow("the largest count six digits hold") << QStringList({"H a.txt 56800235583"});
}

void TestBlockReceiver::headerAndBlockErrors()
{
    QFETCH(QStringList, steps);
    blockReceiver r;
    r.recvButton();
    QStringList log;
    recordSignals(&r, &log);
    play(&r, steps);
    QVERIFY(log.size() > resetSequence.size());
    QCOMPARE(log.mid(log.size() - resetSequence.size() - 1), QStringList(headerBox) + resetSequence);
    QCOMPARE(log.count(headerBox), 1);

    // Back in the reset state, with nothing left of the transfer.
    log.clear();
    r.recvButton();
    play(&r, {"H c.txt 1", "B 0 " + oneBlock});
    QCOMPARE(log.mid(2), QStringList({completeLine, "ui_recvProcBar:100", "recvAllDone:1,c.txt,"}));
}

void TestBlockReceiver::codesOfAnotherTransferAreIgnored_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("refusedHeader");
    QTest::newRow("a later header naming another file, and its block")
        << QStringList({"H a.txt 3", "B 0 #0", "H b.txt 3", "B 1 QUJD", "H a.txt 3"}) << true;
    QTest::newRow("a later header with a count of 0") << QStringList({"H a.txt 3", "H a.txt 0", "H a.txt 3"}) << true;
    QTest::newRow("a later header with a larger count, and its blocks")
        << QStringList({"H a.txt 3", "B 2 #2", "H a.txt 4", "B 3 QUJD", "B 1 QUJD", "H a.txt 3"}) << true;
    QTest::newRow("another file after the last block")
        << QStringList({"H a.txt 3", "B 0 #0", "B 1 #1", "B 2 #2", "H b.txt 1", "B 0 QUJD", "H a.txt 3"}) << true;
    QTest::newRow("a block whose index is the count") << QStringList({"H a.txt 3", "B 3 QUJD"}) << false;
}

void TestBlockReceiver::codesOfAnotherTransferAreIgnored()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, refusedHeader);
    const QStringList three = threeBlocks();
    for (QString& step : steps) {
        for (int b = 0; b < 3; ++b)
            step.replace(QString("#%1").arg(b), three.at(b));
    }
    blockReceiver r;
    r.recvButton();
    QStringList log;
    recordSignals(&r, &log);
    QSignalSpy forget(&r, &blockReceiver::forgetHeaders);
    if (!refusedHeader)
        QTest::ignoreMessage(QtInfoMsg, "block 3 of 3 blocks ignored");
    play(&r, steps);
    // No box, no reset; a reader that took another transfer's code goes back to reading every code.
    QVERIFY2(!log.contains(headerBox) && !log.contains("resetAll"), qPrintable(log.join('|')));
    QCOMPARE(forget.isEmpty(), !refusedHeader);
    // The transfer under way completes with its own blocks, and asks for its path once.
    play(&r, {"B 0 " + three.at(0), "B 1 " + three.at(1), "B 2 " + three.at(2)});
    QCOMPARE(log.last(), QString("recvAllDone:1,a.txt,"));
    QCOMPARE(log.count("recvAllDone:1,a.txt,"), 1);
}

void TestBlockReceiver::codesOfAnotherTransferThatKeepComingAskToSwitch_data()
{
    QTest::addColumn<bool>("switchOver");
    QTest::newRow("yes: the other transfer is received") << true;
    QTest::newRow("no: the transfer under way stays") << false;
}

void TestBlockReceiver::codesOfAnotherTransferThatKeepComingAskToSwitch()
{
    QFETCH(bool, switchOver);
    const QStringList three = threeBlocks();
    blockReceiver r;
    r.recvButton();
    QStringList log;
    recordSignals(&r, &log);
    // As the decoders report: each header and block comes from a reader, which the receiver tells apart.
    qrDec* d1 = r.decoderWorkers()[0];
    qrDec* d2 = r.decoderWorkers()[1];
    emit d1->headMsg("a.txt", 3);
    emit d1->realMsg(0, three.at(0));
    // Decoder 2 reads the other transfer's codes, and keeps reading them; decoder 1 is still on this one.
    emit d2->headMsg("b.txt", 40);
    for (int b = 0; b < tessary::OtherTransfer::readsBeforeAsking - 1; ++b)
        emit d2->realMsg(quint64(b), "QUJD");
    emit d1->realMsg(1, three.at(1));
    QVERIFY(!log.join('|').contains("ui_askSwitch"));
    QCOMPARE(log.last(), "ui_recvProcBar:66");
    log.clear();
    for (int b = 0; b < tessary::OtherTransfer::readsBeforeAsking; ++b)
        emit d2->realMsg(quint64(b), "QUJD");
    QCOMPARE(log, QStringList("ui_askSwitch:b.txt,40"));

    log.clear();
    QSignalSpy forget(&r, &blockReceiver::forgetHeaders);
    r.answerSwitch(switchOver);
    if (switchOver) {
        QCOMPARE(log,
                 QStringList({"ui_saveButton:0", QString::fromUtf8("ui_lostBlocks:正在接收"), "ui_recvProcBar:0"}));
        QCOMPARE(forget.size(), 1);
        // The readers announce the other transfer again, which starts it.
        emit d2->headMsg("b.txt", 40);
        emit d2->realMsg(5, "QUJD");
        QCOMPARE(log.last(), "ui_recvProcBar:2");
    } else {
        QCOMPARE(log, QStringList());
        // Its codes are ignored and asked about no more; the transfer under way completes.
        for (int b = 0; b < 40; ++b)
            emit d2->realMsg(quint64(b), "QUJD");
        emit d1->realMsg(2, three.at(2));
        QVERIFY(!log.join('|').contains("ui_askSwitch"));
        QCOMPARE(log.last(), QString("recvAllDone:1,a.txt,"));
    }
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
             QStringList(
                 {QString::fromUtf8("ui_lostBlocks:正在解码"), QString::fromUtf8("ui_lostBlocks:请选择保存位置"),
                  QString::fromUtf8("newMsgBox:0,文件保存完成,文件保存在\n") + path + QString::fromUtf8("\nSHA-256：")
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
        QVERIFY(writeText(path, "precious"));
    if (underAFile) {
        QVERIFY(writeText(dir.filePath("file.txt"), "plain"));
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

void TestBlockReceiver::sixCancelledDialogsThenTheSeventhAnswer()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("late.bin");
    blockReceiver r;
    receiveWhole(&r, sampleFile(), "late.bin");
    QStringList log;
    recordSignals(&r, &log);
    for (int i = 0; i < 6; ++i) {
        r.writeFile(QString());
        QCOMPARE(
            log,
            QStringList({QString::fromUtf8("newMsgBox:1,请选择保存路径,请选择保存路径"), "recvAllDone:1,late.bin,"}));
        log.clear();
    }
    // The seventh answer ends the asking but not the transfer: it waits for the save button.
    r.writeFile(path);
    QCOMPARE(
        log,
        QStringList({heldLine, "ui_saveButton:1", QString::fromUtf8("newMsgBox:1,文件未保存,文件未保存") + keptNote}));
    QVERIFY(!QFile::exists(path));

    log.clear();
    r.saveAgain();
    QCOMPARE(log, QStringList({"ui_saveButton:0", completeLine, "recvAllDone:1,late.bin,"}));
    r.writeFile(path);
    QCOMPARE(readAll(path), sampleFile());
    QCOMPARE(log.mid(log.size() - resetSequence.size()), resetSequence);
}

void TestBlockReceiver::savingBeforeTheTransferIsComplete()
{
    blockReceiver r;
    r.recvButton();
    play(&r, {"H a.txt 2", "B 0 QUJD"});
    QStringList log;
    recordSignals(&r, &log);
    r.writeFile("/tmp/never-written");
    // The block received stays.
    QCOMPARE(log, QStringList(QString::fromUtf8("newMsgBox:1,文件未保存,文件未接收完成，出现内部错误，未保存")));
    QVERIFY(!QFile::exists("/tmp/never-written"));
    play(&r, {"B 0 QUJD"});
    QCOMPARE(log.size(), 1);

    // With nothing received, the reset follows as before.
    blockReceiver empty;
    log.clear();
    recordSignals(&empty, &log);
    empty.writeFile("/tmp/never-written");
    QCOMPARE(log,
             QStringList(QString::fromUtf8("newMsgBox:1,文件未保存,文件未接收完成，出现内部错误，未保存"))
                 + resetSequence);
}

void TestBlockReceiver::anotherFileDuringTheSaveDialog()
{
    QTemporaryDir dir;
    blockReceiver r;
    receiveWhole(&r, sampleFile(), "a.bin");
    QStringList log;
    recordSignals(&r, &log);
    // A code of another file while the save dialog is open changes nothing: the file is saved.
    r.headMsgCheck("b.bin", 3);
    r.writeBuffer(0, "QUJD");
    r.writeFile(dir.filePath("a.bin"));
    QVERIFY(!log.contains(headerBox));
    QCOMPARE(readAll(dir.filePath("a.bin")), sampleFile());
}

void TestBlockReceiver::theSaveDialogProposesASafeName_data()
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

void TestBlockReceiver::theSaveDialogProposesASafeName()
{
    QFETCH(QString, transferName);
    QFETCH(QString, proposed);
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.recvButton();
    r.headMsgCheck(transferName, 1);
    r.writeBuffer(0, oneBlock);
    QCOMPARE(log.last(), "recvAllDone:1," + proposed + ",");
    // Asked again after a cancelled dialog, the same name.
    log.clear();
    r.writeFile(QString());
    QCOMPARE(log.last(), "recvAllDone:1," + proposed + ",");
}

void TestBlockReceiver::aFullDiskShowsTheWriteErrorBox()
{
    NearlyFullDisk disk(96 * 1024);
    if (!disk.isReady())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.filePath("big.bin");
    QVERIFY(writeText(path, "precious"));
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

void TestBlockReceiver::aBlockReadWrongFirstIsMendedByALaterCopy_data()
{
    QTest::addColumn<bool>("laterCopyRight");
    QTest::addColumn<bool>("afterTheLastBlock");
    QTest::addColumn<QString>("logLine");
    const QString mended = "f.bin: conflicts: 1 (1 kept); a later copy of block 1 made the file";
    QTest::newRow("a right later copy saves the file") << true << false << mended;
    QTest::newRow("a right copy read after the last block saves the file") << true << true << mended;
    QTest::newRow("a later copy that is wrong as well keeps the transfer waiting")
        << false << false << "f.bin: conflicts: 1 (1 kept); no copy made the file";
}

void TestBlockReceiver::aBlockReadWrongFirstIsMendedByALaterCopy()
{
    QFETCH(bool, laterCopyRight);
    QFETCH(bool, afterTheLastBlock);
    QFETCH(QString, logLine);

    QTemporaryDir dir;
    const QString path = dir.filePath("got.bin");
    const QStringList blocks = blocksOf(tessary::makeTransferText(sampleFile()));
    QVERIFY(blocks.size() >= 3);
    auto misread = [&](int at) {
        QString text = blocks.at(1);
        text[at] = text.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return text;
    };
    const QString laterCopy = laterCopyRight ? blocks.at(1) : misread(30);

    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.recvButton();
    r.headMsgCheck("f.bin", quint64(blocks.size()));
    r.writeBuffer(1, misread(7));
    if (!afterTheLastBlock) {
        log.clear();
        // The later copy changes nothing the window shows: no progress, no status line.
        r.writeBuffer(1, laterCopy);
        QCOMPARE(log, QStringList());
    }
    r.writeBuffer(0, blocks.at(0));
    for (int i = 2; i < blocks.size() - 1; ++i)
        r.writeBuffer(quint64(i), blocks.at(i));
    // With no differing copy yet there is nothing to log.
    if (!afterTheLastBlock)
        QTest::ignoreMessage(QtInfoMsg, qPrintable(logLine));
    r.writeBuffer(quint64(blocks.size() - 1), blocks.last());
    if (afterTheLastBlock) {
        // The blocks do not make the file: no dialog, the receiver says it checks again, until the right copy.
        QCOMPARE(log.mid(log.size() - 2), QStringList({checkingLine, "ui_recvProcBar:100"}));
        log.clear();
        QTest::ignoreMessage(QtInfoMsg, qPrintable(logLine));
        r.writeBuffer(1, laterCopy);
        QCOMPARE(log, QStringList({completeLine, "recvAllDone:1,f.bin,"}));
    } else if (!laterCopyRight) {
        QCOMPARE(log.mid(log.size() - 2), QStringList({checkingLine, "ui_recvProcBar:100"}));
    } else {
        QCOMPARE(log.last(), QString("recvAllDone:1,f.bin,"));
    }

    log.clear();
    r.writeFile(path);
    QCOMPARE(readAll(path), laterCopyRight ? sampleFile() : QByteArray("<missing>"));
    QCOMPARE(log.contains("resetAll"), laterCopyRight);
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
    connect(&r, &blockReceiver::goReadBlend,
            [&](const QImage& frame, const QString& known, const QString& level, const QPolygonF& where) {
                jobs.append(
                    QString("%1:%2:%3:%4").arg(frameName.value(frame.cacheKey()), known, level).arg(where.size()));
            });
    QList<QImage> frames;
    for (int i = 0; i < 8; ++i) {
        QImage frame(64, 64, QImage::Format_RGB32);
        frame.fill(Qt::white);
        frames.append(frame);
        frameName.insert(frame.cacheKey(), QString("f%1").arg(i));
    }
    const QPolygonF where({QPointF(1, 1), QPointF(9, 1), QPointF(9, 9), QPointF(1, 9)});
    auto key = [&frames](int i) { return frames.at(i).cacheKey(); };

    // Paused: the frames are not decoded, and no result makes a job.
    r.decodeQr(frames.at(0));
    r.readOutcome(key(0), "A", "M", where);
    QCOMPARE(jobs, QStringList());

    r.recvButton();
    r.headMsgCheck("a.txt", 5);
    for (int i = 0; i < 8; ++i)
        r.decodeQr(frames.at(i));
    r.readOutcome(key(1), QString(), QString(), QPolygonF());
    r.readOutcome(key(0), "A", "M", where);
    r.readOutcome(key(2), "B", "Q", where);
    QCOMPARE(jobs, QStringList({"f1:A:M:4", "f1:B:Q:4"}));

    // Three jobs at most wait for the blend reader; more are dropped until it reports back.
    r.readOutcome(key(4), QString(), QString(), QPolygonF());
    r.readOutcome(key(3), "C", "M", where);
    QCOMPARE(jobs.size(), 3);
    r.readOutcome(key(5), "D", "M", where);
    QCOMPARE(jobs.size(), 3);
    r.outBlend();
    r.readOutcome(key(6), QString(), QString(), QPolygonF());
    QCOMPARE(jobs, QStringList({"f1:A:M:4", "f1:B:Q:4", "f4:C:M:4", "f6:D:M:4"}));
    r.readOutcome(key(7), "E", "M", where);
    QCOMPARE(jobs.size(), 4);

    // A reset forgets the frames.
    r.recvClear();
    r.outBlend();
    r.outBlend();
    r.recvButton();
    r.readOutcome(key(5), QString(), QString(), QPolygonF());
    QCOMPARE(jobs.size(), 4);
}

void TestBlockReceiver::statusCountsBlocksAndListsTheMissingOnesShort()
{
    blockReceiver r;
    QSignalSpy status(&r, &blockReceiver::ui_recvStatus);
    QSignalSpy ranges(&r, &blockReceiver::ui_missingRanges);
    r.recvButton();
    play(&r, {"H f.bin 8", "B 0 QUJD", "B 1 QUJD", "B 1 QUJD", "B 4 QUJD", "B 6 QUJD", "B 6 QUJD"});
    QVERIFY(!ranges.isEmpty() && !status.isEmpty());
    QCOMPARE(ranges.last().at(0).toString(), QString("2,3,5,7"));
    // Copies are codes read but no blocks gained.
    QTRY_COMPARE(status.last().at(0).toULongLong(), quint64(4));
    QCOMPARE(status.last().at(1).toULongLong(), quint64(8));
    // Receiving, a rate is told (0 while the codes came within one moment); paused, none at all (-1).
    QVERIFY2(status.last().at(2).toDouble() >= 0, qPrintable(status.last().at(2).toString()));
    r.recvButton();
    QCOMPARE(status.last().at(0).toULongLong(), quint64(4));
    QCOMPARE(status.last().at(2).toDouble(), -1.0);
    QCOMPARE(status.last().at(3).toLongLong(), qint64(-1));
    r.recvButton();

    play(&r, {"B 2 QUJD", "B 3 QUJD", "B 5 QUJD"});
    QCOMPARE(ranges.last().at(0).toString(), QString("7"));
    // The last block is told at once, with nothing left to wait for.
    play(&r, {"B 7 QUJD"});
    QCOMPARE(ranges.last().at(0).toString(), QString());
    QCOMPARE(status.last().at(0).toULongLong(), quint64(8));
    QCOMPARE(status.last().at(3).toLongLong(), qint64(0));

    r.recvClear();
    QCOMPARE(status.last().at(1).toULongLong(), quint64(0));
    QCOMPARE(ranges.last().at(0).toString(), QString());
}

void TestBlockReceiver::missingRangesListEveryMissingBlock()
{
    blockReceiver r;
    QSignalSpy ranges(&r, &blockReceiver::ui_missingRanges);
    r.recvButton();
    play(&r, {"H f.bin 102", "B 50 QUJD"});
    // 101 missing: the status line says only "正在接收", the short list still names them all.
    QVERIFY(!ranges.isEmpty());
    QCOMPARE(ranges.last().at(0).toString(), QString("0-49,51-101"));
    play(&r, {"B 0 QUJD"});
    QCOMPARE(ranges.last().at(0).toString(), QString("1-49,51-101"));
}

void TestBlockReceiver::rateFallsWhenCodesStopComing()
{
    blockReceiver r;
    QSignalSpy status(&r, &blockReceiver::ui_recvStatus);
    r.recvButton();
    play(&r, {"H f.bin 40"});
    for (int b = 0; b < 10; ++b) {
        r.writeBuffer(quint64(b), "QUJD");
        QTest::qWait(20);
    }
    QTRY_VERIFY(!status.isEmpty() && status.last().at(2).toDouble() > 0);
    QVERIFY(status.last().at(3).toLongLong() > 0);
    // Nothing more comes: a few seconds on, the receiver says so without being asked.
    QTRY_VERIFY_WITH_TIMEOUT(status.last().at(2).toDouble() == 0.0, 6000);
    QCOMPARE(status.last().at(0).toULongLong(), quint64(10));
    QCOMPARE(status.last().at(3).toLongLong(), qint64(-1));
}

void TestBlockReceiver::timeLeftCountsNewBlocksNotCopies()
{
    blockReceiver r;
    QSignalSpy status(&r, &blockReceiver::ui_recvStatus);
    r.recvButton();
    play(&r, {"H f.bin 100"});
    // Each new block is read four times: the codes come four times as fast as the blocks.
    const int fresh = 6;
    int told = 0;
    for (int b = 0; b < fresh; ++b) {
        told = status.size();
        r.writeBuffer(quint64(b), "QUJD");
        for (int copy = 0; copy < 3; ++copy)
            r.writeBuffer(quint64(b), "QUJD");
        QTest::qWait(30);
    }
    // The last new block was told at once, with its copies still to come: 21 codes read, 6 blocks.
    QVERIFY(status.size() > told);
    const QList<QVariant> report = status.at(told);
    QCOMPARE(report.at(0).toULongLong(), quint64(fresh));
    const double codesPerSecond = report.at(2).toDouble();
    QVERIFY(codesPerSecond > 0);
    // Both rates span the same time from the first block: blocks come at (6 - 1) / (21 - 1) of the codes' rate.
    const double blocksPerSecond = codesPerSecond * (fresh - 1) / (4 * (fresh - 1) + 1 - 1);
    const double expected = (100 - fresh) * 1000.0 / blocksPerSecond;
    const qint64 msLeft = report.at(3).toLongLong();
    QVERIFY2(msLeft > expected * 0.9 && msLeft < expected * 1.1,
             qPrintable(QString("%1 ms left, %2 expected").arg(msLeft).arg(expected)));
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
    int next = 0;
    QTimer screen;
    connect(&screen, &QTimer::timeout, &r, [&] {
        r.decodeQr(frames.at(next));
        next = (next + 1) % frames.size();
    });
    screen.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    QCOMPARE(headersTold, 2);
}

QTEST_MAIN(TestBlockReceiver)
#include "tst_blockreceiver.moc"
