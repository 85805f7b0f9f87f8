/*
 * Runs numbered tasks on a thread pool, or inline when it has one thread.
 */
#include "parallel.h"

#include <QRunnable>
#include <QThread>

namespace tessary::cli {

void runParallel(QThreadPool* pool, int count, const std::function<void(int)>& task)
{
    if (pool->maxThreadCount() <= 1) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    for (int i = 0; i < count; ++i)
        pool->start(QRunnable::create([&task, i] { task(i); }));
    // The queued runnables hold task by reference, so returning earlier would leave it dangling.
    pool->waitForDone();
}

int threadCountFor(int requested)
{
    if (requested > 0)
        return requested;
    return qMax(1, QThread::idealThreadCount());
}

} // namespace tessary::cli
