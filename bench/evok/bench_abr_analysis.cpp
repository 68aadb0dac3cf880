// The analysis the shell runs on every opened recording: the threshold
// estimate on 20 levels of 1,000 samples and at the most levels it takes, and
// peak plus notch guessing on 15 levels of 244 samples. The correlation-level
// function by its definition (every pair filtered anew, the full
// cross-covariance) runs beside it for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/support/peak_memory.h"
#include "evok/corlev_cutoff.h"
#include "evok/crest_scan.h"
#include "tests/evok/corr_level_definition.h"
#include "tests/evok/qmv_fixture.h"
#include "utils/errors.h"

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

// The estimate at the most levels it takes, on traces of 1,000 samples (longer
// than a recording's 8.5 ms window at 100 kHz): the time and the peak memory
// a crafted recording can ask for now, beside the bound.
void BM_ThresholdEstimateAtTheLevelBound(benchmark::State& state) {
    const auto e = stack(static_cast<int>(corlev_cutoff::most_levels), 1000);
    std::int64_t extra_kb = 0;
    for (auto _ : state) {
        const std::int64_t base = tarnel::bench::reset_peak();
        benchmark::DoNotOptimize(corlev_cutoff::calculate_threshold(*e));
        extra_kb = std::max(extra_kb, tarnel::bench::status_kb("VmHWM:") - base);
    }
    state.counters["levels"] = static_cast<double>(corlev_cutoff::most_levels);
    state.counters["peak_extra_MB"] = static_cast<double>(extra_kb) / 1024.0;
}
BENCHMARK(BM_ThresholdEstimateAtTheLevelBound)->Unit(benchmark::kMillisecond)->Iterations(3);

// One level more is refused before any trace is read.
void BM_ThresholdEstimateBeyondTheLevelBound(benchmark::State& state) {
    const auto e = stack(static_cast<int>(corlev_cutoff::most_levels) + 1, 1000);
    for (auto _ : state) {
        try {
            corlev_cutoff::calculate_threshold(*e);
            state.SkipWithError("an experiment beyond the bound was analysed");
        } catch (const tarnel::ValueError&) {
        }
    }
    state.counters["levels"] = static_cast<double>(corlev_cutoff::most_levels + 1);
}
BENCHMARK(BM_ThresholdEstimateBeyondTheLevelBound)->Unit(benchmark::kMicrosecond);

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
