#pragma once
// Whether the work of a frame split in parts still finds threads of the
// shared pool to take some, beside the calling thread.
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "tests/support/test_application.h"
#include "utils/parallel_rows.h"

namespace tarnel::testing {

// Splits eight rows in eight parts; true where a thread other than the
// caller's took some. The first part waits for a helper (a minute at most),
// which only a pool without a thread to give keeps from coming.
inline bool row_parts_taken_by_helpers() {
    ForceRowParts split(8);
    std::mutex mutex;
    std::condition_variable joined;
    std::set<QThread*> threads;
    for_row_parts(0, 8, 1, [&](std::int64_t from, std::int64_t) {
        std::unique_lock lock(mutex);
        threads.insert(QThread::currentThread());
        joined.notify_all();
        if (from == 0)
            joined.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [&] { return threads.size() > 1; });
    });
    return threads.size() > 1;
}

}  // namespace tarnel::testing
