/*
 * Decides when codes of a foreign transfer justify a question. foreignCode counts a run until it
 * enters Asking, ownCode breaks the run, and answered ends the question. A refusal is remembered
 * until clear or a later refusal replaces it.
 */
#include "othertransfer.h"

#include <algorithm>

namespace tessary {

void OtherTransfer::ownCode()
{
    // An open question survives codes of the held transfer; answered still needs m_name and
    // m_count.
    if (m_state != State::Counting)
        return;
    // Zero means nothing was declined, so callers must keep zero counts out.
    m_state = m_declinedCount != 0 ? State::Declined : State::Quiet;
    m_reads = 0;
    m_blocks.clear();
}

bool OtherTransfer::foreignCode(const QString& name, quint64 count, quint64 index)
{
    if (m_state == State::Asking)
        return false;
    if (m_declinedCount != 0 && name == m_declinedName && count == m_declinedCount)
        return false;
    if (m_state != State::Counting || !sameAs(name, count)) {
        m_state = State::Counting;
        m_name = name;
        m_count = count;
        m_reads = 0;
        m_blocks.clear();
    }
    ++m_reads;
    // A bound on the set: it only has to reach the number that asks.
    if (m_blocks.size() < readsBeforeAsking)
        m_blocks.insert(index);
    // With 3 blocks, 20 reads must cover all 3; with 500, they must include 20 different ones.
    const quint64 wanted = std::min<quint64>(readsBeforeAsking, count);
    if (m_reads < readsBeforeAsking || quint64(m_blocks.size()) < wanted)
        return false;
    m_state = State::Asking;
    return true;
}

bool OtherTransfer::answered(bool switchOver)
{
    if (m_state != State::Asking)
        return false;
    m_state = switchOver ? State::Quiet : State::Declined;
    if (!switchOver) {
        m_declinedName = m_name;
        m_declinedCount = m_count;
    }
    m_reads = 0;
    m_blocks.clear();
    return switchOver;
}

void OtherTransfer::clear()
{
    m_state = State::Quiet;
    m_declinedName = QString();
    m_declinedCount = 0;
    m_name = QString();
    m_count = 0;
    m_reads = 0;
    m_blocks.clear();
}

} // namespace tessary
