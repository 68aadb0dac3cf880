#include "gui/canvas/layer_bands.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas_painter.h"

namespace tarnel::paint {

namespace {
thread_local BandState* this_threads_band = nullptr;
}

BandState* band_now() { return this_threads_band; }

QPainter* band_painter() { return this_threads_band ? this_threads_band->painter : nullptr; }

BandScope::BandScope(BandState& state) : before_(this_threads_band) { this_threads_band = &state; }

BandScope::~BandScope() { this_threads_band = before_; }

std::vector<int> band_edges(int rows, int n, std::vector<double> at) {
    n = std::clamp(n, 1, std::max(rows, 1));
    std::vector<int> edges(static_cast<std::size_t>(n) + 1, 0);
    std::erase_if(at, [&](double y) { return !(y >= 0.0 && y < rows); });
    constexpr std::size_t kFewest = 16;  // marks a band, below which they tell little
    for (int k = 1; k < n; ++k) {
        int edge = static_cast<int>(static_cast<std::int64_t>(rows) * k / n);
        if (at.size() >= kFewest * static_cast<std::size_t>(n)) {
            const auto nth = at.begin() + static_cast<std::ptrdiff_t>(at.size() * static_cast<std::size_t>(k) / n);
            std::nth_element(at.begin(), nth, at.end());
            edge = static_cast<int>(std::ceil(*nth));
        }
        // Increasing, and leaving a row for each band still to come.
        edges[k] = std::clamp(edge, edges[k - 1] + 1, rows - (n - k));
    }
    edges[n] = rows;
    return edges;
}

BandWorkers::BandWorkers(int helpers) {
    for (int k = 1; k <= helpers; ++k) threads_.emplace_back([this, k] { serve(k); });
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (auto& t : threads_) t.join();
}

void BandWorkers::run(int n, const std::function<void(int)>& draw) {
    n = std::clamp(n, 1, bands());
    if (n == 1) {
        draw(0);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        draw_ = &draw;
        count_ = n;
        pending_ = n - 1;
        failure_ = nullptr;
        ++round_;
    }
    start_.notify_all();
    std::exception_ptr first;
    try {
        draw(0);
    } catch (...) {
        first = std::current_exception();
    }
    // The other bands draw on the same pixels: wait for them also after a failure.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return pending_ == 0; });
    draw_ = nullptr;
    if (!first) first = failure_;
    lock.unlock();
    if (first) std::rethrow_exception(first);
}

void BandWorkers::serve(int band) {
    std::uint64_t seen = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        if (band >= count_) continue;
        const auto* draw = draw_;
        lock.unlock();
        std::exception_ptr failed;
        try {
            (*draw)(band);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure_) failure_ = failed;
        if (--pending_ == 0) finished_.notify_one();
    }
}

}  // namespace tarnel::paint
