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
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "gui/canvas/tile_marks.h"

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
    // Where only some tiles of those rows are drawn, those tiles (device
    // pixels, `to_device` mapping painter units there): the marks whose ink
    // touches none of them are left out too.
    const TileMarks* tiles = nullptr;
    QTransform to_device{};
    // The device pixels of the band's image that become the layer's (none:
    // all of them); drawing beside them may be left out.
    std::optional<QRect> kept = std::nullopt;
    // Where set, the layer's rows were left as they were: a step that draws
    // every pixel of them itself says so (`rows_cleared`); any other drawing
    // calls it first.
    std::function<void()> clear_rows{};
    bool rows_cleared = false;
    // The labels' step draws the cells with a box from this one on (their
    // places in the cell index), over kept labels of those before it.
    std::size_t cells_from = 0;

    // Whether ink within `painter_rect` reaches what the band draws.
    bool reaches(const QRectF& painter_rect) const {
        return !tiles || tiles->touches(to_device.mapRect(painter_rect).toAlignedRect());
    }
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

// The canvas's drawing threads: workers that draw bands 0 … n - 1, each
// always the same band, and one more that draws beside them (DrawingBeside);
// the calling thread draws band n rather than wait for them. The workers
// sleep while there is nothing to draw.
//
// Each holds a thread of the application's global pool for its life (the pool
// grows by as many, so the pool's other work keeps its threads): the raster
// engine splits a long run of spans over that pool unless it is blended on
// one of the pool's own threads, and for the short spans of lines and text
// the split costs many times the blend itself. As the application object's
// end waits for the pool, the threads leave it then; whatever is drawn after
// that is drawn on the calling thread.
class BandWorkers {
public:
    explicit BandWorkers(int workers);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // The most bands a run draws at once: the workers' and the caller's.
    int bands() const { return workers_ + 1; }
    // Calls draw(k) for k in [0, n) (n at most bands()), each on its worker
    // (the last of bands() on the calling thread), at the same time; returns
    // when every band is done, rethrowing the first failure.
    void run(int n, const std::function<void(int)>& draw);
    // Stops the threads and gives the pool back its threads; afterwards
    // every drawing runs on the calling thread. The destructor does it too.
    void stop();

private:
    friend class DrawingBeside;
    struct Seat {
        std::condition_variable start;
        std::function<void()> job;  // given, not yet taken
        bool busy = false;          // given and not yet done
    };
    // Gives `job` to thread `k` (idle); false where the threads have stopped.
    bool give(int k, std::function<void()> job);
    // Returns when thread k is idle.
    void wait_idle(int k);
    void serve(int k);

    int workers_ = 0;
    std::mutex mutex_;
    std::condition_variable finished_, left_;
    std::vector<std::unique_ptr<Seat>> seats_;  // the workers', then the one beside
    int serving_ = 0;  // threads not yet left the pool
    bool stopping_ = false;
};

// One drawing on the canvas's thread beside the band workers while the
// caller goes on with others (on the calling thread where they have
// stopped). wait() returns when it is done, rethrowing its failure; the
// destructor waits too.
class DrawingBeside {
public:
    DrawingBeside(BandWorkers& on, std::function<void()> work);
    ~DrawingBeside();
    DrawingBeside(const DrawingBeside&) = delete;
    DrawingBeside& operator=(const DrawingBeside&) = delete;
    void wait();

private:
    BandWorkers& on_;
    bool waited_ = false;
    std::exception_ptr failure_;
};

}  // namespace tarnel::paint
