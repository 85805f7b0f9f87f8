#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class QTimer;

/// The sending worker: loads a file into payloads and plays them as QR codes, one per slider position.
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

public slots:
    void sendClear();
    void showQR();
    void preReadFile();
    void readFileBase64(QString filePath);
    void transBtn();
    void sliderChg(int sliderValue);
    void fpsChg(int fpsValue);

private slots:
    void timerCall();

private:
    void renderPayload(const QString& payload);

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
};
