#pragma once
// Work of a frame split over threads that exist already: the idle threads of
// Qt's global pool, taken with tryStart, beside the calling thread. No thread
// is made for it: while the system's loader maps a library (the tensor
// plugin, for seconds) a new thread waits for it, as glibc holds the lock a
// new thread's thread-local storage needs; the shell makes the pool's threads
// before that load (lib/pool_threads.h). The pool also runs background work,
// so the calling thread takes parts itself and waits only for parts under way.
#include <sched.h>

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "utils/pool_hand_over.h"

namespace tarnel {

// The cores the process may run on, at least 1.
inline int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace detail {
inline std::atomic<int> forced_row_parts{0};
}  // namespace detail

// Runs task(k) for every k below n, on the calling thread and on at most
// seven idle threads of Qt's global pool, and returns when every one has
// run. The calling thread takes tasks itself and never waits for a helper
// that has not begun: one that starts late finds nothing left (it keeps the
// shared counters alive, never the task). task must not throw.
template <class Task>
void side_by_side(std::size_t n, const Task& task) {
    struct Shared {
        std::atomic<std::size_t> next{0}, finished{0};
    };
    auto shared = std::make_shared<Shared>();
    auto run = [shared, n, &task] {
        for (std::size_t k; (k = shared->next.fetch_add(1)) < n;) {
            task(k);
            if (shared->finished.fetch_add(1) + 1 == n) shared->finished.notify_all();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const std::size_t helpers = std::min<std::size_t>(n > 0 ? n - 1 : 0, 7);
    try {
        for (std::size_t h = 0; h < helpers; ++h)
            if (!pool || !try_start_in(*pool, run)) break;
    } catch (...) {
        // No helper to be had: the calling thread does the rest.
    }
    run();
    for (std::size_t f; (f = shared->finished.load()) != n;) shared->finished.wait(f);
}

// While one lives, every call splits its rows into `parts` parts (as many as
// there are rows at most), however few the cores or samples: tests run the
// split path on small images with it.
class ForceRowParts {
public:
    explicit ForceRowParts(int parts) : before_(detail::forced_row_parts.exchange(parts)) {}
    ~ForceRowParts() { detail::forced_row_parts.store(before_); }
    ForceRowParts(const ForceRowParts&) = delete;
    ForceRowParts& operator=(const ForceRowParts&) = delete;

private:
    int before_;
};

// Calls f(from, to) on parts of the rows [row0, row1), side by side
// (side_by_side) when the rows hold enough samples (`samples_per_row` each)
// to pay for handing a part over: at most one part per usable core (by the
// process's CPU affinity, not the machine's count: pinned to three cores,
// eight parts only wait for each other), and at most eight. The loop is
// bound by memory bandwidth, which one core does not exhaust. Nothing
// outlives the call and nothing is locked. A part that throws ends alone;
// once every part has ended, the failure of the first part that failed is
// thrown on.
template <typename F>
void for_row_parts(std::int64_t row0, std::int64_t row1, std::int64_t samples_per_row, F&& f) {
    if (row1 <= row0) return;
    constexpr std::int64_t kSamplesAPart = std::int64_t{1} << 20;  // below this a hand-over costs more than it saves
    const std::int64_t rows = row1 - row0;
    const std::int64_t by_work = rows * std::max<std::int64_t>(samples_per_row, 1) / kSamplesAPart;
    const int forced = detail::forced_row_parts.load();
    const std::int64_t parts = forced > 0 ? std::min<std::int64_t>(forced, rows)
                                          : std::min<std::int64_t>({by_work, rows, usable_cores(), std::int64_t{8}});
    if (parts <= 1) {
        f(row0, row1);
        return;
    }
    const std::int64_t share = (rows + parts - 1) / parts;
    const auto count = static_cast<std::size_t>((rows + share - 1) / share);  // the parts that hold rows
    std::vector<std::exception_ptr> failures(count);
    side_by_side(count, [&](std::size_t k) {
        const std::int64_t from = row0 + static_cast<std::int64_t>(k) * share;
        try {
            f(from, std::min(from + share, row1));
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnel
