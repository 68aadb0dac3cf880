#include "evok/trace_bank/store_file.h"

#include <ATen/ATen.h>
#include <caffe2/serialize/inline_container.h>
#include <torch/csrc/jit/serialization/export.h>
#include <torch/csrc/jit/serialization/pickler.h>

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "evok/trace_bank_reader.h"
#include "utils/errors.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace trace_bank_file {
namespace {

using tarnel::ValueError;

// Whole numbers are stored as integers, others (and -0.0) as floats, so
// every number reads back as the same bits.
c10::IValue number(double v) {
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v)))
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

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether the stored entry holds exactly the entry's values, bit for bit.
bool holds(const trace_bank_reader::StoredEntry& stored, const ABRStoreEntryDict& e) {
    const at::Tensor& w = e.waveforms;
    if (!w.defined() || w.scalar_type() != at::kFloat || w.dim() != 4 || w.size(2) != stored.rows ||
        w.size(3) != stored.columns || stored.levels.size() != e.levels.size() || !same(stored.frequency, e.frequency) ||
        stored.threshold.index() != e.threshold.index() || stored.filter_params.has_value() != e.filter_params.has_value())
        return false;
    for (std::size_t i = 0; i < e.levels.size(); ++i)
        if (!same(stored.levels[i], e.levels[i])) return false;
    if (const auto* text = std::get_if<std::string>(&e.threshold)) {
        if (*text != std::get<std::string>(stored.threshold)) return false;
    } else if (!same(std::get<double>(e.threshold), std::get<double>(stored.threshold))) {
        return false;
    }
    if (const auto& f = e.filter_params)
        if (!same(f->f0, stored.filter_params->f0) || !same(f->f1, stored.filter_params->f1) ||
            f->order != stored.filter_params->order)
            return false;
    const at::Tensor flat = w.contiguous();
    return static_cast<std::size_t>(flat.numel()) * sizeof(float) == stored.samples.size() &&
           (stored.samples.empty() || std::memcmp(flat.data_ptr(), stored.samples.data(), stored.samples.size()) == 0);
}

at::Tensor copy_of(std::string_view samples) {
    at::Tensor t = at::empty({static_cast<int64_t>(samples.size() / sizeof(float))}, at::kFloat);
    if (!samples.empty()) std::memcpy(t.data_ptr(), samples.data(), samples.size());
    return t;
}

// The samples in place, the bytes they lie in kept while the tensor lives;
// samples that lie unaligned in them are copied.
at::Tensor view_of(const std::shared_ptr<const char[]>& bytes, std::string_view samples) {
    if (reinterpret_cast<std::uintptr_t>(samples.data()) % alignof(float) != 0) return copy_of(samples);
    return at::from_blob(const_cast<char*>(samples.data()), {static_cast<int64_t>(samples.size() / sizeof(float))},
                         [bytes](void*) {}, at::kFloat);
}

}  // namespace

std::vector<char> file_bytes(const Entries& entries) {
    c10::impl::GenericDict all(c10::StringType::get(), c10::AnyType::get());
    for (const auto& [key, entry] : entries) all.insert(key, to_ivalue(entry));
    // As torch::jit::pickle_save, whose growing buffer copied the whole file
    // several times over, each copy into fresh pages.
    std::vector<char> pickled;
    torch::jit::Pickler pickler([&](const char* data, std::size_t size) { pickled.insert(pickled.end(), data, data + size); });
    pickler.protocol();
    pickler.pushIValue(all);
    pickler.stop();
    // A record's headers, its entry in the directory and its padding to 64
    // bytes take far less than this.
    constexpr std::size_t per_record = 512;
    std::size_t bound = pickled.size() + 4 * per_record + 4096;
    for (const at::Tensor& t : pickler.tensorData()) bound += t.storage().nbytes() + per_record;
    std::vector<char> out;
    out.reserve(bound);
    tarnel::prefer_huge_pages(out.data(), bound);
    caffe2::serialize::PyTorchStreamWriter writer([&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        out.insert(out.end(), bytes, bytes + size);
        return size;
    });
    torch::jit::writeArchiveAndTensors("data", pickled.data(), pickled.size(), pickler.tensorData(), writer);
    writer.writeEndOfFile();
    return out;
}

void check_reads_back(std::string_view bytes, const Entries& entries) {
    const auto read = trace_bank_reader::read_store(bytes, "the new file");
    if (read.size() != entries.size())
        throw ValueError("the new file holds " + std::to_string(read.size()) + " entries, not " +
                         std::to_string(entries.size()));
    auto written = entries.begin();
    for (const auto& [key, stored] : read) {
        if (key != written->first) throw ValueError("the new file holds the entry " + key + " where " + written->first + " belongs");
        if (!holds(stored, written->second)) throw ValueError("the new file's entry " + key + " differs from the one written");
        ++written;
    }
}

Entries entries_of_file(const std::string& path, const Entries* known) {
    // Only nothing at the path is no store; a folder on the way that cannot
    // be searched says nothing of what it holds, and is told as the file's
    // own errors are.
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0) {
        if (errno == ENOENT) return {};
        throw tarnel::RuntimeError("cannot read " + path + ": " + std::strerror(errno));
    }
    trace_bank_reader::StoreFile file = trace_bank_reader::read_store_file(path);
    std::map<std::pair<const char*, std::size_t>, at::Tensor> storages;  // the samples of each place, flat
    Entries loaded;
    // Each entry's levels move over: the reader bounded what the entries
    // hold as one copy of them.
    for (auto& [key, stored] : file.entries) {
        if (known)
            if (const auto it = known->find(key); it != known->end() && holds(stored, it->second)) {
                loaded.insert_or_assign(key, it->second);
                continue;
            }
        at::Tensor& flat = storages[{stored.samples.data(), stored.samples.size()}];
        if (!flat.defined())
            flat = known ? copy_of(stored.samples) : view_of(stored.copied ? stored.copied : file.bytes, stored.samples);
        ABRStoreEntryDict e;
        e.waveforms = flat.view({1, 1, stored.rows, stored.columns});
        e.levels = std::move(stored.levels);
        e.threshold = std::move(stored.threshold);
        e.frequency = stored.frequency;
        e.filter_params = stored.filter_params;
        loaded.insert_or_assign(key, std::move(e));
    }
    return loaded;
}

}  // namespace trace_bank_file
