// Repaints of the histogram strip: a marker move over the cached bars, as a
// slider drag causes, and a full rebuild of 3 × 256 bars.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>

#include "gui/levels_chart.h"
#include "tests/support/test_application.h"

namespace {

struct Strip {
    HistogramWidget widget{std::nullopt, std::nullopt};

    Strip(int width, int height) {
        widget.resize(width, height);
        widget.show();
        tarnel::testing::process_events_until(
            [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
        HistogramWidget::ValueSeq values;
        HistogramWidget::PositionSeq positions;
        std::uint32_t state = 7;
        for (int c = 0; c < 3; ++c) {
            std::vector<double> counts(256), bins(256);
            for (int i = 0; i < 256; ++i) {
                state = state * 1664525u + 1013904223u;
                counts[static_cast<std::size_t>(i)] = static_cast<double>(state >> 12);
                bins[static_cast<std::size_t>(i)] = i;
            }
            values.emplace_back(std::move(counts));
            positions.push_back(std::move(bins));
        }
        widget.set_hist_vals_positions(values, positions);
    }
};

void BM_MarkerMove(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    Strip strip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto key = strip.widget.hist_pixmap.cacheKey();
    std::int64_t step = 0;
    for (auto _ : state) {
        strip.widget.set_min_max(static_cast<double>(step % 50), 200.0 + static_cast<double>(step % 50), 0);
        ++step;
    }
    if (strip.widget.hist_pixmap.cacheKey() != key) state.SkipWithError("the bars were rebuilt");
}
BENCHMARK(BM_MarkerMove)->Name("HistogramMarkerMove")->Args({250, 80})->Args({1000, 200})->Unit(benchmark::kMillisecond);

void BM_FullRebuild(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    Strip strip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool log = false;
    for (auto _ : state) {
        log = !log;
        strip.widget.set_log_scale(log);
        strip.widget.repaint();
    }
}
BENCHMARK(BM_FullRebuild)->Name("HistogramFullRebuild")->Args({250, 80})->Args({1000, 200})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
