#include "evok/vault_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "evok/vault_process/vault_wire.h"
#include "utils/errors.h"
#include "utils/regular_file.h"
#include "utils/text_form.h"

extern char** environ;

namespace vault_process {

const char* const kStopped = "damaged: the HDF5 library stopped while reading it";

namespace {

using tarnel::RuntimeError;
using Clock = std::chrono::steady_clock;

// The reader ended before its reply was whole.
struct Ended {};
// The reader's reply did not come in time.
struct Late {};

// Writes all of data; false when the reader is gone.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes before the deadline.
void receive_all(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw Late{};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) throw Ended{};
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) throw Ended{};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// "60 s", "2.5 s".
std::string seconds_text(double s) {
    return s == static_cast<double>(static_cast<long long>(s)) ? std::to_string(static_cast<long long>(s)) + " s"
                                                              : tarnel::text::of(s) + " s";
}

// "signal 9 (Killed)".
std::string signal_text(int s) {
    const char* name = ::strsignal(s);
    return "signal " + std::to_string(s) + (name ? std::string(" (") + name + ")" : std::string());
}

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) return signal_text(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "an unknown end";
}

// Signals that only something outside the reader sends (a user, the
// system's out-of-memory killer): no fault of the file's. The reader's
// own faults end it by SIGSEGV, SIGBUS, SIGABRT and the like, and its CPU
// limit by SIGXCPU.
bool sent_from_outside(int status) {
    if (!WIFSIGNALED(status)) return false;
    const int s = WTERMSIG(status);
    return s == SIGKILL || s == SIGTERM || s == SIGINT || s == SIGHUP || s == SIGQUIT;
}

// Reaps the reader, which has ended or is ending; its status.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

bool has_hdf5_signature(const std::string& filepath) {
    static const std::string signature("\x89HDF\r\n\x1a\n", 8);
    try {
        // Only a regular file is looked into: a FIFO would hold the batch.
        const tarnel::RegularFile file(filepath, std::numeric_limits<std::uint64_t>::max());
        for (std::uint64_t at = 0; at + signature.size() <= file.size(); at = at == 0 ? 512 : at * 2)
            if (file.read_at(at, signature.size()) == signature) return true;
    } catch (const tarnel::Error&) {
    }
    return false;
}

std::string reader_path() {
    if (const char* given = std::getenv("TARNEL_VAULT_READER"); given && *given) return given;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        const std::string exe(self, static_cast<std::size_t>(n));
        const auto slash = exe.rfind('/');
        if (slash != std::string::npos) dir = exe.substr(0, slash);
    }
    return dir + "/tarnel_vault_reader";
}

ReaderProcess::ReaderProcess(std::string program, Limits limits) : _program(std::move(program)), _limits(limits) {}

ReaderProcess::~ReaderProcess() { _stop(false); }

void ReaderProcess::_start() {
    if (::access(_program.c_str(), X_OK) != 0)
        throw RuntimeError("the HDF5 reader program " + _program + " cannot be started: " + std::strerror(errno));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw RuntimeError(std::string("cannot make a channel to the HDF5 reader: ") + std::strerror(errno));
    // The reader's end becomes its descriptor 3; dup2 onto itself would
    // keep close-on-exec, so it must not already be 3.
    if (fds[1] == 3) {
        const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 4);
        ::close(fds[1]);
        fds[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::string memory = std::to_string(_limits.memory_bytes);
    const std::string seconds = tarnel::text::of(_limits.seconds_per_file);
    // Started directly, never through a shell.
    const char* argv[] = {_program.c_str(), "--channel", "3", "--memory", memory.c_str(), "--seconds", seconds.c_str(),
                          nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, _program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        throw RuntimeError("the HDF5 reader program " + _program + " cannot be started: " + std::strerror(failed));
    }
    _pid = pid;
    _channel = fds[0];
    // A reader that cannot run (a library missing, a broken build) ends
    // before it says it is ready.
    try {
        char ready = 0;
        receive_all(_channel, &ready, 1, deadline_after(_limits.seconds_to_start));
        if (ready != vault_wire::kReady) throw Ended{};
    } catch (const Late&) {
        _stop(true);
        throw RuntimeError("the HDF5 reader program " + _program + " could not run: it was not ready within " +
                           seconds_text(_limits.seconds_to_start));
    } catch (const Ended&) {
        const int status = _stop(false);
        throw RuntimeError("the HDF5 reader program " + _program + " could not run: it ended with " +
                           how_it_ended(status) + " before it was ready");
    }
}

int ReaderProcess::_stop(bool kill_it) {
    if (_channel >= 0) ::close(_channel);  // an idle reader ends when its channel closes
    _channel = -1;
    int status = 0;
    if (_pid > 0) {
        if (kill_it) ::kill(_pid, SIGKILL);
        status = reap(_pid);
    }
    _pid = 0;
    return status;
}

std::optional<int> ReaderProcess::_stopped_by() {
    int status = 0;
    if (_pid > 0 && ::waitpid(_pid, &status, WNOHANG | WUNTRACED) == _pid && WIFSTOPPED(status))
        return WSTOPSIG(status);
    return std::nullopt;
}

std::vector<std::shared_ptr<ABRExperiment>> ReaderProcess::load(const std::string& filepath, double abr_window) {
    const std::string body = vault_wire::encode_request({abr_window, {_held, _limits.batch_bytes}, filepath});
    const std::string request = vault_wire::frame_header(body.size()) + body;
    // A reader that ended while it waited is started again once.
    for (int attempt = 0;; ++attempt) {
        if (_pid == 0) _start();
        if (send_all(_channel, request.data(), request.size())) break;
        _stop(true);
        if (attempt > 0) throw RuntimeError("the HDF5 reader program " + _program + " ends as soon as it starts");
    }
    const std::string within = seconds_text(_limits.seconds_per_file);
    vault_trials::Trials trials;
    bool taken = false;  // the reader took the file and handed it to the HDF5 library
    std::uint64_t length = 0, received = 0;
    try {
        // Taking the file is the reader's own step; the file's time begins after it.
        char begun = 0;
        receive_all(_channel, &begun, 1, deadline_after(_limits.seconds_to_start));
        if (begun != vault_wire::kBegun) throw tarnel::ValueError("the HDF5 reader process sent a damaged reply");
        taken = true;
        const auto deadline = deadline_after(_limits.seconds_per_file);
        char header[8];
        receive_all(_channel, header, sizeof header, deadline);
        length = vault_wire::frame_length(header);
        trials = vault_wire::read_reply(length, [&](char* to, std::size_t size) {
            receive_all(_channel, to, size, deadline);
            received += size;
        });
    } catch (const Late&) {
        const std::string waited = taken ? within : seconds_text(_limits.seconds_to_start);
        // A stopped reader (SIGSTOP, a terminal's stop) reads nothing more:
        // somebody else's doing, not the file's.
        if (const auto stopped = _stopped_by()) {
            _stop(true);
            std::cout << "The HDF5 reader was stopped while reading " << filepath << std::endl;
            throw RuntimeError("the HDF5 reader was stopped from outside (" + signal_text(*stopped) +
                               ") and had not read the file within " + waited);
        }
        std::cout << "The HDF5 reader took longer than " << waited << " to read " << filepath << "; it was stopped"
                  << std::endl;
        _stop(true);
        if (!taken) throw RuntimeError("the HDF5 reader failed: it did not take the file within " + waited);
        throw RuntimeError(filepath + ": damaged: the HDF5 library did not finish reading it within " + within);
    } catch (const Ended&) {
        const int status = _stop(false);
        std::cout << "The HDF5 reader stopped while reading " << filepath << ": " << how_it_ended(status) << std::endl;
        if (sent_from_outside(status))
            throw RuntimeError("the HDF5 reader was stopped from outside (" + how_it_ended(status) +
                               ") before it had read the file");
        // Only an end while the HDF5 library reads the file is the file's.
        if (!taken)
            throw RuntimeError("the HDF5 reader failed before it took the file: it ended with " + how_it_ended(status));
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            throw RuntimeError(filepath + ": damaged: the HDF5 library did not finish reading it within " + within);
        throw RuntimeError(filepath + ": " + kStopped);
    } catch (...) {
        // The reader's own error comes as a whole reply and leaves it ready
        // for the next file; a reply given up part way does not.
        if (length == 0 || received != length) _stop(true);
        throw;
    }
    _held += vault_trials::kept_bytes(trials.trials(), trials.samples);
    return vault_trials::experiments_of(trials, filepath);
}

}  // namespace vault_process
