#include "qrdec.h"

#include "receivetexts.h"

qrDec::qrDec(QObject* parent)
    : QObject(parent)
    , decoder(QZXing::DecoderFormat_QR_CODE, this)
{
    clearDecoder();
}

qrDec::~qrDec()
{
    clearDecoder();
}

void qrDec::onRecv(QImage camImage)
{
    // NOTE: only a nested event loop could call in here while a frame is being decoded.
    if (busy)
        return;
    busy = true;
    emit inWrk();

    decodedText = decoder.decodeImage(camImage, maxDecodeSide, maxDecodeSide, false);
    if (decodedText.isEmpty())
        emit setTitleLabel(tessary::texts::aimHint());
    else
        reportText();
    emit frameRead(camImage.cacheKey(), decodedText, decoder.lastErrorCorrectionLevel(), decoder.lastPosition());

    busy = false;
    emit outWrk();
}

void qrDec::onBlend(QImage camImage, QString knownText, QString knownLevel, QPolygonF knownPosition)
{
    if (busy)
        return;
    busy = true;
    emit inWrk();

    decodedText = decoder.decodeBlend(camImage, knownText, knownLevel, knownPosition);
    if (!decodedText.isEmpty())
        reportText();
    emit frameRead(camImage.cacheKey(), decodedText, decoder.lastErrorCorrectionLevel(), decoder.lastPosition());

    busy = false;
    emit outWrk();
}

void qrDec::reportText()
{
    const tessary::PayloadFilter::Verdict verdict = parsePayload();
    matchOk = verdict != tessary::PayloadFilter::NotPayload;
    if (!matchOk) {
        emit setTitleLabel(tessary::texts::wrongCodeHint());
        return;
    }
    // Every payload goes on, of whichever transfer: the receiver knows which one is wanted, and says so in
    // the hint.
    if (verdict == tessary::PayloadFilter::AcceptedWithHeader)
        emit headMsg(filter.headerName(), filter.headerBlocks());
    emit realMsg(blockIndex, blockData);
}

void qrDec::clearDecoder()
{
    decodedText = QString();
    blockIndex = 0;
    matchOk = false;
    blockData = QString();
    filter.clear();
}

tessary::PayloadFilter::Verdict qrDec::parsePayload()
{
    tessary::Payload payload;
    const tessary::PayloadFilter::Verdict verdict = filter.check(decodedText, &payload);
    if (verdict != tessary::PayloadFilter::NotPayload) {
        blockIndex = payload.index;
        blockData = payload.block;
    }
    return verdict;
}
