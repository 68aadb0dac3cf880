/*
 * Loads recordings within the calling process: vault_file reads a file or an image into trials,
 * and vault_trials makes experiments of them.
 */
#include "evok/vault_reader.h"

#include "evok/vault_file.h"
#include "evok/vault_trials.h"

namespace vault_reader {

std::vector<std::shared_ptr<ABRExperiment>> load(const std::string& filepath, double abr_window) {
    // Passes no batch room, unlike the reader process, which hands on the request's.
    return vault_trials::experiments_of(vault_file::read(filepath, abr_window), filepath);
}

std::vector<std::shared_ptr<ABRExperiment>> load_image(std::string_view image, const std::string& filepath,
                                                       double abr_window) {
    return vault_trials::experiments_of(vault_file::read_image(image, filepath, abr_window), filepath);
}

bool is_hdf5(const std::string& filepath) { return vault_file::is_hdf5(filepath); }

}  // namespace vault_reader
