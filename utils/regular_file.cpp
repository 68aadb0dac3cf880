#include "utils/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel {

std::string file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a link";
    return "not a plain file";
}

RegularFile::RegularFile(const std::string& path, std::uint64_t max_bytes) : path_(path) {
    // Looked at before it is opened: opening a device may already act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) fail("it is " + file_kind(st.st_mode) + ", not a regular file");
    // Non-blocking: should a FIFO take the file's place meanwhile, opening it
    // does not wait for a writer; the type is checked again on what was opened.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) fail(std::strerror(errno));
    // A constructor that throws runs no destructor: a refused file is closed here.
    try {
        if (::fstat(fd_, &st) != 0) fail(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) fail("it is " + file_kind(st.st_mode) + ", not a regular file");
        size_ = static_cast<std::uint64_t>(st.st_size);
        if (size_ > max_bytes)
            fail("it holds " + text::of(size_) + " bytes, more than the " + text::of(max_bytes) +
                 " bytes that such a file can hold");
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RegularFile::fail(const std::string& why) const { throw RuntimeError("cannot read " + path_ + ": " + why); }

void RegularFile::check_within(std::uint64_t offset, std::size_t count) const {
    if (offset > size_ || count > size_ - offset)
        fail("bytes " + text::of(offset) + " to " + text::of(offset + count) + " lie beyond its " + text::of(size_) +
             " bytes");
}

std::string RegularFile::read_at(std::uint64_t offset, std::size_t count) const {
    check_within(offset, count);
    std::string out(count, '\0');
    read_into(offset, count, out.data());
    return out;
}

void RegularFile::read_into(std::uint64_t offset, std::size_t count, char* out) const {
    check_within(offset, count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd_, out + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(std::strerror(errno));
        if (n == 0) fail("it became shorter while it was read");
        got += static_cast<std::size_t>(n);
    }
}

}  // namespace tarnel
