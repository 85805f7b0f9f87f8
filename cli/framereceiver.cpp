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
// ones. The one most frames hold so far is never let go.
constexpr int maxCandidates = 16;

// What a stored block tells the caller: new to its transfer, or at odds with a copy kept before.
void noteVerdict(FrameReceiver::Result* result, BlockCollector::BlockVerdict verdict)
{
    if (verdict == BlockCollector::BlockVerdict::Conflict)
        result->conflict = true;
    else if (verdict == BlockCollector::BlockVerdict::Stored || verdict == BlockCollector::BlockVerdict::Completed)
        result->fresh = true;
}

} // namespace

struct FrameReceiver::Candidate
{
    QString name;
    quint64 count = 0;
    quint64 id = 0;
    qint64 frames = 0; ///< since it was last taken in
    qint64 weight = 0; ///< frames, and the weight of the candidate it replaced
    qint64 lastSeen = 0;
    BlockCollector collector;
};

FrameReceiver::FrameReceiver() = default;
FrameReceiver::~FrameReceiver() = default;

FrameReceiver::Result FrameReceiver::foreign()
{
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
    fresh->id = ++m_lastId;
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
    if (m_recollecting)
        return recollect(payload.name, payload.count, payload.index, payload.block);
    ++m_payloadFrames;
    const Key key(payload.name, payload.count);
    auto counted = m_counts.find(key);
    if (counted == m_counts.end()) {
        // Beyond this many transfers the input is hostile: a new one is no longer told apart.
        if (m_counts.size() >= maxCounted)
            return foreign();
        Count fresh;
        fresh.firstSeen = ++m_sequence;
        fresh.possible = payload.count > 0 && payload.count <= maxBlockCount();
        counted = m_counts.insert(key, fresh);
    }
    // A block number beyond the count is a misread: its frame counts for no transfer.
    if (!counted->possible || payload.index >= payload.count)
        return foreign();
    ++counted->frames;
    const int at = candidateFor(payload.name, payload.count);
    if (at < 0) {
        counted->possible = false;
        return foreign();
    }
    Candidate& candidate = *m_candidates[size_t(at)];
    ++candidate.frames;
    ++candidate.weight;
    candidate.lastSeen = ++m_sequence;
    // The lead changes only on more frames: between equals the transfer seen first keeps it.
    if (m_leader < 0 || (at != m_leader && counted->frames > m_counts.value(m_leadingKey).frames)) {
        m_leader = at;
        m_leadingKey = key;
        result.header = true;
    }
    noteVerdict(&result, candidate.collector.addBlock(payload.index, payload.block));
    result.outcome = at == m_leader ? Outcome::Block : Outcome::OtherTransfer;
    result.block = payload.index;
    result.transfer = candidate.id;
    return result;
}

FrameReceiver::Result FrameReceiver::recollect(const QString& name, quint64 count, quint64 index, const QString& block)
{
    Candidate& candidate = *m_candidates.front();
    if (name != candidate.name || count != candidate.count || index >= count)
        return foreign();
    ++candidate.frames;
    Result result;
    noteVerdict(&result, candidate.collector.addBlock(index, block));
    result.outcome = Outcome::Block;
    result.block = index;
    result.transfer = candidate.id;
    return result;
}

bool FrameReceiver::leadingFramesLost() const
{
    return m_leader >= 0 && m_candidates[size_t(m_leader)]->frames < m_counts.value(m_leadingKey).frames;
}

void FrameReceiver::recollectLeading()
{
    if (m_leader < 0)
        return;
    auto again = std::make_unique<Candidate>();
    again->collector.acceptHeader(m_leadingKey.first, m_leadingKey.second);
    again->name = m_leadingKey.first;
    again->count = m_leadingKey.second;
    again->id = ++m_lastId;
    m_candidates.clear();
    m_candidates.push_back(std::move(again));
    m_leader = 0;
    m_recollecting = true;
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

quint64 FrameReceiver::transferId() const
{
    return m_leader >= 0 ? m_candidates[size_t(m_leader)]->id : 0;
}

bool FrameReceiver::collects(quint64 transfer) const
{
    return std::any_of(m_candidates.begin(), m_candidates.end(),
                       [transfer](const std::unique_ptr<Candidate>& c) { return c->id == transfer; });
}

quint64 FrameReceiver::conflicts() const
{
    return m_leader >= 0 ? m_candidates[size_t(m_leader)]->collector.conflicts() : 0;
}

qint64 FrameReceiver::transferFrames() const
{
    return m_leader >= 0 ? m_counts.value(m_leadingKey).frames : 0;
}

qint64 FrameReceiver::otherTransferFrames() const
{
    return m_payloadFrames - transferFrames();
}

QStringList FrameReceiver::otherTransferNames() const
{
    // A few names tell the user what else was filmed; a hostile input could carry thousands. Those that held
    // most frames come first, the first seen among equals.
    constexpr int maxNames = 3;
    std::vector<std::pair<const Key*, const Count*>> others;
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it) {
        if (m_leader < 0 || it.key() != m_leadingKey)
            others.emplace_back(&it.key(), &it.value());
    }
    const auto before = [](const std::pair<const Key*, const Count*>& a, const std::pair<const Key*, const Count*>& b) {
        return a.second->frames != b.second->frames ? a.second->frames > b.second->frames
                                                    : a.second->firstSeen < b.second->firstSeen;
    };
    QStringList names;
    // Partly sorted a few at a time: one name may stand for several block counts.
    for (size_t sorted = 0; sorted < others.size() && names.size() < maxNames;) {
        const size_t upto = std::min(others.size(), sorted + maxNames * 4);
        std::partial_sort(others.begin() + std::ptrdiff_t(sorted), others.begin() + std::ptrdiff_t(upto), others.end(),
                          before);
        for (; sorted < upto && names.size() < maxNames; ++sorted) {
            if (!names.contains(others[sorted].first->first))
                names.append(others[sorted].first->first);
        }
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
