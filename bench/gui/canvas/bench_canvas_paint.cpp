// Frames of the canvas with every annotation layer, rendered offscreen at
// 1920 × 1080 (tarnel::bench::CochleaScene): the same view drawn again (the
// kept frame), on a 10,000² image with 20,000 accepted cells, 2,025 evaluation
// tiles and a path of 5,000 vertices; and a pan step at a fixed zoom on the
// 4096² scene, whose cell lines are drawn also at the fit. Zoomed out to the
// whole image and zoomed in to a close-up, with the diagnostic labels off (the
// interactive case) and on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "bench/gui/canvas/cochlea_scene.h"
#include "gui/canvas.h"
#include "tests/support/test_application.h"

namespace {

using tarnel::bench::CochleaScene;
using tarnel::bench::SceneShape;

CochleaScene& large_scene() {
    static CochleaScene s(SceneShape{.side = 10000, .passes = 8, .tile_columns = 45, .cell_width = 12, .cell_height = 14});
    return s;
}

CochleaScene& microscopy_scene() {
    static CochleaScene s(SceneShape{});
    return s;
}

// The frame budget of each case, printed beside its figure.
const char* target_of(bool zoomed_in, bool labels) {
    if (labels) return zoomed_in ? "target: none set" : "target: <= 50 ms";
    return "target: <= 16 ms";
}

// range(0): 0 zoomed out to the whole image, 1 zoomed in to four screen
// pixels per image pixel on the middle of a pass halfway down; range(1): the
// diagnostic labels; range(2): 1 pans by a few screen pixels before each
// frame, at the same zoom (the frame a drag of the view draws), 0 draws the
// same view again.
void BM_PaintFrame(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    CochleaScene& s = state.range(2) == 1 ? microscopy_scene() : large_scene();
    const double side = static_cast<double>(s.shape.side);
    PieceViewerWidget canvas;
    canvas.resize(1920, 1080);
    canvas.setActivePiece(s.piece);
    const bool zoomed_in = state.range(0) == 1, labels = state.range(1) == 1, pan = state.range(2) == 1;
    if (zoomed_in) {
        canvas.scale = 4.0;
        canvas._pixmap_offset = QPointF(1920 / 8.0 - side / 2.0, 1080 / 8.0 - s.pass_y(s.shape.passes / 2));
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
    // the frame it kept). A pan step moves the view.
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
    ->Name("KeptFrame/10000x10000/1920x1080/zoomed_out/labels_off")
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("KeptFrame/10000x10000/1920x1080/zoomed_in/labels_off")
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("KeptFrame/10000x10000/1920x1080/zoomed_out/labels_on")
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("KeptFrame/10000x10000/1920x1080/zoomed_in/labels_on")
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("FrameAfterOffsetSet_NoEvents/4096x4096/1920x1080/zoomed_out/labels_off")
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("FrameAfterOffsetSet_NoEvents/4096x4096/1920x1080/zoomed_in/labels_off")
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)
    ->Name("FrameAfterOffsetSet_NoEvents/4096x4096/1920x1080/zoomed_out/labels_on")
    ->Args({0, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
