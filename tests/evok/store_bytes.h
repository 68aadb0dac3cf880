#pragma once
// Store files made byte by byte: pickle instructions as the tensor library
// and Python write them, zip archives of stored records, and the damaged
// stores that the reader must refuse. Free of the tensor library.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace store_bytes {

using namespace std::string_literals;

// Pickle instructions, protocol 2.
struct Pickle {
    std::string b;

    Pickle& op(char c) { b += c; return *this; }
    Pickle& ops(const std::string& s) { b += s; return *this; }
    Pickle& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
        return *this;
    }
    Pickle& text(const std::string& s) { op('X').le(s.size(), 4); b += s; return *this; }
    Pickle& integer(std::int64_t v) {
        if (v >= 0 && v < 256) return op('K').le(static_cast<std::uint64_t>(v), 1);
        if (v >= INT32_MIN && v <= INT32_MAX) return op('J').le(static_cast<std::uint32_t>(v), 4);
        return op('\x8a').le(8, 1).le(static_cast<std::uint64_t>(v), 8);
    }
    Pickle& real(double x) {
        op('G');
        const auto bits = std::bit_cast<std::uint64_t>(x);
        for (int i = 7; i >= 0; --i) b += static_cast<char>((bits >> (8 * i)) & 0xff);
        return *this;
    }
    Pickle& global(const std::string& module, const std::string& name) { return op('c').ops(module + "\n" + name + "\n"); }
    Pickle& ints(const std::vector<std::int64_t>& v) {
        op('(');
        for (auto x : v) integer(x);
        return op('t');
    }
};

struct TensorSpec {
    std::string storage_type = "FloatStorage";
    std::string key = "0";
    std::int64_t numel = 2;
    std::int64_t offset = 0;
    std::vector<std::int64_t> sizes{1, 1, 1, 2};
    std::vector<std::int64_t> strides{2, 2, 2, 1};
};

// _rebuild_tensor_v2((storage), offset, sizes, strides, False, OrderedDict())
inline std::string tensor(const TensorSpec& t = {}) {
    Pickle p;
    p.global("torch._utils", "_rebuild_tensor_v2").op('(').op('(').text("storage").global("torch", t.storage_type);
    p.text(t.key).text("cpu").integer(t.numel).op('t').op('Q');
    p.integer(t.offset).ints(t.sizes).ints(t.strides).op('\x89');
    p.global("collections", "OrderedDict").op(')').op('R').op('t').op('R');
    return p.b;
}

inline std::string text(const std::string& s) { return Pickle().text(s).b; }
inline std::string integer(std::int64_t v) { return Pickle().integer(v).b; }
inline std::string real(double x) { return Pickle().real(x).b; }
// A list or map of pickled values, each an instruction string that pushes one.
inline std::string list(std::initializer_list<std::string> items) {
    std::string out = "](";
    for (const auto& i : items) out += i;
    return out + "e";
}
inline std::string map(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out = "}(";
    for (const auto& [k, v] : items) out += text(k) + v;
    return out + "u";
}

// The fields of one entry, in the store's order, each a pickled value.
using Fields = std::vector<std::pair<std::string, std::string>>;
inline Fields entry_fields() {
    return {{"waveforms", tensor()},
            {"levels", list({integer(70)})},
            {"threshold", integer(70)},
            {"frequency", real(8.0)},
            {"filter_params", map({})}};
}
inline Fields with(Fields f, const std::string& name, const std::string& value) {
    for (auto& [k, v] : f)
        if (k == name) v = value;
    return f;
}

// A whole data.pkl: a map of entry key to entry.
inline std::string store_pickle(const std::vector<std::pair<std::string, Fields>>& entries) {
    std::string out = "\x80\x02}(";
    for (const auto& [key, fields] : entries) out += text(key) + map(fields);
    return out + "u.";
}

inline std::string floats(const std::vector<float>& v) {
    std::string out(v.size() * sizeof(float), '\0');
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}

// CRC-32 as zip archives use it (reflected, polynomial 0xEDB88320).
inline std::uint32_t crc32_of(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Record {
    std::string name;
    std::string data;
    std::uint16_t method = 0;  // 0 stored
};

// How an archive writes its records' sizes and where its directory lies.
struct ZipForm {
    // Local headers leave each record's checksum and sizes 0 for a data
    // descriptor after its data (as the tensor library writes), of this
    // length: 16 with its signature, 12 without, 24 and 20 with sizes of 8
    // bytes, 0 none at all.
    bool sizes_after = false;
    int descriptor = 16;
    // Every size and offset in zip64 fields (0xFFFFFFFF in their places),
    // and a zip64 end record with its locator before the end record.
    bool zip64 = false;
    // Bytes after each record (and its descriptor) that no record names.
    std::string between;
};

// A zip archive of the records, in order.
inline std::string zip(const std::vector<Record>& records, const ZipForm& form) {
    std::string out, central;
    const auto le = [](std::string& s, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const std::uint64_t local = form.sizes_after ? 0 : 1;
    const std::uint64_t wide = 0xFFFFFFFFu;
    for (const auto& r : records) {
        const std::uint32_t crc = crc32_of(r.data);
        const std::size_t offset = out.size();
        const bool local_wide = form.zip64 && !form.sizes_after;
        le(out, 0x04034b50, 4); le(out, 20, 2); le(out, form.sizes_after ? 8 : 0, 2); le(out, r.method, 2); le(out, 0, 4);
        le(out, crc * local, 4);
        le(out, local_wide ? wide : r.data.size() * local, 4); le(out, local_wide ? wide : r.data.size() * local, 4);
        le(out, r.name.size(), 2); le(out, local_wide ? 20 : 0, 2);
        out += r.name;
        if (local_wide) { le(out, 1, 2); le(out, 16, 2); le(out, r.data.size(), 8); le(out, r.data.size(), 8); }
        out += r.data;
        if (form.sizes_after) {
            const int width = form.descriptor >= 20 ? 8 : 4;
            if (form.descriptor == 16 || form.descriptor == 24) le(out, 0x08074b50, 4);
            if (form.descriptor) { le(out, crc, 4); le(out, r.data.size(), width); le(out, r.data.size(), width); }
        }
        out += form.between;
        le(central, 0x02014b50, 4); le(central, 20, 2); le(central, 20, 2); le(central, form.sizes_after ? 8 : 0, 2);
        le(central, r.method, 2); le(central, 0, 4); le(central, crc, 4);
        le(central, form.zip64 ? wide : r.data.size(), 4); le(central, form.zip64 ? wide : r.data.size(), 4);
        le(central, r.name.size(), 2); le(central, form.zip64 ? 28 : 0, 2); le(central, 0, 2); le(central, 0, 2);
        le(central, 0, 2); le(central, 0, 4); le(central, form.zip64 ? wide : offset, 4);
        central += r.name;
        if (form.zip64) { le(central, 1, 2); le(central, 24, 2); le(central, r.data.size(), 8); le(central, r.data.size(), 8); le(central, offset, 8); }
    }
    const std::size_t at = out.size();
    out += central;
    if (form.zip64) {
        const std::size_t end64 = out.size();
        le(out, 0x06064b50, 4); le(out, 44, 8); le(out, 45, 2); le(out, 45, 2); le(out, 0, 4); le(out, 0, 4);
        le(out, records.size(), 8); le(out, records.size(), 8); le(out, central.size(), 8); le(out, at, 8);
        le(out, 0x07064b50, 4); le(out, 0, 4); le(out, end64, 8); le(out, 1, 4);
    }
    le(out, 0x06054b50, 4); le(out, 0, 2); le(out, 0, 2);
    le(out, form.zip64 ? 0xFFFF : records.size(), 2); le(out, form.zip64 ? 0xFFFF : records.size(), 2);
    le(out, form.zip64 ? wide : central.size(), 4); le(out, form.zip64 ? wide : at, 4); le(out, 0, 2);
    return out;
}
inline std::string zip(const std::vector<Record>& records, bool sizes_after = false) {
    ZipForm form;
    form.sizes_after = sizes_after;
    return zip(records, form);
}

// A store file: data.pkl, the storage records given, and the version.
inline std::string store(const std::string& pickle,
                         const std::vector<std::pair<std::string, std::string>>& storages, const ZipForm& form) {
    std::vector<Record> records{{"archive/data.pkl", pickle}};
    for (const auto& [key, data] : storages) records.push_back({"archive/data/" + key, data});
    records.push_back({"archive/version", "3\n"});
    return zip(records, form);
}
inline std::string store(const std::string& pickle,
                         const std::vector<std::pair<std::string, std::string>>& storages = {{"0", floats({0.5f, -0.25f})}},
                         bool sizes_after = false) {
    ZipForm form;
    form.sizes_after = sizes_after;
    return store(pickle, storages, form);
}

// One valid entry under key "k8.0" with the given fields.
inline std::string store_of(const Fields& fields) { return store(store_pickle({{"k8.0", fields}})); }

// The little-endian number of n bytes at a place in the bytes, and writing
// one of four bytes there.
inline std::uint64_t number_at(const std::string& bytes, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}
inline void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The place in the bytes of a record's entry in the central directory.
inline std::size_t directory_entry(const std::string& bytes, const std::string& name) {
    const auto u = [&](std::size_t at, int n) { return static_cast<std::size_t>(number_at(bytes, at, n)); };
    const std::size_t end = bytes.size() - 22;  // no archive comment
    std::size_t at = u(end + 16, 4);
    for (std::size_t n = u(end + 10, 2); n > 0; --n) {
        const std::size_t name_size = u(at + 28, 2);
        if (bytes.compare(at + 46, name_size, name) == 0) return at;
        at += 46 + name_size + u(at + 30, 2) + u(at + 32, 2);
    }
    return std::string::npos;
}
inline std::string with_u32(std::string bytes, std::size_t at, std::uint32_t v) {
    put_u32(bytes, at, v);
    return bytes;
}
// Sets the sizes a record declares in the central directory (both of them).
inline std::string with_declared_size(std::string bytes, const std::string& name, std::uint32_t size) {
    const std::size_t at = directory_entry(bytes, name);
    return with_u32(with_u32(bytes, at + 20, size), at + 24, size);
}
// Where the central directory says a record's local header is, and moving it.
inline std::uint32_t record_offset(const std::string& bytes, const std::string& name) {
    return static_cast<std::uint32_t>(number_at(bytes, directory_entry(bytes, name) + 42, 4));
}
inline std::string with_record_offset(const std::string& bytes, const std::string& name, std::uint32_t offset) {
    return with_u32(bytes, directory_entry(bytes, name) + 42, offset);
}

// An archive without a comment given one.
inline std::string with_comment(const std::string& bytes, const std::string& comment) {
    std::string out = bytes;
    out[out.size() - 2] = static_cast<char>(comment.size() & 0xff);
    out[out.size() - 1] = static_cast<char>(comment.size() >> 8);
    return out + comment;
}

// Damaged stores of every kind the reader must refuse, with a part of the
// message each gives. Small enough to run many times.
struct Damaged {
    const char* what;
    std::string bytes;
    std::string message;
};
inline std::vector<Damaged> damaged_stores() {
    const std::string valid = store_of(entry_fields());
    std::string flipped = valid;
    flipped[valid.find("k8.0")] ^= 0x04;  // "o8.0": the key in data.pkl, not its checksum
    std::string deep = "\x80\x02";
    for (int i = 0; i < 1000000; ++i) deep += ']';
    for (int i = 0; i < 1000000; ++i) deep += 'a';
    deep += '.';
    TensorSpec huge_storage;
    huge_storage.numel = 1000000000;
    huge_storage.sizes = {1, 1, 3906250, 256};
    huge_storage.strides = {1000000000, 1000000000, 256, 1};
    TensorSpec beyond_storage;
    beyond_storage.sizes = {1, 1, 2, 2};
    return {
        {"declared size 0xFFFFFFFF", with_declared_size(valid, "archive/data.pkl", 0xFFFFFFFFu), "archive"},
        {"declared size past the end", with_declared_size(valid, "archive/data/0", 0x7FFFFFFFu), "runs into its directory"},
        {"values nested a million deep", store(deep), "deeper than 100 levels"},
        {"truncated", valid.substr(0, valid.size() * 2 / 3), "not a zip archive"},
        {"storage of 1e9 floats over 8 bytes", store_of(with(entry_fields(), "waveforms", tensor(huge_storage))),
         "declares 1000000000 values but its record holds 8 bytes"},
        {"tensor beyond its storage", store_of(with(entry_fields(), "waveforms", tensor(beyond_storage))),
         "waveforms reaches beyond its storage of 2 values"},
        {"a 2 GB text", store("\x80\x02X\xff\xff\xff\x7f."s), "a text is longer than the data that holds it"},
        {"memo index 2^27", store("\x80\x02}r\x00\x00\x00\x08."s), "memo index it skipped to (134217728)"},
        {"one flipped bit", flipped, "archive/data.pkl is damaged: its checksum does not match"},
        {"NaN threshold", store_of(with(entry_fields(), "threshold", real(std::nan("")))), "the threshold is nan"},
        {"filter order 2^40", store_of(with(entry_fields(), "filter_params",
                                            map({{"f0", real(300)}, {"f1", real(3000)}, {"order", integer(1ll << 40)}}))),
         "the filter's order is not a whole number from 1 to 20"},
        // Archives that readers read two ways.
        {"names that differ only in letter case",
         store(store_pickle({{"k8.0", entry_fields()}}),
               {{"0", floats({0.5f, -0.25f})}, {"x", floats({1.0f})}, {"X", floats({2.0f})}}),
         "has the records archive/data/x and archive/data/X, whose names differ only in letter case"},
        {"a record of bytes marked a folder", with_u32(valid, directory_entry(valid, "archive/data/0") + 38, 0x10),
         "has a record archive/data/0 that its directory marks a folder but that holds 8 bytes"},
        {"a key stored twice", store(store_pickle({{"k8.0", entry_fields()}, {"k8.0", entry_fields()}})),
         "the entry k8.0 is stored twice"},
    };
}

}  // namespace store_bytes
