/*
 * Joins processes of one machine into a Gloo process group that meets through a file in a private
 * directory and talks over the loopback address. The group, its store file and its directory are
 * file-level state: setup_process fills them, cleanup releases them, and the queries on the group
 * throw while there is none. The port serves to name the meeting directory, so all ranks must be
 * given the same one. A self-test starts two child processes on a fresh port and watches them
 * until they end, and small helpers keep the tensor sharing strategy and move batches to a rank's
 * device.
 */
#include "utils/distributed.h"

#include <ATen/ATen.h>
#include <ATen/Context.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <torch/csrc/distributed/c10d/FileStore.hpp>
#include <torch/csrc/distributed/c10d/ProcessGroupGloo.hpp>
#include <gloo/transport/tcp/device.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "utils/errors.h"
#include "utils/text_form.h"

extern char** environ;

namespace distributed {

// Held as a replaceable function: both the backend choice in setup_process and the device move in
// get_batch ask it, so assigning another one steers both.
std::function<bool()> cuda_available = [] { return at::hasCUDA(); };

namespace {
std::string sharing_strategy = "file_descriptor";
c10::intrusive_ptr<c10d::ProcessGroup> default_group;
std::string default_store_file;  // the file store of default_group

// The address a TCP device was made for, which it keeps to itself.
struct DeviceAddress : gloo::transport::tcp::Device {
    // Naming the protected member through the derived class is allowed, and the resulting member
    // pointer has the base's type, so it applies to a plain Device. No DeviceAddress object is
    // ever made.
    static std::string of(const gloo::transport::tcp::Device& device) {
        const gloo::transport::tcp::attr& attr = device.*(&DeviceAddress::attr_);
        char text[INET6_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr*>(&attr.ai_addr);
        const void* raw = nullptr;
        if (address->sa_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        else if (address->sa_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (!raw || !::inet_ntop(address->sa_family, raw, text, sizeof text)) return "unknown";
        return text;
    }
};

std::string group_directory;  // where the default group met

// The rendezvous directory once its store file is gone: the store's last
// user removes that file, so the last process to leave removes the directory.
void remove_if_empty(const std::string& directory) {
    // rmdir refuses a directory that still holds a file, so while another rank's store is in use
    // this does nothing; the result is ignored for that reason.
    if (!directory.empty()) ::rmdir(directory.c_str());
}

// Closes the descriptor on every path.
struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// A directory that only this user can enter: created 0700, or an existing one
// that is a real directory owned by this user with no access for others.
void ensure_private_directory(const std::string& path) {
    // An existing directory is normal, since each rank calls this for the same path; the check
    // below decides whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw tarnel::RuntimeError("cannot create " + path + ": " + std::strerror(errno));
    struct stat st {};
    // lstat judges a symbolic link itself, not its target, so a link fails the directory test. The
    // mask 077 covers every permission bit of group and others.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw tarnel::RuntimeError(path + " is not a private directory of this user");
}

std::string runtime_base() {
    // Ranks must arrive at the same base, or they would wait for each other in different
    // directories.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && std::filesystem::is_directory(xdg))
        return xdg;
    const std::string base = "/tmp/tarnel-" + std::to_string(::getuid());
    ensure_private_directory(base);
    return base;
}
}  // namespace

std::string default_sharing_strategy(const std::string& platform_identifier) {
    return platform_identifier == "darwin" ? "file_system" : "file_descriptor";
}

std::string platform_identifier() {
    struct utsname name {};
    if (::uname(&name) != 0) throw tarnel::RuntimeError("the system name cannot be read");
    std::string id = name.sysname;
    // Takes unsigned char because tolower is undefined for negative char values. "Darwin" becomes
    // the "darwin" that default_sharing_strategy compares with.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

void set_sharing_strategy(const std::optional<std::string>& new_strategy) {
    sharing_strategy = new_strategy ? *new_strategy : default_sharing_strategy(platform_identifier());
}

void use_file_system_sharing_strategy() { sharing_strategy = "file_system"; }

std::string get_sharing_strategy() { return sharing_strategy; }

// Binding to port 0 makes the kernel pick a free port, which getsockname then reads back. The
// socket closes on return, so the caller gets a number, not a reservation.
std::string find_free_port() {
    Socket s{::socket(AF_INET, SOCK_STREAM, 0)};
    if (s.fd < 0) throw tarnel::RuntimeError(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw tarnel::RuntimeError(std::string("bind: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof address;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw tarnel::RuntimeError(std::string("getsockname: ") + std::strerror(errno));
    return std::to_string(ntohs(address.sin_port));
}

std::string rendezvous_directory(const std::string& port) {
    // The port becomes part of a path, so a slash or dots in it would lead to another directory.
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw tarnel::ValueError("a port must be decimal digits, not \"" + port + "\"");
    const std::string path = runtime_base() + "/tarnel-rendezvous-" + port;
    ensure_private_directory(path);
    return path;
}

void setup_process(std::int64_t rank, std::int64_t world_size, const std::string& port, const std::string& backend) {
    // Rank -1 stands for a run without a process group; cleanup skips it likewise.
    if (rank == -1) return;
    std::cout << "setting up rank=" << rank << " (with world_size=" << world_size << ")" << std::endl;
    ::setenv("MASTER_ADDR", "127.0.0.1", 1);
    std::cout << "127.0.0.1" << std::endl;
    ::setenv("MASTER_PORT", port.c_str(), 1);
    std::cout << port << std::endl;
    // CUDA overrides the requested backend with nccl, which is refused below, so gloo is reached
    // only when cuda_available() returns false.
    const std::string chosen = cuda_available() ? std::string("nccl") : backend;
    std::cout << chosen << std::endl;
    if (chosen == "nccl") throw tarnel::RuntimeError("nccl backend is not available in this build");
    if (chosen != "gloo") throw tarnel::ValueError("unknown backend \"" + chosen + "\"");
    // The group meets through a file in a private directory, and its
    // connections are bound to the loopback address.
    const std::string directory = rendezvous_directory(port);
    const std::string store_file = directory + "/store";
    try {
        auto store = c10::make_intrusive<c10d::FileStore>(store_file, static_cast<int>(world_size));
        auto options = c10d::ProcessGroupGloo::Options::create(std::chrono::seconds(60));
        options->devices.push_back(c10d::ProcessGroupGloo::createDeviceForHostname("127.0.0.1"));
        // Construction connects to the other ranks, so it blocks until they join; each rank
        // therefore needs a process of its own.
        default_group = c10::make_intrusive<c10d::ProcessGroupGloo>(store, static_cast<int>(rank),
                                                                    static_cast<int>(world_size), options);
    } catch (...) {
        // Unwinding has already destroyed the local store, so the directory goes if no store file
        // remains in it.
        remove_if_empty(directory);
        throw;
    }
    // Recorded only after success, so a failed setup leaves these two as they were.
    default_store_file = store_file;
    group_directory = directory;
    std::cout << "--> done setting up rank=" << rank << std::endl;
}

void cleanup(std::int64_t rank) {
    if (rank == -1) return;
    // The group must go first: its store may remove the file that would otherwise keep the
    // directory from being removed. Without a group the directory name is empty and nothing
    // happens.
    default_group.reset();  // the store goes with the group
    default_store_file.clear();
    remove_if_empty(group_directory);
    group_directory.clear();
}

bool is_initialized() { return static_cast<bool>(default_group); }

std::int64_t group_size() {
    if (!default_group) throw tarnel::RuntimeError("no process group has been set up");
    return default_group->getSize();
}

GroupEndpoints group_endpoints() {
    if (!default_group) throw tarnel::RuntimeError("no process group has been set up");
    auto* gloo = static_cast<c10d::ProcessGroupGloo*>(default_group.get());  // the only kind setup_process makes
    GroupEndpoints endpoints{{}, default_store_file};
    // setup_process makes its devices with createDeviceForHostname, which
    // makes TCP devices (gloo's own type information is not ours to link).
    for (const auto& device : gloo->getOptions()->devices)
        endpoints.device_addresses.push_back(
            DeviceAddress::of(static_cast<const gloo::transport::tcp::Device&>(*device)));
    return endpoints;
}

std::pair<at::Tensor, at::Tensor> get_batch(const std::vector<at::Tensor>& batch, std::int64_t rank) {
    if (batch.size() != 2)
        throw tarnel::ValueError("a batch of two tensors is needed, not " +
                                 tarnel::text::of(static_cast<std::int64_t>(batch.size())));
    at::Tensor x = batch[0], y = batch[1];
    // The rank doubles as the CUDA device index, one device per rank. Without CUDA the tensors are
    // returned where they are.
    if (cuda_available()) {
        const at::Device device(at::kCUDA, static_cast<c10::DeviceIndex>(rank));
        x = x.to(device);
        y = y.to(device);
    }
    return {x, y};
}

namespace {
// The self-test program beside the running executable.
std::string selftest_program() {
    std::error_code error;
    // This link names the running executable whatever the working directory or argv[0].
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw tarnel::RuntimeError("the running program cannot be found");
    return (self.parent_path() / "distributed_selftest").string();
}

void kill_all(std::vector<pid_t>& children) {
    // Signals all children before waiting for any, so they end together. The test for positive
    // values matters: kill with pid -1 would signal every process this user may signal.
    for (pid_t pid : children)
        if (pid > 0) ::kill(pid, SIGKILL);
    for (pid_t& pid : children)
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
}
}  // namespace

void test_setup(const std::string& program, int timeout_seconds) {
    std::cout << "test_setup" << std::endl;
    const std::string port = find_free_port();
    const std::string directory = rendezvous_directory(port);
    const std::string path = program.empty() ? selftest_program() : program;
    const int world_size = 2;
    std::vector<pid_t> children(world_size, -1);
    std::string failure;
    for (int rank = 0; rank < world_size && failure.empty(); ++rank) {
        std::vector<std::string> args = {path, "--rank", std::to_string(rank), "--world-size",
                                         std::to_string(world_size), "--port", port};
        std::vector<char*> argv;
        // The pointers lead into args, which must not change from here until the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
        if (const int rc = ::posix_spawn(&children[rank], path.c_str(), nullptr, nullptr, argv.data(), environ);
            rc != 0) {
            children[rank] = -1;
            failure = "cannot start " + path + ": " + std::strerror(rc);
        }
    }
    // Wait for every child; a failure or the time-out ends the others.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (failure.empty() && std::any_of(children.begin(), children.end(), [](pid_t p) { return p > 0; })) {
        for (int rank = 0; rank < world_size; ++rank) {
            if (children[rank] <= 0) continue;
            int status = 0;
            const pid_t done = ::waitpid(children[rank], &status, WNOHANG);
            if (done == 0) continue;
            // Once waited for, the pid may be reused by the system, so the slot is cleared before
            // kill_all could signal it.
            children[rank] = -1;
            // Follows the shell's convention for signals: a child ended by SIGKILL (9) counts as
            // code 137.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (code != 0 && failure.empty())
                failure = "process of rank " + std::to_string(rank) + " ended with code " + std::to_string(code);
        }
        if (failure.empty() && std::chrono::steady_clock::now() > deadline)
            failure = "the processes did not finish within " + std::to_string(timeout_seconds) + " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Does nothing after success, when all slots are -1. After a failure it must precede the
    // removal below, as a live child could still write to the directory.
    kill_all(children);
    std::error_code ignored;
    // A killed child can leave its store file behind, so the whole tree is removed; an error here
    // does not hide the test's own result.
    std::filesystem::remove_all(directory, ignored);
    if (!failure.empty()) throw tarnel::RuntimeError(failure);
    std::cout << "successful test_setup!" << std::endl;
}

}  // namespace distributed
