#pragma once
// Threads of a pool, made at once and kept. While the system's loader maps a
// library (the tensor plugin, for seconds), every new thread of the process
// waits for it: glibc holds the lock that a new thread's thread-local
// storage needs. A pool whose threads exist before the load begins never
// makes the GUI thread wait so when it is handed work.
#include <QSemaphore>
#include <QThreadPool>
#include <memory>

#include "utils/pool_hand_over.h"

namespace tarnel {

// Makes every thread `pool` may still start (none is waited for: threads at
// work stay at work) and keeps them until the pool waits for its work to be
// done (its end).
inline void make_pool_threads_now(QThreadPool& pool) {
    pool.setExpiryTimeout(-1);
    const auto go = std::make_shared<QSemaphore>();
    // Each holds its thread until no more can start, so no thread takes two.
    int started = 0;
    while (try_start_in(pool, [go] { go->acquire(); })) ++started;
    go->release(started);
}

}  // namespace tarnel
