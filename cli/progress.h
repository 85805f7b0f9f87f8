#pragma once

#include <QString>
#include <QtGlobal>

class QTextStream;

namespace tessary::cli {

/// The receiver's one-line progress: blocks, percent, frames per second and the estimated time left, which
/// assumes new blocks keep arriving at the rate seen so far. blockCount 0 means no code was found yet.
QString progressText(quint64 received, quint64 blockCount, qint64 frames, qint64 elapsedMs);

/// "1:05" or "1:02:03"; "--:--" for a negative time.
QString formatDuration(qint64 seconds);

/// Redraws the progress line in place on a terminal, at most ten times a second; silent elsewhere.
class ProgressLine
{
public:
    ProgressLine(QTextStream* stream, bool enabled);
    void update(const QString& text, qint64 elapsedMs, bool force = false);
    /// Clears the line so that ordinary output follows on a clean line.
    void finish();

private:
    QTextStream* m_stream;
    bool m_enabled;
    bool m_shown = false;
    qint64 m_lastMs = -1000;
};

} // namespace tessary::cli
