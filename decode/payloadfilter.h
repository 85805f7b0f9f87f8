#pragma once

#include "payload.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

namespace tessary {

/// Reads a decoded QR text as a payload and tells when its header (name and block count) differs from the one
/// this reader announced last, so the receiver learns which transfer each block belongs to. Which transfer is
/// wanted is the receiver's to decide: every payload is passed on.
class PayloadFilter
{
public:
    enum Verdict {
        NotPayload, ///< the text does not match the payload pattern
        Accepted, ///< a block under the header announced last
        AcceptedWithHeader, ///< the first payload, or one with another header: announce it before its block
    };

    PayloadFilter();

    /// Reads the text into payload and answers for it.
    Verdict check(const QString& text, Payload* payload);
    /// Forgets the header, so the next payload is announced again.
    void clear();

    bool awaitingHeader() const { return m_awaitingHeader; }
    const QString& headerName() const { return m_headerName; }
    quint64 headerBlocks() const { return m_headerBlocks; }
    const QString& pattern() const { return m_payloadPattern; }

private:
    QString m_payloadPattern;
    QRegularExpression m_payloadRegex;
    bool m_awaitingHeader = true;
    QString m_headerName;
    quint64 m_headerBlocks = 0;
};

} // namespace tessary
