// The detector's runs through the shell. RUN ANALYSIS over a whole
// 4096 × 4096 × 3 piece (324 tiles of 256 pixels, overlap 0.1) with the test
// model: the run as users start it and the worker's tiles alone, in total and
// per tile, then our own share per tile (cutting and converting each tile,
// reading the output, moving the boxes, making the cells) apart from the
// model's forward. Then 5,000 proposals applied on the GUI thread (cells made,
// one add_children, the outline and panels refreshed), window hidden and shown.
#include <benchmark/benchmark.h>

#include <c10/core/InferenceMode.h>

// Before any Qt header: LibTorch's values have a member named like a Qt keyword.
#include "platform/detector_steps.h"

#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <random>

#include "app/detector_actions.h"
#include "app/image_actions.h"
#include "app/main_window.h"
#include "app/detector_control.h"
#include "gui/canvas.h"
#include "gui/outline_entry.h"
#include "lib/roi.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

namespace det = tarnel::detector;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t side = 4096;

// Appended in place: GCC 12 takes a temporary's `+` for a write past its end.
std::string model_path() {
    std::string path = TARNEL_SOURCE_DIR;
    path += "/tests/data/detector/grid.tarnelmdl";
    return path;
}

// Dim noise with bright 20-pixel cells on a jittered 48-pixel lattice, bright
// in red (IHC for the test model) or green (OHC), both over a bright blue.
const tarnel::ImageArray& region() {
    static const tarnel::ImageArray image = [] {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(side * side * 3));
        std::minstd_rand random(11);
        for (auto& v : values) v = static_cast<std::uint8_t>(random() % 50);
        std::uniform_int_distribution<int> jitter(-8, 8), kind(0, 1);
        for (std::int64_t y = 24; y + 30 < side; y += 48)
            for (std::int64_t x = 24; x + 30 < side; x += 48) {
                const std::int64_t y0 = y + jitter(random), x0 = x + jitter(random), ch = kind(random);
                for (std::int64_t r = y0; r < y0 + 20; ++r)
                    for (std::int64_t c = x0; c < x0 + 20; ++c) {
                        values[static_cast<std::size_t>((r * side + c) * 3 + ch)] = 250;
                        values[static_cast<std::size_t>((r * side + c) * 3 + 2)] = 200;
                    }
            }
        return tarnel::ImageArray::from_values(side, side, 3, std::move(values));
    }();
    return image;
}

// The tiles RUN ANALYSIS takes when the piece has no evaluation region.
std::vector<SquareTile> whole_image_tiles() {
    const double s = static_cast<double>(side);
    return get_squares({{0, 0}, {s, 0}, {s, s}, {0, s}}, Piece::eval_tile_side(std::nullopt), 0.1);
}

const det::Model& model() {
    static const std::shared_ptr<const det::Model> m = det::Model::load(model_path());
    return *m;
}

// The main window with the test model chosen and loaded (one run done).
struct Shell {
    MainWindow window;
    DetectorActions* detector = window.findChild<DetectorControl*>()->detector;
    std::shared_ptr<Piece> piece;
    std::int64_t next_id = 1;

    Shell() {
        window.canvas()->resize(1920, 1080);
        detector->chooseModel(QString::fromStdString(model_path()));
        fresh_piece();
        run();
    }
    // A new piece of the region in place of the last one, opened as an image
    // file is: in the cochlea, the piece chooser and the outline, and shown.
    void fresh_piece() {
        if (piece) window.removePiece(piece);
        piece = std::make_shared<Piece>(region(), "bench.tif", next_id++, window.cochlea());
        window.findChild<ImageActions*>()->addPieces({piece});
        // The test model scores a tile's mean level (0.2–0.4 here): a low cell
        // threshold lets its proposals through, as a real detector's would be.
        piece->set_thresholds({0.5, 0.2});
    }
    // The GUI thread sleeps in its event loop until the run is over, as the
    // application's does (no polling timer beside it).
    void run() {
        QEventLoop loop;
        QObject::connect(detector, &DetectorActions::finishedRun, &loop, &QEventLoop::quit);
        detector->runFullAnalysis();
        if (detector->running()) loop.exec();
    }
};

Shell& shell() {
    tarnel::testing::application<QApplication>();
    static Shell s;
    return s;
}

void per_tile(benchmark::State& state, double total_ms, std::size_t tiles) {
    const double runs = static_cast<double>(state.iterations());
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["total_ms"] = total_ms / runs;
    state.counters["ms_per_tile"] = total_ms / runs / static_cast<double>(tiles);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// RUN ANALYSIS as users start it: the worker's tiles, then the proposals
// applied on the GUI thread; the model is loaded already.
void BM_RunAnalysis(benchmark::State& state) {
    Shell& s = shell();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh_piece();
        state.ResumeTiming();
        const auto start = Clock::now();
        s.run();
        total += ms_since(start);
    }
    per_tile(state, total, whole_image_tiles().size());
    state.counters["proposals"] = static_cast<double>(s.piece->_candidate_children.size());
    state.counters["cells"] = static_cast<double>(s.piece->children.size());
}
BENCHMARK(BM_RunAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The worker's part alone: cut, convert, forward, read, move, tile by tile.
void BM_RunTiles(benchmark::State& state) {
    const auto squares = whole_image_tiles();
    std::size_t found = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        found = det::run_tiles(model(), region(), squares, {}).found.size();
        total += ms_since(start);
    }
    per_tile(state, total, squares.size());
    state.counters["proposals"] = static_cast<double>(found);
}
BENCHMARK(BM_RunTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Our share of a run per tile: each tile cut and converted, the model's
// output read and its boxes moved, then the cells made from all proposals.
// With `model`, the model runs between the steps as in a real run and its
// forward is timed apart; without, its outputs recorded beforehand are read,
// so nothing but our code runs.
void BM_ShellShare(benchmark::State& state) {
    // A piece of its own: without the main window's run, this thread's
    // LibTorch threads are the only ones (as the detector's worker's are).
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = std::make_shared<Piece>(region(), "bench.tif", 1, cochlea);
    const bool with_model = state.range(0) != 0;
    const auto squares = whole_image_tiles();
    const double scale = det::input_scale(region());
    std::vector<c10::IValue> recorded;
    if (!with_model) {
        c10::InferenceMode inference;
        for (const auto& square : squares) {
            const tarnel::PixelRect rect = det::tile_rect(square, region());
            recorded.push_back(model().forward(det::tile_input(region(), rect, {}, scale)));
        }
    }
    std::size_t cells = 0;
    double total = 0, forward = 0, making_cells = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<det::Proposal> found;
        for (std::size_t i = 0; i < squares.size(); ++i) {
            const tarnel::PixelRect rect = det::tile_rect(squares[i], region());
            const at::Tensor input = det::tile_input(region(), rect, {}, scale);
            c10::InferenceMode inference;
            c10::IValue output;
            if (with_model) {
                const auto before = Clock::now();
                output = model().forward(input);
                forward += ms_since(before);
            } else {
                benchmark::DoNotOptimize(input.data_ptr());
                output = recorded[i];
            }
            std::vector<det::Proposal> tile = det::read_output(output);
            det::place_in_image(tile, rect, region());
            found.insert(found.end(), tile.begin(), tile.end());
        }
        const auto made = Clock::now();
        cells = DetectorActions::make_cells(piece, found).size();
        making_cells += ms_since(made);
        total += ms_since(start);
    }
    const double runs = static_cast<double>(state.iterations()), tiles = static_cast<double>(squares.size());
    state.counters["tiles"] = tiles;
    state.counters["model_ms_per_tile"] = forward / runs / tiles;
    state.counters["shell_ms_per_tile"] = (total - forward) / runs / tiles;
    state.counters["making_cells_ms"] = making_cells / runs;
    state.counters["proposals"] = static_cast<double>(cells);
    state.SetLabel("target: shell share <= 2 ms/tile");
}
BENCHMARK(BM_ShellShare)->ArgName("model")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Detector output over overlapping tiles: 2,500 cells found twice, a little apart.
std::vector<det::Proposal> proposals(std::size_t count) {
    std::minstd_rand random(7);
    std::uniform_real_distribution<double> where(0.0, side - 24.0), jitter(-2.0, 2.0), size(16.0, 24.0), score(0.2, 1.0);
    std::vector<det::Proposal> out;
    while (out.size() < count) {
        const double x = where(random), y = where(random), w = size(random), h = size(random), sc = score(random);
        const std::int64_t label = out.size() % 4 == 0 ? 2 : 1;
        for (int copy = 0; copy < 2 && out.size() < count; ++copy) {
            const double dx = jitter(random), dy = jitter(random);
            out.push_back({{x + dx, y + dy, x + dx + w, y + dy + h}, sc, label});
        }
    }
    return out;
}

// 5,000 proposals reach the shown piece on the GUI thread: cells made, one
// add_children, the outline rows, the counts, the piece and cell panels
// refreshed; with `shown`, the window is on screen and repaints too.
void BM_ApplyProposals(benchmark::State& state) {
    Shell& s = shell();
    const auto found = proposals(5000);
    const bool shown = state.range(0) != 0;
    if (shown) {
        s.window.resize(1600, 1000);
        s.window.show();
    }
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // Counts the canvas's repaints: the shown window does draw the new cells.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    s.window.canvas()->installEventFilter(&paints);
    double total = 0, applying = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh_piece();
        settle();
        paints.count = 0;
        state.ResumeTiming();
        const auto start = Clock::now();
        s.detector->addProposals(s.piece, found);
        applying += ms_since(start);
        if (shown) settle();
        total += ms_since(start);
    }
    s.window.hide();
    state.counters["paints"] = paints.count;
    state.counters["add_ms"] = applying / static_cast<double>(state.iterations());
    state.counters["apply_ms"] = total / static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(s.piece->children.size());
    // The cells' rows are in the outline, under the piece's row.
    state.counters["outline_rows"] =
        s.piece->tree_item->treeWidget() ? static_cast<double>(s.piece->tree_item->childCount()) : 0.0;
    state.SetLabel("target: <= 200 ms");
}
BENCHMARK(BM_ApplyProposals)->ArgName("shown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
