/*
 * Works out which codes light each camera frame. shownFrom() rounds a code's start up to a display
 * refresh, codeAt() inverts it, and sharesOf() walks on from there, cutting the exposure at each
 * change.
 */
#include "simclock.h"

#include <algorithm>
#include <cmath>

namespace simcam {

// The lower limits keep later divisions by the rates and exposure finite; a displayHz of 0 turns
// refresh rounding off.
Clock::Clock(double codesPerSecond, double framesPerSecond, double exposureSeconds, double displayHz,
             double phaseSeconds)
    : m_codesPerSecond(std::max(codesPerSecond, 1e-6))
    , m_framesPerSecond(std::max(framesPerSecond, 1e-6))
    , m_exposure(std::max(exposureSeconds, 1e-6))
    , m_displayHz(std::max(displayHz, 0.0))
    , m_phase(std::max(phaseSeconds, 0.0))
{
}

double Clock::senderRate(int fps)
{
    if (fps < 1)
        return 1.0;
    // The inner division is whole: 30 fps gives 33 ms, so about 30.3.
    return 1000.0 / double(1000 / fps);
}

double Clock::shownFrom(qint64 code) const
{
    if (code <= 0)
        return 0.0;
    const double asked = double(code) / m_codesPerSecond;
    if (m_displayHz <= 0.0)
        return asked;
    // A small tolerance keeps a request that falls exactly on a refresh from waiting for the next one.
    return std::ceil(asked * m_displayHz - 1e-9) / m_displayHz;
}

qint64 Clock::codeAt(double t) const
{
    if (t <= 0.0)
        return 0;
    // Only a first guess, as refreshes delay codes: at 25 codes/s and 60 Hz, code 1 is asked for
    // at 0.04 s but shown at 0.05 s.
    auto code = qint64(std::floor(t * m_codesPerSecond));
    while (code > 0 && shownFrom(code) > t)
        --code;
    while (shownFrom(code + 1) <= t)
        ++code;
    return code;
}

double Clock::frameStart(qint64 frame) const
{
    return m_phase + double(frame) / m_framesPerSecond;
}

QVector<CodeShare> Clock::sharesOf(qint64 frame) const
{
    const double start = frameStart(frame);
    const double end = start + m_exposure;
    QVector<CodeShare> shares;
    for (qint64 code = codeAt(start);; ++code) {
        const double from = std::max(start, shownFrom(code));
        if (from >= end)
            break;
        const double to = std::min(end, shownFrom(code + 1));
        // Codes sharing a refresh with their successor get no time and are left out.
        if (to > from)
            shares.append({code, (to - from) / m_exposure});
    }
    return shares;
}

qint64 Clock::framesWhilePlaying(qint64 codes) const
{
    const double end = shownFrom(codes);
    if (end <= m_phase)
        return 0;
    // A frame starting exactly at the end is not counted.
    return qint64(std::ceil((end - m_phase) * m_framesPerSecond - 1e-9));
}

} // namespace simcam
