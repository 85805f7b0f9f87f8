/*
 * Moves camera frames from one worker thread to ten decoder threads, feeds what they read to
 * ReceiveState, and turns the outcomes it returns into signals, timer changes and file writes. A
 * frame reaches updateImg, then decodeQr, where dispatch picks a decoder; headers and blocks come
 * back through headMsgCheck and writeBuffer. Sent frames and read results also go to blends, which
 * can produce jobs for a separate blend reader. Worker reports arrive as queued calls, so the
 * slots here use rules, dispatch and blends in this object's thread, without locks.
 */
#include "blockreceiver.h"

#include "cameraproc.h"
#include "filesave.h"
#include "qrdec.h"

#include <QMetaObject>
#include <QTimer>

namespace {

// The camera worker may hold back frames while this many wait in the receiver thread.
constexpr int maxFramesInFlight = 2;

// "" for decoder 1, "2" to "10" for the others, as in goDecode2Qr or inDec2.
QByteArray decoderSuffix(int decoder)
{
    return decoder == 0 ? QByteArray() : QByteArray::number(decoder + 1);
}

} // namespace

blockReceiver::blockReceiver(QObject* parent)
    : QObject(parent)
{
    // Queued delivery copies arguments by their registered type, so the list type is registered
    // before newCamInfo can cross from the camera thread.
    qRegisterMetaType<QList<QCameraInfo>>("QList<QCameraInfo>");

    for (int k = 0; k < tessary::DecoderDispatch::decoderCount; ++k) {
        // Created without a parent, because moveToThread refuses an object that has one.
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
        // String connections need the digit that SIGNAL() and SLOT() put in front: 2 for a signal,
        // 1 for a slot. Decoder 0 gives "2goDecodeQr(QImage)", decoder 9 "2goDecode10Qr(QImage)".
        // A wrong name still compiles and fails only at run time.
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
    // The same slot as for resetAll, but the camera worker is not connected, so forgetting headers
    // leaves it alone.
    for (qrDec* decoder : decoders)
        connect(this, SIGNAL(forgetHeaders()), decoder, SLOT(clearDecoder()));

    // The blend reader: frames none could read, paired with a code read beside them.
    blendReader = new qrDec;
    startWorker(blendReader, &blendThread);
    connect(this, SIGNAL(goReadBlend(QImage, QStringList, QStringList, QList<QPolygonF>)), blendReader,
            SLOT(onBlendCodes(QImage, QStringList, QStringList, QList<QPolygonF>)));
    connect(blendReader, SIGNAL(headMsg(QString, quint64)), this, SLOT(headMsgCheck(QString, quint64)));
    connect(blendReader, SIGNAL(realMsg(quint64, QString)), this, SLOT(writeBuffer(quint64, QString)));
    connect(blendReader, SIGNAL(setTitleLabel(QString)), this, SLOT(setHintLabel(QString)));
    // This reader has no busy flag in dispatch, so pick never chooses it; the end of its work is
    // reported to blends instead.
    connect(blendReader, SIGNAL(outWrk()), this, SLOT(outBlend()));
    connect(this, SIGNAL(resetAll()), blendReader, SLOT(clearDecoder()));
    connect(this, SIGNAL(forgetHeaders()), blendReader, SLOT(clearDecoder()));
    for (qrDec* reader : decoders) {
        connect(reader, SIGNAL(frameRead(qint64, QStringList, QStringList, QList<QPolygonF>)), this,
                SLOT(readOutcome(qint64, QStringList, QStringList, QList<QPolygonF>)));
    }
    connect(blendReader, SIGNAL(frameRead(qint64, QStringList, QStringList, QList<QPolygonF>)), this,
            SLOT(readOutcome(qint64, QStringList, QStringList, QList<QPolygonF>)));

    // Status reports wait for this timer when blocks come faster than a few a second.
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    connect(statusTimer, SIGNAL(timeout()), this, SLOT(sendStatus()));
}

blockReceiver::~blockReceiver()
{
    // quit lets a running slot finish and wait blocks until the thread has ended; destroying a
    // QThread that still runs would abort the program.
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
    // With no parent to delete it, the worker is freed here, in its own thread as that thread
    // ends.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

// Order matters, and calls can nest: a Write outcome runs writeRebuilt, which applies the outcomes
// of saveFinished before the rest of this list is carried out.
void blockReceiver::apply(const tessary::ReceiveOutcomes& outcomes)
{
    using Kind = tessary::ReceiveOutcome::Kind;
    for (const tessary::ReceiveOutcome& o : outcomes) {
        switch (o.kind) {
        // The tracker and the cursor are reset at once, the workers only when their queued slots
        // run. Busy flags stay, since a decoder may still be working.
        case Kind::ResetWorkers:
            emit resetAll();
            blends.clear();
            dispatch.resetCursor();
            break;
        case Kind::ForgetHeaders:
            emit forgetHeaders();
            break;
        case Kind::StartCamera:
            emit doStartCam(qint32(o.number));
            break;
        case Kind::Hint:
            emit ui_hintLabel(o.text);
            break;
        case Kind::LostBlocks:
            emit ui_lostBlocks(o.text);
            break;
        case Kind::CameraButton:
            emit ui_openCam(o.flag, o.text);
            break;
        case Kind::ReceiveButton:
            emit ui_startRecvButton(o.flag, o.text);
            break;
        case Kind::Progress:
            emit ui_recvProcBar(qint32(o.number));
            break;
        // A null image blanks the view, but lastFrame is kept, so refreshImg would emit the old
        // picture again.
        case Kind::ClearView:
            emit ui_camView(QImage());
            break;
        case Kind::CameraControls:
            emit ui_CamBtnEnb(o.flag);
            break;
        case Kind::CameraInfo:
            emit ui_camInfo(o.text);
            break;
        case Kind::SaveButton:
            emit ui_saveButton(o.flag);
            break;
        case Kind::Message:
            emit newMsgBox(o.flag, o.text, o.detail);
            break;
        case Kind::AskPath:
            emit recvAllDone(true, o.text, QString(""));
            break;
        case Kind::AskSwitch:
            emit ui_askSwitch(o.text, quint64(o.number));
            break;
        case Kind::Status:
            emit ui_recvStatus(o.status.received, o.status.total, o.status.codesPerSecond, o.status.msLeft);
            break;
        case Kind::MissingRanges:
            emit ui_missingRanges(o.text);
            break;
        case Kind::StatusTimer:
            // A negative number stops the timer. Without the flag it is restarted in any case;
            // with the flag a pending report can only be brought forward. With 120 ms left, a
            // flagged 200 changes nothing, while a flagged 50 restarts it at 50.
            if (o.number < 0)
                statusTimer->stop();
            else if (!o.flag || !statusTimer->isActive() || statusTimer->remainingTime() > o.number)
                statusTimer->start(int(o.number));
            break;
        case Kind::Write:
            writeRebuilt(o.text, o.bytes);
            break;
        }
    }
}

void blockReceiver::recvClear()
{
    apply(rules.clear());
}

void blockReceiver::camButton(qint32 currentCam)
{
    apply(rules.cameraButton(currentCam));
}

void blockReceiver::recvButton()
{
    apply(rules.receiveButton());
}

void blockReceiver::camInfoSet(QList<QCameraInfo> camInfo)
{
    emit ui_choseCam(camInfo);
}

void blockReceiver::fail(QString errMsg)
{
    apply(rules.cameraFailed(errMsg));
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

// frameTaken goes out for dropped frames and while receiving is off too; otherwise the camera
// worker would count them as still waiting and could hold back later ones. A null image may still
// go to a decoder, but neither blends nor frameTaken counts it.
void blockReceiver::decodeQr(QImage camImage)
{
    if (rules.receiving()) {
        const int decoder = dispatch.pick(rules.collector().headerReceived());
        // Copies of a QImage share its cacheKey until one is modified, so the key can identify
        // this frame when a read result names it in readOutcome.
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
    using Feed = void (blockReceiver::*)(QImage);
    // Indexed by decoder number, so the order must match the connections made in the constructor:
    // entry 3 is goDecode4Qr, wired to decoders[3]. If decoderCount grows without a new entry
    // here, the added places hold null pointers.
    static constexpr std::array<Feed, tessary::DecoderDispatch::decoderCount> feeds = {
        &blockReceiver::goDecodeQr,   &blockReceiver::goDecode2Qr, &blockReceiver::goDecode3Qr,
        &blockReceiver::goDecode4Qr,  &blockReceiver::goDecode5Qr, &blockReceiver::goDecode6Qr,
        &blockReceiver::goDecode7Qr,  &blockReceiver::goDecode8Qr, &blockReceiver::goDecode9Qr,
        &blockReceiver::goDecode10Qr,
    };
    if (decoder >= 0 && decoder < int(feeds.size()))
        emit(this->*feeds[size_t(decoder)])(frame);
}

void blockReceiver::set_camInfo(QString infoMsg)
{
    emit ui_camInfo(infoMsg);
}

int blockReceiver::sourceOf() const
{
    // sender() is valid only inside a slot started by a signal, so the slots ask for it before
    // doing anything else. Decoders give 0 to 9, the blend reader 10, and a direct call, where it
    // is null, 11.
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
    apply(rules.header(sourceOf(), recvFileName, fullRecvBlocks));
}

void blockReceiver::writeBuffer(quint64 recvBlockIndex, QString recvFileHex)
{
    apply(rules.block(sourceOf(), recvBlockIndex, recvFileHex));
}

void blockReceiver::answerSwitch(bool switchOver)
{
    apply(rules.switchAnswered(switchOver));
}

void blockReceiver::saveAgain()
{
    apply(rules.saveAgain());
}

void blockReceiver::writeFile(QString savePath)
{
    // Emitting outcomes can run connected slots at once; a path that arrives while an earlier
    // answer is still being applied is dropped and never reaches rules.
    if (saving)
        return;
    saving = true;
    apply(rules.pathAnswered(savePath));
    saving = false;
}

// Writes in this thread and blocks it until done. An exception becomes a flag, so rules hears of
// the outcome either way and nothing is thrown into the event loop.
void blockReceiver::writeRebuilt(const QString& path, const QByteArray& bytes)
{
    bool written = false;
    bool threw = false;
    QString note;
    try {
        written = tessary::writeReceivedFile(path, bytes, &note);
    } catch (...) {
        threw = true;
    }
    // The note goes along because written is also false when the file is in place but its folder
    // could not be synced.
    apply(rules.saveFinished(written, threw, note));
}

void blockReceiver::setHintLabel(QString hintMsg)
{
    emit ui_hintLabel(hintMsg);
}

void blockReceiver::camHorizonMirror()
{
    // Queued, so the change runs in the camera thread between its other events. The slot is found
    // by name at run time: renaming it in cameraProc breaks this call without a compile error.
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

void blockReceiver::readOutcome(qint64 frameKey, QStringList texts, QStringList ecLevels, QList<QPolygonF> positions)
{
    // Results of frames handed out earlier can still arrive after receiving has stopped; they must
    // not start new blend jobs.
    if (!rules.receiving())
        return;
    for (const tessary::BlendJob& job : blends.frameRead(frameKey, texts, ecLevels, positions))
        emit goReadBlend(job.frame, job.texts, job.levels, job.positions);
}

void blockReceiver::outBlend()
{
    // Not tied to receiving, unlike readOutcome, so a job that ends after a stop is still counted
    // as done.
    blends.jobDone();
}

void blockReceiver::sendStatus()
{
    // The timer is single-shot: it fires again only after a StatusTimer outcome restarts it.
    apply(rules.statusDue());
}
