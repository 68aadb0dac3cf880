#pragma once
// What an HDF5 recording holds, as the reader takes it from the file: each
// trial's level, frequency and window of samples, in the stored order and
// precision. The reader process sends it as it is and the experiments are
// built from it where they are used, so libhdf5 and the experiments never
// need to share a process, and nothing is built twice.
#include <cstddef>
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

// One experiment per frequency, ascending, with one waveform per trial
// (its window scaled by 1e6), loudest first; each is named filepath.
std::vector<std::shared_ptr<ABRExperiment>> experiments_of(const Trials& trials, const std::string& filepath);

}  // namespace vault_trials
