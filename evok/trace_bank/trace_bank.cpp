#include "evok/trace_bank.h"

#include <ATen/ATen.h>
#include <torch/csrc/jit/serialization/pickle.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <cmath>
#include <iostream>
#include <map>

#include "evok/trace_bank_place.h"
#include "evok/trace_bank_reader.h"
#include "utils/errors.h"
#include "utils/save_file.h"
#include "utils/text_form.h"

namespace {

using tarnel::RuntimeError;
using tarnel::ValueError;

// Whole numbers are stored as integers, others as floats.
c10::IValue number(double v) {
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0)
        return c10::IValue(static_cast<int64_t>(v));
    return c10::IValue(v);
}

c10::IValue to_ivalue(const ABRStoreEntryDict& e) {
    c10::impl::GenericList levels(c10::AnyType::get());
    for (double l : e.levels) levels.push_back(number(l));
    c10::impl::GenericDict filter(c10::StringType::get(), c10::AnyType::get());
    if (e.filter_params) {
        filter.insert("f0", e.filter_params->f0);
        filter.insert("f1", e.filter_params->f1);
        filter.insert("order", static_cast<int64_t>(e.filter_params->order));
    }
    // A view of part of a storage would be written with all of it, which the
    // loader refuses: such a tensor is written as a copy of its own.
    at::Tensor waveforms = e.waveforms;
    if (!waveforms.is_contiguous() || waveforms.storage_offset() != 0 ||
        waveforms.storage().nbytes() != static_cast<size_t>(waveforms.numel()) * sizeof(float))
        waveforms = waveforms.clone(at::MemoryFormat::Contiguous);
    c10::impl::GenericDict d(c10::StringType::get(), c10::AnyType::get());
    d.insert("waveforms", waveforms);
    d.insert("levels", levels);
    if (const auto* text = std::get_if<std::string>(&e.threshold)) d.insert("threshold", *text);
    else d.insert("threshold", number(std::get<double>(e.threshold)));
    d.insert("frequency", e.frequency);
    d.insert("filter_params", filter);
    return d;
}

}  // namespace

const char* const ABRStore::file_name = "trace_bank.trch";

std::string ABRStore::default_directory() { return trace_bank_directory(); }

ABRStore::ABRStore() : ABRStore(default_directory()) {}

ABRStore::ABRStore(const std::string& directory) {
    store_file_location = QDir(QString::fromStdString(directory)).filePath(file_name).toStdString();
    load();
}

namespace {

// The loaded entries as the store holds them, none where nothing stands at
// path (a link that leads nowhere is read, and refused); entries whose
// tensors shared a storage share it again.
tarnel::OrderedMap<std::string, ABRStoreEntryDict> entries_of_file(const std::string& path) {
    const QFileInfo there(QString::fromStdString(path));
    if (!there.exists() && !there.isSymLink()) return {};
    const auto entries = trace_bank_reader::read_store_file(path);
    std::map<const std::vector<float>*, at::Tensor> storages;
    tarnel::OrderedMap<std::string, ABRStoreEntryDict> loaded;
    for (const auto& [key, stored] : entries) {
        at::Tensor& flat = storages[stored.samples.get()];
        if (!flat.defined()) {
            flat = at::empty({static_cast<int64_t>(stored.samples->size())}, at::kFloat);
            std::copy(stored.samples->begin(), stored.samples->end(), flat.data_ptr<float>());
        }
        ABRStoreEntryDict e;
        e.waveforms = flat.view({1, 1, stored.rows, stored.columns});
        e.levels = stored.levels;
        e.threshold = stored.threshold;
        e.frequency = stored.frequency;
        e.filter_params = stored.filter_params;
        loaded.insert_or_assign(key, std::move(e));
    }
    return loaded;
}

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
    trace_bank_reader::check_samples(key, flat.data_ptr<float>(), static_cast<std::size_t>(flat.numel()));
}

// The bytes of a whole store file, each entry checked as the loader will.
std::vector<char> store_bytes(const tarnel::OrderedMap<std::string, ABRStoreEntryDict>& map) {
    c10::impl::GenericDict all(c10::StringType::get(), c10::AnyType::get());
    for (const auto& [key, entry] : map) {
        check_storable(key, entry);
        all.insert(key, to_ivalue(entry));
    }
    std::vector<char> bytes = torch::jit::pickle_save(all);
    if (bytes.size() > trace_bank_reader::max_store_bytes)
        throw ValueError("the store would hold " + tarnel::text::of(bytes.size()) + " bytes, more than the " +
                         tarnel::text::of(trace_bank_reader::max_store_bytes) + " bytes that a store can hold");
    return bytes;
}

void write_whole(const std::string& filepath, const std::vector<char>& bytes) {
    const QString path = QString::fromStdString(filepath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    tarnel::SaveFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace

void ABRStore::load() { store = entries_of_file(store_file_location); }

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
        check_storable(key, entry);
        store.insert_or_assign(key, std::move(entry));
        _changed.insert(key);
    }
    if (autosave) save();
    return skipped ? nullptr : this;
}

tarnel::OrderedMap<std::string, ABRStoreEntryDict> ABRStore::merged_with_file() const {
    tarnel::OrderedMap<std::string, ABRStoreEntryDict> merged;
    try {
        merged = entries_of_file(store_file_location);
    } catch (const tarnel::Error& e) {
        throw RuntimeError("the store file there now cannot be read, so it is left as it is (" + std::string(e.what()) +
                           ")");
    }
    for (const auto& [key, entry] : store)
        if (_changed.count(key) || !merged.contains(key)) merged.insert_or_assign(key, entry);
    return merged;
}

ABRStore& ABRStore::save() {
    const QString path = QString::fromStdString(store_file_location);
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QLockFile lock(path + ".lock");
        if (!lock.tryLock(10000))
            throw RuntimeError(lock.error() == QLockFile::LockFailedError
                                   ? "another program has held its lock file " + (path + ".lock").toStdString() +
                                         " for 10 seconds"
                                   : "its lock file " + (path + ".lock").toStdString() + " cannot be made");
        auto merged = merged_with_file();
        write_whole(store_file_location, store_bytes(merged));
        store = std::move(merged);
        _changed.clear();
    } catch (const tarnel::Error& e) {
        const std::string prefix = "cannot write " + store_file_location + ": ";
        if (std::string(e.what()).rfind(prefix, 0) == 0) throw RuntimeError(e.what());
        throw RuntimeError(prefix + e.what());
    }
    return *this;
}

ABRStore& ABRStore::save_as(const std::string& filepath) {
    if (QFileInfo(QString::fromStdString(filepath)).absoluteFilePath() ==
        QFileInfo(QString::fromStdString(store_file_location)).absoluteFilePath())
        return save();
    try {
        write_whole(filepath, store_bytes(store));
    } catch (const ValueError& e) {
        throw RuntimeError("cannot write " + filepath + ": " + e.what());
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
    } catch (const tarnel::Error& e) {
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
    }
}
