#pragma once
// A pure computation over the rows of a large image, split over the cores
// this process may run on: its CPU affinity, not the machine's count (pinned
// to three cores, eight threads only wait for each other). The loop is bound
// by memory bandwidth, which one core does not exhaust. The threads are
// joined before it returns; nothing outlives the call and nothing is locked.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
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

namespace detail {
inline std::atomic<int> forced_row_parts{0};
}

// While one lives, every call splits its rows into `parts` parts (as many as
// there are rows at most), however few the cores or samples: tests run the
// threaded path on small images with it.
class ForceRowParts {
public:
    explicit ForceRowParts(int parts) : before_(detail::forced_row_parts.exchange(parts)) {}
    ~ForceRowParts() { detail::forced_row_parts.store(before_); }
    ForceRowParts(const ForceRowParts&) = delete;
    ForceRowParts& operator=(const ForceRowParts&) = delete;

private:
    int before_;
};

// Calls f(from, to) on parts of the rows [row0, row1), side by side when the
// rows hold enough samples (`samples_per_row` each) to pay for a thread: at
// most one part per usable core, and at most eight. A part that throws ends
// alone; once every part has ended, the failure of the first part that
// failed is thrown on.
template <typename F>
void for_row_parts(std::int64_t row0, std::int64_t row1, std::int64_t samples_per_row, F&& f) {
    if (row1 <= row0) return;
    constexpr std::int64_t kSamplesPerThread = std::int64_t{1} << 20;  // below this a thread costs more than it saves
    const std::int64_t rows = row1 - row0;
    const std::int64_t by_work = rows * std::max<std::int64_t>(samples_per_row, 1) / kSamplesPerThread;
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
    const auto part = [&](std::size_t k) {
        const std::int64_t from = row0 + static_cast<std::int64_t>(k) * share;
        try {
            f(from, std::min(from + share, row1));
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    std::size_t k = 1;
    for (; k < count; ++k) {
        try {
            pool.emplace_back(part, k);
        } catch (...) {
            break;  // no thread to be had: the parts left are done here
        }
    }
    part(0);
    for (std::size_t rest = k; rest < count; ++rest) part(rest);
    for (auto& t : pool) t.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnel
