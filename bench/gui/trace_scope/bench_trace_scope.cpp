// The ABR viewer at its heaviest: 20 levels of 1,000 samples with a band-pass
// set, 1000 x 800, five marker pairs per trace.
//
// ViewerStep/* drive the shown viewer, each step ending in a synchronous
// repaint (handles and markers included), the median beside its budget: a
// resize (a real resize event) moves every trace, a handle drag one trace, a
// marker drag none (real mouse events). The filter and the y scale are set
// by calling the viewer as the workbench's handlers do (`…_set_by_call`):
// they time the frame that follows, not the control that sets them.
// ViewerRender_ByCalls_NoEvents/* time the viewer's frame rendered into an
// image after the traces were moved directly (kept strokes for the unchanged
// ones), and ResizePass the rebuilding of handles and markers alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

#include "bench/support/step_times.h"
#include "gui/trace_scope.h"
#include "tests/support/test_application.h"

namespace {

constexpr double frame_budget_ms = 16.0;

std::shared_ptr<ABRExperiment> heavy() {
    auto e = std::make_shared<ABRExperiment>("bench.txt", 16.0, 40.0);
    for (int i = 0; i < 20; ++i) {
        std::vector<double> data(1000);
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = std::sin(0.03 * static_cast<double>(k) + i) * std::exp(-0.002 * static_cast<double>(k)) +
                      0.05 * std::sin(1.7 * static_cast<double>(k));
        auto w = std::make_shared<ABRWaveform>(100 - 5 * i, data, 1.0, e);
        MarkList peaks, notches;
        for (int p = 0; p < 5; ++p) {
            peaks.push_back({1.0 + p, 0.5});
            notches.push_back({1.5 + p, -0.5});
        }
        w->set_peaks(peaks);
        w->set_notches(notches);
        e->add_waveform(w);
    }
    e->set_filter_params(300.0, 3000.0, 2);
    e->get_waveforms()[12]->set_as_threshold();  // one trace with its halo
    return e;
}

// The viewer (a child, as the workbench holds it) in a shown window.
struct Shown {
    QWidget window;
    ARBViewerWidget* viewer = new ARBViewerWidget();

    Shown() {
        viewer->setParent(&window);
        viewer->setGeometry(0, 0, 1000, 800);
        window.resize(1000, 830);
        viewer->set_experiment(heavy());
        viewer->reset_peak_widgets();
        window.show();
        tarnel::testing::process_events_until(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        viewer->repaint();
    }
};

void send_mouse(QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local = to->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
}

enum Step { resize, filter_change, y_scale_change, handle_drag, marker_drag, unchanged };

template <Step step>
void BM_ViewerStep(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    Shown s;
    ARBViewerWidget& v = *s.viewer;
    const auto& e = v.experiment;
    DraggableWidget* handle = v.drag_widgets[7];
    PointWidget* marker = v.peak_widgets[4];
    const QPoint handle_at = handle->mapToGlobal(QPoint(5, 20)), marker_at = marker->mapToGlobal(QPoint(5, 5));
    if (step == handle_drag) send_mouse(handle, QEvent::MouseButtonPress, handle_at, Qt::LeftButton, Qt::LeftButton);
    if (step == marker_drag) send_mouse(marker, QEvent::MouseButtonPress, marker_at, Qt::LeftButton, Qt::LeftButton);
    tarnel::bench::StepTimes times;
    std::int64_t k = 0;
    for (auto _ : state) {
        const bool odd = k++ % 2 == 0;  // steps go there and back
        times.time(state, [&] {
            switch (step) {
                case resize:
                    v.resize(1000, odd ? 820 : 800);
                    // The handles replaced go as the event loop would take them.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    break;
                case filter_change:
                    if (odd)
                        e->set_filter_params(500.0, 2000.0, 4);
                    else
                        e->set_filter_params(300.0, 3000.0, 2);
                    v.update();
                    break;
                case y_scale_change:
                    v.set_y_scale(odd ? 1.1 : 1.0);  // one step of the workbench's spin box
                    v.update();
                    break;
                case handle_drag:
                    send_mouse(handle, QEvent::MouseMove, handle_at + QPoint(0, odd ? 6 : 0), Qt::NoButton,
                               Qt::LeftButton);
                    break;
                case marker_drag:
                    send_mouse(marker, QEvent::MouseMove, marker_at + QPoint(odd ? 6 : 0, 0), Qt::NoButton,
                               Qt::LeftButton);
                    break;
                case unchanged: break;
            }
            v.repaint();
        });
    }
    if (step == handle_drag) send_mouse(handle, QEvent::MouseButtonRelease, handle_at, Qt::LeftButton, Qt::NoButton);
    if (step == marker_drag) send_mouse(marker, QEvent::MouseButtonRelease, marker_at, Qt::LeftButton, Qt::NoButton);
    if (step == unchanged)
        times.report_without_budget(state);
    else
        times.report(state, frame_budget_ms);
}
BENCHMARK_TEMPLATE(BM_ViewerStep, resize)->Name("ViewerStep/resize")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ViewerStep, filter_change)
    ->Name("ViewerStep/filter_set_by_call")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ViewerStep, y_scale_change)
    ->Name("ViewerStep/y_scale_set_by_call")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ViewerStep, handle_drag)
    ->Name("ViewerStep/handle_drag")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ViewerStep, marker_drag)
    ->Name("ViewerStep/marker_drag")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ViewerStep, unchanged)
    ->Name("ViewerStep/repaint_unchanged")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

struct Scene {
    ARBViewerWidget viewer;
    Scene() {
        viewer.resize(1000, 800);
        viewer.set_experiment(heavy());
        viewer.reset_peak_widgets();
    }
};

Scene& scene() {
    tarnel::testing::application<QApplication>();
    static Scene s;
    return s;
}

// range(0): how many traces move before each frame (0, 1 or all 20).
void BM_ViewerRender(benchmark::State& state) {
    auto& v = scene().viewer;
    const auto& waves = v.experiment->get_waveforms();
    const auto moved = static_cast<std::size_t>(state.range(0));
    QImage target(v.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const double d = step++ % 2 ? 1.0 : -1.0;
        for (std::size_t i = 0; i < moved; ++i) waves[(i + 7) % waves.size()]->adjust_offset(d);
        target.fill(Qt::white);
        v.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
}
BENCHMARK(BM_ViewerRender)->Name("ViewerRender_ByCalls_NoEvents/unchanged_traces")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerRender)->Name("ViewerRender_ByCalls_NoEvents/one_trace_moved")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerRender)->Name("ViewerRender_ByCalls_NoEvents/all_traces_moved")->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ResizePass(benchmark::State& state) {
    auto& v = scene().viewer;
    for (auto _ : state) {
        v.reset_drag_widget_positions();
        v.update_peak_widgets_on_resize();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_ResizePass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
