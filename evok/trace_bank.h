#pragma once
// The store of analysed ABR experiments: one entry per recording file and
// frequency, kept in memory in first-insertion order and written whole to
// "trace_bank.trch" for the training of threshold models.
#include <ATen/core/Tensor.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "state/abr_experiment.h"
#include "utils/ordered_map.h"

// One stored experiment, a snapshot taken when it was added.
struct ABRStoreEntryDict {
    at::Tensor waveforms;  // float32 [1, 1, levels, min(samples, 256)], raw samples, loudest first
    std::vector<double> levels;                   // loudest first
    std::variant<double, std::string> threshold;  // a level, "ALL_ABOVE" or "ALL_BELOW"
    double frequency = 0.0;                       // kHz for QMV recordings
    ExperimentFilterDict filter_params;           // none: stored as an empty map
};

class Store {
public:
    std::string store_file_location;
    tarnel::OrderedMap<std::string, ABRStoreEntryDict> store;
};

class ABRStore : public Store {
public:
    // The store of the per-user data directory (created by the first save).
    ABRStore();
    // The store "trace_bank.trch" in the given directory. An existing file is
    // loaded; one refused for what it holds (damaged, foreign, a value
    // outside what the store holds, larger than any store) raises ValueError
    // naming the file (and the entry), one that cannot be read at all (not a
    // regular file, permission refused, an I/O error) RuntimeError "cannot
    // read <file>: <why>"; either way it is left untouched.
    explicit ABRStore(const std::string& directory);

    static const char* const file_name;  // "trace_bank.trch"
    static std::string default_directory();

    // One entry per experiment under entry_key, replacing one of that key in
    // its place. RuntimeError "Threshold must be set before adding to ABR
    // Store..." for an experiment without a threshold, and ValueError naming
    // the field for one the store may not hold (trace_bank_reader::check_entry:
    // a sample, level or frequency that is not finite, a sample beyond
    // float32, …); earlier entries of
    // the call stay in memory, nothing is written. With overwrite false an
    // experiment already stored is skipped with a warning on standard error
    // and the call returns nullptr after adding the rest. autosave: one save
    // at the end. Returns this store otherwise.
    ABRStore* add_experiment(const std::shared_ptr<ABRExperiment>& experiment, bool autosave = true,
                             bool overwrite = true);
    ABRStore* add_experiment(const std::vector<std::shared_ptr<ABRExperiment>>& experiments,
                             bool autosave = true, bool overwrite = true);

    // Adds to what the file holds now, so that stores of several programs
    // lose none of each other's entries: under the lock file
    // "trace_bank.trch.lock" the file is read again, the entries added here
    // since the last save (or handed out for writing) replace the file's of
    // their key, and entries only this map holds are added after the file's.
    // That map is written whole through a temporary file that replaces the
    // old one only when complete and only once its bytes have read back with
    // the store's own reader as that map; it becomes this store's map.
    // RuntimeError "cannot write <file>: <why>" (the disk is full, the lock
    // file is held for long or is no lock file, the file there now cannot be
    // read, an entry the store may not hold, larger than any store, the new
    // bytes do not read back), the old file and the map unchanged.
    ABRStore& save();
    // Store's one step: the experiment added and saved, or not at all. When
    // it cannot be stored (anything add_experiment or save refuses) this
    // store holds what it held before and will not write the experiment
    // later, and the error says why. True when it replaced an entry of its
    // key, one this store held or one the file held (another program's).
    bool store_experiment(const std::shared_ptr<ABRExperiment>& experiment);
    // A copy of this map, written whole; store_file_location stays. The
    // store's own file is saved as save() does.
    ABRStore& save_as(const std::string& filepath);

    size_t size() const { return store.size(); }
    std::vector<std::string> keys() const;
    const tarnel::OrderedMap<std::string, ABRStoreEntryDict>& items() const { return store; }
    // The stored entry itself; KeyError carrying the key when absent. What
    // is handed out for writing replaces the file's entry at the next save.
    ABRStoreEntryDict& operator[](const std::string& key) {
        ABRStoreEntryDict& entry = store.at(key);
        _changed.insert(key);
        return entry;
    }
    ABRStoreEntryDict& operator[](const ABRExperiment& experiment) { return (*this)[entry_key(experiment)]; }
    bool contains(const ABRExperiment& experiment) const { return store.contains(entry_key(experiment)); }

    // The file path immediately followed by the frequency's text form
    // ("rec/ABR-3.txt16.0"): "a1" at 6.0 and "a" at 16.0 share a key.
    static std::string entry_key(const ABRExperiment& experiment);
    // float32 [1, 1, L, min(N, 256)] of the raw samples, loudest first;
    // ValueError when the waveforms differ in length.
    static at::Tensor _waveform_mat_from_experiment(const ABRExperiment& experiment);

    // How long save() waits for a lock file that a live program holds.
    std::chrono::milliseconds _lock_wait{10000};
    // What save() does to the new file's bytes before they are read back:
    // nothing; tests damage them here.
    std::function<void(std::vector<char>&)> _before_read_back;

private:
    struct Merged {
        tarnel::OrderedMap<std::string, ABRStoreEntryDict> entries;
        std::set<std::string> replaced;  // keys of this store's changes that the file held
    };

    void load();
    // The map with the file's entries as save() merges them.
    Merged merged_with_file() const;
    // save(), giving the keys of the changes saved that replaced the file's.
    std::set<std::string> save_changes();

    std::set<std::string> _changed;  // keys added or handed out since the last save
};

// The store as the workbench opens it at start-up, and what the user must be
// told about it (empty when the file loaded or was not there).
struct OpenedStore {
    std::unique_ptr<ABRStore> store;  // null when the file could not be read, or a refused one not moved aside
    std::string notice;
};

// Opens the store of the directory. A store file is never overwritten or
// deleted. One refused for what it holds is renamed to
// "trace_bank.trch.damaged-<yyyyMMdd-HHmmss>" beside it and an empty store
// opens in its place, the notice saying where the file went and why it was
// refused. When it cannot be renamed, or when the file could not be read at
// all (a passing fault such as a permission refused or an I/O error: its
// content is not known to be at fault), there is no store (saving would
// replace it), the file stays where it is, and the notice says why.
OpenedStore open_store_at_start(const std::string& directory);
