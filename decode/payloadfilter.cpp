/*
 * Matches each text against the payload pattern and compares its name and block count with the
 * remembered pair, which clear() resets.
 */
#include "payloadfilter.h"

namespace tessary {

PayloadFilter::PayloadFilter()
    : m_payloadPattern(payloadPatternText())
    , m_payloadRegex(m_payloadPattern)
{
}

PayloadFilter::Verdict PayloadFilter::check(const QString& text, Payload* payload)
{
    if (!readPayload(m_payloadRegex, text, payload))
        return NotPayload;
    // Only the last header is kept, so blocks alternating between two transfers are announced each
    // time.
    if (m_awaitingHeader || payload->count != m_headerBlocks || payload->name != m_headerName) {
        m_headerName = payload->name;
        m_headerBlocks = payload->count;
        m_awaitingHeader = false;
        return AcceptedWithHeader;
    }
    return Accepted;
}

void PayloadFilter::clear()
{
    m_awaitingHeader = true;
    m_headerName = QString();
    m_headerBlocks = 0;
}

} // namespace tessary
