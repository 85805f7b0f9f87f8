#include "heldtransfer.h"

#include <QDir>
#include <QFileInfo>

namespace tessary {

QString describeWriteFailure(const QString& path)
{
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return QStringLiteral("文件夹不存在：") + QDir::toNativeSeparators(folder.filePath());
    if (!folder.isDir())
        return QStringLiteral("不是文件夹：") + QDir::toNativeSeparators(folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("文件夹不可写入：") + QDir::toNativeSeparators(folder.filePath());
    if (target.isDir())
        return QStringLiteral("目标是一个文件夹：") + QDir::toNativeSeparators(path);
    if (target.exists() && !target.isFile())
        return QStringLiteral("目标不是普通文件：") + QDir::toNativeSeparators(path);
    // Nothing in the way that can be seen: the write itself failed.
    return QStringLiteral("写入失败，磁盘可能已满或无法写入：") + QDir::toNativeSeparators(path);
}

void HeldTransfer::begin()
{
    if (m_state == State::Empty)
        m_state = State::Collecting;
}

HeldTransfer::Action HeldTransfer::complete(bool rebuilt)
{
    if (m_state != State::Collecting)
        return Action::None;
    m_answers = 0;
    m_askedByUser = false;
    m_state = rebuilt ? State::AwaitingPath : State::Checking;
    return rebuilt ? Action::AskPath : Action::SayChecking;
}

HeldTransfer::Action HeldTransfer::mended()
{
    if (m_state != State::Checking)
        return Action::None;
    m_answers = 0;
    m_state = State::AwaitingPath;
    return Action::AskPath;
}

HeldTransfer::Action HeldTransfer::pathAnswered(bool cancelled)
{
    if (m_state != State::AwaitingPath)
        return Action::NotComplete;
    // The seventh answer since the dialog was first asked ends the asking, as before; the file stays. A dialog the
    // user asked for with the save button holds the file again at its first cancel.
    if (m_answers >= maxCancels || (cancelled && m_askedByUser)) {
        m_state = State::Held;
        m_answers = 0;
        m_askedByUser = false;
        return Action::GiveUp;
    }
    ++m_answers;
    return cancelled ? Action::AskPathAgain : Action::Save;
}

HeldTransfer::Action HeldTransfer::saveFinished(bool saved)
{
    if (m_state != State::AwaitingPath)
        return Action::None;
    m_answers = 0;
    m_askedByUser = false;
    m_state = saved ? State::Empty : State::Held;
    return saved ? Action::Saved : Action::Hold;
}

HeldTransfer::Action HeldTransfer::saveAgain()
{
    if (m_state != State::Held)
        return Action::None;
    m_answers = 0;
    m_askedByUser = true;
    m_state = State::AwaitingPath;
    return Action::AskPath;
}

void HeldTransfer::clear()
{
    m_state = State::Empty;
    m_answers = 0;
    m_askedByUser = false;
}

} // namespace tessary
