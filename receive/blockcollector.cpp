/*
 * Gathers the blocks of one transfer into a single table of fixed-size slots, from which the whole
 * text can be copied in one piece. A header has to be accepted first, as it sets the block count
 * and allocates the tables. Each block's first copy goes into its slot and is never overwritten;
 * later copies are compared with it, and differing ones may be kept aside as alternatives. Once
 * every block is in, the text can be assembled from the first copies, or with one alternative put
 * in place of its block.
 */
#include "blockcollector.h"

#include "payload.h"

#include <algorithm>
#include <cstdlib>

namespace tessary {

void BlockCollector::FreeDeleter::operator()(void* p) const
{
    // The tables come from calloc, so they have to go back through free, not delete[].
    std::free(p);
}

BlockCollector::BlockCollector() = default;
BlockCollector::~BlockCollector() = default;

BlockCollector::HeaderVerdict BlockCollector::acceptHeader(const QString& recvFileName, quint64 fullRecvBlocks)
{
    if (fullRecvBlocks == 0)
        return HeaderVerdict::Refused;
    if (m_headerReceived) {
        // The tables are made for one count; blocks counted otherwise belong to another transfer.
        if (recvFileName != m_fileName || fullRecvBlocks != m_blockCount)
            return HeaderVerdict::Refused;
        return HeaderVerdict::Same;
    }
    // Checked before anything is allocated, since the count comes from the header and sets the
    // size of all three tables.
    if (fullRecvBlocks > maxBlockCount())
        return HeaderVerdict::Refused;

    const auto slotCount = static_cast<size_t>(fullRecvBlocks);
    // Zeroed, so no byte of a table is ever read before it was written; calloc leaves the pages of a large
    // table to the system until a block lands in them.
    std::unique_ptr<quint8[], FreeDeleter> seen(static_cast<quint8*>(std::calloc(slotCount, 1)));
    std::unique_ptr<quint8[], FreeDeleter> lengths(static_cast<quint8*>(std::calloc(slotCount, 1)));
    std::unique_ptr<char[], FreeDeleter> text(static_cast<char*>(std::calloc(slotCount, blockSize)));
    if (!seen || !lengths || !text)
        return HeaderVerdict::Refused;

    // The members change only after all three allocations have succeeded; until then the locals
    // free themselves, and a refusal leaves the collector as it was.
    m_blockSeen = std::move(seen);
    m_blockLength = std::move(lengths);
    m_blockText = std::move(text);
    m_headerReceived = true;
    m_fileName = recvFileName;
    m_blockCount = fullRecvBlocks;
    return HeaderVerdict::First;
}

BlockCollector::BlockVerdict BlockCollector::addBlock(quint64 recvBlockIndex, const QString& recvFileHex)
{
    if (!m_headerReceived)
        return BlockVerdict::Ignored;
    if (recvBlockIndex >= m_blockCount)
        return m_allReceived ? BlockVerdict::Ignored : BlockVerdict::OutOfRange;

    const int n = qMin(recvFileHex.size(), blockSize);
    // Cut to blockSize first, so the copy below cannot run into the next block's slot.
    const QByteArray latin1 = recvFileHex.left(n).toLatin1();
    if (m_blockSeen[recvBlockIndex] != 0) {
        const BlockVerdict verdict = compareCopy(recvBlockIndex, latin1);
        return verdict == BlockVerdict::Duplicate && m_allReceived ? BlockVerdict::Ignored : verdict;
    }
    if (m_allReceived)
        return BlockVerdict::Ignored;

    // A flag of its own, because a length of 0 does not mean missing: an empty text is stored as a
    // block too.
    m_blockSeen[recvBlockIndex] = 1;
    m_blockLength[recvBlockIndex] = static_cast<quint8>(n);
    ++m_receivedCount;
    m_textLength += static_cast<quint64>(n);
    std::copy(latin1.constBegin(), latin1.constEnd(), m_blockText.get() + recvBlockIndex * blockSize);

    if (m_receivedCount >= m_blockCount) {
        m_allReceived = true;
        return BlockVerdict::Completed;
    }
    return BlockVerdict::Stored;
}

BlockCollector::BlockVerdict BlockCollector::compareCopy(quint64 index, const QByteArray& copy)
{
    const char* first = m_blockText.get() + index * blockSize;
    if (copy.size() == m_blockLength[index] && std::equal(copy.constBegin(), copy.constEnd(), first))
        return BlockVerdict::Duplicate;
    int kept = 0;
    for (const Alternative& alternative : qAsConst(m_alternatives)) {
        if (alternative.block != index)
            continue;
        // Only kept copies are recognised here. A differing copy that found no room counts as a
        // new conflict each time it comes.
        if (alternative.text == copy)
            return BlockVerdict::Duplicate;
        ++kept;
    }
    // A reader may have returned a wrong text for this block, the first time or now; which one is right only
    // the file's check can tell.
    ++m_conflicts;
    // A short copy of an inner block can never be part of the file.
    const bool possible = copy.size() == blockSize || index + 1 == m_blockCount;
    // With three alternatives kept for a block, a fourth different text is still reported as a
    // Conflict but not stored.
    if (possible && kept < maxAlternativesPerBlock && m_alternatives.size() < maxAlternatives)
        m_alternatives.append({index, copy});
    return BlockVerdict::Conflict;
}

void BlockCollector::clear()
{
    m_blockSeen.reset();
    m_blockLength.reset();
    m_blockText.reset();
    m_headerReceived = false;
    m_allReceived = false;
    m_fileName = QString();
    m_blockCount = 0;
    m_receivedCount = 0;
    m_textLength = 0;
    m_lostBlocksText = QString();
    m_conflicts = 0;
    m_alternatives.clear();
}

bool BlockCollector::hasBlock(quint64 index) const
{
    // The order matters: before a header there is no table, and the index has to be in range
    // before it is used.
    return m_headerReceived && index < m_blockCount && m_blockSeen[index] != 0;
}

QVector<quint64> BlockCollector::missingBlocks() const
{
    QVector<quint64> missing;
    if (!m_headerReceived)
        return missing;
    for (quint64 i = 0; i < m_blockCount; ++i) {
        if (m_blockSeen[i] == 0)
            missing.append(i);
    }
    return missing;
}

qint32 BlockCollector::progress() const
{
    if (m_blockCount == 0)
        return 0;
    // Integer division: 199 of 200 blocks give 99, so 100 appears only when none is missing.
    return static_cast<qint32>(m_receivedCount * 100 / m_blockCount);
}

QString BlockCollector::statusText()
{
    // With 150 blocks, 49 received leave 101 missing and the short text; 50 received leave 100,
    // which are listed. Before a header both counts are 0, so the heading comes back without
    // numbers.
    if (m_blockCount - m_receivedCount > maxListedMissing)
        return QStringLiteral("正在接收");
    m_lostBlocksText = QStringLiteral("缺少以下二维码：\n");
    for (quint64 i : missingBlocks())
        m_lostBlocksText += QString::number(i, 10) + QLatin1Char(' ');
    return m_lostBlocksText;
}

bool BlockCollector::transferText(QByteArray* text) const
{
    return assembleText(text, nullptr);
}

bool BlockCollector::transferText(QByteArray* text, int alternative) const
{
    if (alternative < 0 || alternative >= m_alternatives.size())
        return false;
    return assembleText(text, &m_alternatives.at(alternative));
}

bool BlockCollector::assembleText(QByteArray* text, const Alternative* substitute) const
{
    if (!m_headerReceived || m_blockCount == 0)
        return false;
    // The length the block will have in this assembly, so an alternative is held to the same rule
    // as a first copy.
    auto lengthOf = [&](quint64 i) {
        return substitute && substitute->block == i ? substitute->text.size() : int(m_blockLength[i]);
    };
    for (quint64 i = 0; i < m_blockCount; ++i) {
        if (m_blockSeen[i] == 0)
            return false;
        if (i + 1 < m_blockCount && lengthOf(i) != blockSize)
            return false;
    }
    // Full inner blocks lie end to end in the table, so one copy takes them all: three blocks with
    // a last one of 20 characters give 2 * 140 + 20 = 300. An alternative for the last block may
    // make the text longer or shorter.
    const quint64 length = (m_blockCount - 1) * blockSize + static_cast<quint64>(lengthOf(m_blockCount - 1));
    QByteArray assembled(m_blockText.get(), static_cast<int>(length));
    // Written over the assembled copy only; the table keeps the first copy, so each alternative is
    // tried against the same base.
    if (substitute)
        std::copy(substitute->text.constBegin(), substitute->text.constEnd(),
                  assembled.data() + substitute->block * blockSize);
    *text = assembled;
    return true;
}

} // namespace tessary
