#include "evok/trace_bank_reader/store_zip.h"

#include <libdeflate.h>

#include <algorithm>
#include <vector>

#include "utils/errors.h"

namespace store_zip {
namespace {

using tarnel::ValueError;

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t descriptor_signature = 0x08074b50;

// Little-endian numbers at a place that the caller has checked lies within.
std::uint64_t le(std::string_view b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

[[noreturn]] void refuse(const std::string& what) { throw ValueError("not a store file: its zip archive " + what); }

// One record as the directory names it: the bytes it spans in the file,
// its local header included, and those of its content.
struct Entry {
    std::string name;
    std::uint64_t start = 0, end = 0;
    std::uint64_t flags = 0, method = 0, size = 0, comp = 0;
    bool folder = false;  // marked a folder by the directory
    Archive::Record record;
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

// Whether a record's local header says what the directory says: its name,
// method, time, encryption and data descriptor, and, without one, its
// checksum and sizes (with one, each is 0 or the same), as zip readers that
// check archives compare them.
bool header_agrees(std::string_view bytes, std::size_t local, std::size_t central, const Entry& e) {
    const std::size_t name_size = le(bytes, local + 26, 2), extra_size = le(bytes, local + 28, 2);
    const std::uint64_t flags = le(bytes, local + 6, 2), crc = le(bytes, local + 14, 4);
    std::uint64_t comp = le(bytes, local + 18, 4), size = le(bytes, local + 22, 4), none = 0;
    if (bytes.substr(local + 30, name_size) != e.name || le(bytes, local + 8, 2) != e.method ||
        le(bytes, local + 10, 4) != le(bytes, central + 12, 4) || (flags & 9) != (e.flags & 9) ||
        le(bytes, local + 4, 2) > le(bytes, central + 6, 2))
        return false;
    if (size == 0xFFFFFFFFu || comp == 0xFFFFFFFFu) read_zip64_extra(bytes.substr(local + 30 + name_size, extra_size), size, comp, none);
    const auto same = [&](std::uint64_t here, std::uint64_t there) { return here == there || ((flags & 8) && here == 0); };
    return same(crc, e.record.crc) && same(comp, e.comp) && same(size, e.size);
}

// The length of the data descriptor that a record whose local header left
// its checksum and sizes to one has in the `room` bytes after its data:
// with or without its signature, sizes of 4 or 8 bytes, saying what the
// directory says; the one that fills the room when several would (sizes of
// 0 read in 4 bytes are the first half of those in 8). 0 when none is
// there (or the record has none).
std::uint64_t descriptor_after(std::string_view bytes, const Entry& e, std::uint64_t room) {
    if (!(e.flags & 8)) return 0;
    const auto at = static_cast<std::size_t>(e.end);
    std::uint64_t found = 0;
    for (const std::uint64_t signature : {4, 0})
        for (const int width : {4, 8}) {
            const std::uint64_t length = signature + 4 + 2 * static_cast<std::uint64_t>(width);
            if (length > room || (signature && le(bytes, at, 4) != descriptor_signature)) continue;
            const std::size_t fields = at + static_cast<std::size_t>(signature);
            if (le(bytes, fields, 4) == e.record.crc && le(bytes, fields + 4, width) == e.comp &&
                le(bytes, fields + 4 + static_cast<std::size_t>(width), width) == e.size) {
                if (length == room) return length;
                if (!found) found = length;
            }
        }
    return found;
}

// Every record of the directory, its local header included, lies before the
// directory; none overlaps another, the first starts the file and each is
// followed by the next or the directory, or by its own data descriptor
// then: every byte is named once. The records in the directory's order.
std::vector<Entry> check_layout(std::string_view bytes, const Directory& dir) {
    std::vector<Entry> entries;
    std::size_t at = static_cast<std::size_t>(dir.offset);
    const std::size_t end = static_cast<std::size_t>(dir.offset + dir.size);
    for (std::uint64_t k = 0; k < dir.records; ++k) {
        if (end - at < 46 || le(bytes, at, 4) != directory_signature) refuse("has a directory shorter than its count of records");
        const std::size_t name_size = le(bytes, at + 28, 2), extra_size = le(bytes, at + 30, 2),
                          comment_size = le(bytes, at + 32, 2);
        if (end - at - 46 < name_size + extra_size + comment_size) refuse("has a directory shorter than its count of records");
        Entry e;
        e.name = std::string(bytes.substr(at + 46, name_size));
        e.flags = le(bytes, at + 8, 2);
        e.method = le(bytes, at + 10, 2);
        e.record.crc = static_cast<std::uint32_t>(le(bytes, at + 16, 4));
        e.comp = le(bytes, at + 20, 4);
        e.size = le(bytes, at + 24, 4);
        // As zip readers tell a folder: its name ends in '/', or its
        // attributes carry the folder bit of the DOS attributes.
        e.folder = (!e.name.empty() && e.name.back() == '/') || (le(bytes, at + 38, 4) & 0x10) != 0;
        if (le(bytes, at + 34, 2) != 0) refuse("spans several disks");
        std::uint64_t offset = le(bytes, at + 42, 4);
        read_zip64_extra(bytes.substr(at + 46 + name_size, extra_size), e.size, e.comp, offset);
        if (offset > dir.offset || dir.offset - offset < 30 || le(bytes, static_cast<std::size_t>(offset), 4) != local_signature)
            refuse("has a record " + e.name + " whose header is not where its directory says");
        const std::uint64_t header = 30 + le(bytes, static_cast<std::size_t>(offset) + 26, 2) +
                                     le(bytes, static_cast<std::size_t>(offset) + 28, 2);
        if (dir.offset - offset < header || dir.offset - offset - header < e.comp)
            refuse("has a record " + e.name + " that runs into its directory");
        if (!header_agrees(bytes, static_cast<std::size_t>(offset), at, e))
            refuse("has a record " + e.name + " whose header says other than its directory");
        e.start = offset;
        e.end = offset + header + e.comp;
        e.record.data = offset + header;
        e.record.size = e.size;
        at += 46 + name_size + extra_size + comment_size;
        entries.push_back(std::move(e));
    }
    if (at != end) refuse("has a directory longer than its count of records");
    std::vector<const Entry*> spans;
    for (const Entry& e : entries) spans.push_back(&e);
    std::stable_sort(spans.begin(), spans.end(), [](const Entry* a, const Entry* b) { return a->start < b->start; });
    std::uint64_t named = 0;  // bytes from the start that the records so far name
    for (std::size_t k = 0; k <= spans.size(); ++k) {
        const std::uint64_t next = k < spans.size() ? spans[k]->start : dir.offset;
        const std::string before = k < spans.size() ? "the record " + spans[k]->name : "its directory";
        if (k > 0 && k < spans.size() && next < spans[k - 1]->end)
            refuse("has the records " + spans[k - 1]->name + " and " + spans[k]->name + " overlapping");
        if (k > 0) {
            const std::uint64_t descriptor = descriptor_after(bytes, *spans[k - 1], next - named);
            if ((spans[k - 1]->flags & 8) && descriptor == 0 && next == named)
                refuse("has no data descriptor after the record " + spans[k - 1]->name + ", which its header announces");
            named += descriptor;
        }
        if (next != named)
            refuse("holds " + std::to_string(next - named) + " bytes before " + before + " that no record names");
        if (k < spans.size()) named = spans[k]->end;
    }
    return entries;
}

// An end record at `at` of the tail whose comment reaches exactly its end.
bool ends_the_file(std::string_view tail, std::size_t at) {
    return tail.size() - at >= 22 && le(tail, at, 4) == end_signature && at + 22 + le(tail, at + 20, 2) == tail.size();
}

// An end record that a reader could take for the archive's: on one disk,
// naming a directory within the bytes before it.
bool names_a_directory(std::string_view tail, std::size_t at, std::uint64_t tail_start) {
    return le(tail, at + 4, 2) == 0 && le(tail, at + 6, 2) == 0 && le(tail, at + 8, 2) == le(tail, at + 10, 2) &&
           le(tail, at + 16, 4) + le(tail, at + 12, 4) <= tail_start + at;
}

}  // namespace

Directory directory_of(std::string_view tail, std::uint64_t file_size) {
    if (tail.size() > file_size) refuse("is shorter than its end");
    const std::uint64_t tail_start = file_size - tail.size();
    std::size_t found = std::string_view::npos;
    for (std::size_t i = tail.size() < 22 ? 0 : tail.size() - 21; i-- > 0;)
        if (ends_the_file(tail, i)) {
            found = i;
            break;
        }
    if (found == std::string_view::npos)
        throw ValueError("not a store file: it is not a zip archive (it has no end record)");
    // Readers that take the last signature before the end, whatever its
    // comment, take one inside this one's comment; with no comment, the
    // bytes of its own fields that follow are too few to be taken.
    if (le(tail, found + 20, 2) != 0 && tail.find(std::string_view("PK\x05\x06", 4), found + 1) != std::string_view::npos)
        refuse("has an end record whose comment holds the bytes of another, and readers would disagree on which one "
               "holds");
    for (std::size_t i = found; i-- > 0;)
        if (ends_the_file(tail, i) && names_a_directory(tail, i, tail_start))
            refuse("has two end records that end the file (at bytes " + std::to_string(tail_start + i) + " and " +
                   std::to_string(tail_start + found) + "), and readers would disagree on which one holds");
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
        if (le(tail, locator + 4, 4) != 0 || le(tail, locator + 16, 4) > 1 || le(tail, z + 16, 4) != 0 ||
            le(tail, z + 20, 4) != 0 || le(tail, z + 24, 8) != le(tail, z + 32, 8))
            refuse("spans several disks");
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

Archive::Archive(std::string_view bytes) : _bytes(bytes) {
    const Directory dir = directory_of(bytes.substr(bytes.size() - std::min(bytes.size(), end_search)), bytes.size());
    std::map<std::string, std::string> folded_names;  // name in lower case, as the archive writes it
    for (Entry& e : check_layout(bytes, dir)) {
        const auto refuse_record = [&](const std::string& what) { throw ValueError("the record " + e.name + " " + what); };
        if ((e.flags & 1) || e.method == 99) refuse_record("is encrypted");
        if (e.method != 0) refuse_record("is compressed; a store's records are stored as they are");
        if (e.size != e.comp)
            refuse_record("declares two sizes (" + std::to_string(e.comp) + " bytes stored, " + std::to_string(e.size) +
                          " bytes of content)");
        if (_records.count(e.name)) refuse_record("is there twice");
        // Zip readers that find names regardless of letter case (the tensor
        // library's) could take either of two such records for the other.
        std::string folded = e.name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (const auto [it, added] = folded_names.emplace(folded, e.name); !added)
            refuse("has the records " + it->second + " and " + e.name +
                   ", whose names differ only in letter case, and readers would disagree on which one holds");
        // Readers give a folder no bytes, whatever its record holds.
        if (e.folder && e.size != 0)
            refuse("has a record " + e.name + " that its directory marks a folder but that holds " +
                   std::to_string(e.size) + " bytes, and readers would disagree on what it holds");
        _names.push_back(e.name);
        _records.emplace(e.name, std::move(e.record));
    }
}

std::string_view Archive::read(const std::string& name) const {
    const auto it = _records.find(name);
    if (it == _records.end()) throw ValueError("it has no record " + name);
    const Record& r = it->second;
    const std::string_view out = _bytes.substr(static_cast<std::size_t>(r.data), static_cast<std::size_t>(r.size));
    // Used only when their checksum is the one written.
    const std::uint32_t crc = libdeflate_crc32(0, out.data(), out.size());
    if (crc != r.crc)
        throw ValueError("the record " + name + " is damaged: its checksum does not match");
    return out;
}

}  // namespace store_zip
