#pragma once

#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <functional>

namespace bench {

/// Median wall time in microseconds of `runs` calls of fn, after one warm-up call.
inline double medianMicros(int runs, const std::function<void()>& fn)
{
    fn();
    QVector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.append(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace bench
