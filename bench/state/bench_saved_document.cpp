// Saving and loading a large annotation: four 4096 × 4096 × 3 pieces of 8-bit
// samples (about 200 MB of pixels) with 20,000 cells each, and one whole
// piece at microscopy scale, 16,384² × 3 (805 MB) with 82,000 cells. Reports the time of
// each operation, the size of the document and the peak of resident memory
// during the operation above what the process held before it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

#include "bench/support/peak_memory.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/support/test_application.h"

namespace {

// The documents: pieces, their side, cells in each.
struct Shape {
    // Selects how many times the pixel buffer is built, so it multiplies both the document's size
    // and its cell count.
    int pieces;
    std::int64_t side;
    // Cells in each piece, not in the document: the first shape has 4 × 20,000 = 80,000 in all,
    // close to the 82,000 of the second.
    int cells;
};
// A benchmark's first argument indexes this table, so a change of order here needs the same change
// in the Args of the registrations below.
constexpr Shape kShapes[] = {{4, 4096, 20000}, {1, 16384, 82000}};

// One generator with a fixed seed supplies the pixels, boxes and scores, so a shape gives the same
// content whenever the same build makes it. The load benchmark relies on this when it has to write
// its own document.
std::shared_ptr<Cochlea> large_cochlea(const Shape& shape) {
    const std::int64_t kSide = shape.side;
    const int kCells = shape.cells;
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    std::mt19937_64 random(5);
    for (int p = 0; p < shape.pieces; ++p) {
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(kSide * kSide * 3));
        // The top byte of each 64-bit draw. Uniformly random bytes leave a compressor almost
        // nothing to gain, so the pixels count at about their full size.
        for (auto& s : samples) s = static_cast<std::uint8_t>(random() >> 56);
        auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(kSide, kSide, 3, std::move(samples)),
                                             "/data/piece_" + std::to_string(p) + ".tif",
                                             static_cast<std::int64_t>(random()), cochlea);
        // The corner stays 20 below the side and a box is at most 16 wide, so boxes lie inside the
        // image: at side 4096, x is below 4076 and the far edge below 4092.
        std::uniform_real_distribution<double> where(0.0, kSide - 20.0), size(8.0, 16.0), score(0.0, 1.0);
        std::vector<StateItem::Ptr> cells;
        for (int c = 0; c < kCells; ++c) {
            const double x = where(random), y = where(random);
            // Every fourth cell, starting with c = 0, is "IHC", which makes 5,000 of 20,000. The
            // last value differs for each cell, from 8.0 up to 9.9999 at c = 19,999.
            auto cell = std::make_shared<Cell>(c, piece, score(random),
                                               std::vector<double>{x, y, x + size(random), y + size(random)},
                                               c % 4 ? "OHC" : "IHC", 8.0 + c * 1e-4);
            cell->set_image_adjustments_at_creation(piece->adjustments);
            // The line starts at the box's corner and may end outside the image: x = 4070 gives
            // 4170.5 at side 4096.
            cell->set_line_to_path(std::vector<double>{x, y, x + 100.5, y - 3.25});
            cells.push_back(std::move(cell));
        }
        piece->add_children(cells);
        cochlea->add_child(piece);
    }
    return cochlea;
}

// The document must already be on disk, since its size is read from the file and is a divisor. The
// kernel's kB are 1024 bytes while the counters use 10^6, so 200,000 kB is reported as 204.8 MB.
void report(benchmark::State& state, std::int64_t extra_kb, const QString& path) {
    const double document_mb = static_cast<double>(QFileInfo(path).size()) / 1e6;
    const double peak_mb = static_cast<double>(extra_kb) * 1024 / 1e6;
    state.counters["document_MB"] = document_mb;
    state.counters["peak_extra_MB"] = peak_mb;
    state.counters["peak_per_document"] = peak_mb / document_mb;
}

// Shared by the save and load benchmarks, so a load can reuse what a save wrote. The folder is
// removed when the static is destroyed at exit.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Both numbers go into the name, as in large_4_4096.tarnel, so the shapes never overwrite each
// other's document.
QString path_of(const Shape& shape) {
    return folder().filePath(QString("large_%1_%2.tarnel").arg(shape.pieces).arg(shape.side));
}

// range(0): the document (kShapes); range(1): its target, ms, 0 for none.
void BM_SaveLargeCochlea(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const Shape& shape = kShapes[state.range(0)];
    // Built before the loop: its time is not counted, and its memory is already part of the base
    // from which the peak is measured.
    const auto cochlea = large_cochlea(shape);
    const QString path = path_of(shape);
    std::int64_t extra = 0;
    for (auto _ : state) {
        const std::int64_t base = tarnel::bench::reset_peak();
        save_tarnel_file(path, *cochlea);
        // Keeps the worst of the iterations. The high-water mark was reset just before the save,
        // so the difference is what that save needed on top of the live annotation.
        extra = std::max(extra, tarnel::bench::status_kb("VmHWM:") - base);
    }
    report(state, extra, path);
    if (state.range(1) > 0) state.SetLabel("target: <= " + std::to_string(state.range(1)) + " ms");
}
BENCHMARK(BM_SaveLargeCochlea)->Name("BM_SaveLargeCochlea/4x4096x4096x3")->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SaveLargeCochlea)->Name("BM_SaveLargeCochlea/16384x16384x3")->Args({1, 5000})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

void BM_LoadLargeCochlea(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const Shape& shape = kShapes[state.range(0)];
    const QString path = path_of(shape);
    // Lets this benchmark run alone under a filter. In a full run the save benchmarks, registered
    // earlier, have already left the file.
    if (!QFileInfo::exists(path)) save_tarnel_file(path, *large_cochlea(shape));
    // Gives freed heap pages back to the system. Otherwise a load could reuse pages still counted
    // as resident, and its extra peak would look too small.
    malloc_trim(0);
    std::int64_t extra = 0;
    for (auto _ : state) {
        const std::int64_t base = tarnel::bench::reset_peak();
        auto loaded = load_tarnel_file(path);
        extra = std::max(extra, tarnel::bench::status_kb("VmHWM:") - base);
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        // Released outside the timed part, and before the next base is taken, so that two loaded
        // documents need not be held at once.
        loaded.reset();
        malloc_trim(0);  // so that the next load starts from memory the process gave back
        state.ResumeTiming();
    }
    report(state, extra, path);
    if (state.range(1) > 0) state.SetLabel("target: <= " + std::to_string(state.range(1)) + " ms");
}
BENCHMARK(BM_LoadLargeCochlea)->Name("BM_LoadLargeCochlea/4x4096x4096x3")->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LoadLargeCochlea)->Name("BM_LoadLargeCochlea/16384x16384x3")->Args({1, 5000})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
