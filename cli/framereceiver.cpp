#include "framereceiver.h"

#include "cameraproc.h"
#include "filesave.h"
#include "parallel.h"
#include "payload.h"
#include "qzxing.h"

namespace tessary::cli {

namespace {

constexpr int maxOtherNames = 3;

} // namespace

FrameRead readFrame(const QImage& image)
{
    FrameRead read;
    if (image.isNull())
        return read;
    const QImage square = image.copy(centredSquare(image.size()));
    QZXing decoder(QZXing::DecoderFormat_QR_CODE);
    read.text = decoder.decodeImage(square, kCropSide, kCropSide, false);
    read.level = decoder.lastErrorCorrectionLevel();
    read.position = decoder.lastPosition();
    return read;
}

QString decodeFrame(const QImage& image)
{
    return readFrame(image).text;
}

namespace {

// readFrames, where the first frame's own read may be known already.
QVector<FrameRead> readInOrder(QThreadPool* pool, const QVector<QImage>& frames, const FrameRead& before,
                               const FrameRead* firstRead)
{
    QVector<FrameRead> reads(frames.size());
    FrameRead* read = reads.data(); // detached once here, not from the threads
    const int from = firstRead && !frames.isEmpty() ? 1 : 0;
    if (from)
        read[0] = *firstRead;
    runParallel(pool, frames.size() - from, [&](int i) { read[from + i] = readFrame(frames.at(from + i)); });

    QVector<int> unread;
    for (int i = 0; i < frames.size(); ++i) {
        if (read[i].text.isEmpty() && !frames.at(i).isNull())
            unread.append(i);
    }
    QVector<FrameRead> separated(unread.size());
    FrameRead* found = separated.data();
    runParallel(pool, unread.size(), [&](int u) {
        const int i = unread.at(u);
        const FrameRead& previous = i > 0 ? read[i - 1] : before;
        const FrameRead none;
        const FrameRead& next = i + 1 < frames.size() ? read[i + 1] : none;
        const QImage square = frames.at(i).copy(centredSquare(frames.at(i).size()));
        QZXing decoder(QZXing::DecoderFormat_QR_CODE);
        for (const FrameRead* beside : {&previous, &next}) {
            if (beside->text.isEmpty())
                continue;
            const QString text = decoder.decodeBlend(square, beside->text, beside->level, beside->position);
            if (!text.isEmpty()) {
                found[u] = {text, decoder.lastErrorCorrectionLevel(), decoder.lastPosition()};
                return;
            }
        }
    });
    for (int u = 0; u < unread.size(); ++u)
        read[unread.at(u)] = separated.at(u);
    return reads;
}

} // namespace

QVector<FrameRead> readFrames(QThreadPool* pool, const QVector<QImage>& frames, const FrameRead& before)
{
    return readInOrder(pool, frames, before, nullptr);
}

QVector<FrameRead> FrameReader::read(const QVector<QImage>& frames, bool last)
{
    if (frames.isEmpty() && !last)
        return {};
    QVector<QImage> all;
    if (m_holding)
        all.append(m_held);
    all += frames;
    if (all.isEmpty())
        return {};
    QVector<FrameRead> reads = readInOrder(m_pool, all, m_beforeHeld, m_holding ? &m_heldRead : nullptr);
    m_holding = false;
    m_held = QImage();
    if (last) {
        m_beforeHeld = reads.last();
        return reads;
    }
    if (reads.size() >= 2)
        m_beforeHeld = reads.at(reads.size() - 2);
    m_held = all.last();
    m_heldRead = reads.last();
    m_holding = true;
    reads.removeLast();
    return reads;
}

FrameReceiver::Result FrameReceiver::fail(const QString& reason)
{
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
    if (verdict == PayloadFilter::NotPayload) {
        result.outcome = Outcome::Rejected;
        return result;
    }
    if (verdict == PayloadFilter::Rejected) {
        ++m_otherFrames;
        // A few names tell the user what else was filmed; a hostile input could carry thousands.
        if (m_otherNames.size() < maxOtherNames && !m_otherNames.contains(payload.name))
            m_otherNames.append(payload.name);
        result.outcome = Outcome::OtherTransfer;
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
    case BlockCollector::BlockVerdict::Conflict:
        result.conflict = true;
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

bool FrameReceiver::rebuild(QByteArray* fileData, qint64* repairedBlock) const
{
    return rebuildCollected(m_collector, fileData, repairedBlock);
}

} // namespace tessary::cli
