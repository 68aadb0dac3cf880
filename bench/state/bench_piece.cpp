// Speed of the piece operations that users drag sliders over or wait for:
// threshold changes, channel adjustments, construction, frequency paths.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <random>

#include "gui/outline_entry.h"
#include "state/piece.h"

// Every allocation of this program is counted, so construction can report the
// most memory it held at once.
namespace {
// Bytes now held through operator new, and the highest value that count has reached since g_peak
// was last set.
std::atomic<std::size_t> g_current{0}, g_peak{0};
void counted(void* p) {
    const std::size_t now = g_current += malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends as soon as this thread has stored its value
    // or another has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}
void uncounted(void* p) { g_current -= malloc_usable_size(p); }
void* allocate(std::size_t n) {
    // malloc may answer a size of zero with null, which the next line would take for exhausted
    // memory; one byte avoids that.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    counted(p);
    return p;
}
void* allocate_aligned(std::size_t n, std::align_val_t a) {
    const std::size_t align = static_cast<std::size_t>(a);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at alignment 64 become (100 + 63) / 64 * 64 = 128.
    void* p = std::aligned_alloc(align, (n + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    counted(p);
    return p;
}
// Serves plain and aligned blocks alike, since free accepts both. Deleting null is legal and must
// leave the count alone.
void release(void* p) {
    if (!p) return;
    // Has to come before free, because the size is read from the block itself.
    uncounted(p);
    std::free(p);
}
}  // namespace

// These replace the global operators for the whole program; memory taken by calling malloc
// directly passes them by. Every form must go through the same helpers, or the count would drift.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size passed in is ignored: the count was raised by the block's usable size, which can exceed
// the requested one, and must fall by the same amount.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using tarnel::DType;
using tarnel::ImageArray;

// The fixed seed gives the same pixels on every run; the cast keeps the low bits of each random
// number.
template <typename T>
ImageArray random_image(std::int64_t rows, std::int64_t cols, std::int64_t channels, unsigned seed) {
    std::vector<T> v(static_cast<std::size_t>(rows * cols * channels));
    std::minstd_rand random(seed);
    for (auto& x : v) x = static_cast<T>(random());
    return ImageArray::from_values(rows, cols, channels, std::move(v));
}

std::shared_ptr<Piece> small_piece() {
    return std::make_shared<Piece>(ImageArray(64, 64, 3, DType::uint8), "bench.tif", 1, nullptr);
}

// Detector output over overlapping tiles: about 10,000 hair cells of ~16 px
// on a 4096 × 4096 image, most of them found twice by neighbouring tiles.
std::vector<StateItem::Ptr> detector_cells(const std::shared_ptr<Piece>& piece, std::size_t count) {
    // A fixed seed again, so separate benchmarks and runs work on identical cells.
    std::minstd_rand random(7);
    std::uniform_real_distribution<double> where(0.0, 4080.0), jitter(-2.0, 2.0), size(12.0, 20.0), score(0.0, 1.0);
    std::vector<StateItem::Ptr> cells;
    cells.reserve(count);
    while (cells.size() < count) {
        const double x = where(random), y = where(random), w = size(random), h = size(random);
        // Each base box is added twice, each copy shifted by up to 2 pixels per axis and given its
        // own score, so 20,000 cells come from 10,000 boxes. The second condition stops an odd
        // count after the first copy.
        for (int copy = 0; copy < 2 && cells.size() < count; ++copy) {
            const double dx = jitter(random), dy = jitter(random);
            cells.push_back(std::make_shared<Cell>(static_cast<std::int64_t>(cells.size()), piece, score(random),
                                                   std::vector<double>{x + dx, y + dy, x + dx + w, y + dy + h},
                                                   "OHC"));
        }
    }
    return cells;
}

// Dragging the cell threshold: the suppression result of the NMS value is reused.
void BM_SetThresholds_CellSlider(benchmark::State& state) {
    auto piece = small_piece();
    piece->add_children(detector_cells(piece, static_cast<std::size_t>(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        // As 37 and 100 share no factor, all 100 thresholds come up before one repeats, in jumps
        // rather than a sweep: 0.2, 0.422, 0.644, 0.266. The NMS value stays at 0.5.
        piece->set_thresholds({0.5, 0.2 + 0.6 * ((step++ * 37) % 100) / 100.0});
    }
    state.counters["children"] = static_cast<double>(piece->children.size());
}
BENCHMARK(BM_SetThresholds_CellSlider)->Arg(20000)->Unit(benchmark::kMillisecond);

// Dragging the NMS threshold: every call runs a new suppression.
void BM_SetThresholds_NmsSlider(benchmark::State& state) {
    auto piece = small_piece();
    piece->add_children(detector_cells(piece, static_cast<std::size_t>(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        // The same stepping over 1000 values, from 0.05 to 0.9491: 0.05, 0.0833, 0.1166.
        // Neighbouring calls never share an NMS value, while the cell threshold stays at 0.5.
        piece->set_thresholds({0.05 + 0.9 * ((step++ * 37) % 1000) / 1000.0, 0.5});
    }
    state.counters["children"] = static_cast<double>(piece->children.size());
}
BENCHMARK(BM_SetThresholds_NmsSlider)->Arg(20000)->Unit(benchmark::kMillisecond);

// The cell slider with the piece's row shown in an outline, where every row
// change goes through the view's model.
void BM_SetThresholds_CellSliderInOutline(benchmark::State& state) {
    auto piece = small_piece();
    QTreeWidget outline;
    outline.addTopLevelItem(piece->tree_item.get());
    outline.expandAll();
    piece->add_children(detector_cells(piece, static_cast<std::size_t>(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        piece->set_thresholds({0.5, 0.2 + 0.6 * ((step++ * 37) % 100) / 100.0});
    }
    // The tree widget deletes the items it still holds, but this one belongs to the piece. The
    // outline is destroyed first, so the row must be taken out here to avoid a double delete.
    outline.takeTopLevelItem(0);
}
BENCHMARK(BM_SetThresholds_CellSliderInOutline)->Arg(20000)->Unit(benchmark::kMillisecond);

template <typename T>
void BM_ApplyAdjustment(benchmark::State& state) {
    auto piece = std::make_shared<Piece>(random_image<T>(4096, 4096, 3, 3), "bench.tif", 1, nullptr);
    auto record = ChannelAdjustment::piece_default(1);
    int step = 0;
    for (auto _ : state) {
        record->brightness = tarnel::Number(step % 50 - 25);
        // The step advances only here, so both settings use the same number. Brightness runs from
        // -25 to 24 and contrast from 0 to 39; the pair repeats after 200 calls and always differs
        // from the previous one.
        record->contrast = tarnel::Number(step++ % 40);
        piece->apply_adjustment(record);
    }
}
BENCHMARK(BM_ApplyAdjustment<std::uint8_t>)->Name("BM_ApplyAdjustment/uint8/4096x4096x3")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyAdjustment<std::uint16_t>)->Name("BM_ApplyAdjustment/uint16/4096x4096x3")->Unit(benchmark::kMillisecond);

// Copy, SHA-256 and histograms of a 16-bit image; peak memory counts the
// image itself, so 2 image buffers is the floor (image + display buffer).
void BM_Construction(benchmark::State& state) {
    double peak_buffers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Taken before the image exists, so that the image counts towards the peak.
        const std::size_t before = g_current.load();
        ImageArray image = random_image<std::uint16_t>(4096, 4096, 3, 5);
        const double image_bytes = static_cast<double>(image.nbytes());
        // Lowers the peak to what is held now, which discards any higher mark left by filling the
        // image or by the previous iteration.
        g_peak = g_current.load();
        state.ResumeTiming();
        auto piece = std::make_shared<Piece>(std::move(image), "bench.tif", 1, nullptr);
        benchmark::DoNotOptimize(piece->sha256_hash_of_image);
        state.PauseTiming();
        // The image is 100,663,296 bytes, so a peak of 201,326,592 bytes above the start reads as
        // 2.0.
        peak_buffers = std::max(peak_buffers, static_cast<double>(g_peak.load() - before) / image_bytes);
        // Freed while the clock is stopped: destruction is not timed, and the next iteration's
        // starting count does not include this piece.
        piece.reset();
        state.ResumeTiming();
    }
    state.counters["peak_image_buffers"] = peak_buffers;
    state.counters["image_MB"] = 4096.0 * 4096 * 3 * 2 / 1e6;
}
BENCHMARK(BM_Construction)->Unit(benchmark::kMillisecond)->Iterations(5);

// A path drawn across the image with a point every ~2 px.
void BM_SetFreqPath(benchmark::State& state) {
    auto piece = small_piece();
    // The cells are attached before the loop, so every timed call finds them in place.
    piece->add_children(detector_cells(piece, static_cast<std::size_t>(state.range(0))));
    Piece::Path path;
    const auto points = state.range(1);
    for (std::int64_t i = 0; i < points; ++i) {
        // Runs from 0 to 1 with both ends included, which needs at least two points. With 5000, x
        // advances 0.72 pixels a point and y at most about 1.8, so neighbours lie up to 1.94
        // pixels apart.
        const double t = static_cast<double>(i) / static_cast<double>(points - 1);
        path.push_back({200.0 + 3600.0 * t, 2048.0 + 1500.0 * std::sin(6.0 * t)});
    }
    // Passed without a move, since each iteration needs the path again.
    for (auto _ : state) piece->set_freq_path(path);
}
// The first argument is the number of cells, the second the number of path points.
BENCHMARK(BM_SetFreqPath)->Args({20000, 5000})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the outline benchmark creates its widget. It also removes the options Qt
    // recognises from argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
