#include "pace.h"

#include <cmath>

namespace tessary {

void RateMeter::add(qint64 nowMs)
{
    forgetOlderThan(nowMs);
    times.push_back(nowMs);
}

double RateMeter::perSecond(qint64 nowMs)
{
    forgetOlderThan(nowMs);
    if (times.size() < 2)
        return 0;
    // n events span n - 1 intervals from the first one to now; when they stop, now moves on and the rate falls.
    const qint64 span = nowMs - times.front();
    if (span <= 0)
        return 0;
    return double(times.size() - 1) * 1000.0 / double(span);
}

qint64 StatusPacer::wait(qint64 nowMs, bool now)
{
    if (!now && nowMs - last < interval)
        return interval - (nowMs - last);
    last = nowMs;
    return 0;
}

void RateMeter::forgetOlderThan(qint64 nowMs)
{
    while (!times.empty() && times.front() <= nowMs - window)
        times.pop_front();
}

qint64 millisecondsFor(quint64 count, double perSecond)
{
    if (count == 0)
        return 0;
    if (!(perSecond > 0))
        return -1;
    return qint64(std::ceil(double(count) * 1000.0 / perSecond));
}

QString formatDuration(qint64 ms)
{
    if (ms < 0)
        return QStringLiteral("--:--");
    // Whole seconds, rounded up: "0:00" only when nothing is left.
    const qint64 seconds = (ms + 999) / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace tessary
