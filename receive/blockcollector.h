#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

namespace tessary {

/// Collects the blocks of one transfer: checks headers, stores each block once in its 140-character slot,
/// tells the progress and the missing blocks, and hands out the Base64 text once every block is in.
class BlockCollector
{
public:
    enum class HeaderVerdict {
        First, ///< the tables were made for this header
        Same, ///< the header of the transfer under way
        Refused, ///< another name or count than the transfer under way, a count of 0, or more than a file can need
    };
    enum class BlockVerdict {
        Ignored, ///< no header yet, or the transfer is complete and the copy adds nothing
        OutOfRange, ///< the index is not below the block count
        Duplicate, ///< the same text as a copy kept before
        Conflict, ///< a text that differs from every copy of the block kept before; kept while there is room
        Stored,
        Completed, ///< stored, and it was the last one missing
    };

    /// Above this many missing blocks the status line does not list them.
    static constexpr quint64 maxListedMissing = 100;
    /// Differing copies kept besides a block's first copy, per block and in all: a reader that returned a wrong
    /// text for a block is rare, and each kept copy costs one more try when the file does not uncompress.
    static constexpr int maxAlternativesPerBlock = 3;
    static constexpr int maxAlternatives = 64;

    BlockCollector();
    ~BlockCollector();
    BlockCollector(const BlockCollector&) = delete;
    BlockCollector& operator=(const BlockCollector&) = delete;

    /// A refused header changes nothing; the caller drops the transfer.
    HeaderVerdict acceptHeader(const QString& recvFileName, quint64 fullRecvBlocks);
    /// A block after completion is still compared: a differing copy is kept, the others are Ignored.
    BlockVerdict addBlock(quint64 recvBlockIndex, const QString& recvFileHex);
    /// Releases the tables and forgets the transfer.
    void clear();

    bool headerReceived() const { return m_headerReceived; }
    bool allReceived() const { return m_allReceived; }
    const QString& fileName() const { return m_fileName; }
    quint64 blockCount() const { return m_blockCount; }
    quint64 receivedCount() const { return m_receivedCount; }
    quint64 textLength() const { return m_textLength; }
    bool hasBlock(quint64 index) const;
    /// The numbers of the blocks not stored yet, ascending; none before a header.
    QVector<quint64> missingBlocks() const;

    /// Received blocks in percent, rounded down.
    qint32 progress() const;
    /// "正在接收" while more than maxListedMissing blocks are missing, else "缺少以下二维码：\n" and each
    /// missing block number followed by a blank.
    QString statusText();
    /// The Base64 text of the file: every block in order. False (and text left alone) unless all blocks are in
    /// and every block but the last is full, as a short inner block would leave a hole in the text.
    bool transferText(QByteArray* text) const;
    /// Copies of a block that differed from every copy kept before (kept or not, as the bounds allow).
    quint64 conflicts() const { return m_conflicts; }
    /// Differing copies kept, at most maxAlternatives.
    int alternativeCount() const { return m_alternatives.size(); }
    /// The block whose copy is alternative number `alternative` (0 to alternativeCount() - 1).
    quint64 alternativeBlock(int alternative) const { return m_alternatives.at(alternative).block; }
    /// transferText with alternative number `alternative` in place of its block's first copy.
    bool transferText(QByteArray* text, int alternative) const;

private:
    struct Alternative
    {
        quint64 block;
        QByteArray text;
    };

    BlockVerdict compareCopy(quint64 index, const QByteArray& copy);
    bool assembleText(QByteArray* text, const Alternative* substitute) const;

    bool m_headerReceived = false;
    bool m_allReceived = false;
    QString m_fileName;
    quint64 m_blockCount = 0;
    quint64 m_receivedCount = 0;
    quint64 m_textLength = 0;
    QString m_lostBlocksText;
    quint64 m_conflicts = 0;
    QVector<Alternative> m_alternatives;
    struct FreeDeleter
    {
        void operator()(void* p) const;
    };
    std::unique_ptr<quint8[], FreeDeleter> m_blockSeen;
    std::unique_ptr<quint8[], FreeDeleter> m_blockLength;
    std::unique_ptr<char[], FreeDeleter> m_blockText;
};

} // namespace tessary
