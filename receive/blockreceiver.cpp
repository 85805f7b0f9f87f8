#include "blockreceiver.h"

#include "blockranges.h"
#include "cameraproc.h"
#include "filesave.h"
#include "qrdec.h"
#include "safename.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

namespace {

// Rare events worth a line on the terminal; the window shows nothing of them.
Q_LOGGING_CATEGORY(receiveLog, "tessary.receive")

// The camera worker may hold back frames while this many wait in the receiver thread.
constexpr int maxFramesInFlight = 2;
constexpr quint32 maxSaveAttempts = 6;
// Blend jobs waiting for the blend reader; more are dropped, as a slow machine should not fall behind.
constexpr int maxBlendJobsInFlight = 3;
// How often the status is told again while no block comes.
constexpr int refreshIntervalMs = 1000;

// "" for decoder 1, "2" to "10" for the others, as in goDecode2Qr or inDec2.
QByteArray decoderSuffix(int decoder)
{
    return decoder == 0 ? QByteArray() : QByteArray::number(decoder + 1);
}

const QString headerErrorTitle = QStringLiteral("二维码信息错误");
const QString headerErrorText = QStringLiteral("二维码信息错误\n停止接收");

} // namespace

blockReceiver::blockReceiver(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<QCameraInfo>>("QList<QCameraInfo>");

    for (int k = 0; k < tessary::DecoderDispatch::decoderCount; ++k) {
        decoders[static_cast<size_t>(k)] = new qrDec;
        startWorker(decoders[static_cast<size_t>(k)], &decoderThreads[static_cast<size_t>(k)]);
    }
    camera = new cameraProc;
    camera->setMaxFramesInFlight(maxFramesInFlight);
    startWorker(camera, &cameraThread);

    connect(this, SIGNAL(doStartCam(qint32)), camera, SLOT(startCam(qint32)));
    connect(this, SIGNAL(resetAll()), camera, SLOT(resetCam()));
    connect(camera, SIGNAL(newCamInfo(QList<QCameraInfo>)), this, SLOT(camInfoSet(QList<QCameraInfo>)));
    connect(camera, SIGNAL(camFail(QString)), this, SLOT(fail(QString)));
    connect(camera, SIGNAL(newFrame(QImage)), this, SLOT(updateImg(QImage)));
    connect(camera, SIGNAL(ui_camInfo(QString)), this, SLOT(set_camInfo(QString)));
    connect(camera, SIGNAL(ui_camState(QString)), this, SIGNAL(ui_camState(QString)));
    for (qrDec* decoder : decoders)
        connect(this, SIGNAL(resetAll()), decoder, SLOT(clearDecoder()));
    // After updateImg, so every frame is shown before it is decoded.
    connect(camera, SIGNAL(newFrame(QImage)), this, SLOT(decodeQr(QImage)));
    for (int k = 0; k < tessary::DecoderDispatch::decoderCount; ++k) {
        const QByteArray signal = "2goDecode" + decoderSuffix(k) + "Qr(QImage)";
        connect(this, signal.constData(), decoders[static_cast<size_t>(k)], SLOT(onRecv(QImage)));
    }
    for (int k = 0; k < tessary::DecoderDispatch::decoderCount; ++k) {
        const QByteArray in = "1inDec" + decoderSuffix(k) + "()";
        const QByteArray out = "1outDec" + decoderSuffix(k) + "()";
        connect(decoders[static_cast<size_t>(k)], SIGNAL(inWrk()), this, in.constData());
        connect(decoders[static_cast<size_t>(k)], SIGNAL(outWrk()), this, out.constData());
    }
    for (qrDec* decoder : decoders)
        connect(decoder, SIGNAL(headMsg(QString, quint64)), this, SLOT(headMsgCheck(QString, quint64)));
    for (qrDec* decoder : decoders)
        connect(decoder, SIGNAL(realMsg(quint64, QString)), this, SLOT(writeBuffer(quint64, QString)));
    for (qrDec* decoder : decoders)
        connect(decoder, SIGNAL(setTitleLabel(QString)), this, SLOT(setHintLabel(QString)));
    connect(this, SIGNAL(frameTaken()), camera, SLOT(frameTaken()));
    for (qrDec* decoder : decoders)
        connect(this, SIGNAL(forgetHeaders()), decoder, SLOT(clearDecoder()));

    // The blend reader: frames none could read, paired with a code read beside them.
    blendReader = new qrDec;
    startWorker(blendReader, &blendThread);
    connect(this, SIGNAL(goReadBlend(QImage, QString, QString, QPolygonF)), blendReader,
            SLOT(onBlend(QImage, QString, QString, QPolygonF)));
    connect(blendReader, SIGNAL(headMsg(QString, quint64)), this, SLOT(headMsgCheck(QString, quint64)));
    connect(blendReader, SIGNAL(realMsg(quint64, QString)), this, SLOT(writeBuffer(quint64, QString)));
    connect(blendReader, SIGNAL(setTitleLabel(QString)), this, SLOT(setHintLabel(QString)));
    connect(blendReader, SIGNAL(outWrk()), this, SLOT(outBlend()));
    connect(this, SIGNAL(resetAll()), blendReader, SLOT(clearDecoder()));
    connect(this, SIGNAL(forgetHeaders()), blendReader, SLOT(clearDecoder()));
    for (qrDec* reader : decoders) {
        connect(reader, SIGNAL(frameRead(qint64, QString, QString, QPolygonF)), this,
                SLOT(readOutcome(qint64, QString, QString, QPolygonF)));
    }
    connect(blendReader, SIGNAL(frameRead(qint64, QString, QString, QPolygonF)), this,
            SLOT(readOutcome(qint64, QString, QString, QPolygonF)));

    // Status reports wait for this timer when blocks come faster than a few a second.
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    connect(statusTimer, SIGNAL(timeout()), this, SLOT(sendStatus()));
    clock.start();
}

blockReceiver::~blockReceiver()
{
    cameraThread.quit();
    cameraThread.wait();
    for (QThread& thread : decoderThreads) {
        thread.quit();
        thread.wait();
    }
    blendThread.quit();
    blendThread.wait();
}

void blockReceiver::startWorker(QObject* worker, QThread* thread)
{
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void blockReceiver::recvClear()
{
    emit resetAll();
    collector.clear();
    blends.clear();
    cameraOpen = false;
    receiving = false;
    dispatch.resetCursor();
    saveAttempts = 0;

    emit ui_hintLabel(QStringLiteral("将二维码对准摄像头哦"));
    emit ui_lostBlocks(QString(""));
    emit ui_openCam(true, QStringLiteral("打开相机"));
    emit ui_startRecvButton(false, QStringLiteral("开始接收"));
    emit ui_recvProcBar(0);
    emit ui_camView(QImage());
    emit ui_CamBtnEnb(false);
    emit ui_camInfo(QString(""));

    readRate.clear();
    newBlockRate.clear();
    reportStatus(true);
    reportMissing();
}

void blockReceiver::camButton(qint32 currentCam)
{
    if (cameraOpen) {
        recvClear();
        return;
    }
    emit doStartCam(currentCam);
    cameraOpen = true;
    emit ui_openCam(true, QStringLiteral("关闭相机"));
    emit ui_startRecvButton(true, QStringLiteral("开始接收"));
    emit ui_CamBtnEnb(true);
}

void blockReceiver::recvButton()
{
    if (receiving) {
        receiving = false;
        emit ui_startRecvButton(true, QStringLiteral("开始接收"));
        return;
    }
    receiving = true;
    // A header that came in while paused was dropped, and its decoder would not announce it again.
    if (!collector.headerReceived())
        emit forgetHeaders();
    emit ui_startRecvButton(true, QStringLiteral("停止接收"));
    emit ui_lostBlocks(QStringLiteral("正在接收"));
}

void blockReceiver::camInfoSet(QList<QCameraInfo> camInfo)
{
    emit ui_choseCam(camInfo);
}

void blockReceiver::fail(QString errMsg)
{
    recvClear();
    emit newMsgBox(true, QStringLiteral("出现错误"), QStringLiteral("出现错误\n") + errMsg);
}

void blockReceiver::updateImg(QImage camImage)
{
    lastFrame = camImage;
    refreshImg();
}

void blockReceiver::refreshImg()
{
    emit ui_camView(lastFrame);
}

void blockReceiver::decodeQr(QImage camImage)
{
    if (receiving) {
        const int decoder = dispatch.pick(collector.headerReceived());
        if (decoder >= 0 && !camImage.isNull())
            blends.frameSent(camImage.cacheKey(), camImage);
        else if (!camImage.isNull())
            blends.frameSkipped();
        if (decoder >= 0)
            handOver(decoder, camImage);
    }
    // The camera worker counts only the frames that carry a picture.
    if (!camImage.isNull())
        emit frameTaken();
}

void blockReceiver::handOver(int decoder, const QImage& frame)
{
    switch (decoder) {
    case 0:
        emit goDecodeQr(frame);
        break;
    case 1:
        emit goDecode2Qr(frame);
        break;
    case 2:
        emit goDecode3Qr(frame);
        break;
    case 3:
        emit goDecode4Qr(frame);
        break;
    case 4:
        emit goDecode5Qr(frame);
        break;
    case 5:
        emit goDecode6Qr(frame);
        break;
    case 6:
        emit goDecode7Qr(frame);
        break;
    case 7:
        emit goDecode8Qr(frame);
        break;
    case 8:
        emit goDecode9Qr(frame);
        break;
    case 9:
        emit goDecode10Qr(frame);
        break;
    default:
        break;
    }
}

void blockReceiver::set_camInfo(QString infoMsg)
{
    emit ui_camInfo(infoMsg);
}

void blockReceiver::rejectHeader()
{
    emit newMsgBox(true, headerErrorTitle, headerErrorText);
    recvClear();
}

void blockReceiver::headMsgCheck(QString recvFileName, quint64 fullRecvBlocks)
{
    if (!receiving)
        return;
    if (collector.acceptHeader(recvFileName, fullRecvBlocks) == tessary::BlockCollector::HeaderVerdict::Refused)
        rejectHeader();
}

void blockReceiver::writeBuffer(quint64 recvBlockIndex, QString recvFileHex)
{
    if (!receiving)
        return;
    const tessary::BlockCollector::BlockVerdict verdict = collector.addBlock(recvBlockIndex, recvFileHex);
    noteBlock(verdict);
    switch (verdict) {
    case tessary::BlockCollector::BlockVerdict::Ignored:
    case tessary::BlockCollector::BlockVerdict::Duplicate:
    case tessary::BlockCollector::BlockVerdict::Conflict:
        return;
    case tessary::BlockCollector::BlockVerdict::OutOfRange:
        rejectHeader();
        return;
    case tessary::BlockCollector::BlockVerdict::Stored:
    case tessary::BlockCollector::BlockVerdict::Completed:
        break;
    }
    emit ui_lostBlocks(collector.statusText());
    emit ui_recvProcBar(collector.progress());
    reportMissing();
    // The name comes from the codes: a slash or ".." in it would open the save dialog in another folder.
    if (collector.allReceived())
        emit recvAllDone(true, tessary::safeFileName(collector.fileName()), QString(""));
}

void blockReceiver::writeFile(QString savePath)
{
    if (saving)
        return;
    saving = true;

    if (!collector.allReceived()) {
        emit newMsgBox(true, QStringLiteral("文件未保存"), QStringLiteral("文件未接收完成，出现内部错误，未保存"));
    } else if (saveAttempts >= maxSaveAttempts) {
        emit newMsgBox(true, QStringLiteral("文件未保存"), QStringLiteral("文件未保存"));
    } else {
        ++saveAttempts;
        if (savePath.isEmpty()) {
            emit newMsgBox(true, QStringLiteral("请选择保存路径"), QStringLiteral("请选择保存路径"));
            emit recvAllDone(true, tessary::safeFileName(collector.fileName()), QString(""));
            saving = false;
            return;
        }
        tessary::SaveOutcome outcome = tessary::SaveOutcome::NotWritten;
        QString digest;
        qint64 repairedBlock = -1;
        bool rebuilt = false;
        try {
            emit ui_lostBlocks(QStringLiteral("正在解码"));
            QByteArray fileData;
            rebuilt = tessary::rebuildCollected(collector, &fileData, &repairedBlock);
            if (rebuilt) {
                emit ui_lostBlocks(QStringLiteral("请选择保存位置"));
                if (tessary::writeReceivedFile(savePath, fileData)) {
                    outcome = tessary::SaveOutcome::Saved;
                    digest
                        = QString::fromLatin1(QCryptographicHash::hash(fileData, QCryptographicHash::Sha256).toHex());
                }
            }
        } catch (...) {
            outcome = tessary::SaveOutcome::Failed;
        }
        logConflicts(rebuilt, repairedBlock);
        switch (outcome) {
        case tessary::SaveOutcome::Saved:
            // The SHA-256 on its own line, to compare with the sender's.
            emit newMsgBox(false, QStringLiteral("文件保存完成"),
                           QStringLiteral("文件保存在\n") + savePath + QStringLiteral("\nSHA-256：") + digest);
            break;
        case tessary::SaveOutcome::NotWritten:
            emit newMsgBox(true, QStringLiteral("文件写入出现错误"),
                           QStringLiteral("文件写入出现错误，文件可能未保存"));
            break;
        case tessary::SaveOutcome::Failed:
            emit newMsgBox(true, QStringLiteral("文件写入出现错误"), QStringLiteral("文件写入出现错误，文件未保存"));
            break;
        }
    }

    recvClear();
    saving = false;
}

void blockReceiver::logConflicts(bool rebuilt, qint64 repairedBlock) const
{
    if (collector.conflicts() == 0)
        return;
    QString outcome;
    if (repairedBlock >= 0)
        outcome = QStringLiteral("a later copy of block %1 made the file").arg(repairedBlock);
    else if (rebuilt)
        outcome = QStringLiteral("the first copies made the file");
    else
        outcome = QStringLiteral("no copy made the file");
    qCInfo(receiveLog).noquote() << QStringLiteral("%1: conflicts: %2 (%3 kept); %4")
                                        .arg(tessary::safeFileName(collector.fileName()))
                                        .arg(collector.conflicts())
                                        .arg(collector.alternativeCount())
                                        .arg(outcome);
}

void blockReceiver::setHintLabel(QString hintMsg)
{
    emit ui_hintLabel(hintMsg);
}

void blockReceiver::camHorizonMirror()
{
    QMetaObject::invokeMethod(camera, "goHorizonMirror", Qt::QueuedConnection);
}

void blockReceiver::camVerMirror()
{
    QMetaObject::invokeMethod(camera, "goVerMirror", Qt::QueuedConnection);
}

void blockReceiver::camRotate()
{
    QMetaObject::invokeMethod(camera, "goRotate", Qt::QueuedConnection);
}

void blockReceiver::inDec()
{
    dispatch.setBusy(0, true);
}

void blockReceiver::outDec()
{
    dispatch.setBusy(0, false);
}

void blockReceiver::inDec2()
{
    dispatch.setBusy(1, true);
}

void blockReceiver::outDec2()
{
    dispatch.setBusy(1, false);
}

void blockReceiver::inDec3()
{
    dispatch.setBusy(2, true);
}

void blockReceiver::outDec3()
{
    dispatch.setBusy(2, false);
}

void blockReceiver::inDec4()
{
    dispatch.setBusy(3, true);
}

void blockReceiver::outDec4()
{
    dispatch.setBusy(3, false);
}

void blockReceiver::inDec5()
{
    dispatch.setBusy(4, true);
}

void blockReceiver::outDec5()
{
    dispatch.setBusy(4, false);
}

void blockReceiver::inDec6()
{
    dispatch.setBusy(5, true);
}

void blockReceiver::outDec6()
{
    dispatch.setBusy(5, false);
}

void blockReceiver::inDec7()
{
    dispatch.setBusy(6, true);
}

void blockReceiver::outDec7()
{
    dispatch.setBusy(6, false);
}

void blockReceiver::inDec8()
{
    dispatch.setBusy(7, true);
}

void blockReceiver::outDec8()
{
    dispatch.setBusy(7, false);
}

void blockReceiver::inDec9()
{
    dispatch.setBusy(8, true);
}

void blockReceiver::outDec9()
{
    dispatch.setBusy(8, false);
}

void blockReceiver::inDec10()
{
    dispatch.setBusy(9, true);
}

void blockReceiver::outDec10()
{
    dispatch.setBusy(9, false);
}

void blockReceiver::readOutcome(qint64 frameKey, QString text, QString ecLevel, QPolygonF position)
{
    if (!receiving)
        return;
    for (const tessary::BlendJob& job : blends.frameRead(frameKey, text, ecLevel, position)) {
        if (blendJobsInFlight >= maxBlendJobsInFlight)
            break;
        ++blendJobsInFlight;
        emit goReadBlend(job.frame, job.knownText, job.knownLevel, job.knownPosition);
    }
}

void blockReceiver::outBlend()
{
    // Jobs sent before a reset still finish; the count never goes below none.
    if (blendJobsInFlight > 0)
        --blendJobsInFlight;
}

void blockReceiver::noteBlock(tessary::BlockCollector::BlockVerdict verdict)
{
    using Verdict = tessary::BlockCollector::BlockVerdict;
    if (verdict != Verdict::Duplicate && verdict != Verdict::Conflict && verdict != Verdict::Stored
        && verdict != Verdict::Completed)
        return;
    const qint64 t = clock.elapsed();
    readRate.add(t);
    if (verdict == Verdict::Stored || verdict == Verdict::Completed)
        newBlockRate.add(t);
    reportStatus(verdict == Verdict::Completed);
}

void blockReceiver::sendStatus()
{
    reportStatus(true);
}

void blockReceiver::reportStatus(bool now)
{
    const qint64 t = clock.elapsed();
    if (!now && t - lastStatusMs < statusIntervalMs) {
        const int wait = static_cast<int>(statusIntervalMs - (t - lastStatusMs));
        if (!statusTimer->isActive() || statusTimer->remainingTime() > wait)
            statusTimer->start(wait);
        return;
    }
    statusTimer->stop();
    lastStatusMs = t;
    if (!collector.headerReceived()) {
        emit ui_recvStatus(0, 0, 0, -1);
        return;
    }
    const quint64 missing = collector.blockCount() - collector.receivedCount();
    emit ui_recvStatus(collector.receivedCount(), collector.blockCount(), readRate.perSecond(t),
                       tessary::millisecondsFor(missing, newBlockRate.perSecond(t)));
    // While blocks are awaited the rate is told again now and then, so it falls when the codes stop coming.
    if (receiving && missing > 0)
        statusTimer->start(refreshIntervalMs);
}

void blockReceiver::reportMissing()
{
    QString ranges;
    const quint64 count = collector.blockCount();
    if (collector.headerReceived() && count - collector.receivedCount() <= tessary::BlockCollector::maxListedMissing) {
        QVector<quint64> missing;
        for (quint64 b = 0; b < count; ++b) {
            if (!collector.hasBlock(b))
                missing.append(b);
        }
        ranges = tessary::formatBlockList(missing);
    }
    if (ranges != missingRanges) {
        missingRanges = ranges;
        emit ui_missingRanges(ranges);
    }
}
