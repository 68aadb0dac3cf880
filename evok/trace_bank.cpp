/*
 * Keeps snapshots of experiments in an ordered map in memory and stores that map as one pickled
 * dictionary. Adding an experiment copies its samples and settings into an entry under its key;
 * saving converts every entry and writes the whole map. The constructor fixes the file path first
 * and then loads through trace_bank_reader, which checks the bytes before tensors are rebuilt from
 * them. The start-up function wraps that constructor, so that a refused file is renamed and an
 * empty store opened instead.
 */
#include "evok/trace_bank.h"

#include <ATen/ATen.h>
#include <torch/csrc/jit/serialization/pickle.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <iostream>
#include <map>

#include "evok/trace_bank_reader.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace {

using tarnel::RuntimeError;
using tarnel::ValueError;

// Whole numbers are stored as integers, others as floats.
c10::IValue number(double v) {
    // Below 2^53 every whole double converts to a 64-bit integer exactly. A level of 80.0 is
    // stored as the integer 80, while 72.5 stays a float.
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0)
        return c10::IValue(static_cast<int64_t>(v));
    return c10::IValue(v);
}

c10::IValue to_ivalue(const ABRStoreEntryDict& e) {
    // The element type is left open because number() may put integers and floats into the same
    // list.
    c10::impl::GenericList levels(c10::AnyType::get());
    for (double l : e.levels) levels.push_back(number(l));
    c10::impl::GenericDict filter(c10::StringType::get(), c10::AnyType::get());
    if (e.filter_params) {
        filter.insert("f0", e.filter_params->f0);
        filter.insert("f1", e.filter_params->f1);
        filter.insert("order", static_cast<int64_t>(e.filter_params->order));
    }
    c10::impl::GenericDict d(c10::StringType::get(), c10::AnyType::get());
    d.insert("waveforms", e.waveforms);
    d.insert("levels", levels);
    if (const auto* text = std::get_if<std::string>(&e.threshold)) d.insert("threshold", *text);
    else d.insert("threshold", number(std::get<double>(e.threshold)));
    d.insert("frequency", e.frequency);
    d.insert("filter_params", filter);
    return d;
}

}  // namespace

const char* const ABRStore::file_name = "trace_bank.trch";

std::string ABRStore::default_directory() {
    // Qt builds this location from the organization and application names, so changing either
    // changes where the store is looked for.
    return (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/evok").toStdString();
}

ABRStore::ABRStore() : ABRStore(default_directory()) {}

ABRStore::ABRStore(const std::string& directory) {
    store_file_location = QDir(QString::fromStdString(directory)).filePath(file_name).toStdString();
    load();
}

void ABRStore::load() {
    const QString path = QString::fromStdString(store_file_location);
    // No file is the normal first start: the store stays empty and nothing is created until a
    // save.
    if (!QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ValueError(store_file_location + ": cannot read the store: " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own and may return only part of the file, so the error
    // state is checked before the bytes are parsed.
    if (file.error() != QFileDevice::NoError)
        throw ValueError(store_file_location + ": cannot read the store: " + file.errorString().toStdString());
    const auto entries =
        trace_bank_reader::read_store(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), store_file_location);
    // Entries whose tensors shared a storage share it again.
    std::map<const std::vector<float>*, at::Tensor> storages;
    // Filled apart from the member and moved in at the end, so an exception halfway leaves the
    // store as it was.
    tarnel::OrderedMap<std::string, ABRStoreEntryDict> loaded;
    for (const auto& [key, stored] : entries) {
        // The address of the sample vector identifies a storage. The first entry to use it finds
        // an undefined tensor and copies the samples; later ones reuse that tensor.
        at::Tensor& flat = storages[stored.samples.get()];
        if (!flat.defined()) {
            flat = at::empty({static_cast<int64_t>(stored.samples->size())}, at::kFloat);
            std::copy(stored.samples->begin(), stored.samples->end(), flat.data_ptr<float>());
        }
        ABRStoreEntryDict e;
        // The view shares the storage of flat and requires rows * columns to equal its number of
        // samples.
        e.waveforms = flat.view({1, 1, stored.rows, stored.columns});
        e.levels = stored.levels;
        e.threshold = stored.threshold;
        e.frequency = stored.frequency;
        e.filter_params = stored.filter_params;
        loaded.insert_or_assign(key, std::move(e));
    }
    store = std::move(loaded);
}

std::string ABRStore::entry_key(const ABRExperiment& experiment) {
    return experiment.filepath + tarnel::text::of(experiment.frequency);
}

at::Tensor ABRStore::_waveform_mat_from_experiment(const ABRExperiment& experiment) {
    const auto& waves = experiment.get_waveforms();
    const int64_t rows = static_cast<int64_t>(waves.size());
    // An experiment without waveforms gives an empty tensor of shape [1, 1, 0, 0].
    const int64_t n = rows ? static_cast<int64_t>(waves[0]->data.size()) : 0;
    for (const auto& w : waves)
        if (static_cast<int64_t>(w->data.size()) != n)
            throw ValueError("the waveforms of " + experiment.filepath + " differ in length");
    const int64_t kept = std::min<int64_t>(n, 256);
    at::Tensor t = at::empty({1, 1, rows, kept}, at::kFloat);
    float* out = t.data_ptr<float>();
    // Rows lie one after another, each as long as the kept part: with 256 samples kept, row 2
    // starts at offset 512.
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
    // The whole list is checked first, so a null pointer is refused before any entry is added.
    for (const auto& e : experiments)
        if (!e) throw RuntimeError("Only a single, or list of multiple, ABRExperiments may be added to the store.");
    bool skipped = false;
    for (const auto& e : experiments) {
        ABRStoreEntryDict entry;
        entry.levels = e->get_levels();
        const ExperimentThreshold thr = e->get_threshold();
        entry.frequency = e->get_frequency();
        entry.waveforms = _waveform_mat_from_experiment(*e);
        // This must precede the reading of the variant below: with neither text nor number in it,
        // std::get would throw an exception of another kind.
        if (std::holds_alternative<std::monostate>(thr))
            throw RuntimeError("Threshold must be set before adding to ABR Store...");
        if (const auto* text = std::get_if<std::string>(&thr)) entry.threshold = *text;
        else entry.threshold = std::get<double>(thr);
        entry.filter_params = e->get_filter_params();
        const std::string key = entry_key(*e);
        // The map already holds the earlier experiments of this call, so a key that occurs twice
        // in the list is also skipped the second time.
        if (!overwrite && store.contains(key)) {
            // Skip it alone: the rest of the list and the save still happen.
            std::cerr << "The ABR file has been previously written to the store and has been skipped. To "
                         "disable this behavior, pass the keyword argument overwrite=True to this function."
                      << std::endl;
            skipped = true;
            continue;
        }
        store.insert_or_assign(key, std::move(entry));
    }
    if (autosave) save();
    // Null means that at least one experiment was skipped, even though the others were added and
    // possibly saved. Test the result before chaining a call on it.
    return skipped ? nullptr : this;
}

ABRStore& ABRStore::save() { return save_as(store_file_location); }

ABRStore& ABRStore::save_as(const std::string& filepath) {
    c10::impl::GenericDict all(c10::StringType::get(), c10::AnyType::get());
    for (const auto& [key, entry] : store) all.insert(key, to_ivalue(entry));
    // Everything is serialized in memory before the file is opened, so a failure here leaves the
    // disk untouched.
    const std::vector<char> bytes = torch::jit::pickle_save(all);

    const QString path = QString::fromStdString(filepath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit(). The
    // conditions below run in order, so a failed open or a short write never reaches the commit
    // and the old file survives.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
        throw RuntimeError("cannot write the store " + filepath + ": " + file.errorString().toStdString());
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
            // The first try ends in the time stamp alone, the second adds "-2", and so on up to
            // "-100".
            const QString aside = path + ".damaged-" + stamp + (n > 1 ? "-" + QString::number(n) : QString());
            if (QFileInfo::exists(aside)) continue;
            // A failed rename ends the search, since another name is unlikely to help. Like
            // running out of names, it leads to the null store below.
            if (!QDir().rename(path, aside)) break;
            // With the old file renamed, the constructor finds nothing to load and returns an
            // empty store that may be saved under the usual name.
            return {std::make_unique<ABRStore>(directory),
                    "The ABR store could not be read, so the ABR workbench starts with an empty store. The file "
                    "was kept as " + aside.toStdString() + ". Why it was refused: " + e.what()};
        }
        // A null store leaves the caller nothing to save through, so the file in place cannot be
        // replaced. Callers must test the pointer before use.
        return {nullptr, "The ABR store could not be read, and it could not be moved aside, so Store is turned off "
                         "to leave it as it is. Why it was refused: " + std::string(e.what())};
    }
}
