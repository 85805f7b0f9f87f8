/*
 * Turns picture times handed in by the caller into a camera state, measuring both time limits from
 * one stamp, since. A caller waits as long as untilNextCheck() says and then calls check(); true
 * from a transition means the state has just changed, so each change is reported once.
 */
#include "camerawatch.h"

#include <algorithm>

namespace tessary {

CameraWatch::CameraWatch(qint64 firstPictureMs, qint64 stallMs)
    : firstPictureMs(std::max<qint64>(firstPictureMs, 1))
    , stallMs(std::max<qint64>(stallMs, 1))
{
}

bool CameraWatch::opened(qint64 now)
{
    current = State::Opening;
    since = now;
    return true;
}

bool CameraWatch::pictureArrived(qint64 now)
{
    switch (current) {
    case State::Opening:
    case State::Stalled:
        current = State::Running;
        since = now;
        return true;
    case State::Running:
        since = now;
        return false;
    case State::Closed:
    case State::NoPicture:
        // A picture still on its way from a camera given up on changes nothing.
        return false;
    }
    return false;
}

bool CameraWatch::check(qint64 now)
{
    if (current == State::Opening && now - since >= firstPictureMs) {
        current = State::NoPicture;
        return true;
    }
    if (current == State::Running && now - since >= stallMs) {
        // since stays at the last picture, so stalledFor() counts the whole silence, the first
        // stallMs included.
        current = State::Stalled;
        return true;
    }
    return false;
}

void CameraWatch::closed()
{
    current = State::Closed;
}

qint64 CameraWatch::untilNextCheck(qint64 now) const
{
    switch (current) {
    case State::Opening:
        return std::max<qint64>(since + firstPictureMs - now, 0);
    case State::Running:
        return std::max<qint64>(since + stallMs - now, 0);
    case State::Stalled:
        // After 2300 ms of silence this gives 700, after exactly 3000 a full 1000; it is never 0
        // here.
        return 1000 - std::max<qint64>(now - since, 0) % 1000;
    default:
        return -1;
    }
}

qint64 CameraWatch::stalledFor(qint64 now) const
{
    return current == State::Stalled ? std::max<qint64>(now - since, 0) : 0;
}

} // namespace tessary
