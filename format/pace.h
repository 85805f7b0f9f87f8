#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>

// How fast a transfer goes and how long it has left, for the status lines of both sides.
namespace tessary {

/// Events per second over the last few seconds of a millisecond clock that the caller reads.
class RateMeter
{
public:
    explicit RateMeter(qint64 windowMs = 3000)
        : window(windowMs)
    {
    }

    void add(qint64 nowMs);
    /// Rate over the events within the window before nowMs; it falls as the events stop. 0 below two events.
    double perSecond(qint64 nowMs);
    void clear() { times.clear(); }

private:
    void forgetOlderThan(qint64 nowMs);

    qint64 window;
    std::deque<qint64> times;
};

/// Milliseconds that count items take at perSecond: 0 for none, else -1 when the rate is not above 0.
qint64 millisecondsFor(quint64 count, double perSecond);

/// "0:07", "12:34" or "1:02:03"; "--:--" for a negative time (unknown).
QString formatDuration(qint64 ms);

} // namespace tessary
