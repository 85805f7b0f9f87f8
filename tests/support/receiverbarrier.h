#pragma once

#include "blockreceiver.h"
#include "cameraproc.h"

#include <QMetaObject>
#include <QObject>

#include <memory>

namespace tessary::testsupport {

/// Posts a call that passes through the camera thread and the receiver's thread and comes back to the thread
/// of `back`. Once the returned flag is true, whatever the camera worker had sent the controller before has
/// been handled. The flag is shared, since the call may come back after a wait has given up.
inline std::shared_ptr<bool> throughReceiver(blockReceiver* receiver, QObject* back)
{
    const auto through = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        receiver->cameraWorker(),
        [receiver, back, through] {
            QMetaObject::invokeMethod(
                receiver,
                [back, through] {
                    QMetaObject::invokeMethod(
                        back, [through] { *through = true; }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return through;
}

} // namespace tessary::testsupport
