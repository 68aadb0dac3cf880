// A long frequency path: what drawing a cell and opening a document cost when
// the piece's path samples to millions of points.
//
// - AddCell: a cell handed to a piece (Piece::add_child) whose path samples
//   to 3.9 million points (of 1,950 vertices, and of a vertex every pixel),
//   and to the same piece without a path.
// - DrawCellOnCanvas: the same as the user meets it, from the pointer to the
//   frame: a box dragged out in the canvas's cell-box drawing mode (press,
//   move, release, sent as real events to a shown 1920 × 1080 canvas at the
//   fit) and the canvas repainted, with the path and without it.
// - OpenDocument: a document whose path is at the sampling bound (one segment
//   of 4 million pixels, and 4 million points at one place) opened in a fresh
//   process of its own beside the same document without the path: the time
//   to open it, and the peak of resident memory above the one without.
// Each figure is printed beside its target: a cell within a frame (16 ms); a
// document opened within 2 s and 200 MB above the one without the path.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/peak_memory.h"
#include "bench/support/step_times.h"
#include "gui/canvas.h"
#include "platform/frequency_path.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/support/test_application.h"
#include "tests/support/widget_events.h"

namespace {

constexpr double kFrameMs = 16.0;
constexpr double kOpenSeconds = 2.0;
constexpr double kOpenExtraMB = 200.0;

std::shared_ptr<Piece> make_piece(std::int64_t side, const std::shared_ptr<Cochlea>& cochlea) {
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(side * side * 3));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(side, side, 3, std::move(samples)),
                                         "bench.tif", 1, cochlea);
    if (cochlea) cochlea->add_child(piece);
    return piece;
}

// Passes to and fro across a 4096-pixel image, 4 pixels apart, sampled to
// 3.9 million points: 1,950 vertices at the passes' ends, or (`every_pixel`)
// a vertex at every pixel, 3.9 million of them, as an imported path may hold.
Piece::Path winding_path(bool every_pixel = false) {
    Piece::Path path;
    const int passes = 975;
    for (int k = 0; k < passes; ++k) {
        const double y = 48.0 + 4.0 * k, left = 48.0, right = 4048.0;
        const int steps = every_pixel ? 4000 : 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            path.push_back({k % 2 ? right + (left - right) * t : left + (right - left) * t, y});
        }
    }
    return path;
}

// Cells the detector found along the passes, with their lines.
void detected_cells(const std::shared_ptr<Piece>& piece, int count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> where(60.0, 4030.0);
    std::vector<StateItem::Ptr> cells;
    for (int i = 0; i < count; ++i) {
        const double x = where(random), y = where(random);
        cells.push_back(std::make_shared<Cell>(i, piece, 0.9, std::vector<double>{x, y, x + 10, y + 12}, "OHC"));
    }
    piece->add_children(cells);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// range(0): 1 with the path, 2 with the path of a vertex every pixel, 0 without.
void BM_AddCell(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const bool with_path = state.range(0) > 0;
    auto piece = make_piece(256, nullptr);
    detected_cells(piece, 2000);
    Piece::Path path = with_path ? winding_path(state.range(0) == 2) : Piece::Path{};
    const auto t0 = std::chrono::steady_clock::now();
    if (with_path) piece->set_freq_path(std::move(path));
    const double set_ms = ms_since(t0);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> where(60.0, 4030.0);
    std::int64_t id = 100000;
    tarnel::bench::StepTimes times;
    for (auto _ : state) {
        const double x = where(random), y = where(random);
        auto cell = std::make_shared<Cell>(id++, piece, 1.0, std::vector<double>{x, y, x + 10, y + 12}, "OHC");
        cell->setGroundTruth(true);
        times.time(state, [&] { piece->add_child(cell); });
        if (with_path && !cell->line_to_closest_path) state.SkipWithError("the cell got no line");
    }
    times.report(state, kFrameMs);
    if (with_path) state.counters["set_path_ms"] = set_ms;
    std::printf("%-40s median %8.3f ms, processor %8.3f ms   (target <= %.0f ms)%s\n",
                state.range(0) == 2 ? "cell added, 3.9 M samples and vertices"
                : with_path         ? "cell added, 3.9 M-sample path"
                                    : "cell added, no path",
                times.median_ms(), times.median_cpu_ms(), kFrameMs,
                with_path ? (" path set once in " + std::to_string(static_cast<int>(set_ms)) + " ms").c_str() : "");
}
BENCHMARK(BM_AddCell)->Arg(1)->Arg(2)->Arg(0)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(0): 1 with the path, 0 without.
void BM_DrawCellOnCanvas(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const bool with_path = state.range(0) == 1;
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = make_piece(4096, cochlea);
    detected_cells(piece, 2000);
    if (with_path) piece->set_freq_path(winding_path());
    PieceViewerWidget canvas;
    canvas.resize(1920, 1080);
    canvas.show();
    tarnel::testing::process_events_until([&] { return canvas.windowHandle() && canvas.windowHandle()->isExposed(); });
    canvas.setActivePiece(piece);
    canvas.enableAnnotateCellBoxMode();
    canvas.repaint();

    using tarnel::testing::send_mouse;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> across(300.0, 1500.0), down(200.0, 800.0);
    tarnel::bench::StepTimes times;
    const std::size_t cells_before = piece->_candidate_children.size();
    for (auto _ : state) {
        const QPointF from(across(random), down(random)), to = from + QPointF(24, 18);
        times.time(state, [&] {
            send_mouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            send_mouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            send_mouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            canvas.repaint();
        });
    }
    if (piece->_candidate_children.size() != cells_before + static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a drag drew no cell");
    times.report(state, kFrameMs);
    std::printf("%-40s median %8.3f ms, processor %8.3f ms   (target <= %.0f ms)\n",
                with_path ? "cell drawn on the canvas, 3.9 M samples" : "cell drawn on the canvas, no path",
                times.median_ms(), times.median_cpu_ms(), kFrameMs);
}
BENCHMARK(BM_DrawCellOnCanvas)->Arg(1)->Arg(0)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- opening documents, each in a process of its own -------------------------

enum class DocPath { none, one_segment, one_place };

std::string document_file(const QTemporaryDir& dir, DocPath kind) {
    const char* names[] = {"no_path.json", "one_segment.json", "one_place.json"};
    const QString file = dir.filePath(names[static_cast<int>(kind)]);
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = make_piece(2048, cochlea);
    detected_cells(piece, 2000);
    const auto bound = static_cast<std::size_t>(tarnel::frequency::kMaxPathPoints);
    if (kind == DocPath::one_segment)
        piece->freq_path = Piece::Path{{10, 10}, {10 + static_cast<double>(bound - 1), 10}};
    if (kind == DocPath::one_place) piece->freq_path = Piece::Path(bound, {500, 500});
    save_tarnel_file(file, *cochlea);
    return file.toStdString();
}

struct Opened {
    double seconds = 0, cpu_seconds = 0, peak_mb = 0, kept_mb = 0;
};

// Runs this program again to open `file` alone (see main).
Opened open_in_own_process(const std::string& file) {
    // Through the shell, where /proc/self/exe is the shell's own.
    const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " --open='" + file + "'";
    Opened o;
    if (FILE* child = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, child))
            std::sscanf(line, "opened %lf %lf %lf %lf", &o.seconds, &o.cpu_seconds, &o.peak_mb, &o.kept_mb);
        pclose(child);
    }
    return o;
}

// In the process of its own: the time to open, and the peak and kept
// resident memory above what the process held before.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int open_here(const char* file) {
    tarnel::testing::application<QApplication>();
    const std::int64_t before_kb = tarnel::bench::reset_peak();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = process_cpu_seconds();
    auto loaded = load_tarnel_file(QString::fromUtf8(file));
    const double seconds = ms_since(t0) / 1e3, cpu_seconds = process_cpu_seconds() - cpu0;
    const double peak = static_cast<double>(tarnel::bench::status_kb("VmHWM:") - before_kb) * 1024 / 1e6;
    const double kept = static_cast<double>(tarnel::bench::status_kb("VmRSS:") - before_kb) * 1024 / 1e6;
    std::printf("opened %f %f %f %f\n", seconds, cpu_seconds, peak, kept);
    return loaded ? 0 : 1;
}

void BM_OpenDocument(benchmark::State& state) {
    const auto kind = static_cast<DocPath>(state.range(0));
    QTemporaryDir dir;
    const std::string without = document_file(dir, DocPath::none), with = document_file(dir, kind);
    Opened plain, pathed;
    for (auto _ : state) {
        plain = open_in_own_process(without);
        pathed = open_in_own_process(with);
        state.SetIterationTime(pathed.seconds);
    }
    if (plain.seconds <= 0 || pathed.seconds <= 0) state.SkipWithError("a document did not open");
    const double extra = pathed.peak_mb - plain.peak_mb;
    state.counters["open_s"] = pathed.seconds;
    state.counters["open_cpu_s"] = pathed.cpu_seconds;
    state.counters["open_without_path_s"] = plain.seconds;
    state.counters["peak_above_without_MB"] = extra;
    state.counters["kept_above_without_MB"] = pathed.kept_mb - plain.kept_mb;
    const bool met = pathed.seconds <= kOpenSeconds && extra <= kOpenExtraMB;
    state.SetLabel(met ? "met" : "OVER");
    std::printf("%-40s %6.2f s, processor %6.2f s (target <= %.0f s; %.2f s without the path), peak %+7.1f MB above the document "
                "without the path (target <= %.0f MB), kept %+7.1f MB\n",
                kind == DocPath::one_segment ? "opened, path of one 4 M-pixel segment" : "opened, 4 M points at one place",
                pathed.seconds, pathed.cpu_seconds, kOpenSeconds, plain.seconds, extra, kOpenExtraMB, pathed.kept_mb - plain.kept_mb);
}
BENCHMARK(BM_OpenDocument)
    ->Arg(static_cast<int>(DocPath::one_segment))
    ->Arg(static_cast<int>(DocPath::one_place))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--open=", 7) == 0) return open_here(argv[i] + 7);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
