#pragma once
// The entry of the detector's training engine. Loading this library seeds the
// tensor library's random numbers with 101196 and sets its 32-bit matrix
// multiplication precision to "high", once, for the whole process.
#include <cstdint>
#include <memory>

namespace torch::nn {
class Module;
}
namespace tarnel::config {
class ConfigTree;
}

namespace fit_loop {

// The seed every training process starts from.
inline constexpr std::uint64_t seed = 101196;

// Takes the model and the configuration; the workbench has no training loop yet.
void train(const std::shared_ptr<torch::nn::Module>& base_model, const tarnel::config::ConfigTree& cfg);

// Always raises NotImplementedError "test".
[[noreturn]] void _valid_targets();

}  // namespace fit_loop
