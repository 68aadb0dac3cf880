#include "gui/canvas/layer_bands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <QThreadPool>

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

BandWorkers::BandWorkers(int workers) : workers_(std::max(workers, 1)), serving_(workers_) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() + workers_);
    for (int k = 0; k < workers_; ++k) pool->start([this, k] { serve(k); });
}

BandWorkers::~BandWorkers() {
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        start_.notify_all();
        stopped_.wait(lock, [&] { return serving_ == 0; });
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() - workers_);
}

namespace {

// How long a worker waits for the next round awake: a frame's rounds come a
// millisecond or two apart, and a thread woken from sleep can take as long
// to start.
constexpr std::chrono::microseconds kAwake{3000};

std::int64_t ticks_from_now(std::chrono::microseconds after) {
    return (std::chrono::steady_clock::now() + after).time_since_epoch().count();
}

}  // namespace

void BandWorkers::wake() {
    awake_until_.store(ticks_from_now(kAwake), std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    ++wakes_;
    start_.notify_all();
}

void BandWorkers::run(int n, const std::function<void(int)>& draw) {
    n = std::clamp(n, 1, bands());
    std::unique_lock lock(mutex_);
    draw_ = &draw;
    count_ = n;
    pending_ = n;
    failure_ = nullptr;
    round_.fetch_add(1, std::memory_order_release);
    start_.notify_all();
    // Every band draws on the same pixels: wait for all of them, also after a failure.
    finished_.wait(lock, [&] { return pending_ == 0; });
    awake_until_.store(ticks_from_now(kAwake), std::memory_order_relaxed);
    draw_ = nullptr;
    const std::exception_ptr failure = failure_;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void BandWorkers::serve(int band) {
    std::uint64_t seen = 0;
    std::uint64_t wakes_seen = 0;
    for (;;) {
        // Awake for a while, then asleep until a round or a wake.
        while (round_.load(std::memory_order_acquire) == seen &&
               std::chrono::steady_clock::now().time_since_epoch().count() <
                   awake_until_.load(std::memory_order_relaxed))
            std::this_thread::yield();
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return stop_ || round_.load(std::memory_order_relaxed) != seen || wakes_ != wakes_seen; });
        if (stop_) break;
        wakes_seen = wakes_;
        if (round_.load(std::memory_order_relaxed) == seen) continue;  // woken: wait awake
        seen = round_.load(std::memory_order_relaxed);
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
    std::lock_guard lock(mutex_);
    --serving_;
    stopped_.notify_all();
}

Aside::Aside(std::function<void()> work) : work_(std::move(work)) {
    QThreadPool::globalInstance()->start([this] {
        std::exception_ptr failed;
        try {
            work_();
        } catch (...) {
            failed = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        failure_ = failed;
        done_ = true;
        finished_.notify_all();
    });
}

Aside::~Aside() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_; });
}

void Aside::wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_; });
    if (waited_) return;
    waited_ = true;
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tarnel::paint
