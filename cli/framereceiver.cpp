#include "framereceiver.h"

#include "cameraproc.h"
#include "filesave.h"
#include "payload.h"
#include "qzxing.h"

namespace tessary::cli {

QString decodeFrame(const QImage& image)
{
    if (image.isNull())
        return QString();
    const QImage square = image.copy(centredSquare(image.size()));
    QZXing decoder(QZXing::DecoderFormat_QR_CODE);
    return decoder.decodeImage(square, kCropSide, kCropSide, false);
}

FrameReceiver::Result FrameReceiver::fail(const QString& reason)
{
    m_errorTitle = QStringLiteral("二维码信息错误");
    m_errorText = QStringLiteral("二维码信息错误\n停止接收");
    m_errorReason = reason;
    Result result;
    result.outcome = Outcome::Failed;
    return result;
}

FrameReceiver::Result FrameReceiver::take(const QString& decodedText)
{
    Result result;
    if (decodedText.isEmpty())
        return result;
    Payload payload;
    const PayloadFilter::Verdict verdict = m_filter.check(decodedText, &payload);
    if (verdict == PayloadFilter::NotPayload || verdict == PayloadFilter::Rejected) {
        result.outcome = Outcome::Rejected;
        return result;
    }
    if (verdict == PayloadFilter::AcceptedWithHeader) {
        if (m_collector.acceptHeader(payload.name, payload.count) == BlockCollector::HeaderVerdict::Refused) {
            if (payload.count == 0)
                return fail(QStringLiteral("the first code announces a transfer of no blocks"));
            return fail(QStringLiteral("the first code announces %1 blocks, more than a file of at most %2 bytes needs")
                            .arg(payload.count)
                            .arg(maxFileSize));
        }
        result.header = true;
    }
    switch (m_collector.addBlock(payload.index, payload.block)) {
    case BlockCollector::BlockVerdict::OutOfRange:
        return fail(QStringLiteral("a code carries block %1 of a transfer of %2 blocks")
                        .arg(payload.index)
                        .arg(m_collector.blockCount()));
    case BlockCollector::BlockVerdict::Ignored:
    case BlockCollector::BlockVerdict::Duplicate:
        break;
    case BlockCollector::BlockVerdict::Stored:
    case BlockCollector::BlockVerdict::Completed:
        result.fresh = true;
        break;
    }
    result.outcome = Outcome::Block;
    result.block = payload.index;
    return result;
}

QVector<quint64> FrameReceiver::missingBlocks() const
{
    QVector<quint64> missing;
    for (quint64 i = 0; i < m_collector.blockCount(); ++i) {
        if (!m_collector.hasBlock(i))
            missing.append(i);
    }
    return missing;
}

bool FrameReceiver::rebuild(QByteArray* fileData) const
{
    QByteArray text;
    return m_collector.transferText(&text) && rebuildFile(text, fileData);
}

} // namespace tessary::cli
