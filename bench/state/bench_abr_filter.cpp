// The viewer filters every waveform on every repaint, and the correlation-level
// function filters each trace once per pair of levels: the cost of one reading.
#include <benchmark/benchmark.h>

#include <cmath>

#include "state/abr_experiment.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"

namespace {

std::vector<double> trace(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.05 * static_cast<double>(i)) + 0.1 * std::cos(1.3 * static_cast<double>(i));
    return v;
}

void BM_FilteredReading(benchmark::State& state) {
    auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
    auto w = std::make_shared<ABRWaveform>(70, trace(static_cast<size_t>(state.range(0))), 1.0, e);
    e->add_waveform(w);
    e->set_filter_params(300, 3000, static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(w->get_data(true));
}
BENCHMARK(BM_FilteredReading)->Args({244, 2})->Args({244, 4})->Args({1000, 4});

void BM_CausalSections(benchmark::State& state) {
    const auto sos = tarnel::dsp::butter_bandpass_sos(4, 200, 10000, 1 / (40 * 1e-6));
    const auto x = trace(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tarnel::dsp::sosfilt(sos, x));
}
BENCHMARK(BM_CausalSections)->Arg(244)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
