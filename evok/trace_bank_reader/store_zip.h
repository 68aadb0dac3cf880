#pragma once
// The records of a store archive (a zip file whose records are stored
// uncompressed), read from bytes in memory and handed out as views of
// those bytes. The directory, every local header and the bytes each record
// spans are checked against one another and the file before anything is
// handed out, and a record's CRC-32 before its bytes are.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
// file_size bytes (its last end_search bytes, or all of it). The end record
// is the last one whose comment reaches exactly the end of the file, as zip
// readers find it scanning backwards; the same four bytes elsewhere are data
// of a record. ValueError when there is no such end record, when readers
// could take another one (the bytes of one inside its comment, or an earlier
// one that also ends the file and names a directory before it), when a
// zip64 end record disagrees with it, or when the directory does not lie
// just before it.
Directory directory_of(std::string_view tail, std::uint64_t file_size);

class Archive {
public:
    // The bytes must outlive the archive and the views it hands out.
    // ValueError in words when they are no zip archive, one whose directory
    // is ambiguous (see directory_of), whose records overlap, leave bytes
    // that no record names or have local headers that say otherwise than the
    // directory, or one with a record the store cannot hold (compressed,
    // encrypted, larger than the file, named twice).
    explicit Archive(std::string_view bytes);
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Record names in the archive's order.
    const std::vector<std::string>& names() const { return _names; }
    bool contains(const std::string& name) const { return _records.count(name) != 0; }
    // The declared size of a record that is there.
    std::uint64_t size_of(const std::string& name) const { return _records.at(name).size; }
    // A record's bytes, whole, as a view of the archive's bytes; ValueError
    // when it is missing or its checksum does not match.
    std::string_view read(const std::string& name) const;

    // Where a record's bytes lie, as the directory and its local header say.
    struct Record {
        std::uint64_t data = 0, size = 0;
        std::uint32_t crc = 0;
    };

private:
    std::string_view _bytes;
    std::vector<std::string> _names;
    std::map<std::string, Record> _records;
};

}  // namespace store_zip
