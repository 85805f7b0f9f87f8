#pragma once

#include "payloadfilter.h"
#include "qzxing.h"

#include <QImage>
#include <QObject>
#include <QString>

/// Decoder worker: reads the QR code in a camera frame and reports the transfer's header and block.
class qrDec : public QObject
{
    Q_OBJECT

public:
    explicit qrDec(QObject* parent = nullptr);
    ~qrDec() override;

signals:
    void headMsg(QString recvFileName, quint64 fullRecvBlocks);
    void realMsg(quint64 recvBlockIndex, QString recvFileHex);
    void setTitleLabel(QString title);
    void inWrk();
    void outWrk();

public slots:
    /// One frame: inWrk, one setTitleLabel, [headMsg] and realMsg for an accepted payload, outWrk.
    void onRecv(QImage camImage);
    void clearDecoder();

private:
    tessary::PayloadFilter::Verdict parsePayload();

    bool busy = false;
    QZXing decoder;
    qint32 maxDecodeSide = 720;
    QString decodedText;
    tessary::PayloadFilter filter;
    bool matchOk = false;
    quint64 blockIndex = 0;
    QString blockData;
};
