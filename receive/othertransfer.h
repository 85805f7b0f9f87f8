#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

namespace tessary {

/// Codes of another transfer read while one is held. A few are a moment's mistake on the sending side and are
/// ignored; only when they keep coming is the user asked whether to switch, once per other transfer.
class OtherTransfer
{
public:
    enum class State {
        Quiet, ///< no code of another transfer since the last one of the held transfer
        Counting, ///< codes of another transfer are coming
        Asking, ///< the user is asked whether to switch
        Declined, ///< the user keeps the held transfer; that other transfer is not asked about again
    };

    /// Codes of the other transfer, with this many different blocks among them (or all of its blocks), read
    /// in a row before the user is asked.
    static constexpr int readsBeforeAsking = 20;

    State state() const { return m_state; }
    const QString& name() const { return m_name; }
    quint64 count() const { return m_count; }

    /// A code of the held transfer: the other codes were a moment's mistake.
    void ownCode();
    /// A block of another transfer; true when the user should be asked now.
    bool foreignCode(const QString& name, quint64 count, quint64 index);
    /// The user's answer; true when the held transfer is to be dropped for the other one.
    bool answered(bool switchOver);
    void clear();

private:
    bool sameAs(const QString& name, quint64 count) const { return name == m_name && count == m_count; }

    State m_state = State::Quiet;
    QString m_declinedName;
    quint64 m_declinedCount = 0;
    QString m_name;
    quint64 m_count = 0;
    int m_reads = 0;
    QSet<quint64> m_blocks;
};

} // namespace tessary
