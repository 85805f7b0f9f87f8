#pragma once

#include "framegeometry.h"
#include "payloadfilter.h"
#include "qzxing.h"
#include "readall.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QString>
#include <QStringList>

/// Decoder worker: reads every QR code in a camera frame and reports each one's transfer header and block.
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
    /// What was read in a frame (frameKey: the frame's cacheKey): every code's text, level and corners in the
    /// frame's pixels, in the order read; empty lists when nothing was. Sent before outWrk.
    void frameRead(qint64 frameKey, QStringList texts, QStringList ecLevels, QList<QPolygonF> positions);

public slots:
    /// One frame: inWrk, then setTitleLabel when it holds no payload, else for every payload [headMsg] when its
    /// header is not the one announced last, and realMsg; then frameRead and outWrk.
    void onRecv(QImage camImage);
    /// A frame whose codes were not all read, with codes read next to it: reads the frame's own code at each of
    /// their places. Reports as onRecv does, but sends no title.
    void onBlendCodes(QImage camImage, QStringList knownTexts, QStringList knownLevels,
                      QList<QPolygonF> knownPositions);
    void clearDecoder();

private:
    /// Reports the payloads among the texts; false when none was one.
    bool reportTexts(const QStringList& texts);
    tessary::PayloadFilter::Verdict parsePayload();

    bool busy = false;
    QZXing decoder;
    qint32 maxDecodeSide = tessary::kCropSide;
    QString decodedText;
    tessary::PayloadFilter filter;
    bool matchOk = false;
    quint64 blockIndex = 0;
    QString blockData;
    // Codes per picture seen lately: a decoder that saw one code alone looks for more only now and then.
    tessary::GridMemory grids;
};
