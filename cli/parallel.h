#pragma once

#include <QThreadPool>

#include <functional>

namespace tessary::cli {

/// Runs task(0) to task(count - 1) on the pool's threads and returns when every one has finished; with a pool
/// of one thread they run in order on the calling thread.
void runParallel(QThreadPool* pool, int count, const std::function<void(int)>& task);

/// The number of worker threads for a --threads value: the value itself, or the machine's cores for 0.
int threadCountFor(int requested);

} // namespace tessary::cli
