#include "framereceiver.h"

#include "filesave.h"
#include "framegeometry.h"
#include "parallel.h"
#include "payload.h"
#include "qzxing.h"
#include "readall.h"

#include <QRegularExpression>

#include <algorithm>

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
    // Scaled as a decoder worker scales the camera's square.
    const QImage scaled = square.width() > kCropSide
        ? square.scaled(kCropSide, kCropSide, Qt::KeepAspectRatio, Qt::FastTransformation)
        : square;
    const double back = scaled.width() > 0 ? double(square.width()) / scaled.width() : 1;
    const std::vector<QrRead> codes = readAllCodes(scaled);
    if (codes.empty())
        return read;
    read.text = codes.front().text;
    read.level = codes.front().ecLevel;
    for (const QPointF& p : codes.front().position)
        read.position << p * back;
    for (size_t i = 1; i < codes.size(); ++i)
        read.others << codes[i].text;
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
                found[u] = {text, decoder.lastErrorCorrectionLevel(), decoder.lastPosition(), {}};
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

namespace {

// Transfers collected at once. More keys than this are hostile or a very noisy input: the candidate of least
// weight is let go for a new one, so a real transfer that starts late still gets its place. A new one takes the
// weight of the one it replaces, plus its own frame (as in the Space-Saving count of frequent items): a stream of
// one-frame transfers then lets each other go, and never a transfer that comes back at least once in every 15 new
// ones.
constexpr int maxCandidates = 16;
constexpr int maxKeysSeen = 16;

} // namespace

struct FrameReceiver::Candidate
{
    QString name;
    quint64 count = 0;
    qint64 frames = 0;
    qint64 weight = 0; ///< frames, and the weight of the candidate it replaced
    qint64 firstSeen = 0;
    qint64 lastSeen = 0;
    BlockCollector collector;
};

FrameReceiver::FrameReceiver() = default;
FrameReceiver::~FrameReceiver() = default;

void FrameReceiver::noteKey(const QString& name, quint64 count)
{
    const QPair<QString, quint64> key(name, count);
    if (m_keysSeen.size() < maxKeysSeen && !m_keysSeen.contains(key))
        m_keysSeen.append(key);
}

FrameReceiver::Result FrameReceiver::foreign(const QString& name, quint64 count)
{
    ++m_foreignFrames;
    noteKey(name, count);
    Result result;
    result.outcome = Outcome::OtherTransfer;
    return result;
}

int FrameReceiver::candidateFor(const QString& name, quint64 count)
{
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        if (m_candidates[i]->name == name && m_candidates[i]->count == count)
            return int(i);
    }
    auto fresh = std::make_unique<Candidate>();
    if (fresh->collector.acceptHeader(name, count) != BlockCollector::HeaderVerdict::First)
        return -1;
    fresh->name = name;
    fresh->count = count;
    if (int(m_candidates.size()) < maxCandidates) {
        m_candidates.push_back(std::move(fresh));
        return int(m_candidates.size()) - 1;
    }
    // The least weight, the longest unseen among equals; never the leading one.
    int weakest = -1;
    for (int i = 0; i < int(m_candidates.size()); ++i) {
        if (i == m_leader)
            continue;
        const Candidate& c = *m_candidates[size_t(i)];
        if (weakest < 0 || c.weight < m_candidates[size_t(weakest)]->weight
            || (c.weight == m_candidates[size_t(weakest)]->weight
                && c.lastSeen < m_candidates[size_t(weakest)]->lastSeen))
            weakest = i;
    }
    m_foreignFrames += m_candidates[size_t(weakest)]->frames;
    fresh->weight = m_candidates[size_t(weakest)]->weight;
    m_candidates[size_t(weakest)] = std::move(fresh);
    return weakest;
}

FrameReceiver::Result FrameReceiver::take(const QString& decodedText)
{
    static const QRegularExpression pattern(payloadPatternText());
    Result result;
    if (decodedText.isEmpty())
        return result;
    Payload payload;
    if (!readPayload(pattern, decodedText, &payload)) {
        result.outcome = Outcome::Rejected;
        return result;
    }
    if (payload.count == 0 || payload.count > maxBlockCount() || payload.index >= payload.count)
        return foreign(payload.name, payload.count);
    noteKey(payload.name, payload.count);
    const int at = candidateFor(payload.name, payload.count);
    if (at < 0)
        return foreign(payload.name, payload.count);
    Candidate& candidate = *m_candidates[size_t(at)];
    ++candidate.frames;
    ++candidate.weight;
    candidate.lastSeen = ++m_sequence;
    if (candidate.frames == 1)
        candidate.firstSeen = candidate.lastSeen;
    // The lead changes only on more frames: between equals the transfer seen first keeps it.
    if (m_leader < 0 || (at != m_leader && candidate.frames > m_candidates[size_t(m_leader)]->frames)) {
        m_leader = at;
        result.header = true;
    }
    const BlockCollector::BlockVerdict verdict = candidate.collector.addBlock(payload.index, payload.block);
    if (at != m_leader) {
        result.outcome = Outcome::OtherTransfer;
        return result;
    }
    switch (verdict) {
    case BlockCollector::BlockVerdict::OutOfRange:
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

bool FrameReceiver::complete() const
{
    return m_leader >= 0 && m_candidates[size_t(m_leader)]->collector.allReceived();
}

QString FrameReceiver::transferName() const
{
    return m_leader >= 0 ? m_candidates[size_t(m_leader)]->name : QString();
}

quint64 FrameReceiver::blockCount() const
{
    return m_leader >= 0 ? m_candidates[size_t(m_leader)]->count : 0;
}

quint64 FrameReceiver::receivedCount() const
{
    return m_leader >= 0 ? m_candidates[size_t(m_leader)]->collector.receivedCount() : 0;
}

quint64 FrameReceiver::conflicts() const
{
    return m_leader >= 0 ? m_candidates[size_t(m_leader)]->collector.conflicts() : 0;
}

qint64 FrameReceiver::otherTransferFrames() const
{
    qint64 frames = m_foreignFrames;
    for (int i = 0; i < int(m_candidates.size()); ++i) {
        if (i != m_leader)
            frames += m_candidates[size_t(i)]->frames;
    }
    return frames;
}

QStringList FrameReceiver::otherTransferNames() const
{
    // A few names tell the user what else was filmed; a hostile input could carry thousands. Those that held
    // most frames come first (the first seen among equals), then those seen first.
    std::vector<const Candidate*> held;
    for (int i = 0; i < int(m_candidates.size()); ++i) {
        if (i != m_leader)
            held.push_back(m_candidates[size_t(i)].get());
    }
    std::sort(held.begin(), held.end(), [](const Candidate* a, const Candidate* b) {
        return a->frames != b->frames ? a->frames > b->frames : a->firstSeen < b->firstSeen;
    });
    QStringList names;
    for (const Candidate* candidate : held) {
        if (!names.contains(candidate->name) && names.size() < maxOtherNames)
            names.append(candidate->name);
    }
    for (const auto& key : m_keysSeen) {
        const bool leading
            = m_leader >= 0 && key.first == m_candidates[size_t(m_leader)]->name && key.second == blockCount();
        if (!leading && !names.contains(key.first) && names.size() < maxOtherNames)
            names.append(key.first);
    }
    return names;
}

QVector<quint64> FrameReceiver::missingBlocks() const
{
    QVector<quint64> missing;
    if (m_leader < 0)
        return missing;
    return m_candidates[size_t(m_leader)]->collector.missingBlocks();
}

bool FrameReceiver::rebuild(QByteArray* fileData, qint64* repairedBlock) const
{
    if (m_leader < 0) {
        if (repairedBlock)
            *repairedBlock = -1;
        return false;
    }
    return rebuildCollected(m_candidates[size_t(m_leader)]->collector, fileData, repairedBlock);
}

} // namespace tessary::cli
