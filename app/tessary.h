#pragma once

#include <QCameraInfo>
#include <QImage>
#include <QList>
#include <QString>
#include <QThread>
#include <QWidget>

#include <optional>

namespace Ui {
class Tessary;
}
class blockReceiver;
class blockSender;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QShortcut;

/// The main window: shows what the two workers send and turns the user's actions into their requests.
class Tessary : public QWidget
{
    Q_OBJECT

public:
    explicit Tessary(QWidget* parent = nullptr);
    ~Tessary() override;

    /// Makes the next file dialog return this path at once (empty: cancelled) instead of opening; for tests.
    static void setNextFileName(const QString& filePath);
    /// Makes the next question before a tab change that would drop a transfer answer at once; for tests.
    static void setNextTabAnswer(bool switchTabs);

    /// The question asked before a tab change clears a loaded file or a transfer under way.
    static QString tabChangeQuestion();
    /// The question asked before closing drops blocks received or a file received but not saved.
    static QString closeQuestion();
    /// The question asked when codes of another transfer keep coming while one is held.
    static QString switchQuestion(const QString& otherName, quint64 otherCount, quint64 received, quint64 total);
    /// The missing list as the receive tab shows it: the count, then the short form "2, 5-7, 31".
    static QString missingText(const QString& ranges);
    /// The camera's settings as the receive tab shows them: "帧率：30~30" as "帧率：30 帧/秒".
    static QString readableCamInfo(const QString& infoMsg);
    /// The name the save dialog proposes for a transfer name: never a hidden file (".pdf" gives "received.pdf").
    static QString visibleSaveName(const QString& transferName);
    /// The send tab's line when the codes are shown too small for a camera.
    static QString smallCodesHint();

signals:
    void refreshQR();
    void selectWriteFile(QString filePath);
    void selectReadFile(QString filePath);
    void camBtnAndSel(qint32 currentCam);
    void goSendClear();
    void goRecvClear();
    /// The replay field's text, for the sender to play just those blocks.
    void replayListChg(QString listText);
    /// The user's answer to the receiver's question whether to switch to another transfer.
    void switchTransfer(bool switchOver);
    /// Codes per picture side chosen in the send tab: 1, 2 or 3.
    void codeGridChg(int codesPerSide);

public slots:
    void new_Slider(quint64 currentValue, quint64 minValue, quint64 maxValue);
    void new_QrCodeIndex(QString titleMsg);
    void new_QrCodeLabel(QImage qrImg);
    void new_choseFileName(QString fileMsg);
    void new_timeLabel(QString timeMsg);
    void new_transButton(bool btnEnable, QString btnMsg);
    void new_choseCam(QList<QCameraInfo> camInfo);
    void new_hintLabel(QString hintMsg);
    void new_openCam(bool btnEnable, QString camBtnMsg);
    void new_camView(QImage camImage);
    void new_startRecvButton(bool btnEnable, QString recvBtnMsg);
    void new_lostBlocks(QString lostText);
    void new_recvProcBar(qint32 barValue);
    void new_camBtnCtrl(bool btnEng);
    void new_camInfo(QString infoMsg);
    /// Shows what the camera is doing in place of its picture; an empty text leaves the picture to the next frame.
    void new_camState(QString stateMsg);
    void msgBox(bool ifCritical, QString title, QString text);
    void fileSelector(bool ifSave, QString saveName, QString filter);
    void new_sendStatus(quint64 position, quint64 passLength, bool replaying, double codesPerSecond, qint64 msLeft,
                        double bytesPerSecond);
    /// How many modules wide the sender's next picture is (0: none), for the too-small hint.
    void new_pictureModules(int modulesAcross);
    void new_fileDigest(QString sha256Hex);
    void new_replayList(bool valid, quint64 blocks);
    void new_recvStatus(quint64 received, quint64 total, double codesPerSecond, qint64 msLeft);
    void new_missingRanges(QString ranges);
    /// Codes of another transfer keep coming: asks whether to drop the transfer held for it.
    void new_askSwitch(QString otherName, quint64 otherCount);
    void new_saveButton(bool shown);

private slots:
    void camBtnClick();
    void tabChg(qint32 tabValue);
    void playKey();
    void stepKey(int step);
    void openKey();
    void copyMissing();
    void showMissing();
    void gridBoxChg(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void hookUpReceiver();
    void hookUpSender();
    void makeConnections();
    void joinWorkerThread(QThread& thread);
    static void showImage(QLabel* label, const QImage& image, const QString& placeholder);
    static std::optional<QString> takeNextFileName();
    void addStatusWidgets();
    void addShortcuts();
    void addGridChoice();
    void checkModuleSize();
    QScrollArea* newListArea(const QString& name);
    void scrollLostBlocks();
    void paintCameraChooser();
    bool transferUnderWay() const;
    bool askBeforeTabChange();

    QThread receiverThread;
    QThread senderThread;
    Ui::Tessary* ui = nullptr;
    blockReceiver* recvWorker = nullptr;
    blockSender* sendWorker = nullptr;
    // Set by the destructor: from then on no dialog may open, since no event loop is left to close it.
    bool closing = false;

    // Beside the form's widgets: what each side says about the transfer, and the replay list.
    QLabel* sendStatusLabel = nullptr;
    QComboBox* gridBox = nullptr;
    QLabel* sizeHint = nullptr;
    // Modules across the picture on the send tab (0: none), for the hint.
    int pictureModules = 0;
    QLabel* digestLabel = nullptr;
    QLineEdit* replayEdit = nullptr;
    QLabel* replayInfo = nullptr;
    QLabel* recvStatusLabel = nullptr;
    QLabel* missingLabel = nullptr;
    QScrollArea* missingArea = nullptr;
    QPushButton* copyMissingButton = nullptr;
    // The short form as the receiver sent it, for the copy button.
    QString missingList;
    bool missingUpdate = false;
    QPushButton* saveButton = nullptr;
    QShortcut* playShortcut = nullptr;
    QShortcut* openShortcut = nullptr;
    // The tab shown last, to go back to when the user keeps the transfer.
    int shownTab = 0;
    bool fileLoaded = false;
    bool blocksReceived = false;
    quint64 recvReceived = 0;
    quint64 recvTotal = 0;

    friend class TestTessary;
    friend class TestKeepTransfer;
    friend class TestEndToEnd;
    friend class ScreenshotScene;
    friend class TestTransferWindow;
    friend class TestWebcamWindow;
    friend class PlaybackBench;
    friend class TestGridSend;
    friend class TestNoTrail;
    friend class TestSaveFailure;
};
