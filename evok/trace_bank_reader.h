#pragma once
// The reader of ABR store files ("trace_bank.trch"): the tensor library's
// archive of one map (entry key to entry), read by our own bounded readers
// and checked entry by entry before anything is accepted. Free of the
// tensor library, so fuzzers can run it.
#include <cstdint>
#include <cstring>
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
// No store is larger: one of 30,000 experiments of 16 levels holds about
// 500 MB. Larger files are refused by their size before they are read, and
// the store writes none.
constexpr std::uint64_t max_store_bytes = std::uint64_t{512} << 20;

// One checked entry. Its samples are rows × columns finite float32 values,
// loudest level first, little-endian as the file holds them: a view of the
// bytes read (nothing is copied), shared by entries whose tensors share a
// storage; or, for a tensor whose samples do not follow one another in its
// storage (the first samples of longer rows, rows that overlap or repeat,
// columns apart), those samples gathered row by row, held by `copied` and
// shared by entries of the same layout.
struct StoredEntry {
    std::string_view samples;
    std::shared_ptr<const char[]> copied;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<double> levels;
    std::variant<double, std::string> threshold;
    double frequency = 0.0;
    ExperimentFilterDict filter_params;

    float sample(std::size_t i) const {
        float v;
        std::memcpy(&v, samples.data() + i * sizeof v, sizeof v);
        return v;
    }
};

// What an entry may hold, one rule for storing and loading, so the store
// never writes what it would refuse to load. ValueError "entry <key>: <what
// is wrong>" naming the field: a key that is not UTF-8 text, more than
// max_samples columns, a level count other than the rows, a level, threshold
// level or frequency that is not finite, a filter other than finite
// 0 < f0 < f1 of an order from 1 to max_filter_order. The samples are
// checked apart (check_samples), once per storage they share.
void check_entry(const std::string& key, const StoredEntry& entry);
// Every sample of the float32 values (little-endian) finite; ValueError
// "entry <key>: waveforms holds a value that is not finite (<value>)".
void check_samples(const std::string& key, std::string_view samples);

// The entries of a store file in its order, their samples views of bytes.
// ValueError "<path>: <what is wrong, in words>" for anything that is not a
// whole, valid store, and for one whose entries would hold more than
// max_store_bytes: their samples, each view and copy once, and each entry's
// record, key, levels and texts, a list or map that entries share in the
// file counted for each of them. That is known before any sample is copied.
// Each storage's samples are read once to check them, however many entries
// name them.
std::vector<std::pair<std::string, StoredEntry>> read_store(std::string_view bytes, const std::string& path);

// A store file read whole: its bytes, which its entries' samples are views
// of, held for as long as anything refers to them.
struct StoreFile {
    std::shared_ptr<const char[]> bytes;
    std::vector<std::pair<std::string, StoredEntry>> entries;
};

// The file at path, which must be a regular file of at most max_store_bytes;
// its end record is read first, so a file that is no store is refused having
// read at most its last 64 KB. ValueError naming the file for what its
// content is refused for: larger than any store, and everything read_store
// refuses. RuntimeError "cannot read <path>: <why>" when it could not be
// read at all (not a regular file, permission refused, an I/O error, too
// many open files): nothing is said of its content.
StoreFile read_store_file(const std::string& path);

}  // namespace trace_bank_reader
