#include "receivestate.h"

#include "blockranges.h"
#include "filesave.h"
#include "receivetexts.h"
#include "safename.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

namespace tessary {

namespace {

// Rare events worth a line on the terminal; the window shows nothing of them.
Q_LOGGING_CATEGORY(receiveLog, "tessary.receive")

using Kind = ReceiveOutcome::Kind;

ReceiveOutcome outcome(Kind kind, bool flag = false, const QString& text = QString())
{
    ReceiveOutcome o(kind);
    o.flag = flag;
    o.text = text;
    return o;
}

ReceiveOutcome textOutcome(Kind kind, const QString& text)
{
    return outcome(kind, false, text);
}

ReceiveOutcome numberOutcome(Kind kind, qint64 number, bool flag = false)
{
    ReceiveOutcome o(kind);
    o.number = number;
    o.flag = flag;
    return o;
}

ReceiveOutcome message(bool critical, const QString& title, const QString& text)
{
    ReceiveOutcome o = outcome(Kind::Message, critical, title);
    o.detail = text;
    return o;
}

} // namespace

ReceiveState::ReceiveState(std::function<qint64()> clock)
    : m_clock(std::move(clock))
{
    m_steady.start();
}

qint64 ReceiveState::now() const
{
    return m_clock ? m_clock() : m_steady.elapsed();
}

void ReceiveState::dropTransfer()
{
    m_collector.clear();
    m_held.clear();
    m_other.clear();
    m_rebuiltFile = QByteArray();
    m_savedUnsynced = false;
    m_readRate.clear();
    m_newBlockRate.clear();
}

ReceiveOutcomes ReceiveState::clear()
{
    ReceiveOutcomes out;
    reset(&out);
    return out;
}

void ReceiveState::reset(ReceiveOutcomes* out)
{
    out->append(outcome(Kind::ResetWorkers));
    dropTransfer();
    m_cameraOpen = false;
    m_receiving = false;

    out->append(textOutcome(Kind::Hint, texts::aimHint()));
    out->append(textOutcome(Kind::LostBlocks, QString("")));
    out->append(outcome(Kind::CameraButton, true, texts::openCamera()));
    out->append(outcome(Kind::ReceiveButton, false, texts::startReceiving()));
    out->append(numberOutcome(Kind::Progress, 0));
    out->append(outcome(Kind::ClearView));
    out->append(outcome(Kind::CameraControls, false));
    out->append(textOutcome(Kind::CameraInfo, QString("")));
    out->append(outcome(Kind::SaveButton, false));
    reportStatus(out, true);
    reportMissing(out);
}

void ReceiveState::closeCamera(ReceiveOutcomes* out)
{
    // As a reset, but the transfer stays: the readers forget its header and announce it again when its codes
    // are read after the camera is opened again.
    out->append(outcome(Kind::ResetWorkers));
    m_cameraOpen = false;
    m_receiving = false;

    out->append(textOutcome(Kind::Hint, texts::aimHint()));
    out->append(textOutcome(Kind::LostBlocks, heldText()));
    out->append(outcome(Kind::CameraButton, true, texts::openCamera()));
    out->append(outcome(Kind::ReceiveButton, false, texts::startReceiving()));
    out->append(outcome(Kind::ClearView));
    out->append(outcome(Kind::CameraControls, false));
    out->append(textOutcome(Kind::CameraInfo, QString("")));

    m_readRate.clear();
    m_newBlockRate.clear();
    reportStatus(out, true);
}

QString ReceiveState::heldText() const
{
    switch (m_held.state()) {
    case HeldTransfer::State::Checking:
        return texts::checking();
    case HeldTransfer::State::Held:
        return m_savedUnsynced ? texts::savedUnsynced() : texts::unsaved();
    case HeldTransfer::State::AwaitingPath:
        return texts::complete();
    case HeldTransfer::State::Collecting:
        return m_cameraOpen ? texts::receiving() : texts::cameraClosed();
    case HeldTransfer::State::Empty:
        break;
    }
    return QString("");
}

ReceiveOutcomes ReceiveState::cameraButton(qint32 camera)
{
    ReceiveOutcomes out;
    if (m_cameraOpen) {
        // Closing the camera keeps what was received; only an empty receiver is reset.
        if (m_collector.headerReceived())
            closeCamera(&out);
        else
            reset(&out);
        return out;
    }
    out.append(numberOutcome(Kind::StartCamera, camera));
    m_cameraOpen = true;
    out.append(outcome(Kind::CameraButton, true, texts::closeCamera()));
    out.append(outcome(Kind::ReceiveButton, true, texts::startReceiving()));
    out.append(outcome(Kind::CameraControls, true));
    return out;
}

ReceiveOutcomes ReceiveState::receiveButton()
{
    ReceiveOutcomes out;
    if (m_receiving) {
        m_receiving = false;
        out.append(outcome(Kind::ReceiveButton, true, texts::startReceiving()));
        // "正在接收" would be untrue now; a list of missing blocks or a held file's text stays.
        const bool listed = m_collector.headerReceived()
            && m_collector.blockCount() - m_collector.receivedCount() <= BlockCollector::maxListedMissing;
        if (m_held.state() == HeldTransfer::State::Empty
            || (m_held.state() == HeldTransfer::State::Collecting && !listed))
            out.append(textOutcome(Kind::LostBlocks, texts::paused()));
        // Paused, the line keeps the count but no rate or time left.
        reportStatus(&out, true);
        return out;
    }
    m_receiving = true;
    // A header that came in while paused was dropped, and its reader would not announce it again.
    if (!m_collector.headerReceived())
        out.append(outcome(Kind::ForgetHeaders));
    out.append(outcome(Kind::ReceiveButton, true, texts::stopReceiving()));
    const bool waiting = m_held.state() == HeldTransfer::State::Checking || m_held.state() == HeldTransfer::State::Held;
    out.append(textOutcome(Kind::LostBlocks, waiting ? heldText() : texts::receiving()));
    reportStatus(&out, true);
    return out;
}

ReceiveOutcomes ReceiveState::cameraFailed(const QString& why)
{
    ReceiveOutcomes out;
    if (!m_collector.headerReceived()) {
        reset(&out);
        out.append(message(true, texts::errorTitle(), texts::errorText(why)));
        return out;
    }
    closeCamera(&out);
    out.append(message(true, texts::errorTitle(), texts::cameraLostText(why)));
    return out;
}

void ReceiveState::rejectHeader(ReceiveOutcomes* out)
{
    out->append(message(true, texts::headerErrorTitle(), texts::headerErrorText()));
    reset(out);
}

ReceiveOutcomes ReceiveState::header(int reader, const QString& name, quint64 count)
{
    ReceiveOutcomes out;
    // Noted even while paused: the reader's next blocks belong to this header whatever is done with it here.
    Announced& from = m_announced[size_t(qBound(0, reader, otherReader))];
    from.name = name;
    from.count = count;
    if (!m_receiving)
        return out;
    switch (m_collector.acceptHeader(name, count)) {
    case BlockCollector::HeaderVerdict::First:
        m_held.begin();
        m_other.clear();
        return out;
    case BlockCollector::HeaderVerdict::Same:
        return out;
    case BlockCollector::HeaderVerdict::Refused:
        break;
    }
    // With nothing received yet nothing is lost by the reset.
    if (!m_collector.headerReceived()) {
        rejectHeader(&out);
        return out;
    }
    // A code of another transfer: the transfer under way stays, and that reader's blocks are told apart by the
    // header it announced until it announces this transfer's again.
    return out;
}

ReceiveOutcomes ReceiveState::block(int reader, quint64 index, const QString& text)
{
    ReceiveOutcomes out;
    const Announced& from = m_announced[size_t(qBound(0, reader, otherReader))];
    if (!m_receiving)
        return out;
    if (m_collector.headerReceived()
        && (from.name != m_collector.fileName() || from.count != m_collector.blockCount())) {
        out.append(textOutcome(Kind::Hint, texts::wrongCodeHint()));
        foreignBlock(&out, from.name, from.count, index);
        return out;
    }
    out.append(textOutcome(Kind::Hint, texts::currentCodeHint(index)));
    const int alternativesBefore = m_collector.alternativeCount();
    const BlockCollector::BlockVerdict verdict = m_collector.addBlock(index, text);
    noteBlock(&out, verdict);
    if (m_collector.headerReceived() && verdict != BlockCollector::BlockVerdict::OutOfRange)
        m_other.ownCode();
    switch (verdict) {
    case BlockCollector::BlockVerdict::Ignored:
    case BlockCollector::BlockVerdict::Duplicate:
        break;
    case BlockCollector::BlockVerdict::Conflict:
        tryNewCopy(&out, alternativesBefore);
        break;
    case BlockCollector::BlockVerdict::OutOfRange:
        // A misread index: the code is of no use, but the blocks received so far are.
        qCInfo(receiveLog).noquote()
            << QStringLiteral("block %1 of %2 blocks ignored").arg(index).arg(m_collector.blockCount());
        break;
    case BlockCollector::BlockVerdict::Stored:
        out.append(textOutcome(Kind::LostBlocks, m_collector.statusText()));
        out.append(numberOutcome(Kind::Progress, m_collector.progress()));
        reportMissing(&out);
        break;
    case BlockCollector::BlockVerdict::Completed:
        transferCompleted(&out);
        break;
    }
    return out;
}

void ReceiveState::askPath(ReceiveOutcomes* out) const
{
    // The name comes from the codes: a slash or ".." in it would open the save dialog in another folder.
    out->append(textOutcome(Kind::AskPath, safeFileName(m_collector.fileName())));
}

void ReceiveState::transferCompleted(ReceiveOutcomes* out)
{
    QByteArray file;
    qint64 repairedBlock = -1;
    bool rebuilt = false;
    // Rebuilt now, before any dialog: a block read wrong is found while its codes can still be read again.
    try {
        rebuilt = rebuildCollected(m_collector, &file, &repairedBlock);
    } catch (...) {
        rebuilt = false;
    }
    if (rebuilt)
        m_rebuiltFile = file;
    logConflicts(rebuilt, repairedBlock);
    const HeldTransfer::Action action = m_held.complete(rebuilt);
    out->append(textOutcome(Kind::LostBlocks, heldText()));
    out->append(numberOutcome(Kind::Progress, m_collector.progress()));
    reportMissing(out);
    if (action == HeldTransfer::Action::AskPath)
        askPath(out);
}

void ReceiveState::tryNewCopy(ReceiveOutcomes* out, int alternativesBefore)
{
    if (m_held.state() != HeldTransfer::State::Checking || m_collector.alternativeCount() == alternativesBefore)
        return;
    // Only the copy just kept is new; the others were tried before.
    QByteArray text;
    QByteArray file;
    bool rebuilt = false;
    try {
        rebuilt = m_collector.transferText(&text, alternativesBefore) && rebuildFile(text, &file);
    } catch (...) {
        rebuilt = false;
    }
    if (!rebuilt)
        return;
    m_rebuiltFile = file;
    logConflicts(true, qint64(m_collector.alternativeBlock(alternativesBefore)));
    if (m_held.mended() != HeldTransfer::Action::AskPath)
        return;
    out->append(textOutcome(Kind::LostBlocks, texts::complete()));
    askPath(out);
}

void ReceiveState::foreignBlock(ReceiveOutcomes* out, const QString& name, quint64 count, quint64 index)
{
    // A reader that announced no usable header, or a question over an open save dialog, is not counted.
    if (count == 0 || m_held.state() == HeldTransfer::State::AwaitingPath)
        return;
    if (m_other.foreignCode(name, count, index)) {
        ReceiveOutcome ask = numberOutcome(Kind::AskSwitch, qint64(count));
        ask.text = name;
        out->append(ask);
    }
}

ReceiveOutcomes ReceiveState::switchAnswered(bool switchOver)
{
    ReceiveOutcomes out;
    if (!m_other.answered(switchOver))
        return out;
    // The user gave up the held transfer for the other one; the camera stays as it is.
    dropTransfer();
    out.append(outcome(Kind::SaveButton, false));
    out.append(textOutcome(Kind::LostBlocks, m_receiving ? texts::receiving() : QString("")));
    out.append(numberOutcome(Kind::Progress, 0));
    reportStatus(&out, true);
    reportMissing(&out);
    // The readers announce the other transfer's header again, which starts it.
    out.append(outcome(Kind::ForgetHeaders));
    return out;
}

ReceiveOutcomes ReceiveState::saveAgain()
{
    ReceiveOutcomes out;
    if (m_held.saveAgain() != HeldTransfer::Action::AskPath)
        return out;
    out.append(outcome(Kind::SaveButton, false));
    out.append(textOutcome(Kind::LostBlocks, texts::complete()));
    askPath(&out);
    return out;
}

void ReceiveState::holdUnsaved(ReceiveOutcomes* out, const QString& title, const QString& text)
{
    out->append(textOutcome(Kind::LostBlocks, heldText()));
    out->append(outcome(Kind::SaveButton, true));
    out->append(message(true, title, text + QLatin1Char('\n') + texts::kept()));
}

ReceiveOutcomes ReceiveState::pathAnswered(const QString& path)
{
    ReceiveOutcomes out;
    switch (m_held.pathAnswered(path.isEmpty())) {
    case HeldTransfer::Action::NotComplete:
        out.append(message(true, texts::notSavedTitle(), texts::notCompleteText()));
        // Blocks received stay; only an empty receiver is reset.
        if (!m_collector.headerReceived())
            reset(&out);
        break;
    case HeldTransfer::Action::GiveUp:
        holdUnsaved(&out, texts::notSavedTitle(), texts::notSavedTitle());
        break;
    case HeldTransfer::Action::AskPathAgain:
        out.append(message(true, texts::choosePathTitle(), texts::choosePathTitle()));
        askPath(&out);
        break;
    case HeldTransfer::Action::Save: {
        m_savePath = path;
        out.append(textOutcome(Kind::LostBlocks, texts::decoding()));
        // The path is chosen: the line says the file is being written, no longer that a place is wanted.
        out.append(textOutcome(Kind::LostBlocks, texts::saving()));
        ReceiveOutcome write = textOutcome(Kind::Write, path);
        write.bytes = m_rebuiltFile;
        out.append(write);
        break;
    }
    default:
        break;
    }
    return out;
}

ReceiveOutcomes ReceiveState::saveFinished(bool written, bool threw, const QString& note)
{
    ReceiveOutcomes out;
    // Hashed before the reset drops the file.
    const QString digest = written
        ? QString::fromLatin1(QCryptographicHash::hash(m_rebuiltFile, QCryptographicHash::Sha256).toHex())
        : QString();
    const QString path = m_savePath;
    if (m_held.saveFinished(written) == HeldTransfer::Action::Saved) {
        out.append(message(false, texts::savedTitle(), texts::savedText(path, digest)));
        reset(&out);
        return out;
    }
    if (m_held.state() != HeldTransfer::State::Held)
        return out;
    // A note says the file is in place but not yet safe on the disk: told as it is, not as a failed write.
    m_savedUnsynced = !note.isEmpty();
    const QString text = !note.isEmpty() ? note
                                         : (threw ? texts::writeFailedText() : texts::writeMaybeFailedText())
            + QLatin1Char('\n') + describeWriteFailure(path);
    holdUnsaved(&out, texts::writeErrorTitle(), text);
    return out;
}

void ReceiveState::logConflicts(bool rebuilt, qint64 repairedBlock) const
{
    if (m_collector.conflicts() == 0)
        return;
    QString result;
    if (repairedBlock >= 0)
        result = QStringLiteral("a later copy of block %1 made the file").arg(repairedBlock);
    else if (rebuilt)
        result = QStringLiteral("the first copies made the file");
    else
        result = QStringLiteral("no copy made the file");
    qCInfo(receiveLog).noquote() << QStringLiteral("%1: conflicts: %2 (%3 kept); %4")
                                        .arg(safeFileName(m_collector.fileName()))
                                        .arg(m_collector.conflicts())
                                        .arg(m_collector.alternativeCount())
                                        .arg(result);
}

void ReceiveState::noteBlock(ReceiveOutcomes* out, BlockCollector::BlockVerdict verdict)
{
    using Verdict = BlockCollector::BlockVerdict;
    if (verdict != Verdict::Duplicate && verdict != Verdict::Conflict && verdict != Verdict::Stored
        && verdict != Verdict::Completed)
        return;
    const qint64 t = now();
    m_readRate.add(t);
    const bool fresh = verdict == Verdict::Stored || verdict == Verdict::Completed;
    if (fresh)
        m_newBlockRate.add(t);
    // A new block is told at once, so the count keeps up with the codes shown; copies wait for the pacer.
    reportStatus(out, fresh);
}

ReceiveOutcomes ReceiveState::statusDue()
{
    ReceiveOutcomes out;
    reportStatus(&out, true);
    return out;
}

void ReceiveState::reportStatus(ReceiveOutcomes* out, bool tellNow)
{
    const qint64 t = now();
    const qint64 wait = m_pacer.wait(t, tellNow);
    if (wait > 0) {
        out->append(numberOutcome(Kind::StatusTimer, wait, true));
        return;
    }
    out->append(numberOutcome(Kind::StatusTimer, -1));
    ReceiveOutcome told(Kind::Status);
    if (m_collector.headerReceived()) {
        told.status.received = m_collector.receivedCount();
        told.status.total = m_collector.blockCount();
        told.status.codesPerSecond = -1;
    }
    const quint64 missing = m_collector.blockCount() - m_collector.receivedCount();
    if (m_collector.headerReceived() && m_receiving) {
        told.status.codesPerSecond = m_readRate.perSecond(t);
        told.status.msLeft = millisecondsFor(missing, m_newBlockRate.perSecond(t));
    }
    out->append(told);
    // While blocks are awaited the rate is told again now and then, so it falls when the codes stop coming.
    if (m_collector.headerReceived() && m_receiving && missing > 0)
        out->append(numberOutcome(Kind::StatusTimer, refreshIntervalMs));
}

void ReceiveState::reportMissing(ReceiveOutcomes* out)
{
    QString ranges;
    const quint64 missing = m_collector.blockCount() - m_collector.receivedCount();
    // However many are missing: the window wraps and scrolls the list, and the sender needs all of it.
    if (m_collector.headerReceived() && missing > 0)
        ranges = formatBlockList(m_collector.missingBlocks());
    if (ranges != m_missingRanges) {
        m_missingRanges = ranges;
        out->append(textOutcome(Kind::MissingRanges, ranges));
    }
}

} // namespace tessary
