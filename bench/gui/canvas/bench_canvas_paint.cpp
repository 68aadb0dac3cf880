// Whole frames of the canvas with every annotation layer, rendered offscreen
// at 1920 × 1080 over a 10,000 × 10,000 image with 20,000 accepted cells
// (each with its line to the path), 2,000 evaluation tiles and a frequency
// path of 5,000 vertices: zoomed out to the whole image and zoomed in to a
// close-up, with the diagnostic labels off (the interactive case) and on; the
// same view drawn again, and a pan step at a fixed zoom.
//
// The cells lie as hair cells do, in four rows along the path (one of inner,
// three of outer hair cells), so each line to the nearest path point is short.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "gui/canvas.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

constexpr std::int64_t side = 10000;

// The path winds across the image in eight passes; along each pass lie one
// row of IHCs above it and three rows of OHCs below.
constexpr int passes = 8;
constexpr double pass_gap = 1200.0, first_pass = 600.0, left = 200.0, right = side - 200.0;
constexpr double row_offsets[] = {-30.0, 15.0, 35.0, 55.0};

double pass_y(int k) { return first_pass + k * pass_gap; }

struct Scene {
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> piece;

    Scene() {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(side * side * 3));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(side, side, 3, std::move(values)), "bench", 0,
                                        cochlea);

        // 5,000 vertices evenly spaced along the winding path.
        std::vector<QPointF> corners;
        for (int k = 0; k < passes; ++k) {
            const bool rightwards = k % 2 == 0;
            corners.emplace_back(rightwards ? left : right, pass_y(k));
            corners.emplace_back(rightwards ? right : left, pass_y(k));
        }
        double length = 0;
        for (std::size_t i = 1; i < corners.size(); ++i) length += QLineF(corners[i - 1], corners[i]).length();
        Piece::Path path;
        std::size_t leg = 1;
        double leg_start = 0;
        for (int v = 0; v < 5000; ++v) {
            const double at = length * v / 4999.0;
            while (leg + 1 < corners.size() && at > leg_start + QLineF(corners[leg - 1], corners[leg]).length()) {
                leg_start += QLineF(corners[leg - 1], corners[leg]).length();
                ++leg;
            }
            const QLineF l(corners[leg - 1], corners[leg]);
            const QPointF p = l.pointAt(std::min(1.0, (at - leg_start) / l.length()));
            path.push_back({p.x(), p.y()});
        }
        piece->freq_path = path;

        // 20,000 cells, 5,000 in each row, each with its line straight to the
        // pass it lies along. They go into the accepted map in a shuffled order,
        // as a detector's scores leave them, straight: the painters read
        // nothing else, and the filters are measured elsewhere.
        std::vector<std::shared_ptr<Cell>> cells;
        const int per_pass = 5000 / passes;
        const double pitch = (right - left) / per_pass;
        std::int64_t id = 0;
        for (int k = 0; k < passes; ++k)
            for (int r = 0; r < 4; ++r)
                for (int i = 0; i < per_pass; ++i) {
                    const double cx = left + (i + 0.5) * pitch, cy = pass_y(k) + row_offsets[r];
                    auto cell = std::make_shared<Cell>(
                        id++, piece, 0.9, std::vector<double>{cx - 6, cy - 7, cx + 6, cy + 7}, r == 0 ? "IHC" : "OHC");
                    cell->set_line_to_path(std::vector<double>{cx, cy, cx, pass_y(k)});
                    cells.push_back(cell);
                }
        std::shuffle(cells.begin(), cells.end(), std::mt19937(7));
        for (const auto& cell : cells) piece->children.insert_or_assign(cell->id, cell);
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

// The frame budget of each case, printed beside its figure.
const char* target_of(bool zoomed_in, bool labels) {
    if (labels) return zoomed_in ? "target: none set" : "target: <= 50 ms";
    return "target: <= 16 ms";
}

// range(0): 0 zoomed out to the whole image, 1 zoomed in to four screen
// pixels per image pixel on the middle of the fifth pass; range(1): the
// diagnostic labels; range(2): 1 pans by a few screen pixels before each
// frame, at the same zoom (the frame a drag of the view draws), 0 draws the
// same view again.
void BM_PaintFrame(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    Scene& s = scene();
    PieceViewerWidget canvas;
    canvas.resize(1920, 1080);
    canvas.setActivePiece(s.piece);
    const bool zoomed_in = state.range(0) == 1, labels = state.range(1) == 1, pan = state.range(2) == 1;
    if (zoomed_in) {
        canvas.scale = 4.0;
        canvas._pixmap_offset = QPointF(1920 / 8.0 - side / 2.0, 1080 / 8.0 - pass_y(4));
    }
    canvas.setRenderHint(RenderHintDict{true, labels, true, true, true});
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> window = canvas.getCurrentWindowCoords();
    std::int64_t in_view = 0;
    for (const auto& [id, child] : s.piece->children)
        if (static_cast<const Cell&>(*child).is_visible(window)) ++in_view;
    canvas.render(&target);  // a first frame, as the view had before the pan
    // A view shown for a while has drawn its frame more than once: the
    // repaints measured are the ones that follow (the canvas then puts back
    // the frame it kept). A pan step draws every layer anew.
    if (!pan)
        for (int k = 0; k < 3; ++k) canvas.render(&target);
    const QPointF start = canvas._pixmap_offset;
    int step = 0;
    for (auto _ : state) {
        if (pan) {
            // Eight screen pixels at a time, back and forth within 64.
            const int at = step++ % 16;
            canvas._pixmap_offset = start + QPointF((at < 8 ? at : 16 - at) * 8.0 / canvas.scale, 0);
        }
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["scale"] = canvas.scale;
    state.counters["cells_in_view"] = static_cast<double>(in_view);
    state.SetLabel(target_of(zoomed_in, labels));
}
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_out/labels_off")
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_in/labels_off")
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_out/labels_on")
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PaintFrame/1920x1080/zoomed_in/labels_on")
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PanStep/1920x1080/zoomed_out/labels_off")
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PanStep/1920x1080/zoomed_in/labels_off")
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("PanStep/1920x1080/zoomed_out/labels_on")
    ->Args({0, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
