#pragma once
// A pure computation over the rows of a large image, split over the cores
// this process may run on: its CPU affinity, not the machine's count (pinned
// to three cores, eight threads only wait for each other). The loop is bound
// by memory bandwidth, which one core does not exhaust. The threads are
// joined before it returns; nothing outlives the call and nothing is locked.
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarnel {

// The cores the process may run on, at least 1.
inline int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls f(from, to) on parts of the rows [row0, row1), side by side when the
// rows hold enough samples (`samples_per_row` each) to pay for a thread: at
// most one part per usable core, and at most eight. f must not throw.
template <typename F>
void for_row_parts(std::int64_t row0, std::int64_t row1, std::int64_t samples_per_row, F&& f) {
    if (row1 <= row0) return;
    constexpr std::int64_t kSamplesPerThread = std::int64_t{1} << 20;  // below this a thread costs more than it saves
    const std::int64_t rows = row1 - row0;
    const std::int64_t by_work = rows * std::max<std::int64_t>(samples_per_row, 1) / kSamplesPerThread;
    const std::int64_t parts = std::min<std::int64_t>({by_work, rows, usable_cores(), std::int64_t{8}});
    if (parts <= 1) {
        f(row0, row1);
        return;
    }
    const std::int64_t share = (rows + parts - 1) / parts;
    std::vector<std::thread> pool;
    for (std::int64_t from = row0 + share; from < row1; from += share)
        pool.emplace_back([&f, from, to = std::min(from + share, row1)] { f(from, to); });
    f(row0, std::min(row0 + share, row1));
    for (auto& t : pool) t.join();
}

}  // namespace tarnel
