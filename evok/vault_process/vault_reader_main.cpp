// The HDF5 reader process: reads the recordings the program asks for, one
// request at a time on the channel it is given, and sends back each file's
// trials as read or its error. A fault inside libhdf5 ends this process alone.
//   tarnel_vault_reader --channel FD --memory BYTES --seconds S
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "evok/vault_process/vault_wire.h"
#include "evok/vault_file.h"
#include "utils/errors.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEL_ASAN 1
#endif
#endif

#ifdef TARNEL_ASAN
// AddressSanitizer maps terabytes of shadow, so an address-space limit would
// stop it at once; its allocator bounds each request instead, and a C
// library gets null for one it refuses, as it would under the limit.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=6144"; }
#endif
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's shadow is as large: the same bound, given to it. Its
// allocator stands in for the C library's, which ends the reader where
// libhdf5 damages its heap; the sanitizer only reports such a write, so the
// reader ends at its first report instead of reading on with a damaged heap.
#define TARNEL_NO_ADDRESS_LIMIT 1
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=6144:halt_on_error=1";
}
#elif defined(TARNEL_ASAN)
#define TARNEL_NO_ADDRESS_LIMIT 1
#endif

namespace {

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void limit_memory(rlim_t bytes) {
#ifndef TARNEL_NO_ADDRESS_LIMIT
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::cerr << "tarnel_vault_reader: no memory limit: " << std::strerror(errno) << std::endl;
#else
    (void)bytes;
#endif
    // A crash leaves no core file behind.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// The CPU time this file may take on top of what the process used so far:
// the soft limit ends the process with SIGXCPU.
void limit_time(double seconds) {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    const rlim_t soft = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                        static_cast<rlim_t>(std::ceil(seconds)) + 1;
    if (limit.rlim_max != RLIM_INFINITY && soft > limit.rlim_max) return;
    limit.rlim_cur = soft;
    ::setrlimit(RLIMIT_CPU, &limit);
}

// The reply's body: its head (the whole of a failure), then the samples
// straight from where the file was read into.
struct Reply {
    std::string head;
    vault_trials::Trials trials;
};

Reply answer(const vault_wire::Request& request) {
    try {
        Reply r;
        r.trials = vault_file::read(request.path, request.abr_window, request.room);
        r.head = vault_wire::trials_head(r.trials);
        return r;
    } catch (const tarnel::Error& e) {
        return {vault_wire::encode_failure(e.kind(), e.what()), {}};
    } catch (const std::bad_alloc&) {
        return {vault_wire::encode_failure(
                    "RuntimeError", request.path + ": reading it needs more memory than the reader may use"),
                {}};
    } catch (const std::exception& e) {
        return {vault_wire::encode_failure("RuntimeError", request.path + ": " + e.what()), {}};
    }
}

}  // namespace

int main(int argc, char** argv) {
    int channel = -1;
    rlim_t memory = rlim_t{6} << 30;
    double seconds = 60.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--channel") channel = std::atoi(argv[i + 1]);
        else if (flag == "--memory") memory = static_cast<rlim_t>(std::strtoull(argv[i + 1], nullptr, 10));
        else if (flag == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
    }
    if (channel < 0 || !(seconds > 0)) {
        std::cerr << "usage: tarnel_vault_reader --channel FD --memory BYTES --seconds S" << std::endl;
        return 2;
    }
    limit_memory(memory);
    // Whatever a library prints goes to standard error, never into the channel.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!write_all(channel, &vault_wire::kReady, 1)) return 0;
    for (;;) {
        char header[8];
        if (!read_all(channel, header, sizeof header)) return 0;  // the program closed the channel
        std::string body;
        try {
            body.resize(vault_wire::frame_length(header));
        } catch (const tarnel::Error& e) {
            std::cerr << "tarnel_vault_reader: " << e.what() << std::endl;
            return 2;
        }
        if (!read_all(channel, body.data(), body.size())) return 0;
        if (!write_all(channel, &vault_wire::kBegun, 1)) return 0;
        Reply reply;
        try {
            const vault_wire::Request request = vault_wire::decode_request(body);
            limit_time(seconds);
            reply = answer(request);
        } catch (const tarnel::Error& e) {
            reply.head = vault_wire::encode_failure(e.kind(), e.what());
        }
        const std::size_t values = reply.trials.values ? reply.trials.value_bytes() : 0;
        const std::string frame = vault_wire::frame_header(reply.head.size() + values) + reply.head;
        if (!write_all(channel, frame.data(), frame.size()) ||
            !write_all(channel, reinterpret_cast<const char*>(reply.trials.values.get()), values))
            return 0;
    }
}
