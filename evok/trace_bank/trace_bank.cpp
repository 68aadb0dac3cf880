#include "evok/trace_bank.h"

#include <ATen/ATen.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>

#include "evok/trace_bank/store_file.h"
#include "evok/trace_bank/store_lock.h"
#include "evok/trace_bank_place.h"
#include "evok/trace_bank_reader.h"
#include "utils/errors.h"
#include "utils/save_file.h"
#include "utils/text_form.h"

const char* const ABRStore::file_name = "trace_bank.trch";

std::string ABRStore::default_directory() { return trace_bank_directory(); }

ABRStore::ABRStore() : ABRStore(default_directory()) {}

ABRStore::ABRStore(const std::string& directory) {
    store_file_location = QDir(QString::fromStdString(directory)).filePath(file_name).toStdString();
    load();
}

namespace {

using tarnel::RuntimeError;
using tarnel::ValueError;
using trace_bank_file::Entries;

// The rule the loader applies, applied to an entry before it is stored.
void check_storable(const std::string& key, const ABRStoreEntryDict& e) {
    const at::Tensor& w = e.waveforms;
    if (!w.defined() || w.scalar_type() != at::kFloat || w.dim() != 4 || w.size(0) != 1 || w.size(1) != 1)
        throw ValueError("entry " + key + ": waveforms is not a float32 tensor of [1, 1, levels, samples]");
    trace_bank_reader::StoredEntry stored;
    stored.rows = w.size(2);
    stored.columns = w.size(3);
    stored.levels = e.levels;
    stored.threshold = e.threshold;
    stored.frequency = e.frequency;
    stored.filter_params = e.filter_params;
    trace_bank_reader::check_entry(key, stored);
    const at::Tensor flat = w.contiguous();
    trace_bank_reader::check_samples(
        key, std::string_view(static_cast<const char*>(flat.data_ptr()), static_cast<std::size_t>(flat.numel()) * sizeof(float)));
}

// A finite sample that float32 cannot hold would be stored as infinity.
void check_float32(const std::string& key, const ABRExperiment& experiment) {
    for (const auto& w : experiment.get_waveforms())
        for (std::size_t k = 0; k < std::min<std::size_t>(w->data.size(), 256); ++k)
            if (std::isfinite(w->data[k]) && std::isinf(static_cast<float>(w->data[k])))
                throw ValueError("entry " + key + ": waveforms holds a value beyond float32 (" + tarnel::text::of(w->data[k]) +
                                 ")");
}

// The bytes of a whole store file, refused when larger than any store.
std::vector<char> store_bytes(const Entries& map) {
    std::vector<char> bytes = trace_bank_file::file_bytes(map);
    if (bytes.size() > trace_bank_reader::max_store_bytes)
        throw ValueError("the store would hold " + tarnel::text::of(bytes.size()) + " bytes, more than the " +
                         tarnel::text::of(trace_bank_reader::max_store_bytes) + " bytes that a store can hold");
    return bytes;
}

void make_folder_of(const std::string& filepath) {
    const std::filesystem::path folder = std::filesystem::absolute(filepath).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw RuntimeError("the folder " + folder.string() + " cannot be made: " + error.message());
}

// RuntimeError "cannot write <path>: <why>", saying so once.
[[noreturn]] void cannot_write(const std::string& path, const std::exception& e) {
    const std::string prefix = "cannot write " + path + ": ", why = e.what();
    throw RuntimeError(why.rfind(prefix, 0) == 0 ? why : prefix + why);
}

void write_whole(const std::string& filepath, const std::vector<char>& bytes) {
    make_folder_of(filepath);
    tarnel::SaveFile file(QString::fromStdString(filepath));
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace

void ABRStore::load() { store = trace_bank_file::entries_of_file(store_file_location, nullptr); }

std::string ABRStore::entry_key(const ABRExperiment& experiment) {
    return experiment.filepath + tarnel::text::of(experiment.frequency);
}

at::Tensor ABRStore::_waveform_mat_from_experiment(const ABRExperiment& experiment) {
    const auto& waves = experiment.get_waveforms();
    const int64_t rows = static_cast<int64_t>(waves.size());
    const int64_t n = rows ? static_cast<int64_t>(waves[0]->data.size()) : 0;
    for (const auto& w : waves)
        if (static_cast<int64_t>(w->data.size()) != n)
            throw ValueError("the waveforms of " + experiment.filepath + " differ in length");
    const int64_t kept = std::min<int64_t>(n, 256);
    at::Tensor t = at::empty({1, 1, rows, kept}, at::kFloat);
    float* out = t.data_ptr<float>();
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t k = 0; k < kept; ++k) out[i * kept + k] = static_cast<float>(waves[static_cast<size_t>(i)]->data[static_cast<size_t>(k)]);
    return t;
}

ABRStore* ABRStore::add_experiment(const std::shared_ptr<ABRExperiment>& experiment, bool autosave,
                                   bool overwrite) {
    return add_experiment(std::vector<std::shared_ptr<ABRExperiment>>{experiment}, autosave, overwrite);
}

ABRStore* ABRStore::add_experiment(const std::vector<std::shared_ptr<ABRExperiment>>& experiments,
                                   bool autosave, bool overwrite) {
    for (const auto& e : experiments)
        if (!e) throw RuntimeError("Only a single, or list of multiple, ABRExperiments may be added to the store.");
    bool skipped = false;
    for (const auto& e : experiments) {
        ABRStoreEntryDict entry;
        entry.levels = e->get_levels();
        const ExperimentThreshold thr = e->get_threshold();
        entry.frequency = e->get_frequency();
        entry.waveforms = _waveform_mat_from_experiment(*e);
        if (std::holds_alternative<std::monostate>(thr))
            throw RuntimeError("Threshold must be set before adding to ABR Store...");
        if (const auto* text = std::get_if<std::string>(&thr)) entry.threshold = *text;
        else entry.threshold = std::get<double>(thr);
        entry.filter_params = e->get_filter_params();
        const std::string key = entry_key(*e);
        if (!overwrite && store.contains(key)) {
            // Skip it alone: the rest of the list and the save still happen.
            std::cerr << "The ABR file has been previously written to the store and has been skipped. To "
                         "disable this behavior, pass the keyword argument overwrite=True to this function."
                      << std::endl;
            skipped = true;
            continue;
        }
        check_float32(key, *e);
        check_storable(key, entry);
        store.insert_or_assign(key, std::move(entry));
        _changed.insert(key);
    }
    if (autosave) save();
    return skipped ? nullptr : this;
}

ABRStore::Merged ABRStore::merged_with_file() const {
    Merged out;
    try {
        out.entries = trace_bank_file::entries_of_file(store_file_location, &store);
    } catch (const tarnel::Error& e) {
        throw RuntimeError("the store file there now cannot be read, so it is left as it is (" + std::string(e.what()) +
                           ")");
    }
    for (const auto& [key, entry] : store) {
        const bool there = out.entries.contains(key);
        if (_changed.count(key) && there) out.replaced.insert(key);
        if (_changed.count(key) || !there) out.entries.insert_or_assign(key, entry);
    }
    return out;
}

std::set<std::string> ABRStore::save_changes() {
    const QString path = QString::fromStdString(store_file_location);
    try {
        make_folder_of(store_file_location);
        const trace_bank_lock::StoreLock lock(path + ".lock", _lock_wait);
        Merged merged = merged_with_file();
        for (const std::string& key : _changed)
            if (const auto it = merged.entries.find(key); it != merged.entries.end()) check_storable(key, it->second);
        std::vector<char> bytes = store_bytes(merged.entries);
        if (_before_read_back) _before_read_back(bytes);
        try {
            trace_bank_file::check_reads_back(std::string_view(bytes.data(), bytes.size()), merged.entries);
        } catch (const ValueError& e) {
            throw RuntimeError("the new store file did not read back as it was written, so it did not replace the "
                               "store file (" + std::string(e.what()) + ")");
        }
        write_whole(store_file_location, bytes);
        store = std::move(merged.entries);
        _changed.clear();
        return std::move(merged.replaced);
    } catch (const tarnel::Error& e) {
        cannot_write(store_file_location, e);
    }
}

ABRStore& ABRStore::save() {
    save_changes();
    return *this;
}

bool ABRStore::store_experiment(const std::shared_ptr<ABRExperiment>& experiment) {
    if (!experiment) throw RuntimeError("Only a single, or list of multiple, ABRExperiments may be added to the store.");
    const std::string key = entry_key(*experiment);
    std::optional<ABRStoreEntryDict> before;
    if (store.contains(key)) before = store.at(key);
    const bool changed_before = _changed.count(key) != 0;
    try {
        add_experiment(experiment, false);
        return save_changes().count(key) != 0 || before.has_value();
    } catch (...) {
        if (before) store.insert_or_assign(key, *before);
        else store.erase(key);
        if (!changed_before) _changed.erase(key);
        throw;
    }
}

ABRStore& ABRStore::save_as(const std::string& filepath) {
    if (QFileInfo(QString::fromStdString(filepath)).absoluteFilePath() ==
        QFileInfo(QString::fromStdString(store_file_location)).absoluteFilePath())
        return save();
    try {
        for (const auto& [key, entry] : store) check_storable(key, entry);
        write_whole(filepath, store_bytes(store));
    } catch (const tarnel::Error& e) {
        cannot_write(filepath, e);
    }
    return *this;
}

std::vector<std::string> ABRStore::keys() const {
    std::vector<std::string> out;
    out.reserve(store.size());
    for (const auto& [key, entry] : store) out.push_back(key);
    return out;
}

OpenedStore open_store_at_start(const std::string& directory) {
    try {
        return {std::make_unique<ABRStore>(directory), {}};
    } catch (const tarnel::ValueError& e) {
        std::cout << "ABR store: " << e.kind() << ": " << e.what() << std::endl;
        const QString path = QDir(QString::fromStdString(directory)).filePath(ABRStore::file_name);
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        // Two refusals in one second get numbered names; nothing is replaced.
        for (int n = 1; n <= 100; ++n) {
            const QString aside = path + ".damaged-" + stamp + (n > 1 ? "-" + QString::number(n) : QString());
            if (QFileInfo::exists(aside)) continue;
            if (!QDir().rename(path, aside)) break;
            return {std::make_unique<ABRStore>(directory),
                    "The ABR store could not be read, so the ABR workbench starts with an empty store. The file "
                    "was kept as " + aside.toStdString() + ". Why it was refused: " + e.what()};
        }
        return {nullptr, "The ABR store could not be read, and it could not be moved aside, so Store is turned off "
                         "to leave it as it is. Why it was refused: " + std::string(e.what())};
    } catch (const tarnel::Error& e) {
        // Not read at all (permission, I/O, no file descriptor left, not a
        // regular file): nothing is known of its content, so it stays where
        // it is, unwritten, until the store opens again.
        std::cout << "ABR store: " << e.kind() << ": " << e.what() << std::endl;
        return {nullptr, "The ABR store could not be read, so Store is turned off and the store file is left as it "
                         "is; it is opened again at the next start. Why: " + std::string(e.what())};
    }
}
