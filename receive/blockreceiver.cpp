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
const QString receivingText = QStringLiteral("正在接收");
const QString pausedText = QStringLiteral("已暂停接收");
const QString completeText = QStringLiteral("已收齐全部二维码，请选择保存位置");
const QString checkingText
    = QStringLiteral("全部二维码已收到，但文件未能还原：有一块可能读错了，正在重新核对，请让发送方继续播放");
const QString keptText = QStringLiteral("收到的数据仍保留，可点击“保存文件”再次保存");
const QString cameraClosedText = QStringLiteral("相机已关闭，收到的块仍保留；重新打开相机并开始接收即可继续");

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
    held.clear();
    other.clear();
    rebuiltFile = QByteArray();
    blends.clear();
    cameraOpen = false;
    receiving = false;
    dispatch.resetCursor();

    emit ui_hintLabel(QStringLiteral("将二维码对准摄像头哦"));
    emit ui_lostBlocks(QString(""));
    emit ui_openCam(true, QStringLiteral("打开相机"));
    emit ui_startRecvButton(false, QStringLiteral("开始接收"));
    emit ui_recvProcBar(0);
    emit ui_camView(QImage());
    emit ui_CamBtnEnb(false);
    emit ui_camInfo(QString(""));
    emit ui_saveButton(false);

    readRate.clear();
    newBlockRate.clear();
    reportStatus(true);
    reportMissing();
}

void blockReceiver::closeCamera()
{
    // As a reset, but the transfer stays: the readers forget its header and announce it again when its codes
    // are read after the camera is opened again.
    emit resetAll();
    blends.clear();
    cameraOpen = false;
    receiving = false;
    dispatch.resetCursor();

    emit ui_hintLabel(QStringLiteral("将二维码对准摄像头哦"));
    emit ui_lostBlocks(heldText());
    emit ui_openCam(true, QStringLiteral("打开相机"));
    emit ui_startRecvButton(false, QStringLiteral("开始接收"));
    emit ui_camView(QImage());
    emit ui_CamBtnEnb(false);
    emit ui_camInfo(QString(""));

    readRate.clear();
    newBlockRate.clear();
    reportStatus(true);
}

QString blockReceiver::heldText() const
{
    switch (held.state()) {
    case tessary::HeldTransfer::State::Checking:
        return checkingText;
    case tessary::HeldTransfer::State::Held:
        return QStringLiteral("文件未保存，") + keptText;
    case tessary::HeldTransfer::State::AwaitingPath:
        return completeText;
    case tessary::HeldTransfer::State::Collecting:
        return cameraOpen ? receivingText : cameraClosedText;
    case tessary::HeldTransfer::State::Empty:
        break;
    }
    return QString("");
}

void blockReceiver::camButton(qint32 currentCam)
{
    if (cameraOpen) {
        // Closing the camera keeps what was received; only an empty receiver is reset.
        if (collector.headerReceived())
            closeCamera();
        else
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
        // "正在接收" would be untrue now; a list of missing blocks or a held file's text stays.
        const bool listed = collector.headerReceived()
            && collector.blockCount() - collector.receivedCount() <= tessary::BlockCollector::maxListedMissing;
        if (held.state() == tessary::HeldTransfer::State::Empty
            || (held.state() == tessary::HeldTransfer::State::Collecting && !listed))
            emit ui_lostBlocks(pausedText);
        // Paused, the line keeps the count but no rate or time left.
        reportStatus(true);
        return;
    }
    receiving = true;
    // A header that came in while paused was dropped, and its decoder would not announce it again.
    if (!collector.headerReceived())
        emit forgetHeaders();
    emit ui_startRecvButton(true, QStringLiteral("停止接收"));
    const bool waiting
        = held.state() == tessary::HeldTransfer::State::Checking || held.state() == tessary::HeldTransfer::State::Held;
    emit ui_lostBlocks(waiting ? heldText() : receivingText);
    reportStatus(true);
}

void blockReceiver::camInfoSet(QList<QCameraInfo> camInfo)
{
    emit ui_choseCam(camInfo);
}

void blockReceiver::fail(QString errMsg)
{
    if (!collector.headerReceived()) {
        recvClear();
        emit newMsgBox(true, QStringLiteral("出现错误"), QStringLiteral("出现错误\n") + errMsg);
        return;
    }
    closeCamera();
    emit newMsgBox(true, QStringLiteral("出现错误"),
                   QStringLiteral("出现错误\n") + errMsg
                       + QStringLiteral("\n收到的块仍保留，重新打开相机即可继续接收"));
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

int blockReceiver::sourceOf() const
{
    const QObject* from = sender();
    for (size_t k = 0; k < decoders.size(); ++k) {
        if (from == decoders[k])
            return int(k);
    }
    return from != nullptr && from == blendReader ? tessary::DecoderDispatch::decoderCount
                                                  : tessary::DecoderDispatch::decoderCount + 1;
}

void blockReceiver::headMsgCheck(QString recvFileName, quint64 fullRecvBlocks)
{
    // Noted even while paused: the reader's next blocks belong to this header whatever is done with it here.
    Announced& from = announced[size_t(sourceOf())];
    from.name = recvFileName;
    from.count = fullRecvBlocks;
    if (!receiving)
        return;
    switch (collector.acceptHeader(recvFileName, fullRecvBlocks)) {
    case tessary::BlockCollector::HeaderVerdict::First:
        held.begin();
        other.clear();
        return;
    case tessary::BlockCollector::HeaderVerdict::Same:
        return;
    case tessary::BlockCollector::HeaderVerdict::Refused:
        break;
    }
    // With nothing received yet nothing is lost by the reset.
    if (!collector.headerReceived()) {
        rejectHeader();
        return;
    }
    // A code of another transfer: the transfer under way stays, and the reader that took that code goes back
    // to reading every code (its blocks of the other transfer are told apart by the header it announced).
    emit forgetHeaders();
}

void blockReceiver::writeBuffer(quint64 recvBlockIndex, QString recvFileHex)
{
    const Announced& from = announced[size_t(sourceOf())];
    if (!receiving)
        return;
    if (collector.headerReceived() && (from.name != collector.fileName() || from.count != collector.blockCount())) {
        foreignBlock(from.name, from.count, recvBlockIndex);
        return;
    }
    const int alternativesBefore = collector.alternativeCount();
    const tessary::BlockCollector::BlockVerdict verdict = collector.addBlock(recvBlockIndex, recvFileHex);
    noteBlock(verdict);
    if (collector.headerReceived() && verdict != tessary::BlockCollector::BlockVerdict::OutOfRange)
        other.ownCode();
    switch (verdict) {
    case tessary::BlockCollector::BlockVerdict::Ignored:
    case tessary::BlockCollector::BlockVerdict::Duplicate:
        return;
    case tessary::BlockCollector::BlockVerdict::Conflict:
        tryNewCopy(alternativesBefore);
        return;
    case tessary::BlockCollector::BlockVerdict::OutOfRange:
        // A misread index: the code is of no use, but the blocks received so far are.
        qCInfo(receiveLog).noquote()
            << QStringLiteral("block %1 of %2 blocks ignored").arg(recvBlockIndex).arg(collector.blockCount());
        return;
    case tessary::BlockCollector::BlockVerdict::Stored:
        emit ui_lostBlocks(collector.statusText());
        emit ui_recvProcBar(collector.progress());
        reportMissing();
        return;
    case tessary::BlockCollector::BlockVerdict::Completed:
        transferCompleted();
        return;
    }
}

void blockReceiver::transferCompleted()
{
    QByteArray file;
    qint64 repairedBlock = -1;
    bool rebuilt = false;
    // Rebuilt now, before any dialog: a block read wrong is found while its codes can still be read again.
    try {
        rebuilt = tessary::rebuildCollected(collector, &file, &repairedBlock);
    } catch (...) {
        rebuilt = false;
    }
    if (rebuilt)
        rebuiltFile = file;
    logConflicts(rebuilt, repairedBlock);
    const tessary::HeldTransfer::Action action = held.complete(rebuilt);
    emit ui_lostBlocks(heldText());
    emit ui_recvProcBar(collector.progress());
    reportMissing();
    // The name comes from the codes: a slash or ".." in it would open the save dialog in another folder.
    if (action == tessary::HeldTransfer::Action::AskPath)
        emit recvAllDone(true, tessary::safeFileName(collector.fileName()), QString(""));
}

void blockReceiver::tryNewCopy(int alternativeCountBefore)
{
    if (held.state() != tessary::HeldTransfer::State::Checking
        || collector.alternativeCount() == alternativeCountBefore)
        return;
    // Only the copy just kept is new; the others were tried before.
    QByteArray text;
    QByteArray file;
    bool rebuilt = false;
    try {
        rebuilt = collector.transferText(&text, alternativeCountBefore) && tessary::rebuildFile(text, &file);
    } catch (...) {
        rebuilt = false;
    }
    if (!rebuilt)
        return;
    rebuiltFile = file;
    logConflicts(true, qint64(collector.alternativeBlock(alternativeCountBefore)));
    if (held.mended() != tessary::HeldTransfer::Action::AskPath)
        return;
    emit ui_lostBlocks(completeText);
    emit recvAllDone(true, tessary::safeFileName(collector.fileName()), QString(""));
}

void blockReceiver::foreignBlock(const QString& name, quint64 count, quint64 index)
{
    // A reader that announced no usable header, or a question over an open save dialog, is not counted.
    if (count == 0 || held.state() == tessary::HeldTransfer::State::AwaitingPath)
        return;
    if (other.foreignCode(name, count, index))
        emit ui_askSwitch(name, count);
}

void blockReceiver::answerSwitch(bool switchOver)
{
    if (!other.answered(switchOver))
        return;
    // The user gave up the held transfer for the other one; the camera stays as it is.
    collector.clear();
    held.clear();
    other.clear();
    rebuiltFile = QByteArray();
    emit ui_saveButton(false);
    emit ui_lostBlocks(receiving ? receivingText : QString(""));
    emit ui_recvProcBar(0);
    readRate.clear();
    newBlockRate.clear();
    reportStatus(true);
    reportMissing();
    // The readers announce the other transfer's header again, which starts it.
    emit forgetHeaders();
}

void blockReceiver::saveAgain()
{
    if (held.saveAgain() != tessary::HeldTransfer::Action::AskPath)
        return;
    emit ui_saveButton(false);
    emit ui_lostBlocks(completeText);
    emit recvAllDone(true, tessary::safeFileName(collector.fileName()), QString(""));
}

void blockReceiver::holdUnsaved(const QString& title, const QString& text)
{
    emit ui_lostBlocks(heldText());
    emit ui_saveButton(true);
    emit newMsgBox(true, title, text + QLatin1Char('\n') + keptText);
}

void blockReceiver::writeFile(QString savePath)
{
    if (saving)
        return;
    saving = true;

    switch (held.pathAnswered(savePath.isEmpty())) {
    case tessary::HeldTransfer::Action::NotComplete:
        emit newMsgBox(true, QStringLiteral("文件未保存"), QStringLiteral("文件未接收完成，出现内部错误，未保存"));
        // Blocks received stay; only an empty receiver is reset.
        if (!collector.headerReceived())
            recvClear();
        break;
    case tessary::HeldTransfer::Action::GiveUp:
        holdUnsaved(QStringLiteral("文件未保存"), QStringLiteral("文件未保存"));
        break;
    case tessary::HeldTransfer::Action::AskPathAgain:
        emit newMsgBox(true, QStringLiteral("请选择保存路径"), QStringLiteral("请选择保存路径"));
        emit recvAllDone(true, tessary::safeFileName(collector.fileName()), QString(""));
        break;
    case tessary::HeldTransfer::Action::Save:
        writeRebuiltFile(savePath);
        break;
    default:
        break;
    }
    saving = false;
}

void blockReceiver::writeRebuiltFile(const QString& savePath)
{
    emit ui_lostBlocks(QStringLiteral("正在解码"));
    emit ui_lostBlocks(QStringLiteral("请选择保存位置"));
    bool written = false;
    bool failed = false;
    QString digest;
    try {
        written = tessary::writeReceivedFile(savePath, rebuiltFile);
        if (written)
            digest = QString::fromLatin1(QCryptographicHash::hash(rebuiltFile, QCryptographicHash::Sha256).toHex());
    } catch (...) {
        failed = true;
    }
    if (held.saveFinished(written) == tessary::HeldTransfer::Action::Saved) {
        // The SHA-256 on its own line, to compare with the sender's.
        emit newMsgBox(false, QStringLiteral("文件保存完成"),
                       QStringLiteral("文件保存在\n") + savePath + QStringLiteral("\nSHA-256：") + digest);
        recvClear();
        return;
    }
    holdUnsaved(
        QStringLiteral("文件写入出现错误"),
        (failed ? QStringLiteral("文件写入出现错误，文件未保存") : QStringLiteral("文件写入出现错误，文件可能未保存"))
            + QLatin1Char('\n') + tessary::describeWriteFailure(savePath));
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
    // A new block is told at once, so the count keeps up with the codes shown; copies wait for the timer.
    reportStatus(verdict == Verdict::Stored || verdict == Verdict::Completed);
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
    if (!receiving) {
        emit ui_recvStatus(collector.receivedCount(), collector.blockCount(), -1, -1);
        return;
    }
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
    // However many are missing: the window wraps and scrolls the list, and the sender needs all of it.
    if (collector.headerReceived()) {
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
