#include "evok/trace_bank_reader/store_zip.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "utils/errors.h"

namespace store_zip {
namespace {

using tarnel::ValueError;

std::string libzip_text(zip_error_t* error) {
    const std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// A data descriptor after a record: signature, checksum and two 64-bit sizes at most.
constexpr std::uint64_t max_descriptor = 24;

// Little-endian numbers at a place that the caller has checked lies within.
std::uint64_t le(std::string_view b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

[[noreturn]] void refuse(const std::string& what) { throw ValueError("not a store file: its zip archive " + what); }

// One record as the directory names it, and the bytes it spans in the file.
struct Span {
    std::string name;
    std::uint64_t start = 0, end = 0;
};

// Sizes and offset that the directory writes as 0xFFFFFFFF are in the
// zip64 extra field, in this order.
void read_zip64_extra(std::string_view extra, std::uint64_t& size, std::uint64_t& comp, std::uint64_t& offset) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint64_t id = le(extra, at, 2), length = le(extra, at + 2, 2);
        if (at + 4 + length > extra.size()) break;
        if (id == 1) {
            std::size_t field = at + 4;
            for (std::uint64_t* v : {&size, &comp, &offset}) {
                if (*v != 0xFFFFFFFFu) continue;
                if (field + 8 > at + 4 + length) refuse("has a zip64 field too short for its sizes");
                *v = le(extra, field, 8);
                field += 8;
            }
            return;
        }
        at += 4 + length;
    }
    if (size == 0xFFFFFFFFu || comp == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) refuse("lacks the zip64 sizes of a record");
}

// Every record of the directory, its local header included, lies before the
// directory; none overlaps another, the first starts the file and between
// two there is room for a data descriptor at most: every byte is named once.
void check_layout(std::string_view bytes, const Directory& dir) {
    std::vector<Span> spans;
    std::size_t at = static_cast<std::size_t>(dir.offset);
    const std::size_t end = static_cast<std::size_t>(dir.offset + dir.size);
    for (std::uint64_t k = 0; k < dir.records; ++k) {
        if (end - at < 46 || le(bytes, at, 4) != directory_signature) refuse("has a directory shorter than its count of records");
        const std::size_t name_size = le(bytes, at + 28, 2), extra_size = le(bytes, at + 30, 2),
                          comment_size = le(bytes, at + 32, 2);
        if (end - at - 46 < name_size + extra_size + comment_size) refuse("has a directory shorter than its count of records");
        Span span{std::string(bytes.substr(at + 46, name_size)), 0, 0};
        std::uint64_t size = le(bytes, at + 24, 4), comp = le(bytes, at + 20, 4), offset = le(bytes, at + 42, 4);
        read_zip64_extra(bytes.substr(at + 46 + name_size, extra_size), size, comp, offset);
        at += 46 + name_size + extra_size + comment_size;
        if (offset > dir.offset || dir.offset - offset < 30 || le(bytes, static_cast<std::size_t>(offset), 4) != local_signature)
            refuse("has a record " + span.name + " whose header is not where its directory says");
        const std::uint64_t header = 30 + le(bytes, static_cast<std::size_t>(offset) + 26, 2) +
                                     le(bytes, static_cast<std::size_t>(offset) + 28, 2);
        if (dir.offset - offset < header || dir.offset - offset - header < comp)
            refuse("has a record " + span.name + " that runs into its directory");
        span.start = offset;
        span.end = offset + header + comp;
        spans.push_back(std::move(span));
    }
    if (at != end) refuse("has a directory longer than its count of records");
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::uint64_t named = 0;  // bytes from the start that the records so far name
    for (std::size_t k = 0; k < spans.size(); ++k) {
        if (k > 0 && spans[k].start < spans[k - 1].end)
            refuse("has the records " + spans[k - 1].name + " and " + spans[k].name + " overlapping");
        if (spans[k].start - named > (k ? max_descriptor : 0))
            refuse("holds " + std::to_string(spans[k].start - named) + " bytes before the record " + spans[k].name +
                   " that no record names");
        named = spans[k].end;
    }
    if (dir.offset - named > (spans.empty() ? 0 : max_descriptor))
        refuse("holds " + std::to_string(dir.offset - named) + " bytes before its directory that no record names");
}

}  // namespace

Directory directory_of(std::string_view tail, std::uint64_t file_size) {
    if (tail.size() > file_size) refuse("is shorter than its end");
    const std::uint64_t tail_start = file_size - tail.size();
    std::size_t found = std::string_view::npos;
    int count = 0;
    for (std::size_t i = 0; i + 22 <= tail.size(); ++i)
        if (le(tail, i, 4) == end_signature) {
            found = i;
            ++count;
        }
    if (count == 0) throw ValueError("not a store file: it is not a zip archive (it has no end record)");
    if (count > 1) refuse("has " + std::to_string(count) + " end records, and readers would disagree on which one holds");
    if (found + 22 + le(tail, found + 20, 2) != tail.size()) refuse("has an end record that does not end the file");
    if (le(tail, found + 4, 2) != 0 || le(tail, found + 6, 2) != 0 || le(tail, found + 8, 2) != le(tail, found + 10, 2))
        refuse("spans several disks");
    Directory dir{le(tail, found + 16, 4), le(tail, found + 12, 4), le(tail, found + 10, 2)};
    std::uint64_t directory_end = tail_start + found;
    // A zip64 end record, when its locator stands just before the end record,
    // is the one every reader takes: it must say what the end record says.
    if (found >= 20 && le(tail, found - 20, 4) == zip64_locator_signature) {
        const std::uint64_t at = le(tail, found - 20 + 8, 8);
        const std::size_t locator = found - 20;
        if (at < tail_start || locator < 56 || at - tail_start > locator - 56 ||
            le(tail, at - tail_start, 4) != zip64_end_signature || le(tail, at - tail_start + 4, 8) != tail_start + locator - at - 12)
            refuse("has a zip64 locator that points elsewhere than just before it");
        const std::size_t z = at - tail_start;
        const Directory wide{le(tail, z + 48, 8), le(tail, z + 40, 8), le(tail, z + 32, 8)};
        if ((dir.records != 0xFFFF && dir.records != wide.records) || (dir.size != 0xFFFFFFFF && dir.size != wide.size) ||
            (dir.offset != 0xFFFFFFFF && dir.offset != wide.offset))
            refuse("has two end records that disagree");
        dir = wide;
        directory_end = at;
    }
    if (dir.offset > directory_end || directory_end - dir.offset != dir.size)
        refuse("has a directory that does not lie just before its end record");
    return dir;
}

Archive::Archive(std::string_view bytes) {
    check_layout(bytes, directory_of(bytes.substr(bytes.size() - std::min(bytes.size(), end_search)), bytes.size()));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw ValueError("it cannot be read as a zip archive: " + libzip_text(&error));
    // The consistency check compares every local header with the directory.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error),
                                                     zip_discard);
    if (!archive) {
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        // libzip's own words are for developers: "No such file" for a size past the end.
        std::cout << "store archive: libzip: " << libzip_text(&error) << std::endl;
        if (code == ZIP_ER_NOZIP) throw ValueError("not a store file: it is not a zip archive, or its directory is damaged");
        throw ValueError("not a store file: its zip archive is damaged");
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const auto index = static_cast<zip_uint64_t>(i);
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                    ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & needed) != needed)
            throw ValueError("its zip archive is damaged (record " + std::to_string(i) + " cannot be read)");
        std::string name = st.name;
        const auto refuse = [&](const std::string& what) { throw ValueError("the record " + name + " " + what); };
        if (st.comp_method != ZIP_CM_STORE) refuse("is compressed; a store's records are stored as they are");
        if (st.encryption_method != ZIP_EM_NONE) refuse("is encrypted");
        if (st.size != st.comp_size)
            refuse("declares two sizes (" + std::to_string(st.comp_size) + " bytes stored, " + std::to_string(st.size) +
                   " bytes of content)");
        if (st.size > bytes.size()) refuse("declares " + std::to_string(st.size) + " bytes, more than the file holds");
        if (_records.count(name)) refuse("is there twice");
        _records.emplace(name, Record{index, st.size, st.crc});
        _names.push_back(std::move(name));
    }
    _zip = archive.release();
}

Archive::~Archive() {
    if (_zip) zip_discard(_zip);
}

std::string Archive::read(const std::string& name) const {
    const auto it = _records.find(name);
    if (it == _records.end()) throw ValueError("it has no record " + name);
    const Record& r = it->second;
    const auto damaged = [&] { return ValueError("the record " + name + " is damaged: its checksum does not match"); };
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(_zip, r.index, 0), zip_fclose);
    if (!file) throw ValueError("the record " + name + " cannot be read (" + zip_strerror(_zip) + ")");
    std::string out(static_cast<std::size_t>(r.size), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const zip_int64_t n = zip_fread(file.get(), out.data() + got, out.size() - got);
        if (n <= 0) {
            if (n < 0 && zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC) throw damaged();
            throw ValueError("the record " + name + " is shorter than it declares");
        }
        got += static_cast<std::size_t>(n);
    }
    // Our own check: whatever libzip does at the end of a record, these
    // bytes are used only when their checksum is the one written.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < out.size();) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + at), chunk);
        at += chunk;
    }
    if (static_cast<std::uint32_t>(crc) != r.crc) throw damaged();
    return out;
}

}  // namespace store_zip
