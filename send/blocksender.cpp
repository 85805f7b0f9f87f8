#include "blocksender.h"

#include "blockranges.h"
#include "fileload.h"
#include "gridpicture.h"
#include "gridplan.h"
#include "payload.h"
#include "quietzone.h"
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
    pictureBlocks.clear();
    modulesAcross = 0;
    moduleCounts.clear();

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
    emit ui_pictureModules(0);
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
    emit ui_pictureModules(modulesAcross);
    emit ui_QrCodeLabel(qrImage);
    QString shown = QString::number(qrIndex);
    if (pictureBlocks.size() > 1) {
        // A replay picture may hold blocks far apart; a picture of the pass reads as a range.
        const bool inOrder = tessary::shownRun(pictureBlocks, pictureBlocks.first()) == quint64(pictureBlocks.size());
        shown = inOrder ? QStringLiteral("%1-%2").arg(pictureBlocks.first()).arg(pictureBlocks.last())
                        : tessary::formatBlockList(pictureBlocks);
    }
    emit ui_QrCodeIndex(QStringLiteral("二维码索引：") + shown);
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
    } else if (qrIndex + passRun() > blockCount - 1) {
        // The picture on the screen holds the last block: the pass begins anew.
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
        showPictureAt(qrIndex);
    if (playing)
        shownRate.add(clock.elapsed());
    // Every picture shown is reported, so the status line never names another code than the index beside it.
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

void blockSender::gridChg(int codesPerSide)
{
    const int chosen = qBound(1, codesPerSide, 3);
    if (chosen == grid)
        return;
    grid = chosen;
    if (!fileLoaded)
        return;
    // While playing, the next tick moves on by the codes of the picture on the screen and draws the next one in
    // the new grid; paused, the user sees the choice at once.
    if (!playing && !qrBusy)
        showPictureAt(qrIndex);
    reportStatus(true);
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
        // A picture holds the listed blocks from replayPos on; the list starts again after its last picture, which
        // holds what is left.
        if (qrIndex == replayBlocks.at(replayPos)) {
            replayPos += qMax(1, replayRun());
            if (replayPos >= replayBlocks.size())
                replayPos = 0;
        }
        emit ui_Slider(replayBlocks.at(replayPos), 0, blockCount - 1);
        return;
    }
    // The next picture starts after the last block of the one on the screen.
    const quint64 next = qrIndex + qMax<quint64>(1, passRun());
    const quint64 last = blockCount - 1;
    if (next + static_cast<quint64>(tessary::codesPerPicture(grid)) - 1 < last) {
        // The slider's change comes back as sliderChg, which moves qrIndex and renders.
        emit ui_Slider(next, 0, last);
        return;
    }
    // The next picture holds the last block (or there is none): the pass ends with it on the screen.
    emit ui_transButton(true, startText());
    playing = false;
    playTimer->stop();
    shownRate.clear();
    if (next <= last)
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
    const qint64 wait = statusPacer.wait(t, now);
    if (wait > 0) {
        // Too soon after the last one: the timer sends the state as it is then.
        if (!statusTimer->isActive())
            statusTimer->start(static_cast<int>(wait));
        return;
    }
    statusTimer->stop();
    if (!fileLoaded) {
        emit ui_sendStatus(0, 0, false, 0, -1, 0);
        return;
    }
    // The position is the last code of the picture on the screen, counted in the pass.
    quint64 position = qrIndex + qMax<quint64>(1, passRun());
    quint64 passLength = blockCount;
    if (replaying()) {
        position = static_cast<quint64>(replayPos + qMax(1, replayRun()));
        passLength = static_cast<quint64>(replayBlocks.size());
    }
    position = qMin(position, passLength);
    const int cells = tessary::codesPerPicture(grid);
    // The meter counts pictures; a picture of the grid carries that many codes, the last of a pass fewer.
    const double pictureRate = playing ? shownRate.perSecond(t) : 0;
    // Before the rate is known the frame-rate box tells how fast the rest will go.
    const double pace = pictureRate > 0 ? pictureRate : fps;
    const qint64 msLeft = tessary::millisecondsFor(tessary::picturesFor(passLength - position, grid), pace);
    const double codeRate = pictureRate * cells;
    // Each code carries an equal share of the file.
    const double bytesPerCode = blockCount > 0 ? double(fileSize) / double(blockCount) : 0;
    emit ui_sendStatus(position, passLength, replaying(), codeRate, msLeft, codeRate * bytesPerCode);
}

quint64 blockSender::passRun() const
{
    return tessary::shownRun(pictureBlocks, qrIndex);
}

int blockSender::replayRun() const
{
    return tessary::shownRun(pictureBlocks, replayBlocks, replayPos);
}

void blockSender::showPictureAt(quint64 block)
{
    // The replay's own picture when the slider is where the replay is; else the file's blocks from there on.
    const QVector<quint64> blocks = replaying() && block == replayBlocks.at(replayPos)
        ? tessary::replayPicture(replayBlocks, replayPos, grid)
        : tessary::passPicture(block, blockCount, grid);
    renderPicture(blocks);
}

int blockSender::modulesOf(const QString& payload)
{
    // A payload is ASCII with brackets, always encoded in byte mode, so its symbol's size follows from its length
    // alone: a file's payloads have at most two lengths (the last block may be shorter), and each is encoded once
    // to learn it rather than once more for every code shown.
    auto known = moduleCounts.constFind(payload.size());
    if (known != moduleCounts.constEnd())
        return known.value();
    const int modules = QZXing::symbolModules(payload, QZXing::EncodeErrorCorrectionLevel_M);
    moduleCounts.insert(payload.size(), modules);
    return modules;
}

void blockSender::renderPicture(const QVector<quint64>& blocks)
{
    pictureBlocks = blocks;
    if (grid == 1) {
        const QString& payload = payloads.at(static_cast<int>(blocks.first()));
        // The window draws the quiet zone around a single code.
        modulesAcross = modulesOf(payload) + 2 * tessary::quietZoneModules;
        renderPayload(payload);
        return;
    }
    QStringList texts;
    QVector<int> modules;
    for (quint64 block : blocks) {
        texts << payloads.at(static_cast<int>(block));
        modules << modulesOf(texts.last());
    }
    qrBusy = true;
    // One pixel a module, quiet zones included: the window's nearest-pixel scaling then gives every module as
    // even a width as the label allows.
    qrImage = tessary::gridPictureOfModules(texts, modules, grid);
    modulesAcross = qrImage.width();
    emit newQrAvailable();
    qrBusy = false;
}

void blockSender::renderPayload(const QString& payload)
{
    qrBusy = true;
    qrImage = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, qrImageSize,
                                 static_cast<QZXing::EncodeErrorCorrectionLevel>(qrErrorLevel), false, false);
    emit newQrAvailable();
    qrBusy = false;
}
