#pragma once
// Reading a file that must be a regular file of bounded size. Anything else
// at the path (a FIFO, a device such as /dev/zero, a directory, a socket) is
// refused before a byte is read and without waiting on it, and so is a file
// larger than the bound, by its size alone.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnel {

// What a file of that mode (stat's st_mode) is, in words: "a directory", "a
// FIFO", "a character device", "a block device", "a socket", "a link", …
std::string file_kind(mode_t mode);

// One open regular file; its size is the one it had when it was opened.
// Every failure is RuntimeError "cannot read <path>: <why>".
class RegularFile {
public:
    RegularFile(const std::string& path, std::uint64_t max_bytes);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }
    // The bytes [offset, offset + count), which must lie within size();
    // refused when the file has since become shorter.
    std::string read_at(std::uint64_t offset, std::size_t count) const;
    // The same into `out`, which holds count bytes: memory of the caller's
    // that nothing needs to fill first.
    void read_into(std::uint64_t offset, std::size_t count, char* out) const;
    std::string read_all() const { return read_at(0, static_cast<std::size_t>(size_)); }

private:
    [[noreturn]] void fail(const std::string& why) const;
    void check_within(std::uint64_t offset, std::size_t count) const;

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole regular file at path, when it holds at most max_bytes.
inline std::string read_regular_file(const std::string& path, std::uint64_t max_bytes) {
    return RegularFile(path, max_bytes).read_all();
}

}  // namespace tarnel
