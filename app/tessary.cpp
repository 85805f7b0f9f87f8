#include "tessary.h"
#include "ui_tessary.h"

#include "blockreceiver.h"
#include "blocksender.h"
#include "cameraproc.h"
#include "gridplan.h"
#include "pace.h"
#include "quietzone.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QUrl>

namespace {

std::optional<QString> nextFileName;
std::optional<bool> nextTabAnswer;

// How many blocks a short form such as "2,5-7,31" names.
quint64 blocksIn(const QString& ranges)
{
    quint64 count = 0;
    for (const QStringRef& item : ranges.splitRef(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int dash = item.indexOf(QLatin1Char('-'));
        count += dash < 0 ? 1 : item.mid(dash + 1).toULongLong() - item.left(dash).toULongLong() + 1;
    }
    return count;
}

/// Scrolls a word-wrapped label that is always exactly as wide as its viewport and as tall as its text.
class ListArea : public QScrollArea
{
public:
    explicit ListArea(QWidget* parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // NOTE: QScrollArea's own resizing of a height-for-width label lets it grow wider than the viewport, and
        // the numbers at the right edge are cut ("51 5"). The label is sized here instead, against a scroll bar
        // that is always there: one that came and went would change the width the text was wrapped to.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        viewport()->setAutoFillBackground(false);
    }

    void fit()
    {
        QWidget* label = widget();
        if (!label)
            return;
        const int width = viewport()->width();
        label->resize(width, qMax(label->heightForWidth(width), 1));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fit();
    }
};

void fitList(QWidget* label)
{
    for (QWidget* w = label->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = dynamic_cast<ListArea*>(w)) {
            area->fit();
            return;
        }
    }
}

QString rateText(double perSecond)
{
    return QString::number(perSecond, 'f', 1);
}

QString bytesRateText(double perSecond)
{
    if (perSecond < 1024)
        return QStringLiteral("%1 B/秒").arg(qRound(perSecond));
    return QStringLiteral("%1 KB/秒").arg(perSecond / 1024, 0, 'f', 1);
}

} // namespace

Tessary::Tessary(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Tessary)
{
    ui->setupUi(this);
    ui->recv_lostBlocks->setWordWrap(true);
    scrollLostBlocks();
    ui->recv_openCam->setEnabled(true);
    // The camera list is looked at again whenever the user opens it (see eventFilter).
    ui->recv_choseCam->installEventFilter(this);
    connect(ui->recv_choseCam, &QComboBox::currentTextChanged, ui->recv_choseCam, &QWidget::setToolTip);
    addStatusWidgets();
    addGridChoice();

    hookUpReceiver();
    hookUpSender();
    makeConnections();
    addShortcuts();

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

void Tessary::setNextTabAnswer(bool switchTabs)
{
    nextTabAnswer = switchTabs;
}

QString Tessary::tabChangeQuestion()
{
    return QStringLiteral("切换标签将清除当前传输，继续吗？");
}

QString Tessary::closeQuestion()
{
    return QStringLiteral("关闭窗口将丢弃已接收但未保存的内容，确定关闭吗？");
}

QString Tessary::switchQuestion(const QString& otherName, quint64 otherCount, quint64 received, quint64 total)
{
    return QStringLiteral(
               "摄像头一直读到另一个文件“%1”（%2 块）的二维码。\n放弃当前的传输（已收 %3 / %4 块），改收这个文件吗？")
        .arg(otherName)
        .arg(otherCount)
        .arg(received)
        .arg(total);
}

std::optional<QString> Tessary::takeNextFileName()
{
    std::optional<QString> name;
    name.swap(nextFileName);
    return name;
}

void Tessary::addStatusWidgets()
{
    // NOTE: the window keeps the minimum size its layout gives it (Qt updates it as texts change); a fixed
    // minimum would replace that one and let a longer text be cut or run into its neighbour.

    // Send tab, below the form's grid: the replay list, then the status line and the file's SHA-256.
    auto* replayRow = new QHBoxLayout;
    auto* replayLabel = new QLabel(QStringLiteral("只发缺失的块："), ui->transTab);
    replayEdit = new QLineEdit(ui->transTab);
    replayEdit->setObjectName(QStringLiteral("trans_replayEdit"));
    replayEdit->setPlaceholderText(QStringLiteral("接收方列出的缺失块，如 2,5-7,31；留空则发送全部"));
    replayEdit->setClearButtonEnabled(true);
    replayInfo = new QLabel(ui->transTab);
    replayInfo->setObjectName(QStringLiteral("trans_replayInfo"));
    replayRow->addWidget(replayLabel);
    replayRow->addWidget(replayEdit, 1);
    replayRow->addWidget(replayInfo);
    ui->gridLayout_2->addLayout(replayRow, 1, 0);

    auto* statusRow = new QHBoxLayout;
    sendStatusLabel = new QLabel(ui->transTab);
    sendStatusLabel->setObjectName(QStringLiteral("trans_statusLabel"));
    digestLabel = new QLabel(ui->transTab);
    digestLabel->setObjectName(QStringLiteral("trans_digestLabel"));
    digestLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    statusRow->addWidget(sendStatusLabel, 1);
    statusRow->addWidget(digestLabel);
    ui->gridLayout_2->addLayout(statusRow, 2, 0);
    // The form keeps all the height the two rows do not need.
    ui->gridLayout_2->setRowStretch(0, 1);
    QFont statusFont = sendStatusLabel->font();
    statusFont.setPointSize(12);
    for (QWidget* w :
         std::initializer_list<QWidget*> {replayLabel, replayEdit, replayInfo, sendStatusLabel, digestLabel})
        w->setFont(statusFont);
    // Wide enough for the longest status text, so the window does not change its width as the numbers change.
    const QFontMetrics metrics(statusFont);
    sendStatusLabel->setMinimumWidth(metrics.horizontalAdvance(
        QStringLiteral("补发第 99999 / 99999 张 · 每秒 225.0 张（99.9 KB/秒） · 本轮剩余 99:59")));

    // Receive tab, below the progress bar and the camera view.
    auto* recvStatusRow = new QHBoxLayout;
    recvStatusLabel = new QLabel(ui->recvTab);
    recvStatusLabel->setObjectName(QStringLiteral("recv_statusLabel"));
    // Shown while a complete transfer is held unsaved.
    saveButton = new QPushButton(QStringLiteral("保存文件"), ui->recvTab);
    saveButton->setObjectName(QStringLiteral("recv_saveButton"));
    saveButton->setVisible(false);
    recvStatusRow->addWidget(recvStatusLabel, 1);
    recvStatusRow->addWidget(saveButton);
    ui->gridLayout_4->addLayout(recvStatusRow, 1, 0);
    ui->gridLayout_4->setRowStretch(0, 1);
    recvStatusLabel->setFont(statusFont);
    saveButton->setFont(statusFont);
    recvStatusLabel->setMinimumWidth(metrics.horizontalAdvance(
        QStringLiteral("已收 99999 / 99999 块 · 每秒读码 99.9 次（含重复） · 剩余约 9:59:59")));
    // The missing blocks in the replay field's short form, with their count: however many there are (3,000
    // scattered ones after a poor pass) they wrap and scroll within two lines and never widen the window.
    missingLabel = new QLabel;
    missingLabel->setObjectName(QStringLiteral("recv_missingLabel"));
    missingLabel->setWordWrap(true);
    missingLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    missingLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    missingLabel->setFont(statusFont);
    missingArea = newListArea(QStringLiteral("recv_missingArea"));
    missingArea->setWidget(missingLabel);
    missingLabel->setAutoFillBackground(false);
    missingLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    missingArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    missingArea->setFixedHeight(2 * metrics.lineSpacing() + 2 * missingArea->frameWidth());
    copyMissingButton = new QPushButton(QStringLiteral("复制列表"), ui->recvTab);
    copyMissingButton->setObjectName(QStringLiteral("recv_copyMissing"));
    copyMissingButton->setToolTip(QStringLiteral("复制全部缺失块，粘贴到发送方的“只发缺失的块”"));
    copyMissingButton->setFont(statusFont);
    connect(copyMissingButton, &QPushButton::clicked, this, &Tessary::copyMissing);
    auto* missingRow = new QHBoxLayout;
    missingRow->addWidget(missingArea, 1);
    missingRow->addWidget(copyMissingButton, 0, Qt::AlignTop);
    ui->gridLayout_4->addLayout(missingRow, 2, 0);
    missingArea->setVisible(false);
    copyMissingButton->setVisible(false);
}

void Tessary::addGridChoice()
{
    // Beside the frame-rate box, which counts pictures: how many codes each picture holds.
    gridBox = new QComboBox(ui->transTab);
    gridBox->setObjectName(QStringLiteral("trans_gridBox"));
    gridBox->addItems({QStringLiteral("每张 1 码"), QStringLiteral("每张 2×2 码"), QStringLiteral("每张 3×3 码")});
    gridBox->setToolTip(QStringLiteral("每张画面显示几个二维码：1 码任何接收方都能读；2×2、3×3 快 4 倍、9 倍，"
                                       "需最大化窗口，让每个码足够大"));
    QFont boxFont = gridBox->font();
    boxFont.setPointSize(14);
    gridBox->setFont(boxFont);
    ui->gridLayout->addWidget(gridBox, 0, 4);
    connect(gridBox, SIGNAL(currentIndexChanged(int)), this, SLOT(gridBoxChg(int)));

    // One line at the foot of the tab; its room is kept while hidden so that showing it never shrinks the picture.
    sizeHint = new QLabel(smallCodesHint(), ui->transTab);
    sizeHint->setObjectName(QStringLiteral("trans_sizeHint"));
    QFont hintFont = sizeHint->font();
    hintFont.setPointSize(12);
    sizeHint->setFont(hintFont);
    QSizePolicy keep = sizeHint->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    sizeHint->setSizePolicy(keep);
    sizeHint->setVisible(false);
    ui->gridLayout_2->addWidget(sizeHint, 3, 0);
}

QString Tessary::smallCodesHint()
{
    return QStringLiteral("二维码太小，摄像头难以读出：请最大化窗口或减少每张码数");
}

void Tessary::gridBoxChg(int index)
{
    // A step of the arrows or the scroll bar's buttons moves on by one picture, as playing does.
    const int perSide = index + 1;
    ui->trans_slider->setSingleStep(perSide * perSide);
    emit codeGridChg(perSide);
}

void Tessary::new_pictureModules(int modulesAcross)
{
    pictureModules = modulesAcross;
    checkModuleSize();
}

void Tessary::checkModuleSize()
{
    const double pixels = tessary::shownModulePixels(ui->trans_QrCodeLabel->size(), pictureModules,
                                                     ui->trans_QrCodeLabel->devicePixelRatioF());
    sizeHint->setVisible(pictureModules > 0 && pixels < tessary::smallestModulePixels);
}

QScrollArea* Tessary::newListArea(const QString& name)
{
    auto* area = new ListArea(ui->recvTab);
    area->setObjectName(name);
    return area;
}

void Tessary::scrollLostBlocks()
{
    // A list of up to a hundred numbers is taller than its cell at the smallest window size: it scrolls in its
    // cell, with the cell's size limits, rather than run into the lines below.
    QLabel* lost = ui->recv_lostBlocks;
    QScrollArea* area = newListArea(QStringLiteral("recv_lostBlocksArea"));
    area->setMinimumSize(lost->minimumSize());
    area->setMaximumSize(lost->maximumSize());
    area->setSizePolicy(lost->sizePolicy());
    delete ui->recvTabLayout->replaceWidget(lost, area);
    lost->setMinimumSize(0, 0);
    lost->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    area->setWidget(lost);
    lost->setAutoFillBackground(false);
}

void Tessary::addShortcuts()
{
    // Space and Ctrl+O belong to the send tab; on the receive tab Space presses the focused button as usual.
    playShortcut = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(playShortcut, SIGNAL(activated()), this, SLOT(playKey()));
    openShortcut = new QShortcut(QKeySequence::Open, this);
    connect(openShortcut, SIGNAL(activated()), this, SLOT(openKey()));
    // Arrows only while the focus is inside the send tab, so that on the tab bar they still change tabs.
    auto* left
        = new QShortcut(QKeySequence(Qt::Key_Left), ui->transTab, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(left, &QShortcut::activated, this, [this] { stepKey(-1); });
    auto* right
        = new QShortcut(QKeySequence(Qt::Key_Right), ui->transTab, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(right, &QShortcut::activated, this, [this] { stepKey(1); });
    ui->trans_fileSelectButton->setFocus();
}

void Tessary::hookUpReceiver()
{
    // Receiving starts paused, as its button says: only the user's click turns it on.
    recvWorker = new blockReceiver;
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
    connect(r, SIGNAL(ui_camState(QString)), this, SLOT(new_camState(QString)));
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

    // Beyond the fixed connections above: status lines, the file's SHA-256 and the replay list.
    connect(s, SIGNAL(ui_sendStatus(quint64, quint64, bool, double, qint64, double)), this,
            SLOT(new_sendStatus(quint64, quint64, bool, double, qint64, double)));
    connect(s, SIGNAL(ui_pictureModules(int)), this, SLOT(new_pictureModules(int)));
    connect(this, SIGNAL(codeGridChg(int)), s, SLOT(gridChg(int)));
    connect(s, SIGNAL(ui_fileDigest(QString)), this, SLOT(new_fileDigest(QString)));
    connect(s, SIGNAL(ui_replayList(bool, quint64)), this, SLOT(new_replayList(bool, quint64)));
    connect(replayEdit, SIGNAL(textChanged(QString)), this, SIGNAL(replayListChg(QString)));
    connect(this, SIGNAL(replayListChg(QString)), s, SLOT(setReplayList(QString)));
    connect(r, SIGNAL(ui_recvStatus(quint64, quint64, double, qint64)), this,
            SLOT(new_recvStatus(quint64, quint64, double, qint64)));
    connect(r, SIGNAL(ui_missingRanges(QString)), this, SLOT(new_missingRanges(QString)));
    connect(r, SIGNAL(ui_askSwitch(QString, quint64)), this, SLOT(new_askSwitch(QString, quint64)));
    connect(this, SIGNAL(switchTransfer(bool)), r, SLOT(answerSwitch(bool)));
    connect(r, SIGNAL(ui_saveButton(bool)), this, SLOT(new_saveButton(bool)));
    connect(saveButton, SIGNAL(clicked()), r, SLOT(saveAgain()));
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
    // A single code gets its quiet zone here, as tessary-cli's images do, so nothing dark touches its edge. A
    // picture of several codes comes with theirs, so it starts light; a code drawn edge to edge starts with the
    // dark corner of its finder pattern.
    const bool framed = !qrImg.isNull() && qGray(qrImg.pixel(0, 0)) >= 128;
    showImage(ui->trans_QrCodeLabel, framed ? qrImg : tessary::withQuietZone(qrImg), QStringLiteral("二维码"));
    checkModuleSize();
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

bool Tessary::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse press or key on the closed chooser opens its list: look for cameras again as it opens, so one
    // plugged in since shows up (the list follows a moment later).
    if (watched == ui->recv_choseCam
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        QMetaObject::invokeMethod(recvWorker->cameraWorker(), "listCameras", Qt::QueuedConnection);
    if (watched == ui->recv_choseCam && event->type() == QEvent::Paint) {
        paintCameraChooser();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tessary::paintCameraChooser()
{
    // As QComboBox paints itself, but a name too long for the closed box ends in "…" instead of being cut
    // mid-letter; the tooltip and the open list show it whole.
    QComboBox* box = ui->recv_choseCam;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    option.iconSize = box->iconSize();
    if (box->hasFocus())
        option.state |= QStyle::State_Selected;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    option.currentText = box->fontMetrics().elidedText(box->currentText(), Qt::ElideRight, field.width());
    QStylePainter painter(box);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void Tessary::new_choseCam(QList<QCameraInfo> camInfo)
{
    // The camera chosen stays chosen when the list is made again.
    const QString chosen = ui->recv_choseCam->currentText();
    ui->recv_choseCam->clear();
    int widest = 0;
    const QFontMetrics metrics(ui->recv_choseCam->font());
    for (const QCameraInfo& camera : camInfo) {
        ui->recv_choseCam->addItem(camera.description());
        // The box keeps its narrow width; its list and the tooltip show whole names.
        ui->recv_choseCam->setItemData(ui->recv_choseCam->count() - 1, camera.description(), Qt::ToolTipRole);
        widest = qMax(widest, metrics.horizontalAdvance(camera.description()));
    }
    const int again = ui->recv_choseCam->findText(chosen);
    if (again >= 0)
        ui->recv_choseCam->setCurrentIndex(again);
    ui->recv_choseCam->view()->setTextElideMode(Qt::ElideNone);
    ui->recv_choseCam->view()->setMinimumWidth(widest + 2 * metrics.averageCharWidth() + 16);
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
    fitList(ui->recv_lostBlocks);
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
    ui->recv_camInfo->setText(readableCamInfo(infoMsg));
}

QString Tessary::readableCamInfo(const QString& infoMsg)
{
    // "帧率：30~30" reads as a range; one rate is said once, and every rate with its unit.
    static const QRegularExpression rates(QStringLiteral("帧率：(\\d+)~(\\d+)"));
    const QRegularExpressionMatch m = rates.match(infoMsg);
    if (!m.hasMatch())
        return infoMsg;
    const QString rate
        = m.captured(1) == m.captured(2) ? m.captured(1) : m.captured(1) + QLatin1Char('~') + m.captured(2);
    return QString(infoMsg).replace(m.capturedStart(), m.capturedLength(), QStringLiteral("帧率：%1 帧/秒").arg(rate));
}

void Tessary::new_camState(QString stateMsg)
{
    if (!stateMsg.isEmpty())
        showImage(ui->recv_camView, QImage(), stateMsg);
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
    // NOTE: the desktop's own dialog (GTK's on GNOME) notes each file chosen in its recent files and its
    // settings: a trail on a machine beyond an air gap. Qt's own dialog keeps its history in Qt's settings,
    // which go nowhere (keepNoSettings).
    const QFileDialog::Options noTrail = QFileDialog::DontUseNativeDialog;
    if (ifSave) {
        const QString path = preset ? *preset
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("选择保存文件位置"),
                                                                   visibleSaveName(saveName), filter, nullptr, noTrail);
        emit selectWriteFile(path);
    } else {
        // Files of any other type can be sent too; the list of usual types stays first.
        const QString filters = filter + QStringLiteral(";;所有文件 (*)");
        const QString path = preset
            ? *preset
            : QFileDialog::getOpenFileName(this, QStringLiteral("选择发送文件"), saveName, filters, nullptr, noTrail);
        emit selectReadFile(path);
    }
}

void Tessary::camBtnClick()
{
    emit camBtnAndSel(ui->recv_choseCam->currentIndex());
}

bool Tessary::transferUnderWay() const
{
    return fileLoaded || blocksReceived;
}

bool Tessary::askBeforeTabChange()
{
    if (nextTabAnswer) {
        const bool answer = *nextTabAnswer;
        nextTabAnswer.reset();
        return answer;
    }
    if (closing)
        return true;
    return QMessageBox::question(this, QStringLiteral("切换标签"), tabChangeQuestion(),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void Tessary::tabChg(qint32 tabValue)
{
    // The tab has changed already (by click, keys or wheel); if the user keeps the transfer, go back unseen.
    if (tabValue != shownTab && transferUnderWay() && !askBeforeTabChange()) {
        const QSignalBlocker quiet(ui->tabWidget);
        ui->tabWidget->setCurrentIndex(shownTab);
        return;
    }
    shownTab = tabValue;
    playShortcut->setEnabled(tabValue <= 0);
    openShortcut->setEnabled(tabValue <= 0);
    setAcceptDrops(tabValue <= 0);
    emit goSendClear();
    emit goRecvClear();
}

void Tessary::playKey()
{
    if (ui->trans_transButton->isEnabled())
        ui->trans_transButton->click();
}

void Tessary::stepKey(int step)
{
    ui->trans_slider->setValue(ui->trans_slider->value() + step * ui->trans_slider->singleStep());
}

void Tessary::openKey()
{
    ui->trans_fileSelectButton->click();
}

void Tessary::new_sendStatus(quint64 position, quint64 passLength, bool replaying, double codesPerSecond, qint64 msLeft,
                             double bytesPerSecond)
{
    if (passLength == 0) {
        sendStatusLabel->clear();
        return;
    }
    const QString where = QStringLiteral("%1第 %2 / %3 张")
                              .arg(replaying ? QStringLiteral("补发") : QString())
                              .arg(position)
                              .arg(passLength);
    // Codes and the file's bytes they carry, whatever the grid: the speeds of the grids compare at a glance.
    const QString rate = codesPerSecond > 0
        ? QStringLiteral("每秒 %1 张（%2）").arg(rateText(codesPerSecond), bytesRateText(bytesPerSecond))
        : QStringLiteral("每秒 %1 张").arg(rateText(codesPerSecond));
    sendStatusLabel->setText(where + QStringLiteral(" · %1 · 本轮剩余 %2").arg(rate, tessary::formatDuration(msLeft)));
}

void Tessary::new_fileDigest(QString sha256Hex)
{
    fileLoaded = !sha256Hex.isEmpty();
    if (!fileLoaded) {
        digestLabel->clear();
        digestLabel->setToolTip(QString());
        // A list belongs to the file it was typed for.
        replayEdit->clear();
        return;
    }
    digestLabel->setText(QStringLiteral("SHA-256：") + sha256Hex.left(16) + QStringLiteral("…"));
    digestLabel->setToolTip(QStringLiteral("SHA-256：") + sha256Hex);
}

void Tessary::new_replayList(bool valid, quint64 blocks)
{
    if (!valid && blocks > 0)
        replayInfo->setText(QStringLiteral("列表未完成，仍只发 %1 张").arg(blocks));
    else if (!valid)
        replayInfo->setText(QStringLiteral("列表未完成或有误，发送全部"));
    else if (blocks > 0)
        replayInfo->setText(QStringLiteral("只发 %1 张").arg(blocks));
    else
        replayInfo->clear();
}

void Tessary::new_recvStatus(quint64 received, quint64 total, double codesPerSecond, qint64 msLeft)
{
    blocksReceived = received > 0;
    recvReceived = received;
    recvTotal = total;
    if (total == 0) {
        recvStatusLabel->clear();
        return;
    }
    const QString count = QStringLiteral("已收 %1 / %2 块").arg(received).arg(total);
    // Not receiving, or nothing left to receive: a rate or a time left would be stale.
    if (codesPerSecond < 0 || received >= total) {
        recvStatusLabel->setText(count);
        return;
    }
    recvStatusLabel->setText(count
                             + QStringLiteral(" · 每秒读码 %1 次（含重复） · 剩余约 %2")
                                   .arg(rateText(codesPerSecond), tessary::formatDuration(msLeft)));
}

void Tessary::new_askSwitch(QString otherName, quint64 otherCount)
{
    if (closing)
        return;
    const bool switchOver = QMessageBox::question(this, QStringLiteral("另一个文件"),
                                                  switchQuestion(otherName, otherCount, recvReceived, recvTotal),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
    emit switchTransfer(switchOver);
}

void Tessary::new_saveButton(bool shown)
{
    saveButton->setVisible(shown);
}

void Tessary::new_missingRanges(QString ranges)
{
    missingList = ranges;
    // A long list is laid out once for all the lists queued behind it, not once for each block stored.
    if (!missingUpdate) {
        missingUpdate = true;
        QMetaObject::invokeMethod(this, &Tessary::showMissing, Qt::QueuedConnection);
    }
}

void Tessary::showMissing()
{
    missingUpdate = false;
    const QString& ranges = missingList;
    const bool shown = !ranges.isEmpty();
    missingArea->setVisible(shown);
    copyMissingButton->setVisible(shown);
    // A blank after each comma lets the list wrap there; the replay field reads it either way.
    missingLabel->setText(shown ? missingText(ranges) : QString());
    fitList(missingLabel);
}

QString Tessary::visibleSaveName(const QString& transferName)
{
    // A name that starts with "." would be saved as a hidden file the user then cannot find.
    return transferName.startsWith(QLatin1Char('.')) ? QStringLiteral("received") + transferName : transferName;
}

QString Tessary::missingText(const QString& ranges)
{
    return QStringLiteral("缺失 %1 块：").arg(blocksIn(ranges))
        + QString(ranges).replace(QLatin1Char(','), QStringLiteral(", "));
}

void Tessary::copyMissing()
{
    QGuiApplication::clipboard()->setText(missingList);
}

void Tessary::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event);
    emit refreshQR();
}

void Tessary::closeEvent(QCloseEvent* event)
{
    // Blocks received, or a file received but not saved, exist nowhere else: closing asks first, as a tab change
    // does. Otherwise the window closes and the destructor stops the workers.
    if (!blocksReceived)
        return;
    if (QMessageBox::question(this, QStringLiteral("关闭窗口"), closeQuestion(), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
        != QMessageBox::Yes)
        event->ignore();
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
    // The sender replaces its file only once the dropped one has loaded: a refused one keeps it.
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
