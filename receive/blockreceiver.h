#pragma once

#include "blendtracker.h"
#include "blockcollector.h"
#include "decoderdispatch.h"
#include "heldtransfer.h"
#include "othertransfer.h"
#include "pace.h"

#include <QCameraInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QString>
#include <QThread>

#include <array>

class cameraProc;
class qrDec;
class QTimer;

/// Controller of the receiving side: drives the camera worker and the decoders, collects blocks, saves the file.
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

    static constexpr int statusIntervalMs = 250;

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
    /// To the blend reader: a frame none could read, with a code read in the frame beside it.
    void goReadBlend(QImage camImage, QString knownText, QString knownLevel, QPolygonF knownPosition);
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
    void inDec();
    void outDec();
    void inDec2();
    void outDec2();
    void inDec3();
    void outDec3();
    void inDec4();
    void outDec4();
    void inDec5();
    void outDec5();
    void inDec6();
    void outDec6();
    void inDec7();
    void outDec7();
    void inDec8();
    void outDec8();
    void inDec9();
    void outDec9();
    void inDec10();
    void outDec10();
    /// What a decoder or the blend reader read in a frame; pairs unread frames with codes read beside them.
    void readOutcome(qint64 frameKey, QString text, QString ecLevel, QPolygonF position);
    void outBlend();
    /// The user's answer to ui_askSwitch.
    void answerSwitch(bool switchOver);
    /// The user asks to save a held transfer: the save dialog again.
    void saveAgain();

private slots:
    void sendStatus();

private:
    void noteBlock(tessary::BlockCollector::BlockVerdict verdict);
    void reportStatus(bool now);
    void reportMissing();
    void startWorker(QObject* worker, QThread* thread);
    void handOver(int decoder, const QImage& frame);
    void rejectHeader();
    /// Which reader a header or block came from: a decoder, the blend reader, or a direct call.
    int sourceOf() const;
    /// Releases the camera and pauses, keeping the transfer.
    void closeCamera();
    void transferCompleted();
    void tryNewCopy(int alternativeCountBefore);
    void foreignBlock(const QString& name, quint64 count, quint64 index);
    void writeRebuiltFile(const QString& savePath);
    void holdUnsaved(const QString& title, const QString& text);
    /// What the status line says of a held transfer while nothing is being received.
    QString heldText() const;
    /// One line on the receiving log when copies of a block disagreed: how many, and which copy made the file.
    void logConflicts(bool rebuilt, qint64 repairedBlock) const;

    QThread cameraThread;
    QThread blendThread;
    std::array<QThread, tessary::DecoderDispatch::decoderCount> decoderThreads;
    tessary::DecoderDispatch dispatch;
    bool saving = false;
    bool receiving = false;
    std::array<qrDec*, tessary::DecoderDispatch::decoderCount> decoders {};
    qrDec* blendReader = nullptr;
    tessary::BlendTracker blends;
    int blendJobsInFlight = 0;
    cameraProc* camera = nullptr;
    bool cameraOpen = false;
    QImage lastFrame;
    tessary::BlockCollector collector;
    tessary::HeldTransfer held;
    tessary::OtherTransfer other;
    // The file the blocks rebuilt, kept until it is saved.
    QByteArray rebuiltFile;
    // The header each reader announced last: its blocks belong to that transfer until it announces another.
    struct Announced
    {
        QString name;
        quint64 count = 0;
    };
    std::array<Announced, tessary::DecoderDispatch::decoderCount + 2> announced;

    QElapsedTimer clock;
    tessary::RateMeter readRate;
    tessary::RateMeter newBlockRate;
    QTimer* statusTimer = nullptr;
    qint64 lastStatusMs = -statusIntervalMs;
    QString missingRanges;
};
