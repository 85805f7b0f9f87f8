#pragma once

#include "payload.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

namespace tessary {

/// Decides whether a decoded QR text belongs to the transfer: the first payload after clear() fixes the
/// header (name and block count), later ones must carry the same header.
class PayloadFilter
{
public:
    enum Verdict {
        NotPayload, ///< the text does not match the payload pattern
        Rejected, ///< a payload of another transfer (its header differs from the fixed one)
        Accepted, ///< a block of the fixed transfer
        AcceptedWithHeader, ///< the first payload: it fixed the header, announce it before its block
    };

    PayloadFilter();

    /// Reads the text into payload (also when the verdict is Rejected) and answers for it.
    Verdict check(const QString& text, Payload* payload);
    /// Forgets the header, so the next payload starts a new transfer.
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
