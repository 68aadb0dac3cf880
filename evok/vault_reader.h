#pragma once
// Reader of ABR recordings stored as HDF5: "waveforms" (trials x 1 x samples,
// attribute "fs" in samples per second) and "trial_log" (one record per trial
// with the fields "level" and "frequency"). One experiment per frequency,
// ascending, with one waveform per trial, loudest first. Safe on a pool
// thread as long as one call runs at a time (the HDF5 library is not
// thread-safe); the file is always closed on return.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/abr_experiment.h"

namespace vault_reader {

// The first abr_window seconds of every trace, scaled by 1e6.
// RuntimeError when the file cannot be read; ValueError when it is not HDF5,
// for a bad layout (rank other than 3, axis 1 longer than 1, samples of more
// than 8 bytes, a trial log of another length, a non-numeric type, a NaN
// level or frequency) and for an
// fs or abr_window that is not a positive finite number or makes a window of
// no sample or of more than 2^27 samples; ValueError too for a file that
// reaches outside itself (a link into another file, values kept in external
// files, a virtual dataset) and for one that declares more than its size can
// hold (its trials in memory, or one chunk, beyond 16 MB plus 64 times the
// file's size); KeyError naming a missing node,
// attribute or field. HDF5's own message is appended where it has one.
std::vector<std::shared_ptr<ABRExperiment>> load(const std::string& filepath, double abr_window = 8.5e-3);

// The same from an HDF5 file image in memory; filepath names it in the
// experiments and in messages.
std::vector<std::shared_ptr<ABRExperiment>> load_image(std::string_view image, const std::string& filepath,
                                                       double abr_window = 8.5e-3);

// HDF5's own test of the file's signature; false for a missing file.
bool is_hdf5(const std::string& filepath);

}  // namespace vault_reader
