// The analysis the shell runs on every opened recording: the threshold
// estimate on 20 levels of 1,000 samples, and peak plus notch guessing on 15
// levels of 244 samples. The correlation-level function by its definition
// (every pair filtered anew, the full cross-covariance) runs beside it for
// comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "evok/corlev_cutoff.h"
#include "evok/crest_scan.h"
#include "tests/evok/corr_level_definition.h"

namespace {

// Waves I to V that shrink towards a threshold of 45 dB and move later at
// lower levels, on smoothed noise; sampled every 40 us.
std::shared_ptr<ABRExperiment> stack(int levels, size_t samples) {
    auto e = std::make_shared<ABRExperiment>("bench.txt", 16.0, 40.0);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.1);
    const double latency[] = {1.45, 2.45, 3.35, 4.25, 5.35}, height[] = {1.0, 0.55, 0.8, 0.5, 1.1};
    for (int k = 0; k < levels; ++k) {
        const double level = 95.0 - 5.0 * k;
        const double gain = std::tanh(std::max(0.0, level - 45.0) / 25.0);
        const double shift = 0.025 * (95.0 - level) / 10.0;
        std::vector<double> trace(samples);
        double a = 0, b = 0;
        for (size_t i = 0; i < samples; ++i) {
            const double t = static_cast<double>(i) * 0.04;
            double v = 0;
            for (int w = 0; w < 5; ++w) {
                const double z1 = (t - latency[w] - shift) / 0.18, z2 = (t - latency[w] - shift - 0.45) / 0.18;
                v += height[w] * gain * (std::exp(-z1 * z1) - 0.55 * std::exp(-z2 * z2));
            }
            const double n = noise(rng);
            trace[i] = v + (a + b + n) / 3;
            b = a;
            a = n;
        }
        e->add_waveform(std::make_shared<ABRWaveform>(level, trace, 1.0, e));
    }
    return e;
}

void BM_ThresholdEstimate(benchmark::State& state) {
    const auto e = stack(20, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(corlev_cutoff::calculate_threshold(*e));
}
BENCHMARK(BM_ThresholdEstimate)->Unit(benchmark::kMillisecond);

void BM_CorrLevelFn(benchmark::State& state) {
    const auto e = stack(20, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(corlev_cutoff::corr_level_fn(*e));
}
BENCHMARK(BM_CorrLevelFn)->Unit(benchmark::kMillisecond);

void BM_CorrLevelByDefinition(benchmark::State& state) {
    const auto e = stack(20, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(corr_level_definition::full(*e));
}
BENCHMARK(BM_CorrLevelByDefinition)->Unit(benchmark::kMillisecond);

void BM_GuessPeaksAndNotches(benchmark::State& state) {
    const auto e = stack(15, 244);
    for (auto _ : state) {
        const ExperimentGuessDict peaks = crest_scan::guess_abr_peaks(*e);
        benchmark::DoNotOptimize(crest_scan::guess_abr_notches(*e, peaks));
    }
}
BENCHMARK(BM_GuessPeaksAndNotches)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
