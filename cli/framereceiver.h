#pragma once

#include "blockcollector.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPair>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace tessary::cli {

/// What was read in a camera frame: the text (empty when nothing), its level and the symbol's corners in the
/// centred square.
struct FrameRead
{
    QString text;
    QString level;
    QPolygonF position;
    QStringList others; ///< the texts of the frame's further codes (a picture of several codes)
};

/// The QR codes in an image taken as a camera frame: the centred square the camera worker cuts, read the way a
/// decoder worker reads it, and every further code of a picture of several. Safe to call from several threads.
FrameRead readFrame(const QImage& image);
/// The text readFrame finds; empty when no code was found.
QString decodeFrame(const QImage& image);

/// Reads frames taken one after another on the pool. A frame that reads as nothing, beside one that read a
/// code, may have been exposed while the screen changed codes: it is read once more knowing that code, and
/// takes the other code it holds. before: what was read in the frame just before the first (may be empty).
QVector<FrameRead> readFrames(QThreadPool* pool, const QVector<QImage>& frames, const FrameRead& before = {});

/// Reads a stream of frames batch by batch with readFrames, holding back the last frame of each batch until
/// the frame after it has been read, so that a batch's end loses no separation.
class FrameReader
{
public:
    explicit FrameReader(QThreadPool* pool)
        : m_pool(pool)
    {
    }

    /// Reads the next frames of the stream. Returns the reads now settled, oldest first: the frame held back
    /// before and these frames but the last, which is held back; with last, all of them.
    QVector<FrameRead> read(const QVector<QImage>& frames, bool last);
    bool holding() const { return m_holding; }

private:
    QThreadPool* m_pool;
    bool m_holding = false;
    QImage m_held;
    FrameRead m_heldRead; // its first read, before the frame after it was known
    FrameRead m_beforeHeld;
};

/// One transfer put together from decoded frame texts. Every transfer whose codes are read is counted, and up to
/// 16 are collected apart; the one most frames hold is the transfer, and a frame of any other is foreign: a stray
/// or misread first code decides nothing. A payload that no transfer can hold (no blocks, more blocks than a 5 MiB
/// file needs, a block number beyond its count) is foreign as well.
///
/// The transfer most frames hold is never let go, but it may have been let go before it held most frames (more
/// than 16 transfers, its frames far apart): then leadingFramesLost() tells so, and the caller takes every frame
/// again after recollectLeading().
class FrameReceiver
{
public:
    enum class Outcome {
        NoCode, ///< no QR code in the frame
        Rejected, ///< not a payload
        OtherTransfer, ///< a payload of another transfer than the one most frames held so far
        Block, ///< a block of the transfer (new or a repeat)
    };
    struct Result
    {
        Outcome outcome = Outcome::NoCode;
        quint64 block = 0; ///< for a payload collected, of whichever transfer
        bool fresh = false; ///< the block was not stored before
        bool header = false; ///< this frame made its transfer the leading one (the first payload, or a change)
        bool conflict = false; ///< the block's text differs from every copy of it read before
        quint64 transfer = 0; ///< the collected transfer the payload went to, as transferId() names it; 0 for none
    };

    /// Transfers told apart at most; the frames of further new ones are foreign.
    static constexpr int maxCounted = 1 << 18;

    FrameReceiver();
    ~FrameReceiver();
    FrameReceiver(const FrameReceiver&) = delete;
    FrameReceiver& operator=(const FrameReceiver&) = delete;

    Result take(const QString& decodedText);

    bool headerReceived() const { return m_leader >= 0; }
    bool complete() const;
    QString transferName() const;
    quint64 blockCount() const;
    quint64 receivedCount() const;
    QVector<quint64> missingBlocks() const;
    /// The collected transfer that leads now, as Result::transfer names it; 0 before any payload. A frame whose
    /// result named another (or none) did not give a block of the transfer, whatever it was told at the time.
    quint64 transferId() const;
    /// Whether the transfer of that id is still collected.
    bool collects(quint64 transfer) const;
    /// Frames that held a payload of another transfer than the leading one, or one no transfer can hold, and
    /// the names of those transfers (the first few, those of most frames first).
    qint64 otherTransferFrames() const;
    QStringList otherTransferNames() const;
    /// Frames that held a payload of the leading transfer.
    qint64 transferFrames() const;

    /// Whether some frames of the leading transfer were taken while it was not collected.
    bool leadingFramesLost() const;
    /// Forgets every block and collects the leading transfer alone: every frame is to be taken again, in any
    /// order. The frames counted so far stay as they are; frames taken from now on count for nothing but blocks.
    void recollectLeading();

    /// Copies of a block whose text differed from every copy of it read before.
    quint64 conflicts() const;
    /// The file's bytes once complete; false when the blocks do not make up a file (a corrupt block). When the
    /// first copies do not, the differing copies are tried one at a time; repairedBlock gets the block whose
    /// later copy made the file, or -1.
    bool rebuild(QByteArray* fileData, qint64* repairedBlock = nullptr) const;

private:
    using Key = QPair<QString, quint64>;
    struct Candidate;
    struct Count
    {
        qint64 frames = 0;
        qint64 firstSeen = 0;
        bool possible = true; ///< a transfer can hold the payload
    };
    int candidateFor(const QString& name, quint64 count);
    Result foreign();
    Result recollect(const QString& name, quint64 count, quint64 index, const QString& block);

    std::vector<std::unique_ptr<Candidate>> m_candidates;
    int m_leader = -1;
    Key m_leadingKey;
    QHash<Key, Count> m_counts; // every transfer seen, by its frames (up to maxCounted of them)
    qint64 m_payloadFrames = 0;
    qint64 m_sequence = 0;
    quint64 m_lastId = 0;
    bool m_recollecting = false;
};

} // namespace tessary::cli
