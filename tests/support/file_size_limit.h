#pragma once
// Files of this process cannot grow past `bytes` while one is alive: a write
// stops at the limit with a short count, the next one fails with EFBIG (the
// signal the kernel sends for it is ignored meanwhile). What a full disk does
// to a writer, without a disk to fill.
#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

namespace tarnel::test_support {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &before_) != 0) throw std::runtime_error("getrlimit");
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace tarnel::test_support
