#pragma once

#include "framegeometry.h"
#include "payloadfilter.h"
#include "qzxing.h"

#include <QImage>
#include <QObject>
#include <QPolygonF>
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
    /// What was read in a frame (frameKey: the frame's cacheKey): the text, its level and corners; an empty
    /// text when nothing was. Sent before outWrk.
    void frameRead(qint64 frameKey, QString text, QString ecLevel, QPolygonF position);

public slots:
    /// One frame: inWrk, then setTitleLabel when it holds no payload, else [headMsg] when the header is not the
    /// one announced last, and realMsg; then outWrk.
    void onRecv(QImage camImage);
    /// A frame none could read, with a code read next to it: reads the frame's other code. Reports as onRecv
    /// does, but sends no title when nothing is found.
    void onBlend(QImage camImage, QString knownText, QString knownLevel, QPolygonF knownPosition);
    void clearDecoder();

private:
    void reportText();
    tessary::PayloadFilter::Verdict parsePayload();

    bool busy = false;
    QZXing decoder;
    qint32 maxDecodeSide = tessary::kCropSide;
    QString decodedText;
    tessary::PayloadFilter filter;
    bool matchOk = false;
    quint64 blockIndex = 0;
    QString blockData;
};
