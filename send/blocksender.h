#pragma once

#include "pace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;

/// The sending worker: loads a file into payloads and plays them as QR codes. The slider names a block; the picture
/// at a slider position shows that block and, with a grid of 2 × 2 or 3 × 3, the blocks after it.
class blockSender : public QObject
{
    Q_OBJECT

public:
    explicit blockSender(QObject* parent = nullptr);
    ~blockSender() override;

    // Read-only views for tests; call them only from the thread the object lives in.
    int playInterval() const;
    int currentFps() const { return fps; }
    bool isPlaying() const { return playing; }
    bool isLoaded() const { return fileLoaded; }
    quint64 currentIndex() const { return qrIndex; }
    quint64 payloadCount() const { return blockCount; }
    const QStringList& allPayloads() const { return payloads; }
    QString transferName() const { return fileName; }
    QImage currentImage() const { return qrImage; }
    const QVector<quint64>& replayList() const { return replayBlocks; }
    QString digest() const { return fileDigest; }
    int codeGrid() const { return grid; }
    /// The blocks of the picture on the screen, in the order of its cells.
    const QVector<quint64>& shownBlocks() const { return pictureBlocks; }

    /// Status reports while playing come at most this often.
    static constexpr int statusIntervalMs = 250;

signals:
    void newQrAvailable();
    void ui_Slider(quint64 currentValue, quint64 minValue, quint64 maxValue);
    void ui_QrCodeIndex(QString titleMsg);
    void ui_QrCodeLabel(QImage qrImg);
    void ui_choseFileName(QString fileMsg);
    void ui_timeLabel(QString timeMsg);
    void ui_transButton(bool btnEnable, QString btnMsg);
    void newMsgBox(bool ifCritical, QString title, QString text);
    void openFile(bool ifSave, QString saveName, QString filter);
    /// Where playback is: the last code of the picture shown as the position-th of passLength (one pass of the
    /// file, or of the replay list), the codes shown per second lately (0 while paused), the time the rest of the
    /// pass takes (-1: unknown) and the file's bytes those codes carry per second. Codes, not pictures, whatever the
    /// grid. Sent with every picture shown; a change of the frame rate at most every statusIntervalMs.
    void ui_sendStatus(quint64 position, quint64 passLength, bool replaying, double codesPerSecond, qint64 msLeft,
                       double bytesPerSecond);
    /// How many modules wide the picture shown next is, its quiet zones included, so that the window can tell
    /// whether the screen shows them large enough for a camera. Sent before every picture; 0 with none.
    void ui_pictureModules(int modulesAcross);
    /// SHA-256 of the loaded file in lower-case hexadecimal; empty once cleared.
    void ui_fileDigest(QString sha256Hex);
    /// What the replay list reads as: valid or not, and the number of blocks it names (0: play the whole file).
    void ui_replayList(bool valid, quint64 blocks);

public slots:
    void sendClear();
    void showQR();
    void preReadFile();
    void readFileBase64(QString filePath);
    void transBtn();
    void sliderChg(int sliderValue);
    void fpsChg(int fpsValue);
    /// Codes per picture: 1, 2 (2 × 2) or 3 (3 × 3). While playing the next picture takes it up, going on from the
    /// block after the last one shown; while paused the picture on the screen is drawn again at once.
    void gridChg(int codesPerSide);
    /// A missing list as the receiver shows it ("2,5-7" or "缺少以下二维码：\n2 5 6 7"): playback then shows just
    /// these blocks, over and over. A blank text plays the whole file again; clearing it while replaying stops.
    void setReplayList(QString listText);

private slots:
    void timerCall();
    void sendStatus();

private:
    void renderPayload(const QString& payload);
    void renderPicture(const QVector<quint64>& blocks);
    void showPictureAt(quint64 block);
    int modulesOf(const QString& payload);
    quint64 passRun() const;
    int replayRun() const;
    void readReplayList();
    bool replaying() const { return fileLoaded && !replayBlocks.isEmpty(); }
    void reportStatus(bool now);

    QTimer* playTimer = nullptr;
    int fps = 1;
    int qrErrorLevel = 1; // level M
    QString fileFilter;
    bool qrBusy = false;
    bool playing = false;
    quint64 qrIndex = 0;
    QImage qrImage;
    QStringList payloads;
    QString fileName;
    QString base64Text;
    QByteArray fileData;
    qint64 fileSize = 0;
    bool fileLoaded = false;
    quint64 blockCount = 0;
    QString countTag;
    // The last slider position of the longest file loaded so far; sendClear keeps it. A value up to it but past
    // the loaded file's end is a step asked for before a shorter file came, still on its way back.
    quint64 sliderReach = 0;

    QString fileDigest;
    QString replayText;
    QVector<quint64> replayBlocks;
    int replayPos = 0;
    QElapsedTimer clock;
    tessary::RateMeter shownRate;
    QTimer* statusTimer = nullptr;
    tessary::StatusPacer statusPacer {statusIntervalMs};
    int grid = 1;
    QVector<quint64> pictureBlocks;
    int modulesAcross = 0;
    // Modules a side of the symbol of a payload of that many characters.
    QHash<int, int> moduleCounts;
};
