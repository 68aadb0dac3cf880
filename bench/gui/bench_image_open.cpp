// Opening a large image to a shown piece: an 8192² and a 16,384² × 3 8-bit
// TIFF (strips of 16 rows, uncompressed, as microscopes write them) read from
// disk, made a piece and shown on a 1920 × 1080 canvas painted at once; what the Worker does
// (decode and construction) and the GUI thread's share (the pixmap) are
// reported apart as well, and the peak of the process's resident memory
// while the piece is open, as a multiple of the image's bytes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/support/peak_memory.h"
#include "gui/canvas.h"
#include "platform/image_reader.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"

namespace {

const std::string& large_tiff(std::int64_t side) {
    static QTemporaryDir dir;
    static std::map<std::int64_t, std::string> paths;
    auto& path = paths[side];
    if (path.empty()) {
        path = dir.filePath(QString("large_%1.tif").arg(side)).toStdString();
        fixtures::write_tiff(path, {.rows = static_cast<std::uint32_t>(side), .cols = static_cast<std::uint32_t>(side), .samples = 3, .bits = 8, .rows_per_strip = 16});
    }
    return path;
}

// range(0): the side of the square image; range(1): the target, ms.
void BM_OpenImage(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const std::int64_t side = state.range(0);
    const std::string& path = large_tiff(side);
    double worker_ms = 0, gui_ms = 0;
    std::int64_t peak_kb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        tarnel::bench::reset_peak();
        QElapsedTimer clock;
        clock.start();
        auto piece = std::make_shared<Piece>(tarnel::image_reader::imread(path), path, 0, nullptr);
        worker_ms += clock.nsecsElapsed() / 1e6;
        clock.restart();
        PieceViewerWidget canvas;
        canvas.resize(1920, 1080);
        canvas.setActivePiece(piece);
        canvas.show();
        canvas.repaint();
        gui_ms += clock.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(canvas.pixmap);
        peak_kb = std::max(peak_kb, tarnel::bench::status_kb("VmHWM:"));
    }
    const double image_bytes = static_cast<double>(side * side * 3);
    state.counters["worker_ms"] = worker_ms / static_cast<double>(state.iterations());
    state.counters["gui_thread_ms"] = gui_ms / static_cast<double>(state.iterations());
    state.counters["peak_GB"] = static_cast<double>(peak_kb) * 1024 / 1e9;
    state.counters["peak_per_image"] = static_cast<double>(peak_kb) * 1024 / image_bytes;
    state.SetLabel("target: <= " + std::to_string(state.range(1)) + " ms, the window responsive");
}
BENCHMARK(BM_OpenImage)->Name("OpenImage/8192x8192x3/uint8/tiff")->Args({8192, 1500})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_OpenImage)->Name("OpenImage/16384x16384x3/uint8/tiff")->Args({16384, 3000})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
