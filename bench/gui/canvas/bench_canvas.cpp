// The interactive paths of the canvas: an adjustment slider step from the
// record to the repainted canvas, and zoom and pan frames of a large image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QWindow>
#include <memory>

#include "app/adjust_wiring.h"
#include "gui/canvas.h"
#include "gui/tone_panel.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

template <typename T>
std::shared_ptr<Piece> make_piece(std::int64_t rows, std::int64_t cols, const std::shared_ptr<Cochlea>& cochlea) {
    std::vector<T> values(static_cast<std::size_t>(rows * cols * 3));
    std::uint32_t state = 12345;
    for (auto& v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<T>(state >> (32 - 8 * sizeof(T)));
    }
    return std::make_shared<Piece>(tarnel::ImageArray::from_values(rows, cols, 3, std::move(values)), "bench", 0,
                                   cochlea);
}

// Counts its paint events, so a figure is known to include the painting.
class CountingCanvas : public PieceViewerWidget {
public:
    std::int64_t paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        PieceViewerWidget::paintEvent(event);
    }
};

struct Shown {
    std::shared_ptr<Piece> piece;
    std::unique_ptr<CountingCanvas> canvas = std::make_unique<CountingCanvas>();

    explicit Shown(std::shared_ptr<Piece> p) : piece(std::move(p)) {
        canvas->resize(1280, 800);
        canvas->show();
        // Paints reach the screen only once the window is exposed.
        tarnel::testing::process_events_until(
            [&] { return canvas->windowHandle() && canvas->windowHandle()->isExposed(); });
        canvas->setActivePiece(piece);
        canvas->repaint();
    }
};

// One step of the brightness slider: the record reaches the canvas, the
// piece recomputes that channel, the pixmap is rebuilt and the canvas painted.
template <typename T>
void BM_AdjustImageToRepaint(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    Shown shown(make_piece<T>(4096, 4096, cochlea));
    // The first steps find their buffers; every later step reuses them.
    for (int i = 0; i < 2; ++i) shown.canvas->adjustImage(ChannelAdjustment::piece_default(i));
    std::int64_t step = 0;
    for (auto _ : state) {
        auto record = ChannelAdjustment::piece_default(step % 3);
        record->brightness = tarnel::Number(std::int64_t{step % 40 - 20});
        shown.canvas->adjustImage(record);
        shown.canvas->repaint();
        ++step;
    }
    state.counters["paints_per_step"] = static_cast<double>(shown.canvas->paints) / static_cast<double>(step + 2);
}
BENCHMARK(BM_AdjustImageToRepaint<std::uint8_t>)->Name("AdjustImageToRepaint/4096x4096x3/uint8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustImageToRepaint<std::uint16_t>)->Name("AdjustImageToRepaint/4096x4096x3/uint16")->Unit(benchmark::kMillisecond);

// The same step from the panel: MAX's slider moves one step as a drag reports
// it, with INSTANT APPLY checked; the panel's handlers, its emission, the
// shell's connection, the piece and a synchronous repaint of the canvas.
template <typename T>
void BM_PanelSliderStepToRepaint(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    Shown shown(make_piece<T>(4096, 4096, cochlea));
    ImageAdjustmentWidget panel;
    connect_adjustments_to_canvas(&panel, shown.canvas.get());
    panel.set_sliders_from_piece(shown.piece);
    panel.live_update->click();
    QSlider* max_slider = panel.max_slider->slider;
    for (int v : {200, 201}) max_slider->setValue(v);  // first steps find their buffers
    std::int64_t step = 0;
    for (auto _ : state) {
        max_slider->setValue(200 + static_cast<int>(step % 40));
        shown.canvas->repaint();
        ++step;
    }
    state.counters["paints_per_step"] = static_cast<double>(shown.canvas->paints) / static_cast<double>(step + 2);
}
BENCHMARK(BM_PanelSliderStepToRepaint<std::uint8_t>)->Name("PanelSliderStepToRepaint/4096x4096x3/uint8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelSliderStepToRepaint<std::uint16_t>)->Name("PanelSliderStepToRepaint/4096x4096x3/uint16")->Unit(benchmark::kMillisecond);

// Frames of zooming (in and out in turn) and of panning there and back, image layer only,
// reached by calling the canvas (no events: the steps as a user meets them are
// in bench_canvas_interaction),
// on a 10,000 × 10,000 image, starting from the fitted view (range 0) or from
// a close-up at four times the fit (range 1).
void BM_ZoomAndPanFrames(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    static auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    static auto piece = make_piece<std::uint8_t>(10000, 10000, cochlea);
    Shown shown(piece);
    if (state.range(0) == 1) shown.canvas->zoomBy(4.0);
    state.counters["scale"] = shown.canvas->scale;
    std::int64_t frame = 0;
    for (auto _ : state) {
        switch (frame % 4) {
            case 0: shown.canvas->zoomIn(); break;
            case 1: shown.canvas->zoomOut(); break;
            default:  // a pan step of the mouse handling
                // There and back, so the image stays in view.
                shown.canvas->_pixmap_offset += QPointF(frame % 4 == 2 ? 15 : -15, frame % 4 == 2 ? 7 : -7) / shown.canvas->scale;
                shown.canvas->zoomBy(1.0);
        }
        shown.canvas->repaint();
        ++frame;
    }
    state.counters["paints_per_frame"] = static_cast<double>(shown.canvas->paints) / static_cast<double>(frame);
}
BENCHMARK(BM_ZoomAndPanFrames)->Name("ZoomAndPanFrame_ByCalls_NoEvents/10000x10000")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
