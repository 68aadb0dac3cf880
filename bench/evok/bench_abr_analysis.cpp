// The analysis the shell runs on every opened recording: the threshold
// estimate on 20 levels of 1,000 samples, and peak plus notch guessing on 15
// levels of 244 samples. The correlation-level function by its definition
// (every pair filtered anew, the full cross-covariance) runs beside it for
// comparison.
#include <benchmark/benchmark.h>


#include "evok/corlev_cutoff.h"
#include "evok/crest_scan.h"
#include "tests/evok/corr_level_definition.h"
#include "tests/evok/qmv_fixture.h"

namespace {

// The fixture's waves I to V on every level, from 95 dB down in steps of 5.
std::shared_ptr<ABRExperiment> stack(int levels, size_t samples) {
    auto e = std::make_shared<ABRExperiment>("bench.txt", 16.0, 40.0);
    for (int k = 0; k < levels; ++k) {
        const int level = 95 - 5 * k;
        e->add_waveform(std::make_shared<ABRWaveform>(level, qmv_fixture::abr_waves(level, samples), 1.0, e));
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
