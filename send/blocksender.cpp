#include "blocksender.h"

#include "blockranges.h"
#include "fileload.h"
#include "payload.h"
#include "qzxing.h"

#include <QCryptographicHash>
#include <QTimer>

namespace {

const QSize qrImageSize(260, 260);

QString startText()
{
    return QStringLiteral("开始发送");
}

} // namespace

blockSender::blockSender(QObject* parent)
    : QObject(parent)
    , fileFilter(
          QStringLiteral("支持的文件(*.doc *.docx *.ppt *.pptx *.xls *.xlsx *.jpg *.jpeg *.png *.tif *.pdf *.zip "
                         "*.rar *.txt *.m *.mat)"))
{
    playTimer = new QTimer(this);
    playTimer->setSingleShot(false);
    playTimer->setInterval(1000 / fps);
    connect(playTimer, SIGNAL(timeout()), this, SLOT(timerCall()));
    connect(this, SIGNAL(newQrAvailable()), this, SLOT(showQR()));

    // Status reports wait for this timer when they come faster than a few a second.
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    connect(statusTimer, SIGNAL(timeout()), this, SLOT(sendStatus()));
    clock.start();
}

blockSender::~blockSender()
{
    delete playTimer;
}

int blockSender::playInterval() const
{
    return playTimer->interval();
}

void blockSender::sendClear()
{
    playTimer->stop();
    playing = false;

    qrImage = QImage();
    qrIndex = 0;
    payloads.clear();

    fileName.clear();
    fileLoaded = false;
    blockCount = 0;
    fileSize = 0;
    countTag.clear();
    base64Text.clear();
    fileData.clear();
    fileDigest.clear();
    replayBlocks.clear();
    replayPos = 0;
    shownRate.clear();

    emit ui_Slider(0, 0, 0);
    emit ui_transButton(false, startText());
    emit ui_QrCodeIndex(QStringLiteral("二维码序号"));
    emit ui_QrCodeLabel(QImage());
    emit ui_choseFileName(QStringLiteral("未选择文件"));
    emit ui_timeLabel(QString());
    emit ui_transButton(false, startText());
    emit ui_fileDigest(QString());
    reportStatus(true);
}

void blockSender::showQR()
{
    if (!fileLoaded)
        return;
    emit ui_QrCodeLabel(qrImage);
    emit ui_QrCodeIndex(QStringLiteral("二维码索引：") + QString::number(qrIndex));
}

void blockSender::preReadFile()
{
    // A loaded file stays until another one is chosen: a cancelled dialog must not take it away.
    if (!fileLoaded)
        sendClear();
    emit openFile(false, QStringLiteral("."), fileFilter);
}

void blockSender::readFileBase64(QString filePath)
{
    if (filePath.isEmpty() && fileLoaded)
        return;
    if (filePath.isEmpty()) {
        emit newMsgBox(true, QStringLiteral("未选择文件"), QStringLiteral("未选择文件"));
        sendClear();
        return;
    }
    if (!fileLoaded)
        emit ui_choseFileName(QStringLiteral("正在加载文件"));

    tessary::SendFile loaded = tessary::loadFileForSending(filePath);
    if (!loaded.ok()) {
        // A refused file (a folder, one over 5 MiB) leaves the file loaded before as it was, playing or not.
        if (!fileLoaded)
            sendClear();
        emit newMsgBox(true, loaded.errorTitle, loaded.errorText);
        return;
    }
    if (fileLoaded)
        sendClear();

    fileSize = loaded.size;
    fileData = std::move(loaded.fileData);
    base64Text = std::move(loaded.transferText);
    payloads = std::move(loaded.payloads);
    fileName = loaded.name;
    blockCount = static_cast<quint64>(payloads.size());
    sliderReach = qMax(sliderReach, blockCount - 1);
    countTag = tessary::countField(blockCount);
    fileDigest = QString::fromLatin1(QCryptographicHash::hash(fileData, QCryptographicHash::Sha256).toHex());

    emit ui_choseFileName(QStringLiteral("文件名（修正）：") + fileName + QStringLiteral("\n文件大小：")
                          + tessary::formatFileSize(static_cast<quint64>(fileSize)));
    emit ui_timeLabel(QStringLiteral("总计二维码") + QString::number(blockCount) + QStringLiteral("张"));
    emit ui_Slider(0, 0, blockCount - 1);
    emit ui_transButton(true, startText());
    fileLoaded = true;
    qrIndex = 0;
    emit ui_Slider(0, 0, blockCount - 1);
    sliderChg(0);
    emit ui_fileDigest(fileDigest);
    // A list typed before the file came is read against this file's blocks.
    readReplayList();
    reportStatus(true);
}

void blockSender::transBtn()
{
    if (!fileLoaded)
        return;
    if (playing) {
        emit ui_transButton(true, startText());
        playing = false;
        playTimer->stop();
        shownRate.clear();
        reportStatus(true);
        return;
    }
    emit ui_transButton(true, QStringLiteral("停止发送"));
    playing = true;
    if (replaying()) {
        // The replay goes on with the listed block it had reached; the slider brings it back as sliderChg.
        emit ui_Slider(replayBlocks.at(replayPos), 0, blockCount - 1);
    } else if (qrIndex >= blockCount - 1) {
        qrIndex = 0;
        emit ui_Slider(0, 0, blockCount - 1);
        sliderChg(0);
    }
    playTimer->start();
    reportStatus(true);
}

void blockSender::sliderChg(int sliderValue)
{
    if (!fileLoaded || sliderValue < 0)
        return;
    const auto value = static_cast<quint64>(sliderValue);
    if (value > blockCount - 1) {
        // A step of an earlier, longer file, still queued in the window when this file came: the window sets its
        // slider back to 0 right after it, so dropping it loses nothing. Only a value that no slider range ever
        // allowed is an error.
        if (value <= sliderReach)
            return;
        sendClear();
        emit newMsgBox(true, QStringLiteral("进度条索引超过最大索引"),
                       QStringLiteral("进度条索引超过最大索引\n停止发送"));
        return;
    }
    qrIndex = value;
    if (!qrBusy)
        renderPayload(payloads.at(static_cast<int>(qrIndex)));
    if (playing)
        shownRate.add(clock.elapsed());
    // Every code shown is reported, so the status line never names another code than the index beside it.
    reportStatus(true);
}

void blockSender::fpsChg(int fpsValue)
{
    fps = fpsValue;
    // The spin box never goes below 1; the guard only keeps a stray 0 from dividing by zero.
    playTimer->setInterval(1000 / qMax(1, fpsValue));
    if (fileLoaded)
        reportStatus(false);
}

void blockSender::setReplayList(QString listText)
{
    replayText = listText;
    if (fileLoaded)
        readReplayList();
}

void blockSender::readReplayList()
{
    const bool wasReplaying = replaying();
    QVector<quint64> blocks;
    QString why;
    if (!tessary::parseMissingList(replayText, blockCount, &blocks, &why)) {
        // A list half typed ("2,5-") is no list yet: what was applied before stays, and so does the pass.
        emit ui_replayList(false, static_cast<quint64>(replayBlocks.size()));
        return;
    }
    const bool changed = blocks != replayBlocks;
    replayBlocks = blocks;
    if (changed)
        replayPos = 0;
    emit ui_replayList(true, static_cast<quint64>(replayBlocks.size()));
    if (playing && wasReplaying && !replaying()) {
        // The list was cleared: the replay ends here, on the code shown.
        emit ui_transButton(true, startText());
        playing = false;
        playTimer->stop();
        shownRate.clear();
    }
    reportStatus(true);
}

void blockSender::timerCall()
{
    if (replaying()) {
        // Like the pass below, the list moves on only once the block asked for has come back through the slider;
        // it loops until stopped.
        if (qrIndex == replayBlocks.at(replayPos))
            replayPos = (replayPos + 1) % replayBlocks.size();
        emit ui_Slider(replayBlocks.at(replayPos), 0, blockCount - 1);
        return;
    }
    const quint64 next = qrIndex + 1;
    const quint64 last = blockCount - 1;
    if (next < last) {
        // The slider's change comes back as sliderChg, which moves qrIndex and renders.
        emit ui_Slider(next, 0, last);
        return;
    }
    emit ui_transButton(true, startText());
    playing = false;
    playTimer->stop();
    shownRate.clear();
    if (next == last)
        emit ui_Slider(next, 0, last);
    reportStatus(true);
}

void blockSender::sendStatus()
{
    reportStatus(true);
}

void blockSender::reportStatus(bool now)
{
    const qint64 t = clock.elapsed();
    if (!now && t - lastStatusMs < statusIntervalMs) {
        // Too soon after the last one: the timer sends the state as it is then.
        if (!statusTimer->isActive())
            statusTimer->start(static_cast<int>(statusIntervalMs - (t - lastStatusMs)));
        return;
    }
    statusTimer->stop();
    lastStatusMs = t;
    if (!fileLoaded) {
        emit ui_sendStatus(0, 0, false, 0, -1);
        return;
    }
    quint64 position = qrIndex + 1;
    quint64 passLength = blockCount;
    if (replaying()) {
        position = static_cast<quint64>(replayPos) + 1;
        passLength = static_cast<quint64>(replayBlocks.size());
    }
    const double rate = playing ? shownRate.perSecond(t) : 0;
    // Before the rate is known the frame-rate box tells how fast the rest will go.
    const double pace = rate > 0 ? rate : fps;
    emit ui_sendStatus(position, passLength, replaying(), rate, tessary::millisecondsFor(passLength - position, pace));
}

void blockSender::renderPayload(const QString& payload)
{
    qrBusy = true;
    qrImage = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, qrImageSize,
                                 static_cast<QZXing::EncodeErrorCorrectionLevel>(qrErrorLevel), false, false);
    emit newQrAvailable();
    qrBusy = false;
}
