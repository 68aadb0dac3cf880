#include "gui/canvas/layer_bands.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QThreadPool>

#include "gui/canvas_painter.h"
#include "lib/pool_threads.h"
#include "utils/pool_hand_over.h"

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

namespace {

// The workers alive, which leave the global pool when the application object
// goes: its destructor waits for every task of the pool to end.
std::mutex alive_mutex;
std::vector<BandWorkers*> alive;

void stop_all_at_application_end() {
    std::vector<BandWorkers*> all;
    {
        std::lock_guard lock(alive_mutex);
        all.swap(alive);
    }
    for (BandWorkers* workers : all) workers->stop();
}

}  // namespace

BandWorkers::BandWorkers(int workers) : workers_(std::max(workers, 1)) {
    const int threads = workers_ + 1;  // and the one drawing beside them
    for (int k = 0; k < threads; ++k) seats_.push_back(std::make_unique<Seat>());
    {
        std::lock_guard lock(alive_mutex);
        alive.push_back(this);
    }
    // Once in the list the application's destructor calls.
    qRemovePostRoutine(stop_all_at_application_end);
    qAddPostRoutine(stop_all_at_application_end);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() + threads);
    serving_ = threads;
    for (int k = 0; k < threads; ++k) start_in(*pool, [this, k] { serve(k); });
    // The room the workers added is filled now, with the pool's threads
    // kept: where the shell made the pool's threads before, the work of a
    // frame would otherwise find none idle and make one, which waits while
    // the system's loader maps a library.
    make_pool_threads_now(*pool);
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard lock(alive_mutex);
        std::erase(alive, this);
    }
    stop();
}

void BandWorkers::stop() {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        left_.wait(lock, [&] { return serving_ == 0; });
        return;
    }
    stopping_ = true;
    for (auto& seat : seats_) seat->start.notify_one();
    left_.wait(lock, [&] { return serving_ == 0; });
    lock.unlock();
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() - static_cast<int>(seats_.size()));
}

bool BandWorkers::give(int k, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    Seat& seat = *seats_[static_cast<std::size_t>(k)];
    seat.job = std::move(job);
    seat.busy = true;
    seat.start.notify_one();
    return true;
}

void BandWorkers::wait_idle(int k) {
    std::unique_lock lock(mutex_);
    const Seat& seat = *seats_[static_cast<std::size_t>(k)];
    finished_.wait(lock, [&] { return !seat.busy; });
}

void BandWorkers::run(int n, const std::function<void(int)>& draw) {
    n = std::clamp(n, 1, bands());
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
    const auto band = [&draw, &failures](int k) {
        try {
            draw(k);
        } catch (...) {
            failures[static_cast<std::size_t>(k)] = std::current_exception();
        }
    };
    int given = 0;
    while (given < std::min(n, workers_) && give(given, [&band, k = given] { band(k); })) ++given;
    // The last band, past the workers', is drawn here; stopped, the bands
    // not given are too, one after the other.
    for (int k = given; k < n; ++k) band(k);
    // Every band draws on the same pixels: wait for all of them, also after a failure.
    for (int k = 0; k < given; ++k) wait_idle(k);
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void BandWorkers::serve(int k) {
    Seat& seat = *seats_[static_cast<std::size_t>(k)];
    std::unique_lock lock(mutex_);
    for (;;) {
        seat.start.wait(lock, [&] { return stopping_ || seat.job; });
        if (!seat.job) break;  // stopping, with nothing left to draw
        const std::function<void()> job = std::move(seat.job);
        seat.job = nullptr;
        lock.unlock();
        job();  // catches its own failures
        lock.lock();
        seat.busy = false;
        finished_.notify_all();
    }
    --serving_;
    left_.notify_all();
}

DrawingBeside::DrawingBeside(BandWorkers& on, std::function<void()> work) : on_(on) {
    const auto guarded = [this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            failure_ = std::current_exception();
        }
    };
    if (!on_.give(on_.workers_, guarded)) guarded();
}

DrawingBeside::~DrawingBeside() { on_.wait_idle(on_.workers_); }

void DrawingBeside::wait() {
    on_.wait_idle(on_.workers_);
    if (waited_) return;
    waited_ = true;
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tarnel::paint
