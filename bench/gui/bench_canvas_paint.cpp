// Whole frames of the canvas with every annotation layer, rendered offscreen
// at 1920 × 1080 over a 10,000 × 10,000 image with 20,000 accepted cells
// (each with its line to the path), 2,000 evaluation tiles and a frequency
// path of 5,000 vertices: zoomed out to the whole image and zoomed in to a
// close-up, with the diagnostic labels off (the interactive case) and on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <memory>
#include <random>

#include "gui/canvas.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

constexpr std::int64_t side = 10000;

struct Scene {
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> piece;

    Scene() {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(side * side * 3));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(side, side, 3, std::move(values)), "bench", 0,
                                        cochlea);

        // The path: a wave across the image, basal end on the left.
        Piece::Path path;
        for (int k = 0; k < 5000; ++k) {
            const double x = 100.0 + k * (side - 200.0) / 4999.0;
            path.push_back({x, side / 2.0 + 3000.0 * std::sin(x / 1500.0)});
        }
        piece->freq_path = path;

        // 20,000 cells on a jittered grid, about one in four an IHC, in the
        // detector's mixed order. They go straight into the accepted map: the
        // painters read nothing else, and the filters are measured elsewhere.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> jitter(0.0, 40.0);
        const int per_row = 142;
        const double pitch = static_cast<double>(side) / per_row;
        for (std::int64_t id = 0; id < 20000; ++id) {
            const double x = (id % per_row) * pitch + jitter(rng), y = (id / per_row) * pitch + jitter(rng);
            auto cell = std::make_shared<Cell>(id, piece, 0.9, std::vector<double>{x, y, x + 14, y + 16},
                                               rng() % 4 == 0 ? "IHC" : "OHC");
            const auto& near = path[static_cast<std::size_t>(std::clamp(x / side * 5000.0, 0.0, 4999.0))];
            cell->set_line_to_path(std::vector<double>{x + 7, y + 8, near[0], near[1]});
            piece->children.insert_or_assign(id, cell);
        }
        piece->selected = {10, 11, 12};

        // The region: the whole image but a margin, cut into 2,000 tiles.
        piece->set_eval_region(std::vector<QPointF>{{100, 100}, {9900, 100}, {9900, 9900}, {100, 9900}});
        std::vector<SquareTile> tiles;
        for (int k = 0; k < 2000; ++k) tiles.push_back({100.0 + (k % 45) * 218.0, 100.0 + (k / 45) * 218.0, 256, 256});
        piece->set_eval_region_boxes(std::move(tiles));
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// range(0): 0 zoomed out to the whole image, 1 zoomed in to four screen
// pixels per image pixel at the image centre; range(1): diagnostic labels.
void BM_PaintFrame(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    Scene& s = scene();
    PieceViewerWidget canvas;
    canvas.resize(1920, 1080);
    canvas.setActivePiece(s.piece);
    if (state.range(0) == 1) {
        canvas.scale = 4.0;
        canvas._pixmap_offset = QPointF(1920 / 8.0 - side / 2.0, 1080 / 8.0 - side / 2.0);
    }
    canvas.setRenderHint(RenderHintDict{true, state.range(1) == 1, true, true, true});
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> window = canvas.getCurrentWindowCoords();
    std::int64_t in_view = 0;
    for (const auto& [id, child] : s.piece->children)
        if (static_cast<const Cell&>(*child).is_visible(window)) ++in_view;
    for (auto _ : state) {
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["scale"] = canvas.scale;
    state.counters["cells_in_view"] = static_cast<double>(in_view);
}
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_out/labels_off")
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_in/labels_off")
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_out/labels_on")
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_in/labels_on")
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
