#pragma once
// A kept layer drawn in horizontal bands side by side: each band is its own
// painter on an image of the layer's size, running the same drawing as the
// whole layer, under the same clip, but leaving out the marks whose ink lies
// wholly outside its rows; its rows are then the layer's. The bands together
// are the layer, pixel for pixel.
//
// What the drawing writes as it goes is each band's own: its painter, its
// copies of the held colours (the layers write their alpha into them) and
// its text layouts. Text is laid out with the font engines of the thread
// that lays it out, and a font engine serves one thread at a time, so each
// band is always drawn by the same thread: band k by the k-th worker.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace tarnel::paint {

class LabelCache;

// What the band a thread draws writes as it goes.
struct BandState {
    QPainter* painter = nullptr;
    std::array<QColor, 3> colours;  // ihc, ohc, evaluation region
    LabelCache* labels = nullptr;
    // The band's rows in painter units (null: the layer is drawn whole): the
    // marks whose ink lies wholly outside them are left out.
    QRectF area;
};

// The band this thread draws now, if any.
BandState* band_now();

// Makes `state` this thread's band for the scope's life.
class BandScope {
public:
    explicit BandScope(BandState& state);
    ~BandScope();
    BandScope(const BandScope&) = delete;
    BandScope& operator=(const BandScope&) = delete;

private:
    BandState* before_;
};

// Where n bands over rows [0, rows) meet: n + 1 edges from 0 to `rows`,
// each band at least one row, the bands holding about as many of the marks
// at rows `at` each (a band's drawing costs about as much as the marks it
// holds); evenly where there are too few marks to tell.
std::vector<int> band_edges(int rows, int n, std::vector<double> at);

// Workers that draw bands 0 … n - 1, each always the same band.
//
// They live in the application's global thread pool, each holding one of its
// threads for its life (the pool grows by as many): the raster engine splits
// a long run of spans over that pool unless it is blended on one of the
// pool's own threads, and for the short spans of lines and text the split
// costs several times the blend itself.
class BandWorkers {
public:
    explicit BandWorkers(int workers);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // The most bands a run draws at once.
    int bands() const { return workers_; }
    // Rounds are coming: the workers wake now and stay awake a little while,
    // so that the first round does not wait for threads to wake. After each
    // round they stay awake as long, for the next.
    void wake();
    // Calls draw(k) for k in [0, n) (n at most bands()), each on its worker,
    // at the same time; returns when every band is done, rethrowing the
    // first failure.
    void run(int n, const std::function<void(int)>& draw);

private:
    void serve(int band);

    int workers_ = 0;
    int serving_ = 0;  // workers not yet stopped
    std::mutex mutex_;
    std::condition_variable start_, finished_, stopped_;
    std::atomic<std::uint64_t> round_{0};
    // Until when the workers wait for a round awake (steady clock ticks).
    std::atomic<std::int64_t> awake_until_{0};
    std::uint64_t wakes_ = 0;
    int count_ = 0;    // bands of the current round
    int pending_ = 0;  // bands of the round still drawing
    bool stop_ = false;
    const std::function<void(int)>* draw_ = nullptr;
    std::exception_ptr failure_;
};

// One drawing on a thread of the global pool (for the reason above) while
// the caller goes on with others. wait() returns when it is done, rethrowing
// its failure; the destructor waits too.
class Aside {
public:
    explicit Aside(std::function<void()> work);
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    void wait();

private:
    std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool waited_ = false;
    std::exception_ptr failure_;
};

}  // namespace tarnel::paint
