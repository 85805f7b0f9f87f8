#include "tessary.h"
#include "ui_tessary.h"

#include "blockreceiver.h"
#include "blocksender.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

namespace {

std::optional<QString> nextFileName;

} // namespace

Tessary::Tessary(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Tessary)
{
    ui->setupUi(this);
    ui->recv_lostBlocks->setWordWrap(true);
    ui->recv_openCam->setEnabled(true);

    hookUpReceiver();
    hookUpSender();
    makeConnections();

    // Connection 23 already exists, so the sender hears this as fpsChg(12); the form's 1 never reaches it.
    ui->trans_FPSSetBox->setValue(12);
    setAcceptDrops(true);
}

Tessary::~Tessary()
{
    closing = true;
    emit goSendClear();
    emit goRecvClear();
    joinWorkerThread(senderThread);
    joinWorkerThread(receiverThread);
    delete ui;
}

void Tessary::setNextFileName(const QString& filePath)
{
    nextFileName = filePath;
}

std::optional<QString> Tessary::takeNextFileName()
{
    std::optional<QString> name;
    name.swap(nextFileName);
    return name;
}

void Tessary::hookUpReceiver()
{
    recvWorker = new blockReceiver;
    recvWorker->recvButton();
    recvWorker->moveToThread(&receiverThread);
    connect(&receiverThread, &QThread::finished, recvWorker, &QObject::deleteLater);
    receiverThread.start(QThread::InheritPriority);
}

void Tessary::hookUpSender()
{
    sendWorker = new blockSender;
    sendWorker->sendClear();
    sendWorker->moveToThread(&senderThread);
    connect(&senderThread, &QThread::finished, sendWorker, &QObject::deleteLater);
    senderThread.start(QThread::InheritPriority);
}

void Tessary::makeConnections()
{
    blockReceiver* const r = recvWorker;
    blockSender* const s = sendWorker;

    connect(ui->recv_openCam, SIGNAL(clicked()), this, SLOT(camBtnClick()));
    connect(ui->recv_startRecvButton, SIGNAL(clicked()), r, SLOT(recvButton()));
    connect(this, SIGNAL(refreshQR()), r, SLOT(refreshImg()));
    connect(r, SIGNAL(ui_choseCam(QList<QCameraInfo>)), this, SLOT(new_choseCam(QList<QCameraInfo>)));
    connect(this, SIGNAL(camBtnAndSel(qint32)), r, SLOT(camButton(qint32)));
    connect(r, SIGNAL(ui_hintLabel(QString)), this, SLOT(new_hintLabel(QString)));
    connect(r, SIGNAL(ui_openCam(bool, QString)), this, SLOT(new_openCam(bool, QString)));
    connect(r, SIGNAL(ui_camView(QImage)), this, SLOT(new_camView(QImage)));
    connect(r, SIGNAL(ui_startRecvButton(bool, QString)), this, SLOT(new_startRecvButton(bool, QString)));
    connect(r, SIGNAL(ui_lostBlocks(QString)), this, SLOT(new_lostBlocks(QString)));
    connect(r, SIGNAL(ui_recvProcBar(qint32)), this, SLOT(new_recvProcBar(qint32)));
    connect(r, SIGNAL(ui_CamBtnEnb(bool)), this, SLOT(new_camBtnCtrl(bool)));
    connect(r, SIGNAL(ui_camInfo(QString)), this, SLOT(new_camInfo(QString)));
    connect(ui->recv_camHorizonMirror, SIGNAL(clicked()), r, SLOT(camHorizonMirror()));
    connect(ui->recv_camVerMirror, SIGNAL(clicked()), r, SLOT(camVerMirror()));
    connect(ui->recv_camRotate, SIGNAL(clicked()), r, SLOT(camRotate()));
    connect(r, SIGNAL(newMsgBox(bool, QString, QString)), this, SLOT(msgBox(bool, QString, QString)),
            Qt::BlockingQueuedConnection);
    connect(r, SIGNAL(recvAllDone(bool, QString, QString)), this, SLOT(fileSelector(bool, QString, QString)));
    connect(this, SIGNAL(selectWriteFile(QString)), r, SLOT(writeFile(QString)));

    connect(ui->trans_fileSelectButton, SIGNAL(clicked()), s, SLOT(preReadFile()));
    connect(ui->trans_transButton, SIGNAL(clicked()), s, SLOT(transBtn()));
    connect(ui->trans_slider, SIGNAL(valueChanged(qint32)), s, SLOT(sliderChg(qint32)));
    connect(ui->trans_FPSSetBox, SIGNAL(valueChanged(qint32)), s, SLOT(fpsChg(qint32)));
    connect(this, SIGNAL(refreshQR()), s, SLOT(showQR()));
    connect(s, SIGNAL(ui_QrCodeLabel(QImage)), this, SLOT(new_QrCodeLabel(QImage)));
    connect(s, SIGNAL(ui_Slider(quint64, quint64, quint64)), this, SLOT(new_Slider(quint64, quint64, quint64)));
    connect(s, SIGNAL(ui_QrCodeIndex(QString)), this, SLOT(new_QrCodeIndex(QString)));
    connect(s, SIGNAL(ui_choseFileName(QString)), this, SLOT(new_choseFileName(QString)));
    connect(s, SIGNAL(ui_timeLabel(QString)), this, SLOT(new_timeLabel(QString)));
    connect(s, SIGNAL(ui_transButton(bool, QString)), this, SLOT(new_transButton(bool, QString)));

    connect(ui->tabWidget, SIGNAL(currentChanged(qint32)), this, SLOT(tabChg(qint32)));

    connect(s, SIGNAL(newMsgBox(bool, QString, QString)), this, SLOT(msgBox(bool, QString, QString)),
            Qt::BlockingQueuedConnection);
    connect(s, SIGNAL(openFile(bool, QString, QString)), this, SLOT(fileSelector(bool, QString, QString)));
    connect(this, SIGNAL(selectReadFile(QString)), s, SLOT(readFileBase64(QString)));
    connect(this, SIGNAL(goSendClear()), s, SLOT(sendClear()));
    connect(this, SIGNAL(goRecvClear()), r, SLOT(recvClear()));
}

void Tessary::joinWorkerThread(QThread& thread)
{
    thread.quit();
    // NOTE: a worker blocked in newMsgBox waits for a queued call to this object, and the event loop that would
    // deliver it has ended; deliver it here (msgBox returns at once while closing) so the worker can finish.
    while (!thread.wait(20))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Tessary::new_Slider(quint64 currentValue, quint64 minValue, quint64 maxValue)
{
    // The value goes first, so it is bounded by the range in force before this call.
    ui->trans_slider->setValue(static_cast<qint32>(currentValue));
    ui->trans_slider->setMinimum(static_cast<qint32>(minValue));
    ui->trans_slider->setMaximum(static_cast<qint32>(maxValue));
}

void Tessary::new_QrCodeIndex(QString titleMsg)
{
    ui->trans_QrCodeIndex->setText(titleMsg);
}

void Tessary::new_QrCodeLabel(QImage qrImg)
{
    showImage(ui->trans_QrCodeLabel, qrImg, QStringLiteral("二维码"));
}

void Tessary::new_choseFileName(QString fileMsg)
{
    ui->trans_choseFileName->setText(fileMsg);
}

void Tessary::new_timeLabel(QString timeMsg)
{
    ui->trans_timeLabel->setText(timeMsg);
}

void Tessary::new_transButton(bool btnEnable, QString btnMsg)
{
    ui->trans_transButton->setEnabled(btnEnable);
    ui->trans_transButton->setText(btnMsg);
}

void Tessary::new_choseCam(QList<QCameraInfo> camInfo)
{
    ui->recv_choseCam->clear();
    for (const QCameraInfo& camera : camInfo)
        ui->recv_choseCam->addItem(camera.description());
}

void Tessary::new_hintLabel(QString hintMsg)
{
    ui->recv_hintLabel->setText(hintMsg);
}

void Tessary::new_openCam(bool btnEnable, QString camBtnMsg)
{
    ui->recv_openCam->setEnabled(btnEnable);
    ui->recv_openCam->setText(camBtnMsg);
}

void Tessary::new_camView(QImage camImage)
{
    showImage(ui->recv_camView, camImage, QStringLiteral("摄像头图像空"));
}

void Tessary::new_startRecvButton(bool btnEnable, QString recvBtnMsg)
{
    ui->recv_startRecvButton->setEnabled(btnEnable);
    ui->recv_startRecvButton->setText(recvBtnMsg);
    // Disabled, the button says why: receiving needs an open camera.
    ui->recv_startRecvButton->setToolTip(btnEnable ? QString() : QStringLiteral("未打开摄像头，请先打开相机"));
}

void Tessary::new_lostBlocks(QString lostText)
{
    ui->recv_lostBlocks->setText(lostText);
}

void Tessary::new_recvProcBar(qint32 barValue)
{
    ui->recv_recvProcBar->setValue(barValue);
}

void Tessary::new_camBtnCtrl(bool btnEng)
{
    ui->recv_camHorizonMirror->setEnabled(btnEng);
    ui->recv_camVerMirror->setEnabled(btnEng);
    ui->recv_camRotate->setEnabled(btnEng);
}

void Tessary::new_camInfo(QString infoMsg)
{
    ui->recv_camInfo->setText(infoMsg);
}

void Tessary::msgBox(bool ifCritical, QString title, QString text)
{
    if (closing)
        return;
    if (ifCritical)
        QMessageBox::critical(this, title, text, QMessageBox::Ok, QMessageBox::Ok);
    else
        QMessageBox::information(this, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Tessary::fileSelector(bool ifSave, QString saveName, QString filter)
{
    if (closing)
        return;
    const std::optional<QString> preset = takeNextFileName();
    if (ifSave) {
        const QString path = preset
            ? *preset
            : QFileDialog::getSaveFileName(this, QStringLiteral("选择保存文件位置"), saveName, filter);
        emit selectWriteFile(path);
    } else {
        const QString path
            = preset ? *preset : QFileDialog::getOpenFileName(this, QStringLiteral("选择发送文件"), saveName, filter);
        emit selectReadFile(path);
    }
}

void Tessary::camBtnClick()
{
    emit camBtnAndSel(ui->recv_choseCam->currentIndex());
}

void Tessary::tabChg(qint32 tabValue)
{
    setAcceptDrops(tabValue <= 0);
    emit goSendClear();
    emit goRecvClear();
}

void Tessary::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event);
    emit refreshQR();
}

void Tessary::closeEvent(QCloseEvent* event)
{
    // Closing is never refused; the destructor stops the workers.
    Q_UNUSED(event);
}

void Tessary::dragEnterEvent(QDragEnterEvent* event)
{
    if (ui->tabWidget->currentIndex() != 0) {
        setAcceptDrops(false);
        event->ignore();
        return;
    }
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls() && mime->urls().size() == 1 && mime->urls().first().isLocalFile())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tessary::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    emit goSendClear();
    emit selectReadFile(urls.first().toLocalFile());
}

void Tessary::showImage(QLabel* label, const QImage& image, const QString& placeholder)
{
    if (image.isNull()) {
        // setText also removes the picture.
        label->setText(placeholder);
        return;
    }
    label->setPixmap(QPixmap::fromImage(image.scaled(label->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}
