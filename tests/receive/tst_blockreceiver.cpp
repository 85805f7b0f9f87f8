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
};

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

QStringList blocksOf(const QString& transferText)
{
    QStringList blocks;
    for (int i = 0; i < transferText.size(); i += tessary::blockSize)
        blocks.append(transferText.mid(i, tessary::blockSize));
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
    void aCameraFailureResetsBeforeItsBox();
    void framesAreShownAndRefreshed();
    void forwardingSlots();
    void transfers_data();
    void transfers();
    void headerAndBlockErrors_data();
    void headerAndBlockErrors();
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
    void missingRangesWaitUntilAHundredAreMissing();
    void rateFallsWhenCodesStopComing();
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
    QCOMPARE(
        log,
        QStringList({QString::fromUtf8("ui_startRecvButton:1,停止接收"), QString::fromUtf8("ui_lostBlocks:正在接收"),
                     QString::fromUtf8("ui_startRecvButton:1,开始接收")}));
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
    // Closing the camera drops the transfer, however far it had come.
    receiveWhole(&r, QByteArray(3000, 'z'));
    log.clear();
    r.camButton(4);
    QCOMPARE(log, resetSequence);
    log.clear();
    r.writeFile("/nonexistent/never");
    QCOMPARE(log.first(), QString::fromUtf8("newMsgBox:1,文件未保存,文件未接收完成，出现内部错误，未保存"));
}

void TestBlockReceiver::aCameraFailureResetsBeforeItsBox()
{
    blockReceiver r;
    QStringList log;
    recordSignals(&r, &log);
    r.fail(QString::fromUtf8("打开摄像头错误"));
    QCOMPARE(log, resetSequence + QStringList(QString::fromUtf8("newMsgBox:1,出现错误,出现错误\n打开摄像头错误")));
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
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a single block completes the transfer")
        << QStringList({"H a.txt 1", "B 0 QUJD"})
        << QStringList({missing(""), "ui_recvProcBar:100", "recvAllDone:1,a.txt,"});
    QTest::newRow("three blocks go 33, 66, 100")
        << QStringList({"H a.txt 3", "B 2 QUJD", "B 0 " + QString(140, 'A'), "B 1 " + QString(140, 'B')})
        << QStringList({missing("0 1 "), "ui_recvProcBar:33", missing("1 "), "ui_recvProcBar:66", missing(""),
                        "ui_recvProcBar:100", "recvAllDone:1,a.txt,"});
    QTest::newRow("a duplicate block is stored once and shows nothing")
        << QStringList({"H a.txt 3", "B 1 QUJD", "B 1 QUJD", "H a.txt 3"})
        << QStringList({missing("0 2 "), "ui_recvProcBar:33"});
    QTest::newRow("a block before any header is ignored") << QStringList({"B 0 QUJD", "B 5 QUJD"}) << QStringList();
    QTest::newRow("results while paused are lost")
        << QStringList({"H a.txt 2", "P", "B 0 QUJD", "H b.txt 2", "P", "B 1 QUJD"})
        << QStringList({QString::fromUtf8("ui_startRecvButton:1,开始接收"),
                        QString::fromUtf8("ui_startRecvButton:1,停止接收"), QString::fromUtf8("ui_lostBlocks:正在接收"),
                        missing("0 "), "ui_recvProcBar:50"});
    QTest::newRow("a header while paused is lost") << QStringList({"P", "H a.txt 2", "P", "B 0 QUJD"})
                                                   << QStringList({QString::fromUtf8("ui_startRecvButton:1,开始接收"),
                                                                   QString::fromUtf8("ui_startRecvButton:1,停止接收"),
                                                                   QString::fromUtf8("ui_lostBlocks:正在接收")});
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
    QTest::newRow("a later header naming another file") << QStringList({"H a.txt 3", "B 0 QUJD", "H b.txt 3"});
    QTest::newRow("a later header with a count of 0") << QStringList({"H a.txt 3", "H a.txt 0"});
    QTest::newRow("a later header with a larger count") << QStringList({"H a.txt 3", "B 2 QUJD", "H a.txt 4"});
    QTest::newRow("a first header over the largest count a file can need")
        << QStringList({"H a.txt " + QString::number(tessary::maxBlockCount() + 1)});
    QTest::newRow("the largest count six digits hold") << QStringList({"H a.txt 56800235583"});
    QTest::newRow("a block whose index is the count") << QStringList({"H a.txt 3", "B 3 QUJD"});
    QTest::newRow("another file after the last block") << QStringList({"H a.txt 1", "B 0 QUJD", "H b.txt 1"});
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
    play(&r, {"H c.txt 1", "B 0 QUJD"});
    QCOMPARE(log.mid(2), QStringList({missing(""), "ui_recvProcBar:100", "recvAllDone:1,c.txt,"}));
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
    QTest::addColumn<QString>("box");
    QTest::newRow("an intact transfer replaces an existing file")
        << "" << true << false << QString::fromUtf8("newMsgBox:0,文件保存完成,文件保存在\n");
    QTest::newRow("a path below a regular file cannot be written") << "" << false << true << notWrittenBox;
    QTest::newRow("a wrong block text leaves the existing file as it was") << "wrong" << true << false << notWrittenBox;
    QTest::newRow("a short inner block fails to save") << "short" << false << false << notWrittenBox;
    QTest::newRow("a short inner block leaves the existing file as it was")
        << "short" << true << false << notWrittenBox;
    QTest::newRow("a file declared larger than 5 MiB is not uncompressed")
        << "oversize" << true << false << notWrittenBox;
}

void TestBlockReceiver::saving()
{
    QFETCH(QString, damage);
    QFETCH(bool, targetExists);
    QFETCH(bool, underAFile);
    QFETCH(QString, box);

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
    r.recvButton();
    r.headMsgCheck("f.bin", quint64(blocks.size()));
    for (int i = 0; i < blocks.size(); ++i)
        r.writeBuffer(quint64(i), blocks.at(i));
    QStringList log;
    recordSignals(&r, &log);
    r.writeFile(path);

    const QString shown = log.value(log.size() - resetSequence.size() - 1);
    QVERIFY2(shown.startsWith(box), qPrintable(shown));
    QCOMPARE(log.mid(log.size() - resetSequence.size()), resetSequence);
    const bool saved = box.startsWith("newMsgBox:0");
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
    r.writeFile(path);
    QCOMPARE(log, QStringList(QString::fromUtf8("newMsgBox:1,文件未保存,文件未保存")) + resetSequence);
    QVERIFY(!QFile::exists(path));
}

void TestBlockReceiver::savingBeforeTheTransferIsComplete()
{
    blockReceiver r;
    r.recvButton();
    play(&r, {"H a.txt 2", "B 0 QUJD"});
    QStringList log;
    recordSignals(&r, &log);
    r.writeFile("/tmp/never-written");
    QCOMPARE(log,
             QStringList(QString::fromUtf8("newMsgBox:1,文件未保存,文件未接收完成，出现内部错误，未保存"))
                 + resetSequence);
    QVERIFY(!QFile::exists("/tmp/never-written"));
}

void TestBlockReceiver::anotherFileDuringTheSaveDialog()
{
    QTemporaryDir dir;
    blockReceiver r;
    receiveWhole(&r, sampleFile(), "a.bin");
    QStringList log;
    recordSignals(&r, &log);
    r.headMsgCheck("b.bin", 3);
    r.writeFile(dir.filePath("a.bin"));
    QCOMPARE(log,
             QStringList(headerBox) + resetSequence
                 + QStringList(QString::fromUtf8("newMsgBox:1,文件未保存,文件未接收完成，出现内部错误，未保存"))
                 + resetSequence);
    QVERIFY(!QFile::exists(dir.filePath("a.bin")));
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
    r.writeBuffer(0, "QUJD");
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
    QCOMPARE(log.value(log.size() - resetSequence.size() - 1), notWrittenBox);
    QCOMPARE(log.mid(log.size() - resetSequence.size()), resetSequence);
    QCOMPARE(readAll(path), QByteArray("precious"));
    QCOMPARE(disk.otherFiles(), QStringList("big.bin"));
}

void TestBlockReceiver::aBlockReadWrongFirstIsMendedByALaterCopy_data()
{
    QTest::addColumn<bool>("laterCopyRight");
    QTest::addColumn<bool>("whileTheDialogIsOpen");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("logLine");
    const QString savedBox = QString::fromUtf8("newMsgBox:0,文件保存完成,文件保存在\n");
    const QString mended = "f.bin: conflicts: 1 (1 kept); a later copy of block 1 made the file";
    QTest::newRow("a right later copy saves the file") << true << false << savedBox << mended;
    QTest::newRow("a right copy read while the save dialog is open saves the file")
        << true << true << savedBox << mended;
    QTest::newRow("a later copy that is wrong as well fails cleanly")
        << false << false << notWrittenBox << "f.bin: conflicts: 1 (1 kept); no copy made the file";
}

void TestBlockReceiver::aBlockReadWrongFirstIsMendedByALaterCopy()
{
    QFETCH(bool, laterCopyRight);
    QFETCH(bool, whileTheDialogIsOpen);
    QFETCH(QString, box);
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
    if (!whileTheDialogIsOpen) {
        log.clear();
        // The later copy changes nothing the window shows: no progress, no status line.
        r.writeBuffer(1, laterCopy);
        QCOMPARE(log, QStringList());
    }
    r.writeBuffer(0, blocks.at(0));
    for (int i = 2; i < blocks.size(); ++i)
        r.writeBuffer(quint64(i), blocks.at(i));
    QCOMPARE(log.last(), QString("recvAllDone:1,f.bin,"));
    if (whileTheDialogIsOpen) {
        log.clear();
        r.writeBuffer(1, laterCopy);
        QCOMPARE(log, QStringList());
    }

    log.clear();
    QTest::ignoreMessage(QtInfoMsg, qPrintable(logLine));
    r.writeFile(path);
    const QString shown = log.value(log.size() - resetSequence.size() - 1);
    QVERIFY2(shown.startsWith(box), qPrintable(shown));
    QCOMPARE(readAll(path), laterCopyRight ? sampleFile() : QByteArray("<missing>"));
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
    QVERIFY(status.last().at(2).toDouble() >= 0);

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

void TestBlockReceiver::missingRangesWaitUntilAHundredAreMissing()
{
    blockReceiver r;
    QSignalSpy ranges(&r, &blockReceiver::ui_missingRanges);
    r.recvButton();
    play(&r, {"H f.bin 102", "B 50 QUJD"});
    QVERIFY(ranges.isEmpty()); // 101 missing: "正在接收" only, no list
    play(&r, {"B 0 QUJD"});
    QCOMPARE(ranges.size(), 1);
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
