/*
 * Drives the helpers for multi-process runs: sharing strategy, port search, group set-up and
 * clean-up, batch moving and the self-test that starts child programs. They keep process-wide
 * state, namely the CUDA hook, the chosen strategy, two environment variables and the group, so
 * the order of calls inside a test matters and a group that was set up has to be cleaned up.
 * Set-up reports on standard output, which the tests capture and compare whole. Sockets are judged
 * by what the kernel lists under /proc, which ties that part to Linux.
 */
#include <ATen/ATen.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "utils/distributed.h"
#include "utils/errors.h"

namespace {

// Restores the injected CUDA answer after a test.
struct CudaAnswer {
    // The hook is process-wide; the answer is captured by value because the constructor's argument
    // is gone when the hook runs.
    explicit CudaAnswer(bool available) { distributed::cuda_available = [available] { return available; }; }
    // Puts back a fixed false, not the earlier hook, so an instance nested in another would cancel
    // the outer one's answer.
    ~CudaAnswer() { distributed::cuda_available = [] { return false; }; }
};

TEST(Distributed, SharingStrategyByPlatformAndByName) {
    EXPECT_EQ(distributed::default_sharing_strategy("darwin"), "file_system");
    // Matching is exact, so "Darwin" with a capital falls to the default like an empty name.
    for (const char* id : {"linux", "Darwin", "", "windows"})
        EXPECT_EQ(distributed::default_sharing_strategy(id), "file_descriptor") << id;
    distributed::set_sharing_strategy();
    EXPECT_EQ(distributed::get_sharing_strategy(), distributed::default_sharing_strategy(distributed::platform_identifier()));
    distributed::set_sharing_strategy("file_system");
    EXPECT_EQ(distributed::get_sharing_strategy(), "file_system");
    // Back to the platform default first; otherwise the value set above would satisfy the next
    // check by itself.
    distributed::set_sharing_strategy();
    distributed::use_file_system_sharing_strategy();
    EXPECT_EQ(distributed::get_sharing_strategy(), "file_system");
    EXPECT_EQ(distributed::platform_identifier(), "linux");
}

TEST(Distributed, FreePortIsDecimalAndFree) {
    const std::string port = distributed::find_free_port();
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos);
    const int number = std::stoi(port);
    EXPECT_GE(number, 1);
    EXPECT_LE(number, 65535);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(number));
    // Binding the port on loopback fails if another socket still holds it there.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A rank of -1 must leave no trace: nothing printed, no group, and the marker in MASTER_PORT not
// overwritten by 1234.
TEST(Distributed, RankMinusOneTakesNoPart) {
    ::setenv("MASTER_PORT", "keep", 1);
    testing::internal::CaptureStdout();
    distributed::setup_process(-1, 2, "1234");
    distributed::cleanup(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(std::getenv("MASTER_PORT"), "keep");
    EXPECT_FALSE(distributed::is_initialized());
}

TEST(Distributed, CudaMakesTheBackendNccl) {
    CudaAnswer cuda(true);
    testing::internal::CaptureStdout();
    try {
        // gloo is asked for, but the CUDA answer overrides it. The address and port are exported
        // and, with the backend, printed before the backend is refused, so the output lacks the
        // closing "done" line.
        distributed::setup_process(0, 2, "4321", "gloo");
        FAIL();
    } catch (const tarnel::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "nccl backend is not available in this build");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "setting up rank=0 (with world_size=2)\n127.0.0.1\n4321\nnccl\n");
    EXPECT_STREQ(std::getenv("MASTER_ADDR"), "127.0.0.1");
    EXPECT_STREQ(std::getenv("MASTER_PORT"), "4321");
    EXPECT_FALSE(distributed::is_initialized());
}

// The inodes of this process's open sockets.
std::set<std::string> socket_inodes() {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // The link reads socket:[12345]; dropping the 8 leading characters and the closing bracket
        // leaves 12345.
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The local address of each internet socket of the system by inode, as the
// kernel lists them ("0100007F:1F90" is 127.0.0.1:8080).
std::map<std::string, std::string> local_addresses() {
    std::map<std::string, std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            addresses[inode] = local.substr(0, local.find(':'));
        }
    }
    return addresses;
}

TEST(Distributed, OneProcessGroupOnLoopback) {
    const std::string port = distributed::find_free_port();
    // Taken before the set-up, so sockets that were open already are not held against it.
    const std::set<std::string> before = socket_inodes();
    testing::internal::CaptureStdout();
    distributed::setup_process(0, 1, port);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "setting up rank=0 (with world_size=1)\n127.0.0.1\n" + port +
                                                          "\ngloo\n--> done setting up rank=0\n");
    EXPECT_EQ(distributed::group_size(), 1);
    // The group's connections bind to the loopback address; its store is a
    // file in the private directory, which opens no socket at all.
    const distributed::GroupEndpoints endpoints = distributed::group_endpoints();
    EXPECT_EQ(endpoints.device_addresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(endpoints.store_file, distributed::rendezvous_directory(port) + "/store");
    EXPECT_TRUE(std::filesystem::is_regular_file(endpoints.store_file));
    // Whatever socket the set-up opened is bound to 127.0.0.1 (IPv4 or mapped into IPv6).
    const std::map<std::string, std::string> addresses = local_addresses();
    for (const std::string& inode : socket_inodes())
        if (!before.count(inode) && addresses.count(inode)) {
            const std::string& local = addresses.at(inode);
            EXPECT_TRUE(local == "0100007F" || local == "0000000000000000FFFF00000100007F") << inode << " " << local;
        }
    const std::string directory = distributed::rendezvous_directory(port);
    struct stat st {};
    ASSERT_EQ(::stat(directory.c_str(), &st), 0);
    // Masking leaves the permission bits: the owner alone may enter the directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    distributed::cleanup(0);
    EXPECT_FALSE(distributed::is_initialized());
    EXPECT_THROW(distributed::group_endpoints(), tarnel::RuntimeError);
    EXPECT_NE(::stat(directory.c_str(), &st), 0) << directory << " was left behind";
    EXPECT_THROW(distributed::rendezvous_directory("12/../x"), tarnel::ValueError);
}

TEST(Distributed, BatchOfTwo) {
    const at::Tensor x = at::ones({2}), y = at::zeros({2});
    // Without CUDA the very same tensors come back, not copies, and the rank of 1 has no effect.
    auto [a, b] = distributed::get_batch({x, y}, 1);
    EXPECT_TRUE(a.is_same(x));
    EXPECT_TRUE(b.is_same(y));
    EXPECT_THROW(distributed::get_batch({x, y, x}, 0), tarnel::ValueError);
    CudaAnswer cuda(true);  // asked to move to CUDA device 1, which this build lacks
    EXPECT_ANY_THROW(distributed::get_batch({x, y}, 1));
}

// A program that ignores its arguments: `body` is its shell script.
std::string script(const QTemporaryDir& dir, const std::string& body) {
    const std::string path = dir.filePath("child.sh").toStdString();
    // The temporary stream is closed at the end of this statement, so the text is complete on disk
    // before the path is handed on.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
}

TEST(Distributed, FailingOrHangingChildrenFailTheTest) {
    QTemporaryDir dir;
    testing::internal::CaptureStdout();
    try {
        distributed::test_setup(script(dir, "exit 3"));
        FAIL();
    } catch (const tarnel::RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("ended with code 3"), std::string::npos) << e.what();
    }
    const auto started = std::chrono::steady_clock::now();
    // exec replaces the shell, so killing the child ends the sleep itself. The sleep lasts 300
    // seconds, so finishing within 150 shows that it was not waited out.
    EXPECT_THROW(distributed::test_setup(script(dir, "exec sleep 300"), 1), tarnel::RuntimeError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(150));  // the children were killed
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("successful test_setup!"), std::string::npos);
}

}  // namespace
