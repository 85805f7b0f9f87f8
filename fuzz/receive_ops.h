#pragma once

// Turns arbitrary bytes into a run of the receiving side's plain parts: decoded texts through the payload
// filter, headers and blocks into the block collector, resets and saves. Shared by the fuzz target and the
// regression test that replays the inputs it keeps.

#include "blockcollector.h"
#include "filesave.h"
#include "payload.h"
#include "payloadfilter.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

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

// A broken promise of the collector: stop at once, so the fuzzer keeps the input.
inline void check(bool promise)
{
    if (!promise)
        std::abort();
}

/// What a run came to, for the regression test.
struct Outcome
{
    int filesRebuilt = 0;
    int transfersDropped = 0;
};

inline void checkCollector(BlockCollector& collector, Outcome* outcome)
{
    check(collector.receivedCount() <= collector.blockCount());
    check(collector.progress() >= 0 && collector.progress() <= 100);
    check(collector.blockCount() <= maxBlockCount());
    check(collector.textLength() <= collector.blockCount() * quint64(blockSize));
    check(!collector.statusText().isEmpty());
    check(collector.alternativeCount() <= BlockCollector::maxAlternatives);
    check(quint64(collector.alternativeCount()) <= collector.conflicts());
    QByteArray text;
    for (int k = 0; k < collector.alternativeCount(); ++k) {
        check(collector.alternativeBlock(k) < collector.blockCount());
        if (collector.transferText(&text, k))
            check(quint64(text.size()) <= collector.blockCount() * quint64(blockSize));
    }
    if (collector.transferText(&text)) {
        check(collector.allReceived());
        check(quint64(text.size()) == collector.textLength());
        QByteArray file;
        if (rebuildFile(text, &file)) {
            check(file.size() > 0 && file.size() <= maxFileSize);
            ++outcome->filesRebuilt;
        }
    }
}

/// One run over fresh state; the filter is passed in so its pattern is compiled once.
inline Outcome replay(const uchar* data, size_t size, PayloadFilter* filter)
{
    Outcome outcome;
    Input in(data, size);
    BlockCollector collector;
    filter->clear();

    // What the controller does with a decoder's result; a refused header or stray block resets everything.
    auto take = [&](const QString& text) {
        Payload p;
        const PayloadFilter::Verdict verdict = filter->check(text, &p);
        if (verdict == PayloadFilter::AcceptedWithHeader
            && collector.acceptHeader(p.name, p.count) == BlockCollector::HeaderVerdict::Refused) {
            collector.clear();
            filter->clear();
            ++outcome.transfersDropped;
            return;
        }
        if ((verdict == PayloadFilter::Accepted || verdict == PayloadFilter::AcceptedWithHeader)
            && collector.addBlock(p.index, p.block) == BlockCollector::BlockVerdict::OutOfRange) {
            collector.clear();
            filter->clear();
            ++outcome.transfersDropped;
        }
    };

    while (!in.atEnd()) {
        switch (in.byte() % 6) {
        case 0: {
            const quint64 index = in.number();
            const quint64 count = in.number();
            const QString name = QString::fromLatin1(in.bytes(12));
            const QString block = QString::fromLatin1(in.bytes(150));
            take(QStringLiteral("[") + padBase62(encodeBase62(index), numberWidth) + QStringLiteral("]") + block
                 + countField(count) + QStringLiteral("[") + name + QStringLiteral("]"));
            break;
        }
        case 1:
            take(QString::fromUtf8(in.bytes(200)));
            break;
        case 2: {
            const QString name = QString::fromUtf8(in.bytes(12));
            const quint64 count = in.number();
            if (collector.acceptHeader(name, count) == BlockCollector::HeaderVerdict::Refused) {
                collector.clear();
                ++outcome.transfersDropped;
            }
            break;
        }
        case 3: {
            const quint64 index = in.number();
            const QString text = QString::fromUtf8(in.bytes(160));
            if (collector.addBlock(index, text) == BlockCollector::BlockVerdict::OutOfRange) {
                collector.clear();
                ++outcome.transfersDropped;
            }
            break;
        }
        case 4:
            collector.clear();
            filter->clear();
            break;
        default:
            checkCollector(collector, &outcome);
            break;
        }
    }
    return outcome;
}

} // namespace fuzz
} // namespace tessary
