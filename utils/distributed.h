#pragma once
// Set-up of training processes that work as one group. Every process meets
// the others through a file store in a private directory and a group whose
// connections listen on the loopback address only: nothing is opened to the
// network. What it changes is process-wide: MASTER_ADDR and MASTER_PORT, the
// tensor-sharing strategy and the default process group.
#include <ATen/core/Tensor.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace distributed {

// Whether a CUDA device can be used; tests replace it.
extern std::function<bool()> cuda_available;

// The strategy the platform gets by default: "file_system" on "darwin",
// "file_descriptor" elsewhere.
std::string default_sharing_strategy(const std::string& platform_identifier);
// The running system's name in lower case ("linux").
std::string platform_identifier();
// Sets the strategy by name; without one, the platform's default.
void set_sharing_strategy(const std::optional<std::string>& new_strategy = std::nullopt);
// The remedy for runs that open too many file descriptors.
void use_file_system_sharing_strategy();
std::string get_sharing_strategy();

// The decimal number of a loopback TCP port that was free when chosen.
std::string find_free_port();

// Joins the default group (nothing for rank -1). Prints the set-up lines.
// RuntimeError "nccl backend is not available in this build" where a CUDA
// device would make the backend "nccl".
void setup_process(std::int64_t rank, std::int64_t world_size, const std::string& port,
                   const std::string& backend = "gloo");
// Leaves the default group (nothing for rank -1); the last process of the
// group to leave removes the directory where it met.
void cleanup(std::int64_t rank);
// Whether this process is a member of a default group now.
bool is_initialized();
// The size of the default group; RuntimeError outside a group.
std::int64_t group_size();

// Where the members of the default group meet: the numeric address that each
// of its devices binds its connections to ("127.0.0.1"), and the file that
// holds its store. RuntimeError outside a group.
struct GroupEndpoints {
    std::vector<std::string> device_addresses;
    std::string store_file;
};
GroupEndpoints group_endpoints();

// The two tensors of a batch, on CUDA device `rank` where one is available.
// ValueError for a batch of other than two tensors.
std::pair<at::Tensor, at::Tensor> get_batch(const std::vector<at::Tensor>& batch, std::int64_t rank);

// Starts two processes of the self-test program that join one group, waits
// for both and prints "successful test_setup!". RuntimeError naming the rank
// and exit code of a process that fails; after `timeout_seconds` every child
// is killed and the call fails. No child outlives the call.
void test_setup(const std::string& program = "", int timeout_seconds = 60);

// The private directory where the group of `port` meets (created 0700).
std::string rendezvous_directory(const std::string& port);

}  // namespace distributed
