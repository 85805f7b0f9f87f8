/*
 * Formats counters and times as text, and redraws one line in place on a stream. The formatting
 * keeps no state; ProgressLine remembers its last draw time and whether a line is showing.
 */
#include "progress.h"

#include <QTextStream>

#include <cmath>

namespace tessary::cli {

QString formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    // Minutes get two digits only behind an hour: 3723 s gives 1:02:03, 65 s gives 1:05.
    const QString mmss = QStringLiteral("%1:%2")
                             .arg(h > 0 ? m : seconds / 60, h > 0 ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

QString progressText(quint64 received, quint64 blockCount, qint64 frames, qint64 elapsedMs)
{
    // At least 1 ms, so the rate never divides by zero.
    const double seconds = static_cast<double>(qMax<qint64>(elapsedMs, 1)) / 1000.0;
    const QString rate = QStringLiteral("%1 frames/s").arg(static_cast<double>(frames) / seconds, 0, 'f', 1);
    if (blockCount == 0)
        return QStringLiteral("waiting for a code, %1 frames, %2").arg(frames).arg(rate);
    const quint64 percent = received * 100 / blockCount;
    // Stays -1, shown as --:--, until a block arrives; 30 of 120 blocks in 10 s give 90 * 10 / 30
    // = 30 s.
    qint64 eta = -1;
    if (received >= blockCount)
        eta = 0;
    else if (received > 0)
        eta = std::llround(static_cast<double>(blockCount - received) * seconds / static_cast<double>(received));
    return QStringLiteral("%1/%2 blocks %3%, %4, ETA %5")
        .arg(received)
        .arg(blockCount)
        .arg(percent)
        .arg(rate, formatDuration(eta));
}

ProgressLine::ProgressLine(QTextStream* stream, bool enabled)
    : m_stream(stream)
    , m_enabled(enabled)
{
}

void ProgressLine::update(const QString& text, qint64 elapsedMs, bool force)
{
    // m_lastMs starts at -1000, so a first update at 0 ms is drawn; force skips the interval, not
    // m_enabled.
    if (!m_enabled || (!force && elapsedMs - m_lastMs < 100))
        return;
    m_lastMs = elapsedMs;
    // Carriage return, the text, then erase what a longer earlier line left behind.
    *m_stream << '\r' << text << "\x1b[K";
    m_stream->flush();
    m_shown = true;
}

void ProgressLine::finish()
{
    // A second call in a row writes nothing.
    if (!m_shown)
        return;
    *m_stream << "\r\x1b[K";
    m_stream->flush();
    m_shown = false;
}

} // namespace tessary::cli
