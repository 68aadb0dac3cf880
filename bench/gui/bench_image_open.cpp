// Opening a large image to a shown piece: an 8192² and a 16,384² × 3 8-bit
// TIFF (strips of 16 rows, uncompressed, as microscopes write them) read from
// disk, made a piece and shown on a 1920 × 1080 canvas painted at once; what the Worker does
// (decode and construction) and the GUI thread's share (the pixmap) are
// reported apart as well, and the peak of the process's resident memory
// while the piece is open, as a multiple of the image's bytes.
//
// A piece as users bring it (spread_shape: about 82,000 cells at 16,384²,
// 164,000 at 32,768², half with a best frequency) opened both ways the shell
// opens it, each to a shown canvas: its saved document read back
// (OpenDocument/...), and its TIFF read with the same cells added
// (OpenImage/.../tiff+cells). The peak is the process's high-water mark
// (VmHWM), started anew before each opening through /proc/self/clear_refs
// (which resets it to the resident memory of the moment), beside the target
// of 2.5 × the image. The file opened is written by the same process before
// the mark is reset, so run one row a process for figures that cannot mix:
//   bench_image_open --benchmark_filter='OpenDocument/16384'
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

#include "bench/gui/canvas/cochlea_scene.h"
#include "bench/support/peak_memory.h"
#include "gui/canvas.h"
#include "platform/image_reader.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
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

// The cells of spread_shape(side), accepted or candidates, as records that
// outlive the scene's image.
struct CellRecord {
    std::int64_t id;
    double score;
    tarnel::Coords<4> bbox;
    std::string type;
    std::optional<double> frequency;
    std::optional<tarnel::Coords<4>> line;
};

std::vector<CellRecord> records_of(const Piece& piece) {
    std::vector<CellRecord> records;
    for (const auto& [id, child] : piece._candidate_children)
        if (const auto* cell = dynamic_cast<const Cell*>(child.get()))
            records.push_back({id, cell->score, cell->bbox, cell->type, cell->frequency, cell->line_to_closest_path});
    return records;
}

// The saved document of the spread piece at side², and its cells.
struct SpreadFiles {
    std::string document;
    std::vector<CellRecord> cells;
};

const SpreadFiles& spread_files(std::int64_t side) {
    static QTemporaryDir dir;
    static std::map<std::int64_t, SpreadFiles> made;
    auto& files = made[side];
    if (files.document.empty()) {
        const tarnel::bench::CochleaScene scene(tarnel::bench::spread_shape(side));
        files.cells = records_of(*scene.piece);
        scene.cochlea->add_child(scene.piece);
        files.document = dir.filePath(QString("spread_%1.tarnel").arg(side)).toStdString();
        save_tarnel_file(QString::fromStdString(files.document), *scene.cochlea);
    }
    return files;
}

// The piece shown on a canvas of 1920 × 1080 painted at once, as the shell shows a piece it opened.
void show(const std::shared_ptr<Piece>& piece) {
    PieceViewerWidget canvas;
    canvas.resize(1920, 1080);
    canvas.setActivePiece(piece);
    canvas.show();
    canvas.repaint();
    benchmark::DoNotOptimize(canvas.pixmap);
}

void report_peak(benchmark::State& state, std::int64_t side, std::int64_t peak_kb) {
    const double image_bytes = static_cast<double>(side * side * 3);
    state.counters["peak_GB"] = static_cast<double>(peak_kb) * 1024 / 1e9;
    state.counters["peak_per_image"] = static_cast<double>(peak_kb) * 1024 / image_bytes;
    state.SetLabel("target: peak_per_image <= 2.5");
}

// range(0): the side of the square image.
void BM_OpenDocument(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const std::int64_t side = state.range(0);
    const QString path = QString::fromStdString(spread_files(side).document);
    std::int64_t peak_kb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        tarnel::bench::reset_peak();
        {
            auto loaded = load_tarnel_file(path);
            const auto piece = std::dynamic_pointer_cast<Piece>(loaded->cochlea->children.begin()->second);
            show(piece);
            peak_kb = std::max(peak_kb, tarnel::bench::status_kb("VmHWM:"));
        }
    }
    report_peak(state, side, peak_kb);
}
BENCHMARK(BM_OpenDocument)->Name("OpenDocument/16384x16384x3/uint8/82k_cells")->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_OpenDocument)->Name("OpenDocument/32768x32768x3/uint8/164k_cells")->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();

// The TIFF read, made a piece and given the same cells, as an import adds detected cells.
void BM_OpenImageWithCells(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const std::int64_t side = state.range(0);
    const std::vector<CellRecord>& records = spread_files(side).cells;
    const std::string& path = large_tiff(side);
    std::int64_t peak_kb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        tarnel::bench::reset_peak();
        {
            auto cochlea = std::make_shared<Cochlea>(0, nullptr);
            auto piece = std::make_shared<Piece>(tarnel::image_reader::imread(path), path, 0, cochlea);
            std::vector<StateItem::Ptr> cells;
            cells.reserve(records.size());
            for (const CellRecord& r : records) {
                auto cell = std::make_shared<Cell>(r.id, piece, r.score, r.bbox, r.type, r.frequency);
                cell->set_line_to_path(r.line);
                cells.push_back(std::move(cell));
            }
            piece->add_children(cells);
            cochlea->add_child(piece);
            show(piece);
            peak_kb = std::max(peak_kb, tarnel::bench::status_kb("VmHWM:"));
        }
    }
    report_peak(state, side, peak_kb);
}
BENCHMARK(BM_OpenImageWithCells)->Name("OpenImage/16384x16384x3/uint8/tiff+82k_cells")->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_OpenImageWithCells)->Name("OpenImage/32768x32768x3/uint8/tiff+164k_cells")->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
