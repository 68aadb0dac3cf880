// The ABR viewer at its heaviest: 20 levels of 1,000 samples with a band-pass
// set, 1000 x 800, five marker pairs per trace: one frame, one resize pass
// (handles rebuilt, markers re-placed) and one marker drag step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <cmath>

#include "gui/trace_scope.h"

namespace {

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
    return e;
}

struct Scene {
    ARBViewerWidget viewer;
    Scene() {
        viewer.resize(1000, 800);
        viewer.set_experiment(heavy());
        viewer.reset_peak_widgets();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_ViewerFrame(benchmark::State& state) {
    auto& v = scene().viewer;
    QImage target(v.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        v.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
}
BENCHMARK(BM_ViewerFrame)->Unit(benchmark::kMillisecond);

// A frame after a handle drag step: one trace has moved, the others repaint
// as they were.
void BM_ViewerFrameAfterHandleStep(benchmark::State& state) {
    auto& v = scene().viewer;
    const auto& w = v.experiment->get_waveforms()[7];
    QImage target(v.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        w->adjust_offset(step++ % 2 ? 1.0 : -1.0);
        target.fill(Qt::white);
        v.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
}
BENCHMARK(BM_ViewerFrameAfterHandleStep)->Unit(benchmark::kMillisecond);

// A frame in which every trace has changed (a new scale, filter or size).
void BM_ViewerFrameAllTracesChanged(benchmark::State& state) {
    auto& v = scene().viewer;
    QImage target(v.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const double d = step++ % 2 ? 1.0 : -1.0;
        for (const auto& w : v.experiment->get_waveforms()) w->adjust_offset(d);
        target.fill(Qt::white);
        v.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
}
BENCHMARK(BM_ViewerFrameAllTracesChanged)->Unit(benchmark::kMillisecond);

void BM_ResizePass(benchmark::State& state) {
    auto& v = scene().viewer;
    for (auto _ : state) {
        v.reset_drag_widget_positions();
        v.update_peak_widgets_on_resize();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_ResizePass)->Unit(benchmark::kMillisecond);

void BM_MarkerDragStep(benchmark::State& state) {
    auto& v = scene().viewer;
    PointWidget* m = v.peak_widgets[4];
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(500, 500), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m, &press);
    int step = 0;
    for (auto _ : state) {
        const QPointF global(500 + (step++ % 2 ? 3 : -3), 500);
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m, &move);
    }
}
BENCHMARK(BM_MarkerDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
