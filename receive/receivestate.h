#pragma once

#include "blockcollector.h"
#include "decoderdispatch.h"
#include "heldtransfer.h"
#include "othertransfer.h"
#include "pace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <functional>

namespace tessary {

/// Where a transfer is, for the status line: distinct blocks stored of the total, codes read per second lately
/// (copies too) and the time the missing blocks take at the rate new ones came lately (-1: unknown).
struct ReceiveStatus
{
    quint64 received = 0;
    quint64 total = 0;
    double codesPerSecond = 0;
    qint64 msLeft = -1;
};

/// One thing the receiving side does after an event, for the threaded face to carry out in order.
struct ReceiveOutcome
{
    enum class Kind {
        ResetWorkers, ///< the camera releases its camera and the readers forget their headers and frames
        ForgetHeaders, ///< the readers announce the next header they read again
        StartCamera, ///< open the camera numbered `number`
        Hint, ///< the hint over the picture: `text`
        LostBlocks, ///< the status text: `text`
        CameraButton, ///< the camera button: enabled `flag`, label `text`
        ReceiveButton, ///< the receive button: enabled `flag`, label `text`
        Progress, ///< the progress bar: `number` percent
        ClearView, ///< the picture goes blank
        CameraControls, ///< the mirror and rotate buttons: enabled `flag`
        CameraInfo, ///< the camera's description: `text`
        SaveButton, ///< the save button: shown `flag`
        Message, ///< a box: critical `flag`, title `text`, message `detail`
        AskPath, ///< the save dialog, proposing the name `text`
        AskSwitch, ///< drop the held transfer for the other one named `text` of `number` blocks?
        Status, ///< the status line: `status`
        MissingRanges, ///< the missing blocks in short: `text`
        StatusTimer, ///< tell the status again in `number` ms (-1: not); `flag`: only sooner than one set
        Write, ///< write `bytes` to the path `text`, then report with saveFinished
    };

    explicit ReceiveOutcome(Kind k)
        : kind(k)
    {
    }

    Kind kind;
    bool flag = false;
    qint64 number = 0;
    QString text;
    QString detail;
    QByteArray bytes;
    ReceiveStatus status;
};

using ReceiveOutcomes = QVector<ReceiveOutcome>;

/// The rules of one transfer on the receiving side, with no thread, timer or widget: which transfer is current,
/// which codes count, when the file is rebuilt, asked for, saved or kept, and what the window shows meanwhile.
/// Each event returns what is to be done, in order; blockReceiver carries it out.
class ReceiveState
{
public:
    /// Readers that report headers and blocks: the decoders, then the blend reader, then any other caller.
    static constexpr int blendReader = DecoderDispatch::decoderCount;
    static constexpr int otherReader = DecoderDispatch::decoderCount + 1;
    static constexpr int readerCount = DecoderDispatch::decoderCount + 2;

    static constexpr qint64 statusIntervalMs = 250;
    /// How often the status is told again while no block comes.
    static constexpr qint64 refreshIntervalMs = 1000;

    /// clock: milliseconds that only go forward; a steady clock of its own when none is given.
    explicit ReceiveState(std::function<qint64()> clock = {});

    /// Everything is dropped and the camera closed.
    ReceiveOutcomes clear();
    /// The camera button: opens camera `camera`, or closes the open one (keeping a transfer under way).
    ReceiveOutcomes cameraButton(qint32 camera);
    /// The receive button: starts or pauses receiving.
    ReceiveOutcomes receiveButton();
    /// The camera worker gave up.
    ReceiveOutcomes cameraFailed(const QString& why);
    /// Reader `reader` read a code of this transfer header; its next blocks belong to it.
    ReceiveOutcomes header(int reader, const QString& name, quint64 count);
    /// Reader `reader` read block `index` of the header it announced last.
    ReceiveOutcomes block(int reader, quint64 index, const QString& text);
    /// The save dialog's answer (empty when cancelled).
    ReceiveOutcomes pathAnswered(const QString& path);
    /// The outcome of a Write: written, or failed without knowing (threw).
    ReceiveOutcomes saveFinished(bool written, bool threw, const QString& note = QString());
    /// The save button of a held transfer.
    ReceiveOutcomes saveAgain();
    /// The answer to AskSwitch.
    ReceiveOutcomes switchAnswered(bool switchOver);
    /// A StatusTimer ran out.
    ReceiveOutcomes statusDue();

    bool receiving() const { return m_receiving; }
    bool cameraOpen() const { return m_cameraOpen; }
    const BlockCollector& collector() const { return m_collector; }
    HeldTransfer::State held() const { return m_held.state(); }
    /// The file the blocks rebuilt, kept until it is saved or dropped.
    const QByteArray& rebuiltFile() const { return m_rebuiltFile; }

private:
    void reset(ReceiveOutcomes* out);
    void closeCamera(ReceiveOutcomes* out);
    void dropTransfer();
    void rejectHeader(ReceiveOutcomes* out);
    void foreignBlock(ReceiveOutcomes* out, const QString& name, quint64 count, quint64 index);
    void transferCompleted(ReceiveOutcomes* out);
    void tryNewCopy(ReceiveOutcomes* out, int alternativesBefore);
    void holdUnsaved(ReceiveOutcomes* out, const QString& title, const QString& text);
    void askPath(ReceiveOutcomes* out) const;
    void noteBlock(ReceiveOutcomes* out, BlockCollector::BlockVerdict verdict);
    void reportStatus(ReceiveOutcomes* out, bool now);
    void reportMissing(ReceiveOutcomes* out);
    QString heldText() const;
    void logConflicts(bool rebuilt, qint64 repairedBlock) const;
    qint64 now() const;

    std::function<qint64()> m_clock;
    QElapsedTimer m_steady;
    bool m_receiving = false;
    bool m_cameraOpen = false;
    BlockCollector m_collector;
    HeldTransfer m_held;
    OtherTransfer m_other;
    QByteArray m_rebuiltFile;
    QString m_savePath;
    // The last write put the whole file in place, but its folder could not be synced.
    bool m_savedUnsynced = false;
    // The header each reader announced last: its blocks belong to that transfer until it announces another.
    struct Announced
    {
        QString name;
        quint64 count = 0;
    };
    std::array<Announced, readerCount> m_announced;
    RateMeter m_readRate;
    RateMeter m_newBlockRate;
    StatusPacer m_pacer {statusIntervalMs};
    QString m_missingRanges;
};

} // namespace tessary
