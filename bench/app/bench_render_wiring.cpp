// The render and evaluation panels' steps through the shell to a repainted
// canvas: one CELL or NMS THRESHOLD position (set_thresholds on a 4096 × 4096
// piece with 20,000 detector candidates, then a frame), one ALPHA step and
// one layer click (each then a frame), beside the plain frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QSlider>
#include <QSpinBox>
#include <random>

#include "app/main_window.h"
#include "app/render_wiring.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/overlay_panel.h"
#include "gui/palette_panel.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

constexpr std::int64_t side = 4096;

// Detector output over overlapping tiles, most cells found twice.
std::vector<StateItem::Ptr> detector_cells(const std::shared_ptr<Piece>& piece, std::size_t count) {
    // The fixed seed gives the same boxes, scores and order on every run, so timings stay
    // comparable.
    std::minstd_rand random(7);
    std::uniform_real_distribution<double> where(0.0, side - 16.0), jitter(-2.0, 2.0), size(12.0, 20.0),
        score(0.0, 1.0);
    std::vector<StateItem::Ptr> cells;
    while (cells.size() < count) {
        const double x = where(random), y = where(random), w = size(random), h = size(random);
        // Both copies share one size and differ only by their jitter, less than 4 pixels apart on
        // each axis. The smallest box, 12 × 12, shifted by 4 both ways still overlaps in 8 × 8 =
        // 64 pixels of a union of 224, about 0.29. The count is tested here too, so an odd count
        // ends with a single copy.
        for (int copy = 0; copy < 2 && cells.size() < count; ++copy) {
            const double dx = jitter(random), dy = jitter(random);
            cells.push_back(std::make_shared<Cell>(static_cast<std::int64_t>(cells.size()), piece, score(random),
                                                   std::vector<double>{x + dx, y + dy, x + dx + w, y + dy + h},
                                                   std::string(copy ? "OHC" : "IHC")));
        }
    }
    return cells;
}

// The window comes first because the wiring is looked up among its children while the members are
// initialised.
struct Shell {
    MainWindow window;
    RenderWiring* wiring = window.findChild<RenderWiring*>();
    QImage target{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    Shell() {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(side * side * 3));
        // Bits 24 to 31 of the product give a repeatable, noisy image without a random generator:
        // bytes 0, 1 and 2 become 0, 158 and 60.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(side, side, 3, std::move(values)),
                                             "bench.tif", 1, window.cochlea());
        window.cochlea()->add_child(piece);
        piece->add_children(detector_cells(piece, 20000));
        window.canvas()->resize(1920, 1080);
        window.showPiece(piece);
    }
    // Draws synchronously into the image, so a frame can be timed although the window is never
    // shown.
    void frame() { window.canvas()->render(&target); }
};

// The application is made before the static window, since Qt widgets need one. All benchmarks
// share this one shell, so a setting left by one is seen by the next.
Shell& shell() {
    tarnel::testing::application<QApplication>();
    static Shell s;
    return s;
}

void BM_Frame(benchmark::State& state) {
    Shell& s = shell();
    for (auto _ : state) s.frame();
    state.counters["children"] = static_cast<double>(s.window.canvas()->active_piece->children.size());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

void BM_ThresholdStep(benchmark::State& state) {
    Shell& s = shell();
    NamedSliderSpinBox* control = state.range(0) == 0 ? s.wiring->eval_panel->cell_threshold_spinbox
                                                      : s.wiring->eval_panel->nms_threshold_spinbox;
    int step = 0;
    for (auto _ : state) {
        // Positions run 20, 57, 24, 61 and so on within 20 to 89. As 37 and 70 have no common
        // factor, all 70 come up before one repeats, and each step moves the slider; an unchanged
        // value would emit no signal.
        control->slider->setValue(20 + (step++ * 37) % 70);
        s.frame();
    }
    // Back to a fixed position, so the count below and the later benchmarks don't depend on the
    // number of iterations.
    control->slider->setValue(50);
    state.counters["children"] = static_cast<double>(s.window.canvas()->active_piece->children.size());
}
BENCHMARK(BM_ThresholdStep)->ArgName("nms")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AlphaStep(benchmark::State& state) {
    Shell& s = shell();
    QSpinBox* alpha = s.wiring->style_panel->ihc_transparency;
    int step = 0;
    for (auto _ : state) {
        // Cycles through all 90 values from 10 to 99, so successive steps always differ.
        alpha->setValue(10 + (step++ * 7) % 90);
        s.frame();
    }
}
BENCHMARK(BM_AlphaStep)->Unit(benchmark::kMillisecond);

void BM_LayerClick(benchmark::State& state) {
    Shell& s = shell();
    // BOX off and on again in turn: every other frame draws no boxes.
    for (auto _ : state) {
        s.wiring->hint_panel->box_hint->click();
        s.frame();
    }
}
BENCHMARK(BM_LayerClick)->Unit(benchmark::kMillisecond);

// The panels' share alone: the step through the shell's handler, no frame.
void BM_PanelsOnly(benchmark::State& state) {
    Shell& s = shell();
    int step = 0;
    for (auto _ : state) {
        // Argument 0 times the alpha step, 1 the layer click.
        if (state.range(0) == 0)
            s.wiring->style_panel->ihc_transparency->setValue(10 + (step++ * 7) % 90);
        else
            s.wiring->hint_panel->box_hint->click();
    }
}
BENCHMARK(BM_PanelsOnly)->ArgName("layer")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
