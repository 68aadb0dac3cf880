#include "evok/trace_bank.h"

#include <ATen/ATen.h>
#include <torch/csrc/jit/serialization/pickle.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <iostream>

#include "utils/errors.h"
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
    c10::impl::GenericDict d(c10::StringType::get(), c10::AnyType::get());
    d.insert("waveforms", e.waveforms);
    d.insert("levels", levels);
    if (const auto* text = std::get_if<std::string>(&e.threshold)) d.insert("threshold", *text);
    else d.insert("threshold", number(std::get<double>(e.threshold)));
    d.insert("frequency", e.frequency);
    d.insert("filter_params", filter);
    return d;
}

// Reads one entry, naming the file and the key for anything the store does not hold.
class EntryReader {
public:
    EntryReader(const std::string& path, const std::string& key) : where_(path + ": entry " + key + ": ") {}

    ABRStoreEntryDict read(const c10::IValue& v) const {
        if (!v.isGenericDict()) fail("not a map");
        const auto d = v.toGenericDict();
        for (const auto& item : d)
            if (!item.key().isString()) fail("a key that is not text");
        ABRStoreEntryDict e;
        const c10::IValue w = at(d, "waveforms");
        if (!w.isTensor()) fail("waveforms is not a tensor");
        e.waveforms = w.toTensor();
        if (e.waveforms.scalar_type() != at::kFloat || e.waveforms.dim() != 4 || e.waveforms.size(0) != 1 ||
            e.waveforms.size(1) != 1)
            fail("waveforms is not a float32 tensor of shape [1, 1, levels, samples]");
        const c10::IValue levels = at(d, "levels");
        if (!levels.isList()) fail("levels is not a list");
        for (const auto& l : levels.toListRef()) e.levels.push_back(to_number(l, "levels"));
        if (static_cast<int64_t>(e.levels.size()) != e.waveforms.size(2))
            fail("levels and waveforms differ in length");
        const c10::IValue thr = at(d, "threshold");
        if (thr.isString()) {
            const std::string s = thr.toStringRef();
            if (s != "ALL_ABOVE" && s != "ALL_BELOW") fail("threshold '" + s + "' is no level");
            e.threshold = s;
        } else {
            e.threshold = to_number(thr, "threshold");
        }
        e.frequency = to_number(at(d, "frequency"), "frequency");
        const c10::IValue f = at(d, "filter_params");
        if (!f.isGenericDict()) fail("filter_params is not a map");
        const auto fd = f.toGenericDict();
        if (!fd.empty()) {
            const c10::IValue order = at(fd, "order");
            if (!order.isInt()) fail("filter_params order is not an integer");
            e.filter_params = ExperimentFilter{to_number(at(fd, "f0"), "f0"), to_number(at(fd, "f1"), "f1"),
                                               static_cast<int>(order.toInt())};
        }
        return e;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw ValueError(where_ + what); }

    c10::IValue at(const c10::impl::GenericDict& d, const char* key) const {
        const auto it = d.find(std::string(key));
        if (it == d.end()) fail(std::string("no ") + key);
        return it->value();
    }

    double to_number(const c10::IValue& v, const char* what) const {
        if (v.isInt()) return static_cast<double>(v.toInt());
        if (v.isDouble()) return v.toDouble();
        fail(std::string(what) + " is not a number");
    }

    std::string where_;
};

}  // namespace

const char* const ABRStore::file_name = "trace_bank.trch";

std::string ABRStore::default_directory() {
    return (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/evok").toStdString();
}

ABRStore::ABRStore() : ABRStore(default_directory()) {}

ABRStore::ABRStore(const std::string& directory) {
    store_file_location = QDir(QString::fromStdString(directory)).filePath(file_name).toStdString();
    load();
}

void ABRStore::load() {
    const QString path = QString::fromStdString(store_file_location);
    if (!QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ValueError(store_file_location + ": cannot read the store: " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    c10::IValue value;
    try {
        value = torch::jit::pickle_load(std::vector<char>(bytes.begin(), bytes.end()));
    } catch (const std::exception& e) {
        // The tensor library's message starts with its first line; keep that.
        std::string why = e.what();
        why = why.substr(0, why.find('\n'));
        throw ValueError(store_file_location + ": not a store file: " + why);
    }
    if (!value.isGenericDict()) throw ValueError(store_file_location + ": not a store file: not a map");
    tarnel::OrderedMap<std::string, ABRStoreEntryDict> loaded;
    for (const auto& item : value.toGenericDict()) {
        if (!item.key().isString()) throw ValueError(store_file_location + ": not a store file: a key that is not text");
        const std::string key = item.key().toStringRef();
        loaded.insert_or_assign(key, EntryReader(store_file_location, key).read(item.value()));
    }
    store = std::move(loaded);
}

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
        store.insert_or_assign(key, std::move(entry));
    }
    if (autosave) save();
    return skipped ? nullptr : this;
}

ABRStore& ABRStore::save() { return save_as(store_file_location); }

ABRStore& ABRStore::save_as(const std::string& filepath) {
    c10::impl::GenericDict all(c10::StringType::get(), c10::AnyType::get());
    for (const auto& [key, entry] : store) all.insert(key, to_ivalue(entry));
    const std::vector<char> bytes = torch::jit::pickle_save(all);

    const QString path = QString::fromStdString(filepath);
    QDir().mkpath(QFileInfo(path).absolutePath());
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
