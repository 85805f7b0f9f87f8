#pragma once

// Turns arbitrary bytes into a run of the receiving side's rules: decoded texts through each reader's payload
// filter, headers and blocks from any reader, the user's buttons and answers, saves that work or fail, all
// into the real ReceiveState, carried out as blockReceiver carries them out. After every event the promises
// that matter to the user are checked. Shared by the fuzz target and the regression test that replays the
// inputs it keeps.

#include "filesave.h"
#include "payload.h"
#include "payloadfilter.h"
#include "receivestate.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace tessary {
namespace fuzz {

class Input
{
public:
    Input(const uchar* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    uchar byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    QByteArray bytes(int most)
    {
        const int n = byte() % (most + 1);
        QByteArray out;
        for (int i = 0; i < n && !atEnd(); ++i)
            out.append(static_cast<char>(byte()));
        return out;
    }
    /// Mostly small numbers, so transfers can complete; now and then any 64-bit value.
    quint64 number()
    {
        const uchar first = byte();
        int width = 0;
        if (first < 128)
            return first;
        if (first < 192)
            width = 2;
        else if (first < 250)
            width = 4;
        else
            width = 8;
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | byte();
        return value;
    }

private:
    const uchar* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

/// What a run came to, for the regression test; `broken` names the first promise broken, if any.
struct Outcome
{
    int pathsAsked = 0;
    int filesWritten = 0;
    int headersRefused = 0;
    int switchesAsked = 0;
    /// Transfers with blocks received that ended other than by a saved file.
    int transfersDropped = 0;
    QString broken;
};

/// The readers' payload filters, made once: each compiles the payload pattern.
struct Readers
{
    std::array<PayloadFilter, ReceiveState::readerCount> filters;
    void clear()
    {
        for (PayloadFilter& f : filters)
            f.clear();
    }
};

class Run
{
public:
    Run(Input* in, Readers* readers)
        : m_in(in)
        , m_readers(readers)
        , m_state([this] { return m_clockMs; })
    {
        m_readers->clear();
        // The window's start: the camera open and receiving on.
        m_state.cameraButton(0);
        m_state.receiveButton();
    }

    Outcome play()
    {
        while (!m_in->atEnd() && m_outcome.broken.isEmpty())
            step();
        return m_outcome;
    }

private:
    enum class Event { Other, Clear, SwitchYes, Saved };
    struct Snapshot
    {
        bool header = false;
        QString name;
        quint64 count = 0;
        quint64 received = 0;
    };

    void step()
    {
        const uchar op = m_in->byte();
        switch (op % 14) {
        case 0:
        case 6: {
            const int reader = op % 14 == 0 ? 0 : anyReader();
            const quint64 index = m_in->number();
            const quint64 count = m_in->number();
            const QString name = QString::fromLatin1(m_in->bytes(12));
            const QString block = QString::fromLatin1(m_in->bytes(150));
            read(reader,
                 QStringLiteral("[") + padBase62(encodeBase62(index), numberWidth) + QStringLiteral("]") + block
                     + countField(count) + QStringLiteral("[") + name + QStringLiteral("]"));
            break;
        }
        case 1:
            read(0, QString::fromUtf8(m_in->bytes(200)));
            break;
        case 2:
        case 7: {
            const int reader = op % 14 == 2 ? ReceiveState::otherReader : anyReader();
            const QString name = QString::fromUtf8(m_in->bytes(12));
            const quint64 count = m_in->number();
            header(reader, name, count);
            break;
        }
        case 3:
        case 8: {
            const int reader = op % 14 == 3 ? ReceiveState::otherReader : anyReader();
            const quint64 index = m_in->number();
            const QString text = QString::fromUtf8(m_in->bytes(160));
            block(reader, index, text);
            break;
        }
        case 4:
            take(m_state.clear(), Event::Clear);
            break;
        case 5:
            m_clockMs += qint64(m_in->byte()) * 20;
            take(m_state.statusDue());
            break;
        case 9:
            take(m_state.receiveButton());
            break;
        case 10:
            take(m_state.cameraButton(0));
            break;
        case 11:
            take(m_state.pathAnswered(m_in->byte() % 3 == 0 ? QString() : QStringLiteral("/received/file")));
            break;
        case 12: {
            const uchar what = m_in->byte();
            if (what % 3 == 0)
                take(m_state.saveAgain());
            else if (what % 3 == 1)
                take(m_state.cameraFailed(QStringLiteral("gone")));
            else
                take(m_state.switchAnswered(what % 2 == 0), what % 2 == 0 ? Event::SwitchYes : Event::Other);
            break;
        }
        default:
            m_writeWorks = m_in->byte() % 3;
            break;
        }
    }

    int anyReader() { return m_in->byte() % ReceiveState::readerCount; }

    /// What a decoder does with a text it read.
    void read(int reader, const QString& text)
    {
        Payload p;
        const PayloadFilter::Verdict verdict = m_readers->filters[size_t(reader)].check(text, &p);
        if (verdict == PayloadFilter::AcceptedWithHeader)
            header(reader, p.name, p.count);
        if (verdict == PayloadFilter::Accepted || verdict == PayloadFilter::AcceptedWithHeader)
            block(reader, p.index, p.block);
    }

    void header(int reader, const QString& name, quint64 count)
    {
        m_told[size_t(reader)] = {true, name, count, 0};
        take(m_state.header(reader, name, count));
    }

    /// A block of another transfer than the one under way is never stored, whatever it is.
    void block(int reader, quint64 index, const QString& text)
    {
        const BlockCollector& c = m_state.collector();
        const Snapshot& told = m_told[size_t(reader)];
        const bool foreign = c.headerReceived() && (told.name != c.fileName() || told.count != c.blockCount());
        const quint64 conflicts = c.conflicts();
        const quint64 received = c.receivedCount();
        take(m_state.block(reader, index, text));
        if (foreign)
            check(c.receivedCount() == received && c.conflicts() == conflicts, "a block of another transfer stored");
    }

    void check(bool promise, const char* what)
    {
        if (!promise && m_outcome.broken.isEmpty())
            m_outcome.broken = QString::fromLatin1(what);
    }

    /// Carries the outcomes out as blockReceiver does, then checks the promises against the state before.
    void take(const ReceiveOutcomes& outcomes, Event event = Event::Other)
    {
        for (const ReceiveOutcome& o : outcomes) {
            switch (o.kind) {
            case ReceiveOutcome::Kind::ResetWorkers:
            case ReceiveOutcome::Kind::ForgetHeaders:
                m_readers->clear();
                break;
            case ReceiveOutcome::Kind::AskPath:
                ++m_outcome.pathsAsked;
                break;
            case ReceiveOutcome::Kind::AskSwitch:
                ++m_outcome.switchesAsked;
                break;
            case ReceiveOutcome::Kind::Message:
                if (o.text == QStringLiteral("二维码信息错误"))
                    ++m_outcome.headersRefused;
                break;
            case ReceiveOutcome::Kind::Write:
                checkWrite(o.bytes);
                // The face reports the write at once; nothing else happens between.
                m_previous = snapshot();
                take(m_state.saveFinished(m_writeWorks == 1, m_writeWorks == 2),
                     m_writeWorks == 1 ? Event::Saved : Event::Other);
                break;
            default:
                break;
            }
        }
        checkState(event);
    }

    Snapshot snapshot() const
    {
        const BlockCollector& c = m_state.collector();
        return {c.headerReceived(), c.fileName(), c.blockCount(), c.receivedCount()};
    }

    /// A file written is one the blocks make: their text, or their text with one differing copy in its place.
    void checkWrite(const QByteArray& bytes)
    {
        const BlockCollector& c = m_state.collector();
        check(c.allReceived(), "a file written before every block came");
        QByteArray text;
        QByteArray file;
        bool made = c.transferText(&text) && rebuildFile(text, &file) && file == bytes;
        for (int k = 0; !made && k < c.alternativeCount(); ++k)
            made = c.transferText(&text, k) && rebuildFile(text, &file) && file == bytes;
        check(made, "a file written that the blocks do not make");
        check(!bytes.isEmpty() && bytes.size() <= maxFileSize, "a file written empty or over the largest size");
        ++m_outcome.filesWritten;
    }

    void checkState(Event event)
    {
        const BlockCollector& c = m_state.collector();
        const Snapshot now = snapshot();
        const Snapshot& before = m_previous;
        check(c.receivedCount() <= c.blockCount(), "more blocks than the count");
        check(c.blockCount() <= maxBlockCount(), "a count over the largest a file can need");
        check(c.textLength() <= c.blockCount() * quint64(blockSize), "more text than the blocks hold");
        check(c.alternativeCount() <= BlockCollector::maxAlternatives, "too many differing copies kept");
        check(m_state.held() != HeldTransfer::State::Empty || !c.headerReceived(), "a header without a transfer");
        if (before.header && before.received > 0) {
            const bool kept
                = now.header && now.name == before.name && now.count == before.count && now.received >= before.received;
            if (!kept) {
                // Only the user's word or a saved file ends a transfer with blocks in it.
                check(event != Event::Other, "received blocks lost");
                if (event != Event::Saved)
                    ++m_outcome.transfersDropped;
            }
        }
        if (before.header && now.header && now.name == before.name && now.count == before.count)
            check(now.received >= before.received, "received blocks lost");
        m_previous = now;
    }

    Input* m_in;
    Readers* m_readers;
    qint64 m_clockMs = 0;
    ReceiveState m_state;
    // How the next write ends: 0 it fails, 1 it works, 2 it throws.
    int m_writeWorks = 1;
    Snapshot m_previous;
    // The header each reader was told last: its blocks belong to that transfer.
    std::array<Snapshot, ReceiveState::readerCount> m_told;
    Outcome m_outcome;
};

/// One run over a fresh ReceiveState.
inline Outcome replay(const uchar* data, size_t size, Readers* readers)
{
    Input in(data, size);
    Run run(&in, readers);
    return run.play();
}

} // namespace fuzz
} // namespace tessary
