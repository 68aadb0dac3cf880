#pragma once
// The records of a store archive (a zip file whose records are stored
// uncompressed), read through libzip from bytes in memory. Every record's
// declared size is checked against the bytes before anything is allocated,
// and its CRC-32 before its bytes are handed out.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace store_zip {

// The end record with the longest comment, and the zip64 locator before it:
// the last bytes of a file that hold any end record it can have.
constexpr std::size_t end_search = 22 + 0xFFFF + 20;

// Where an archive's directory lies, as its end record says.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t records = 0;
};

// The directory named by the end record among the last bytes of a file of
// file_size bytes (its last end_search bytes, or all of it). ValueError when
// there is no end record that ends the file, when there is more than one
// (readers would take different ones), when a zip64 end record disagrees
// with it, or when the directory does not lie just before it.
Directory directory_of(std::string_view tail, std::uint64_t file_size);

class Archive {
public:
    // The bytes must outlive the archive. ValueError in words when they are
    // no zip archive, one whose directory is ambiguous (see directory_of),
    // whose records overlap or leave bytes that no record names, or one with
    // a record the store cannot hold (compressed, encrypted, larger than the
    // file, named twice).
    explicit Archive(std::string_view bytes);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Record names in the archive's order.
    const std::vector<std::string>& names() const { return _names; }
    bool contains(const std::string& name) const { return _records.count(name) != 0; }
    // The declared size of a record that is there.
    std::uint64_t size_of(const std::string& name) const { return _records.at(name).size; }
    // A record's bytes, whole; ValueError when it is missing, cannot be read,
    // or its checksum does not match.
    std::string read(const std::string& name) const;

private:
    struct Record {
        std::uint64_t index;
        std::uint64_t size;
        std::uint32_t crc;
    };
    ::zip* _zip = nullptr;
    std::vector<std::string> _names;
    std::map<std::string, Record> _records;
};

}  // namespace store_zip
