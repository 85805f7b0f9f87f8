#include "qrdec.h"

#include "receivetexts.h"

#include <QMetaType>
#include <QThread>

#include <atomic>

namespace {

// Frames being read by all the decoders at once.
std::atomic<int> framesReading {0};

// Ten decoders share the machine's cores: with more frames in hand than two a core, a blend gets no more looks
// than it needs to show it is one.
int pressedAbove()
{
    static const int frames = 2 * QThread::idealThreadCount();
    return frames;
}

} // namespace

qrDec::qrDec(QObject* parent)
    : QObject(parent)
    , decoder(QZXing::DecoderFormat_QR_CODE, this)
{
    qRegisterMetaType<QList<QPolygonF>>("QList<QPolygonF>");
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
    grids.pressed = ++framesReading > pressedAbove();

    QStringList texts, levels;
    QList<QPolygonF> positions;
    if (!camImage.isNull()) {
        QImage source = camImage;
        if (source.width() > maxDecodeSide || source.height() > maxDecodeSide)
            source = source.scaled(maxDecodeSide, maxDecodeSide, Qt::KeepAspectRatio, Qt::FastTransformation);
        const double scale = double(camImage.width()) / source.width();
        for (tessary::QrRead& read : tessary::readAllCodes(source, &grids)) {
            for (QPointF& p : read.position)
                p *= scale;
            texts << read.text;
            levels << read.ecLevel;
            positions << read.position;
        }
    }
    decodedText = texts.value(0);
    if (texts.isEmpty())
        emit setTitleLabel(tessary::texts::aimHint());
    else if (!reportTexts(texts))
        emit setTitleLabel(tessary::texts::wrongCodeHint());
    emit frameRead(camImage.cacheKey(), texts, levels, positions);

    --framesReading;
    busy = false;
    emit outWrk();
}

void qrDec::onBlendCodes(QImage camImage, QStringList knownTexts, QStringList knownLevels,
                         QList<QPolygonF> knownPositions)
{
    if (busy)
        return;
    busy = true;
    emit inWrk();

    QStringList texts, levels;
    QList<QPolygonF> positions;
    // Grey once for all the codes: the separation reads grey.
    const QImage gray = camImage.format() == QImage::Format_Grayscale8
        ? camImage
        : camImage.convertToFormat(QImage::Format_Grayscale8);
    const int known = std::min({knownTexts.size(), knownLevels.size(), knownPositions.size()});
    for (int i = 0; i < known; ++i) {
        const QString text = decoder.decodeBlend(gray, knownTexts.at(i), knownLevels.at(i), knownPositions.at(i));
        if (text.isEmpty() || texts.contains(text))
            continue;
        texts << text;
        levels << decoder.lastErrorCorrectionLevel();
        positions << decoder.lastPosition();
    }
    decodedText = texts.value(0);
    reportTexts(texts);
    emit frameRead(camImage.cacheKey(), texts, levels, positions);

    busy = false;
    emit outWrk();
}

bool qrDec::reportTexts(const QStringList& texts)
{
    bool any = false;
    for (const QString& text : texts) {
        decodedText = text;
        const tessary::PayloadFilter::Verdict verdict = parsePayload();
        matchOk = verdict != tessary::PayloadFilter::NotPayload;
        if (!matchOk)
            continue;
        any = true;
        // Every payload goes on, of whichever transfer: the receiver knows which one is wanted, and says so in
        // the hint.
        if (verdict == tessary::PayloadFilter::AcceptedWithHeader)
            emit headMsg(filter.headerName(), filter.headerBlocks());
        emit realMsg(blockIndex, blockData);
    }
    return any;
}

void qrDec::clearDecoder()
{
    decodedText = QString();
    blockIndex = 0;
    matchOk = false;
    blockData = QString();
    filter.clear();
    // A new transfer may show another grid: the next picture is searched for every code.
    grids = tessary::GridMemory();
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
