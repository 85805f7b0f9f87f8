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

/// When a status line may be told: at once when it must be, else at most once every intervalMs, so a stream of
/// small changes does not flood the window.
class StatusPacer
{
public:
    explicit StatusPacer(qint64 intervalMs)
        : interval(intervalMs)
        , last(-intervalMs)
    {
    }

    /// 0 when the status is to be told now (noted as told at nowMs), else the milliseconds to wait before it
    /// may be. `now` tells at once whatever the last time was.
    qint64 wait(qint64 nowMs, bool now);

private:
    qint64 interval;
    qint64 last;
};

/// Milliseconds that count items take at perSecond: 0 for none, else -1 when the rate is not above 0.
qint64 millisecondsFor(quint64 count, double perSecond);

/// "0:07", "12:34" or "1:02:03"; "--:--" for a negative time (unknown).
QString formatDuration(qint64 ms);

} // namespace tessary
