// The histogram strip, each step ending in a synchronous repaint of the
// strip (budget 5 ms at 1000 x 200). A resize (a real resize event) and a
// channel switched off or on (a real click) rebuild every bar. A marker move,
// a new histogram and the log scale are set by calling the strip as the
// adjustment panel's handlers do (`…_set_by_call`): the marker repaints over
// the kept bars, the other two rebuild them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "bench/support/step_times.h"
#include "gui/levels_chart.h"
#include "tests/support/test_application.h"

namespace {

constexpr double budget_ms = 5.0;  // a marker move and a full rebuild alike

// Two sets of 3 x 256 counts, so that each new histogram differs from the last.
HistogramWidget::ValueSeq counts(std::uint32_t seed) {
    HistogramWidget::ValueSeq values;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> v(256);
        for (auto& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<double>(seed >> 12);
        }
        values.emplace_back(std::move(v));
    }
    return values;
}

HistogramWidget::PositionSeq bins() {
    std::vector<double> b(256);
    for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = i;
    return {b, b, b};
}

// The strip inside a shown window, as the adjustment panel holds it.
struct Strip {
    QWidget window;
    HistogramWidget* widget = new HistogramWidget(std::nullopt, std::nullopt);

    Strip(int width, int height) {
        widget->setParent(&window);
        widget->setGeometry(0, 0, width, height);
        window.resize(width + 2, height + 2);
        window.show();
        tarnel::testing::process_events_until(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        widget->set_hist_vals_positions(counts(7), bins());
    }
};

void BM_MarkerMove(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    Strip strip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto key = strip.widget->hist_pixmap.cacheKey();
    std::int64_t step = 0;
    tarnel::bench::StepTimes times;
    for (auto _ : state)
        times.time(state, [&] {
            strip.widget->set_min_max(static_cast<double>(step % 50), 200.0 + static_cast<double>(step % 50), 0);
            ++step;
        });
    if (strip.widget->hist_pixmap.cacheKey() != key) state.SkipWithError("the bars were rebuilt");
    times.report(state, budget_ms);
}
BENCHMARK(BM_MarkerMove)
    ->Name("HistogramStep/marker_set_by_call")
    ->Args({250, 80})
    ->Args({1000, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

enum Rebuild { new_histogram, resize, channel_toggle, log_scale };

// Each step changes what the bars show and repaints; odd and even steps go
// there and back.
template <Rebuild step>
void BM_Rebuild(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Strip strip(width, height);
    HistogramWidget& w = *strip.widget;
    const auto a = counts(7), b = counts(11);
    const auto positions = bins();
    const QPoint selector = w.checkbox[1]->rect().center();
    tarnel::bench::StepTimes times;
    std::int64_t k = 0;
    bool rebuilt = true;
    for (auto _ : state) {
        const bool odd = k++ % 2 == 0;
        const auto before = w.hist_pixmap.cacheKey();
        times.time(state, [&] {
            switch (step) {
                case new_histogram: w.set_hist_vals_positions(odd ? b : a, positions); break;
                case resize:
                    w.resize(odd ? width - 1 : width, height);
                    w.repaint();
                    break;
                case channel_toggle:
                    QTest::mouseClick(w.checkbox[1], Qt::LeftButton, {}, selector);
                    w.repaint();
                    break;
                case log_scale:
                    w.set_log_scale(odd);
                    w.repaint();
                    break;
            }
        });
        rebuilt = rebuilt && w.hist_pixmap.cacheKey() != before && !w.hist_pixmap.isNull();
    }
    if (!rebuilt) state.SkipWithError("a step kept the old bars");
    times.report(state, budget_ms);
}
BENCHMARK_TEMPLATE(BM_Rebuild, new_histogram)
    ->Name("HistogramStep/new_histogram_set_by_call")
    ->Args({250, 80})
    ->Args({1000, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rebuild, resize)
    ->Name("HistogramStep/resize")
    ->Args({1000, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rebuild, channel_toggle)
    ->Name("HistogramStep/channel_toggle")
    ->Args({1000, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rebuild, log_scale)
    ->Name("HistogramStep/log_scale_set_by_call")
    ->Args({250, 80})
    ->Args({1000, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
