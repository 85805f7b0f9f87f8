#pragma once

#include <QtGlobal>

namespace tessary {

/// What an open camera is doing, judged only by when its pictures come: opening until the first one, running
/// while they keep coming, stalled when none came for a while, and without a picture when the first one never
/// came in time. Times are milliseconds on any steady clock; nothing here waits or reads a clock.
class CameraWatch
{
public:
    enum class State {
        Closed,
        Opening, ///< asked to open, no picture yet
        Running,
        Stalled, ///< open, but no picture for stallMs
        NoPicture, ///< the first picture did not come within firstPictureMs; the camera has failed
    };

    CameraWatch(qint64 firstPictureMs, qint64 stallMs);

    State state() const { return current; }

    /// The camera was asked to open at `now`. Returns true (the state changed to Opening).
    bool opened(qint64 now);
    /// A picture came at `now`. True when that changes the state: the first picture, or pictures again after a stall.
    bool pictureArrived(qint64 now);
    /// Looks at the time: true when `now` turns Opening into NoPicture or Running into Stalled.
    bool check(qint64 now);
    /// The camera was closed or failed for another reason.
    void closed();
    /// Milliseconds from `now` until check() could change the state, or while stalled until the stall has lasted
    /// another whole second (so its length can be told as it grows); -1 when no time limit runs.
    qint64 untilNextCheck(qint64 now) const;
    /// While stalled, how long no picture has come by `now`; 0 in any other state.
    qint64 stalledFor(qint64 now) const;

private:
    qint64 firstPictureMs;
    qint64 stallMs;
    State current = State::Closed;
    qint64 since = 0; ///< when the camera was asked to open, or the last picture came
};

} // namespace tessary
