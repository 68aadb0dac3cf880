// Opening a large image to a shown piece: an 8192 × 8192 × 3 8-bit TIFF
// (strips of 16 rows, uncompressed, as microscopes write them) read from
// disk, made a piece and shown on a 1920 × 1080 canvas; what the Worker does
// (decode and construction) and the GUI thread's share (the pixmap) are
// reported apart as well.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "gui/canvas.h"
#include "platform/image_reader.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"

namespace {

const std::string& large_tiff() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        const std::string p = dir.filePath("large.tif").toStdString();
        fixtures::write_tiff(p, {.rows = 8192, .cols = 8192, .samples = 3, .bits = 8, .rows_per_strip = 16});
        return p;
    }();
    return path;
}

void BM_OpenImage(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const std::string& path = large_tiff();
    double worker_ms = 0, gui_ms = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto piece = std::make_shared<Piece>(tarnel::image_reader::imread(path), path, 0, nullptr);
        worker_ms += clock.nsecsElapsed() / 1e6;
        clock.restart();
        PieceViewerWidget canvas;
        canvas.resize(1920, 1080);
        canvas.setActivePiece(piece);
        gui_ms += clock.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(canvas.pixmap);
    }
    state.counters["worker_ms"] = worker_ms / static_cast<double>(state.iterations());
    state.counters["gui_thread_ms"] = gui_ms / static_cast<double>(state.iterations());
    state.SetLabel("target: <= 1500 ms, the window responsive");
}
BENCHMARK(BM_OpenImage)->Name("OpenImage/8192x8192x3/uint8/tiff")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
