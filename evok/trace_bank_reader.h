#pragma once
// The reader of ABR store files ("trace_bank.trch"): the tensor library's
// archive of one map (entry key to entry), read by our own bounded readers
// and checked entry by entry before anything is accepted. Free of the
// tensor library, so fuzzers can run it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "state/abr_records.h"

namespace trace_bank_reader {

// Filter orders the store accepts: a Butterworth band-pass of higher order
// is of no use on 256 samples.
constexpr int max_filter_order = 20;
// Samples per level that the store keeps.
constexpr std::int64_t max_samples = 256;

// One checked entry. The samples are shared by entries whose tensors share
// a storage, and hold rows × columns finite values, loudest level first.
struct StoredEntry {
    std::shared_ptr<const std::vector<float>> samples;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<double> levels;
    std::variant<double, std::string> threshold;
    double frequency = 0.0;
    ExperimentFilterDict filter_params;
};

// The entries of a store file in its order. ValueError "<path>: <what is
// wrong, in words>" for anything that is not a whole, valid store.
std::vector<std::pair<std::string, StoredEntry>> read_store(std::string_view bytes, const std::string& path);

}  // namespace trace_bank_reader
