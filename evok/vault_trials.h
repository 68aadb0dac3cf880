#pragma once
// What an HDF5 recording holds, as the reader takes it from the file: each
// trial's level, frequency and window of samples, in the stored order and
// precision. The reader process sends it as it is and the experiments are
// built from it where they are used, so libhdf5 and the experiments never
// need to share a process, and nothing is built twice.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "utils/sample_memory.h"

class ABRExperiment;

namespace vault_trials {

struct Trials {
    double fs = 0.0;                  // samples per second
    std::vector<double> levels;       // one per trial
    std::vector<double> frequencies;  // one per trial
    std::size_t samples = 0;          // in each trial's window
    std::size_t sample_bytes = 4;     // 4: float, 8: double
    // trials x samples values of sample_bytes each, trial after trial
    // (tens of megabytes are filled once: fresh pages, huge where offered).
    tarnel::SampleMemory values;

    std::size_t trials() const { return levels.size(); }
    std::size_t value_bytes() const { return trials() * samples * sample_bytes; }
};

// What trials of that many samples each take in memory once they are
// experiments: each trace in doubles and a waveform around it (saturating).
constexpr std::uint64_t kPerTrialBytes = 512;
inline std::uint64_t kept_bytes(std::uint64_t trials, std::uint64_t samples) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (samples > (most - kPerTrialBytes) / sizeof(double)) return trials == 0 ? 0 : most;
    const std::uint64_t each = samples * sizeof(double) + kPerTrialBytes;
    return trials != 0 && each > most / trials ? most : trials * each;
}

// The room one batch of recordings has left for a file: what the files read
// before it keep (kept_bytes of their trials) and the most a batch may keep.
struct BatchRoom {
    std::uint64_t held = 0;
    std::uint64_t bound = std::numeric_limits<std::uint64_t>::max();
};

// One experiment per frequency, ascending, with one waveform per trial
// (its window scaled by 1e6), loudest first; each is named filepath.
std::vector<std::shared_ptr<ABRExperiment>> experiments_of(const Trials& trials, const std::string& filepath);

}  // namespace vault_trials
