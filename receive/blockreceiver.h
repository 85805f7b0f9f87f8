#pragma once

#include "blendtracker.h"
#include "decoderdispatch.h"
#include "receivestate.h"

#include <QCameraInfo>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>

class cameraProc;
class qrDec;
class QTimer;

/// Controller of the receiving side: the threaded face of ReceiveState. It runs the camera worker, the decoders
/// and the blend reader in their threads, hands frames out, and turns each slot into an event of ReceiveState
/// whose outcomes it emits.
class blockReceiver : public QObject
{
    Q_OBJECT

public:
    explicit blockReceiver(QObject* parent = nullptr);
    ~blockReceiver() override;

    /// The camera worker (it lives in the camera thread); for tests that feed it frames.
    cameraProc* cameraWorker() const { return camera; }
    /// The ten decoders and the blend reader (each in its own thread); for tests that count their reports.
    const std::array<qrDec*, tessary::DecoderDispatch::decoderCount>& decoderWorkers() const { return decoders; }
    qrDec* blendWorker() const { return blendReader; }
    /// The rules of the transfer; for tests that look at where it stands.
    const tessary::ReceiveState& state() const { return rules; }

    static constexpr int statusIntervalMs = int(tessary::ReceiveState::statusIntervalMs);

signals:
    void resetAll();
    void doStartCam(qint32 currentCam);
    void ui_choseCam(QList<QCameraInfo> camInfo);
    void ui_hintLabel(QString hintMsg);
    void ui_openCam(bool btnEnable, QString camBtnMsg);
    void ui_camView(QImage camImage);
    void ui_startRecvButton(bool btnEnable, QString recvBtnMsg);
    void ui_lostBlocks(QString lostText);
    void ui_recvProcBar(qint32 barValue);
    void ui_CamBtnEnb(bool btnEnb);
    void ui_camInfo(QString);
    /// What the camera is doing (opening, stalled), or an empty text once its pictures come; from the camera worker.
    void ui_camState(QString stateMsg);
    void newMsgBox(bool ifCritical, QString title, QString text);
    void recvAllDone(bool ifSave, QString saveName, QString filter);
    void goDecodeQr(QImage qrImg);
    void goDecode2Qr(QImage qrImg);
    void goDecode3Qr(QImage qrImg);
    void goDecode4Qr(QImage qrImg);
    void goDecode5Qr(QImage qrImg);
    void goDecode6Qr(QImage qrImg);
    void goDecode7Qr(QImage qrImg);
    void goDecode8Qr(QImage qrImg);
    void goDecode9Qr(QImage qrImg);
    void goDecode10Qr(QImage qrImg);
    /// One camera frame with a picture has been handled; lets the camera worker bound the frames waiting here.
    void frameTaken();
    /// The decoders forget the header they saw, so the next one they accept is announced again.
    void forgetHeaders();
    /// To the blend reader: a frame whose codes were not all read, with codes read in the frame beside it.
    void goReadBlend(QImage camImage, QStringList knownTexts, QStringList knownLevels, QList<QPolygonF> knownPositions);
    /// Where the transfer is: distinct blocks stored of the total, codes read per second lately (copies too) and
    /// the time the missing blocks take at the rate new ones came lately (-1: unknown). At most every
    /// statusIntervalMs, and at once for a new block; all 0 (and -1) after a reset; rate and time -1 while
    /// receiving is off.
    void ui_recvStatus(quint64 received, quint64 total, double codesPerSecond, qint64 msLeft);
    /// The missing blocks in the short form "2,5-7,31", however many; empty with no transfer or none missing.
    void ui_missingRanges(QString ranges);
    /// Codes of another transfer keep coming: should the held transfer be dropped for it? Answered by
    /// answerSwitch.
    void ui_askSwitch(QString otherName, quint64 otherCount);
    /// A complete transfer is held unsaved (true) or no longer (false): the window offers to save it.
    void ui_saveButton(bool shown);

public slots:
    void recvClear();
    void camButton(qint32 currentCam);
    void recvButton();
    void camInfoSet(QList<QCameraInfo> camInfo);
    void fail(QString errMsg);
    void updateImg(QImage camImage);
    void refreshImg();
    void decodeQr(QImage camImage);
    void set_camInfo(QString infoMsg);
    void headMsgCheck(QString recvFileName, quint64 fullRecvBlocks);
    void writeBuffer(quint64 recvBlockIndex, QString recvFileHex);
    void writeFile(QString savePath);
    void setHintLabel(QString hintMsg);
    void camHorizonMirror();
    void camVerMirror();
    void camRotate();
    // Decoder k's busy reports, inWrk and outWrk.
    void inDec() { dispatch.setBusy(0, true); }
    void outDec() { dispatch.setBusy(0, false); }
    void inDec2() { dispatch.setBusy(1, true); }
    void outDec2() { dispatch.setBusy(1, false); }
    void inDec3() { dispatch.setBusy(2, true); }
    void outDec3() { dispatch.setBusy(2, false); }
    void inDec4() { dispatch.setBusy(3, true); }
    void outDec4() { dispatch.setBusy(3, false); }
    void inDec5() { dispatch.setBusy(4, true); }
    void outDec5() { dispatch.setBusy(4, false); }
    void inDec6() { dispatch.setBusy(5, true); }
    void outDec6() { dispatch.setBusy(5, false); }
    void inDec7() { dispatch.setBusy(6, true); }
    void outDec7() { dispatch.setBusy(6, false); }
    void inDec8() { dispatch.setBusy(7, true); }
    void outDec8() { dispatch.setBusy(7, false); }
    void inDec9() { dispatch.setBusy(8, true); }
    void outDec9() { dispatch.setBusy(8, false); }
    void inDec10() { dispatch.setBusy(9, true); }
    void outDec10() { dispatch.setBusy(9, false); }
    /// What a decoder or the blend reader read in a frame; pairs unread frames with codes read beside them.
    void readOutcome(qint64 frameKey, QStringList texts, QStringList ecLevels, QList<QPolygonF> positions);
    void outBlend();
    /// The user's answer to ui_askSwitch.
    void answerSwitch(bool switchOver);
    /// The user asks to save a held transfer: the save dialog again.
    void saveAgain();

private slots:
    void sendStatus();

private:
    /// Carries out what ReceiveState said, in order.
    void apply(const tessary::ReceiveOutcomes& outcomes);
    void writeRebuilt(const QString& path, const QByteArray& bytes);
    void startWorker(QObject* worker, QThread* thread);
    void handOver(int decoder, const QImage& frame);
    /// Which reader a header or block came from: a decoder, the blend reader, or a direct call.
    int sourceOf() const;

    QThread cameraThread;
    QThread blendThread;
    std::array<QThread, tessary::DecoderDispatch::decoderCount> decoderThreads;
    tessary::DecoderDispatch dispatch;
    bool saving = false;
    std::array<qrDec*, tessary::DecoderDispatch::decoderCount> decoders {};
    qrDec* blendReader = nullptr;
    tessary::BlendTracker blends;
    cameraProc* camera = nullptr;
    QImage lastFrame;
    tessary::ReceiveState rules;
    QTimer* statusTimer = nullptr;
};
