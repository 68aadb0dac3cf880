#pragma once
// HDF5 recordings read through HDF5's C library: "waveforms" (trials x 1 x
// samples, attribute "fs" in samples per second) and "trial_log" (one record
// per trial with the fields "level" and "frequency"), taken as they are
// stored (vault_trials::Trials). It links libhdf5 and nothing of the
// program's own state, so the reader process starts quickly. Safe on a pool
// thread as long as one call runs at a time (the HDF5 library is not
// thread-safe); the file is always closed on return.
#include <cstdint>
#include <string>
#include <string_view>

#include "evok/vault_trials.h"

namespace vault_file {

// Every trial's first abr_window seconds. The errors are those of
// vault_reader::load (evok/vault_reader.h), and RuntimeError "<path>: not
// read: …" for trials that would take the batch past its bound (checked,
// as everything the file declares, before anything is allocated).
vault_trials::Trials read(const std::string& filepath, double abr_window, vault_trials::BatchRoom room = {});

// The same from an HDF5 file image in memory; filepath names it in messages.
vault_trials::Trials read_image(std::string_view image, const std::string& filepath, double abr_window,
                                vault_trials::BatchRoom room = {});

// The most memory a file of file_bytes may declare: its trials as the
// program keeps them (samples in doubles and a waveform each) and any one
// chunk of its storage; a file that declares more is refused unread.
std::uint64_t memory_bound(std::uint64_t file_bytes);

// HDF5's own test of the file's signature; false for a missing file.
bool is_hdf5(const std::string& filepath);

}  // namespace vault_file
