/*
 * Groups a recording's trials by frequency: the distinct frequencies are found first, then all
 * trials are walked again for each one, and a trial's samples are converted only when its waveform
 * is made.
 */
#include "evok/vault_trials.h"

#include <set>

#include "state/abr_experiment.h"

namespace vault_trials {

namespace {

// A trace of n stored values, scaled by 1e6; built from the values in one
// pass (no zeroing first: these are the pages a batch touches most).
template <typename T>
std::vector<double> scaled(const std::byte* values, std::size_t n) {
    const T* first = reinterpret_cast<const T*>(values);
    std::vector<double> out(first, first + n);
    for (double& v : out) v *= 1e6;
    return out;
}

}  // namespace

std::vector<std::shared_ptr<ABRExperiment>> experiments_of(const Trials& trials, const std::string& filepath) {
    const std::size_t n = trials.trials();
    // In bytes, not samples: with 1000 float samples a trial, trial 2 starts at byte 8000.
    const std::size_t stride = trials.samples * trials.sample_bytes;
    const auto trace = [&](std::size_t t) {
        const std::byte* at = trials.values.get() + t * stride;
        // Any size but 4 is read as double, so sample_bytes must be 4 or 8.
        return trials.sample_bytes == sizeof(float) ? scaled<float>(at, trials.samples)
                                                    : scaled<double>(at, trials.samples);
    };
    // Sorts and drops repeats: 8000, 4000, 8000 gives 4000, 8000.
    const std::set<double> distinct(trials.frequencies.begin(), trials.frequencies.end());
    std::vector<std::shared_ptr<ABRExperiment>> result;
    for (double f : distinct) {
        // The sample period in microseconds: 25000 samples per second give 40.
        auto experiment = std::make_shared<ABRExperiment>(filepath, f, 1e6 / trials.fs);
        std::vector<std::shared_ptr<ABRWaveform>> waves;
        for (std::size_t t = 0; t < n; ++t)
            if (trials.frequencies[t] == f)
                waves.push_back(std::make_shared<ABRWaveform>(trials.levels[t], trace(t), 1.0, experiment));
        experiment->add_waveforms(std::move(waves));
        result.push_back(std::move(experiment));
    }
    return result;
}

}  // namespace vault_trials
