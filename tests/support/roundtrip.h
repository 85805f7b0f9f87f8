#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTest>

#include <memory>

namespace tessary::testsupport {

/// Posts a call to the thread of `worker` that posts one back to the thread of `back`. Once the returned flag
/// is true, whatever was queued to the worker before, and whatever the worker queued back while handling it,
/// has been handled. The flag is shared, since the call may come back after a wait has given up.
inline std::shared_ptr<bool> throughThread(QObject* worker, QObject* back)
{
    const auto through = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        worker,
        [back, through] {
            QMetaObject::invokeMethod(
                back, [through] { *through = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return through;
}

/// Waits until a call has been to the worker's thread and back to this one; false when it has not come back
/// within the timeout. Boxes the worker opens on the way are answered by the test's answerer meanwhile.
inline bool roundTrip(QObject* worker, int timeoutMs = 60000)
{
    QObject back;
    const auto through = throughThread(worker, &back);
    return QTest::qWaitFor([&] { return *through; }, timeoutMs);
}

} // namespace tessary::testsupport
