#include "evok/trace_bank_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "evok/trace_bank_reader/store_pickle.h"
#include "evok/trace_bank_reader/store_zip.h"
#include "utils/errors.h"
#include "utils/regular_file.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace trace_bank_reader {
namespace {

using store_pickle::Kind;
using store_pickle::Pickle;
using store_pickle::Value;
using tarnel::ValueError;

const std::string order_text = "the filter's order is not a whole number from 1 to " + std::to_string(max_filter_order);

// The archive's records live under one folder: "archive/" when the tensor
// library writes from C++, the file's own name when Python does.
std::string data_folder(const store_zip::Archive& archive) {
    std::string folder;
    for (const std::string& name : archive.names()) {
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos || name.substr(slash) != "/data.pkl") continue;
        if (!folder.empty()) throw ValueError("not a store file: it holds more than one data.pkl record");
        folder = name.substr(0, slash);
    }
    if (folder.empty()) throw ValueError("not a store file: it holds no data.pkl record");
    return folder;
}

bool is_number(const Value& v) { return v.kind == Kind::integer || v.kind == Kind::real; }
double number_of(const Value& v) { return v.kind == Kind::integer ? static_cast<double>(v.integer) : v.real; }

std::string list_text(const std::vector<std::int64_t>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
    return out + "]";
}

// Well-formed UTF-8: no stray continuation byte, overlong form, surrogate or
// code point past U+10FFFF.
bool is_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; min = 0x10000; }
        else return false;
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

void finite(double x, const std::string& what, const std::string& where) {
    if (!std::isfinite(x)) throw ValueError(where + what + " is " + tarnel::text::of(x) + ", not a finite number");
}

bool is_finite_bits(std::uint32_t bits) { return (bits & 0x7f800000u) != 0x7f800000u; }

std::uint32_t bits_at(std::string_view samples, std::size_t k) {
    std::uint32_t bits;
    std::memcpy(&bits, samples.data() + k * sizeof bits, sizeof bits);
    return bits;
}

// Whether a float32 of [first, last) of the samples is not finite: one pass
// without a branch for the common case, all finite.
bool any_not_finite(std::string_view samples, std::size_t first, std::size_t last) {
    std::uint32_t not_finite = 0;
    for (std::size_t k = first; k < last; ++k) not_finite |= static_cast<std::uint32_t>(!is_finite_bits(bits_at(samples, k)));
    return not_finite != 0;
}

// A storage's values, and how many of its blocks of values before each
// block hold one that is not finite, found in one pass: whether a run of its
// values is all finite is then known from its ends alone.
class StorageValues {
public:
    explicit StorageValues(std::string_view values) : bytes(values) {
        const std::size_t count = values.size() / sizeof(float);
        _flagged_before.reserve(count / block + 2);
        _flagged_before.push_back(0);
        for (std::size_t b = 0; b * block < count; ++b)
            _flagged_before.push_back(_flagged_before.back() +
                                      (any_not_finite(bytes, b * block, std::min(count, (b + 1) * block)) ? 1 : 0));
    }

    // Whether a value of [first, last), which lie within, is not finite.
    bool not_finite_within(std::size_t first, std::size_t last) const {
        const std::size_t whole_first = (first + block - 1) / block, whole_last = last / block;
        if (whole_first >= whole_last) return any_not_finite(bytes, first, last);
        return _flagged_before[whole_last] != _flagged_before[whole_first] ||
               any_not_finite(bytes, first, whole_first * block) || any_not_finite(bytes, whole_last * block, last);
    }

    std::string_view bytes;

private:
    static constexpr std::size_t block = 64;
    std::vector<std::uint32_t> _flagged_before;
};

class StoreReader {
public:
    StoreReader(std::string_view bytes) : _archive(bytes), _folder(data_folder(_archive)) {}

    // Two passes: the first finds every entry's fields and where its samples
    // lie, and counts what the entries will hold against the store's bound,
    // making nothing; only a store within it has its entries built, its
    // samples gathered and checked. A refused store copies nothing.
    std::vector<std::pair<std::string, StoredEntry>> read() {
        const std::string pkl_name = _folder + "/data.pkl";
        const std::string_view pkl = _archive.read(pkl_name);
        try {
            _pickle = store_pickle::unpickle(pkl);
        } catch (const ValueError& e) {
            throw ValueError("the record " + pkl_name + " is damaged: " + e.what());
        }
        const Value& root = _pickle.root;
        if (root.kind != Kind::dict) throw ValueError("not a store file: it holds no map of entries");
        const auto& items = _pickle.items(root);
        std::vector<Named> named;
        std::unordered_set<std::string_view> keys;
        for (std::size_t i = 0; i < items.size(); i += 2) {
            if (items[i].kind != Kind::text) throw ValueError("not a store file: an entry key is not text");
            const std::string& key = _pickle.text(items[i]);
            if (!keys.insert(key).second) throw ValueError("the entry " + key + " is stored twice");
            named.push_back(name_entry(key, items[i + 1]));
        }
        std::vector<std::pair<std::string, StoredEntry>> out;
        out.reserve(named.size());
        for (const Named& n : named) out.emplace_back(*n.key, build(n));
        return out;
    }

private:
    // Where a tensor's samples lie in its storage (at its bytes); strides of
    // dimensions of one are 0, as they step nowhere.
    struct Layout {
        std::uintptr_t storage = 0;
        std::size_t offset = 0;
        std::int64_t rows = 0, columns = 0, row_stride = 0, column_stride = 0;
        auto operator<=>(const Layout&) const = default;
    };
    struct Placed {
        const StorageValues* storage = nullptr;
        std::int64_t rows = 0, columns = 0;  // the tensor's shape
        Layout layout;                       // rows and columns 0 when it has no samples
        std::size_t last = 0;                // one past the last sample read
    };
    // An entry as the file names it: its key, its fields in the store's
    // order, and where its samples lie.
    struct Named {
        const std::string* key = nullptr;
        std::array<const Value*, 5> fields{};
        Placed placed;
    };

    // What fails in an entry, named.
    static auto failing(const std::string& key) {
        return [where = "entry " + key + ": "](const std::string& what) { return ValueError(where + what); };
    }

    // The entry's fields by name, where its samples lie, and what it will
    // hold counted: its record and key, its samples (placed, not read), its
    // levels (counted, not read) and its threshold text.
    Named name_entry(const std::string& key, const Value& value) {
        const auto fail = failing(key);
        if (value.kind != Kind::dict) throw fail("it is not a map");
        static const char* const names[] = {"waveforms", "levels", "threshold", "frequency", "filter_params"};
        Named n;
        n.key = &key;
        auto& found = n.fields;
        const auto& items = _pickle.items(value);
        for (std::size_t i = 0; i < items.size(); i += 2) {
            if (items[i].kind != Kind::text) throw fail("a key of it is not text");
            const std::string& name = _pickle.text(items[i]);
            std::size_t k = 0;
            while (k < 5 && name != names[k]) ++k;
            if (k == 5) throw fail("it holds '" + name + "', which a store entry does not hold");
            if (found[k]) throw fail("it holds '" + name + "' twice");
            found[k] = &items[i + 1];
        }
        for (std::size_t k = 0; k < 5; ++k)
            if (!found[k]) throw fail(std::string("it has no '") + names[k] + "'");
        keep(sizeof(std::pair<std::string, StoredEntry>) + key.size());
        n.placed = place_waveforms(*found[0], fail);
        count_levels(*found[1], n.placed.rows, fail);
        count_samples(n.placed);
        if (found[2]->kind == Kind::text) keep(_pickle.text(*found[2]).size());
        return n;
    }

    // The entry itself, checked whole, its samples gathered or viewed.
    StoredEntry build(const Named& n) {
        const std::string& key = *n.key;
        const auto fail = failing(key);
        StoredEntry e;
        e.rows = n.placed.rows;
        e.columns = n.placed.columns;
        const auto& levels = _pickle.items(*n.fields[1]);
        e.levels.reserve(levels.size());
        for (const Value& l : levels) e.levels.push_back(number(l, "a level", fail));
        const Value& threshold = *n.fields[2];
        if (threshold.kind == Kind::text) e.threshold = _pickle.text(threshold);
        else e.threshold = number(threshold, "the threshold", fail);
        e.frequency = number(*n.fields[3], "the frequency", fail);
        filter(*n.fields[4], e, fail);
        check_entry(key, e);
        waveforms(n.placed, e, key);
        return e;
    }

    template <typename Fail>
    double number(const Value& v, const std::string& what, const Fail& fail) const {
        if (!is_number(v)) throw fail(what + " is not a number");
        return number_of(v);
    }

    // Where a tensor's samples lie in its storage, as the tensor library
    // reads them: rows gathered in order from its offset and any strides of
    // at least 0 (rows that overlap, repeat or lie apart, columns apart or
    // repeated) within the storage. Nothing of the storage is read yet.
    template <typename Fail>
    Placed place_waveforms(const Value& v, const Fail& fail) {
        if (v.kind != Kind::tensor) throw fail("waveforms is not a tensor");
        const store_pickle::Tensor& t = _pickle.tensor(v);
        const store_pickle::Storage& s = _pickle.storages[t.storage];
        if (s.type != "FloatStorage") throw fail("waveforms is not a float32 tensor (its storage is a " + s.type + ")");
        const auto& n = t.sizes;
        if (n.size() != 4 || n[0] != 1 || n[1] != 1 || n[2] < 0 || n[3] < 0 || n[3] > max_samples)
            throw fail("waveforms has the shape " + list_text(n) + ", not [1, 1, levels, at most 256 samples]");
        const std::int64_t rows = n[2], columns = n[3], row_stride = t.strides[2], column_stride = t.strides[3];
        Placed out{&storage_values(s, fail), rows, columns, {}, 0};
        const auto beyond = [&] {
            return fail("waveforms reaches beyond its storage of " + std::to_string(s.numel) + " values (offset " +
                        std::to_string(t.offset) + ", shape " + list_text(n) + ", strides " + list_text(t.strides) + ")");
        };
        if (t.offset < 0) throw beyond();
        if (rows == 0 || columns == 0) return out;
        if ((rows > 1 && row_stride < 0) || (columns > 1 && column_stride < 0))
            throw fail("waveforms steps backwards through its storage (strides " + list_text(t.strides) + ")");
        // The last sample read, refused before it can overflow.
        std::int64_t end = 0, part = 0;
        if (__builtin_mul_overflow(rows - 1, rows > 1 ? row_stride : 0, &end) ||
            __builtin_mul_overflow(columns - 1, columns > 1 ? column_stride : 0, &part) ||
            __builtin_add_overflow(end, part, &end) || __builtin_add_overflow(end, t.offset, &end) || end >= s.numel)
            throw beyond();
        out.layout = {reinterpret_cast<std::uintptr_t>(out.storage->bytes.data()), static_cast<std::size_t>(t.offset),
                      rows, columns, rows > 1 ? row_stride : 0, columns > 1 ? column_stride : 0};
        out.last = static_cast<std::size_t>(end) + 1;
        return out;
    }

    // A placed tensor's samples counted as the store will keep them: a view
    // once however many entries name it, a copy once for each layout. Its
    // rows are its levels', which the file holds one by one.
    void count_samples(const Placed& placed) {
        const Layout& l = placed.layout;
        const std::size_t bytes = static_cast<std::size_t>(l.rows) * static_cast<std::size_t>(l.columns) * sizeof(float);
        if (bytes == 0) return;
        if (is_view(l)) {
            if (_kept_views.insert({placed.storage->bytes.data() + l.offset * sizeof(float), bytes}).second) keep(bytes);
        } else if (_copies.emplace(l, nullptr).second) {
            keep(bytes);
        }
    }

    // Whether a layout's samples follow one another in its storage.
    static bool is_view(const Layout& l) {
        return (l.columns == 1 || l.column_stride == 1) && (l.rows == 1 || l.row_stride == l.columns);
    }

    // The samples of a placed tensor: a view of the storage's bytes when
    // they follow one another, as the store and whole tensors write them;
    // otherwise gathered out, once for each layout. Checked finite where
    // their span holds a value that is not. Their bytes were counted when
    // the tensor was placed.
    void waveforms(const Placed& placed, StoredEntry& e, const std::string& key) {
        const Layout& l = placed.layout;
        const StorageValues& storage = *placed.storage;
        const std::size_t count = static_cast<std::size_t>(l.rows) * static_cast<std::size_t>(l.columns);
        if (count == 0) return;
        if (is_view(l)) {
            e.samples = storage.bytes.substr(l.offset * sizeof(float), count * sizeof(float));
            if (storage.not_finite_within(l.offset, placed.last)) check_samples(key, e.samples);
            return;
        }
        std::shared_ptr<char[]>& copy = _copies.at(l);
        if (!copy) {
            copy = std::make_shared_for_overwrite<char[]>(count * sizeof(float));
            gather(storage.bytes.data(), l, copy.get());
            if (storage.not_finite_within(l.offset, placed.last))
                check_samples(key, std::string_view(copy.get(), count * sizeof(float)));
        }
        e.copied = copy;
        e.samples = std::string_view(copy.get(), count * sizeof(float));
    }

    static void gather(const char* storage, const Layout& l, char* out) {
        const std::size_t row_bytes = static_cast<std::size_t>(l.columns) * sizeof(float);
        for (std::int64_t r = 0; r < l.rows; ++r) {
            const char* row = storage + (l.offset + static_cast<std::size_t>(r * l.row_stride)) * sizeof(float);
            char* to = out + static_cast<std::size_t>(r) * row_bytes;
            if (l.column_stride == 1) {
                std::memcpy(to, row, row_bytes);
                continue;
            }
            for (std::int64_t c = 0; c < l.columns; ++c)
                std::memcpy(to + static_cast<std::size_t>(c) * sizeof(float),
                            row + static_cast<std::size_t>(c * l.column_stride) * sizeof(float), sizeof(float));
        }
    }

    // What the entries hold as the store keeps them is bounded as the store
    // is, whatever the file's size: their samples (each view and each copy
    // once), and each entry's record (its filter within it), key, levels and
    // threshold text, counted for every entry that keeps them however many
    // share one list, map or text in the file. All of it is counted before
    // anything is made.
    void keep(std::size_t bytes) {
        if (bytes > max_store_bytes - _kept)
            throw ValueError("not a store file: its entries hold more than the " + tarnel::text::of(max_store_bytes) +
                             " bytes that a store can hold");
        _kept += bytes;
    }

    // A storage's values, as its record holds them, with where its values
    // that are not finite lie, found in one pass: each entry's samples are
    // then checked without reading them again.
    template <typename Fail>
    const StorageValues& storage_values(const store_pickle::Storage& s, const Fail& fail) {
        if (const auto it = _storages.find(s.key); it != _storages.end()) {
            if (static_cast<std::int64_t>(it->second.bytes.size() / sizeof(float)) != s.numel)
                throw fail("waveforms' storage " + s.key + " is declared with two sizes");
            return it->second;
        }
        const std::string name = _folder + "/data/" + s.key;
        if (!_archive.contains(name)) throw fail("the record " + name + " that holds waveforms is missing");
        const std::uint64_t bytes = _archive.size_of(name);
        if (static_cast<std::uint64_t>(s.numel) > bytes / sizeof(float) || bytes % sizeof(float) != 0 ||
            bytes / sizeof(float) != static_cast<std::uint64_t>(s.numel))
            throw fail("waveforms' storage declares " + std::to_string(s.numel) + " values but its record holds " +
                       std::to_string(bytes) + " bytes");
        return _storages.emplace(s.key, StorageValues(_archive.read(name))).first->second;
    }

    // A list of one level a row, counted for this entry, which keeps its own
    // levels also of a list that entries share.
    template <typename Fail>
    void count_levels(const Value& v, std::int64_t rows, const Fail& fail) {
        if (v.kind != Kind::list) throw fail("levels is not a list");
        const std::size_t count = _pickle.items(v).size();
        if (static_cast<std::int64_t>(count) != rows)
            throw fail("levels holds " + std::to_string(count) + " levels for " + std::to_string(rows) +
                       " rows of waveforms");
        keep(count * sizeof(double));
    }

    template <typename Fail>
    void filter(const Value& v, StoredEntry& e, const Fail& fail) {
        if (v.kind != Kind::dict) throw fail("filter_params is not a map");
        const auto& items = _pickle.items(v);
        if (items.empty()) return;
        const Value* f0 = nullptr;
        const Value* f1 = nullptr;
        const Value* order = nullptr;
        for (std::size_t i = 0; i < items.size(); i += 2) {
            const std::string name = items[i].kind == Kind::text ? _pickle.text(items[i]) : std::string();
            const Value** slot = name == "f0" ? &f0 : name == "f1" ? &f1 : name == "order" ? &order : nullptr;
            if (!slot) throw fail("filter_params holds a key other than f0, f1 and order");
            if (*slot) throw fail("filter_params holds '" + name + "' twice");
            *slot = &items[i + 1];
        }
        if (!f0 || !f1 || !order) throw fail("filter_params lacks one of f0, f1 and order");
        const double low = number(*f0, "the filter's f0", fail);
        const double high = number(*f1, "the filter's f1", fail);
        if (order->kind != Kind::integer) throw fail(order_text);
        // Any order outside the range stays outside it as an int, for the rule to refuse.
        const auto whole = static_cast<int>(std::clamp<std::int64_t>(order->integer, 0, max_filter_order + 1));
        e.filter_params = ExperimentFilter{low, high, whole};
    }

    store_zip::Archive _archive;
    std::string _folder;
    Pickle _pickle;
    std::map<std::string, StorageValues> _storages;
    std::set<std::pair<const char*, std::size_t>> _kept_views;
    std::map<Layout, std::shared_ptr<char[]>> _copies;  // each layout's samples, null until gathered
    std::size_t _kept = 0;  // bytes the entries hold, as keep() counts them
};

}  // namespace

void check_entry(const std::string& key, const StoredEntry& e) {
    const std::string where = "entry " + key + ": ";
    if (!is_utf8(key)) throw ValueError(where + "its key is not UTF-8 text");
    if (e.columns < 0 || e.columns > max_samples || e.rows < 0)
        throw ValueError(where + "waveforms has " + std::to_string(e.columns) + " samples per level, not at most " +
                         std::to_string(max_samples));
    if (static_cast<std::int64_t>(e.levels.size()) != e.rows)
        throw ValueError(where + "levels holds " + std::to_string(e.levels.size()) + " levels for " +
                         std::to_string(e.rows) + " rows of waveforms");
    for (double level : e.levels) finite(level, "a level", where);
    if (const auto* flag = std::get_if<std::string>(&e.threshold)) {
        if (*flag != "ALL_ABOVE" && *flag != "ALL_BELOW")
            throw ValueError(where + "the threshold '" + *flag + "' is neither a level nor a flag");
    } else {
        finite(std::get<double>(e.threshold), "the threshold", where);
    }
    finite(e.frequency, "the frequency", where);
    if (const auto& f = e.filter_params) {
        finite(f->f0, "the filter's f0", where);
        finite(f->f1, "the filter's f1", where);
        if (!(f->f0 > 0 && f->f0 < f->f1))
            throw ValueError(where + "the filter's band " + tarnel::text::of(f->f0) + " to " + tarnel::text::of(f->f1) +
                             " Hz is not 0 < f0 < f1");
        if (f->order < 1 || f->order > max_filter_order) throw ValueError(where + order_text);
    }
}

void check_samples(const std::string& key, std::string_view samples) {
    const std::size_t count = samples.size() / sizeof(float);
    if (!any_not_finite(samples, 0, count)) return;
    std::size_t k = 0;
    while (is_finite_bits(bits_at(samples, k))) ++k;
    float v;
    std::memcpy(&v, samples.data() + k * sizeof v, sizeof v);
    throw ValueError("entry " + key + ": waveforms holds a value that is not finite (" + tarnel::text::of_float32(v) + ")");
}

std::vector<std::pair<std::string, StoredEntry>> read_store(std::string_view bytes, const std::string& path) {
    try {
        return StoreReader(bytes).read();
    } catch (const tarnel::Error& e) {
        throw ValueError(path + ": " + e.what());
    }
}

StoreFile read_store_file(const std::string& path) {
    // Failures of reading stay RuntimeError; only what the bytes hold (and a
    // size no store has) is a refusal of the file.
    const tarnel::RegularFile file(path, std::numeric_limits<std::uint64_t>::max());
    if (file.size() > max_store_bytes)
        throw ValueError(path + ": it holds " + tarnel::text::of(file.size()) + " bytes, more than the " +
                         tarnel::text::of(max_store_bytes) + " bytes that a store can hold");
    const std::uint64_t tail = std::min<std::uint64_t>(file.size(), store_zip::end_search);
    try {
        store_zip::directory_of(file.read_at(file.size() - tail, static_cast<std::size_t>(tail)), file.size());
    } catch (const ValueError& e) {
        throw ValueError(path + ": " + e.what());
    }
    // Read once, into memory nothing filled first: the entries refer to it.
    const auto size = static_cast<std::size_t>(file.size());
    std::shared_ptr<char[]> bytes = std::make_shared_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
    tarnel::prefer_huge_pages(bytes.get(), size);
    file.read_into(0, size, bytes.get());
    StoreFile out;
    out.entries = read_store(std::string_view(bytes.get(), size), path);
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace trace_bank_reader
