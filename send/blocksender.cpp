#include "blocksender.h"

#include "fileload.h"
#include "payload.h"
#include "qzxing.h"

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

    emit ui_Slider(0, 0, 0);
    emit ui_transButton(false, startText());
    emit ui_QrCodeIndex(QStringLiteral("二维码序号"));
    emit ui_QrCodeLabel(QImage());
    emit ui_choseFileName(QStringLiteral("未选择文件"));
    emit ui_timeLabel(QString());
    emit ui_transButton(false, startText());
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
    sendClear();
    emit openFile(false, QStringLiteral("."), fileFilter);
}

void blockSender::readFileBase64(QString filePath)
{
    fileName = tessary::sendableTransferName(filePath);
    if (filePath.isEmpty()) {
        emit newMsgBox(true, QStringLiteral("未选择文件"), QStringLiteral("未选择文件"));
        sendClear();
        return;
    }
    emit ui_choseFileName(QStringLiteral("正在加载文件"));

    tessary::SendFile loaded = tessary::loadFileForSending(filePath);
    if (!loaded.ok()) {
        sendClear();
        emit newMsgBox(true, loaded.errorTitle, loaded.errorText);
        return;
    }

    fileSize = loaded.size;
    fileData = std::move(loaded.fileData);
    base64Text = std::move(loaded.transferText);
    payloads = std::move(loaded.payloads);
    fileName = loaded.name;
    blockCount = static_cast<quint64>(payloads.size());
    countTag = tessary::countField(blockCount);

    emit ui_choseFileName(QStringLiteral("文件名（修正）：") + fileName + QStringLiteral("\n文件大小：")
                          + tessary::formatFileSize(static_cast<quint64>(fileSize)));
    emit ui_timeLabel(QStringLiteral("总计二维码") + QString::number(blockCount) + QStringLiteral("张"));
    emit ui_Slider(0, 0, blockCount - 1);
    emit ui_transButton(true, startText());
    fileLoaded = true;
    qrIndex = 0;
    emit ui_Slider(0, 0, blockCount - 1);
    sliderChg(0);
}

void blockSender::transBtn()
{
    if (!fileLoaded)
        return;
    if (playing) {
        emit ui_transButton(true, startText());
        playing = false;
        playTimer->stop();
        return;
    }
    emit ui_transButton(true, QStringLiteral("停止发送"));
    playing = true;
    if (qrIndex >= blockCount - 1) {
        qrIndex = 0;
        emit ui_Slider(0, 0, blockCount - 1);
        sliderChg(0);
    }
    playTimer->start();
}

void blockSender::sliderChg(int sliderValue)
{
    if (!fileLoaded || sliderValue < 0)
        return;
    qrIndex = static_cast<quint64>(sliderValue);
    if (qrIndex > blockCount - 1) {
        sendClear();
        emit newMsgBox(true, QStringLiteral("进度条索引超过最大索引"),
                       QStringLiteral("进度条索引超过最大索引\n停止发送"));
        return;
    }
    if (!qrBusy)
        renderPayload(payloads.at(static_cast<int>(qrIndex)));
}

void blockSender::fpsChg(int fpsValue)
{
    fps = fpsValue;
    // The spin box never goes below 1; the guard only keeps a stray 0 from dividing by zero.
    playTimer->setInterval(1000 / qMax(1, fpsValue));
}

void blockSender::timerCall()
{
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
    if (next == last)
        emit ui_Slider(next, 0, last);
}

void blockSender::renderPayload(const QString& payload)
{
    qrBusy = true;
    qrImage = QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, qrImageSize,
                                 static_cast<QZXing::EncodeErrorCorrectionLevel>(qrErrorLevel), false, false);
    emit newQrAvailable();
    qrBusy = false;
}
