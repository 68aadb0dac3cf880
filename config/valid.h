#pragma once
// The valid training choices: optimisers, loss functions and learning-rate
// schedulers by lower-case key, each a factory that builds the tensor
// library's object from the settings given when it is called. Tables keep
// their order of insertion.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utils/ordered_map.h"

namespace at {
class Tensor;
}
namespace torch::optim {
class Optimizer;
class LRScheduler;
}  // namespace torch::optim

namespace valid {

using OptimizerFactory = std::function<std::unique_ptr<torch::optim::Optimizer>(
    std::vector<at::Tensor> parameters, double learning_rate, double weight_decay)>;
// The loss of a prediction against its target, averaged over the elements.
using LossFunction = std::function<at::Tensor(const at::Tensor& prediction, const at::Tensor& target)>;
using LossFactory = std::function<LossFunction()>;
using SchedulerFactory = std::function<std::unique_ptr<torch::optim::LRScheduler>(
    torch::optim::Optimizer& optimizer, std::int64_t T_0, std::int64_t T_mult, double eta_min)>;

extern const tarnel::OrderedMap<std::string, OptimizerFactory> _valid_optimizers;
extern const tarnel::OrderedMap<std::string, LossFactory> _valid_loss_functions;
extern const tarnel::OrderedMap<std::string, SchedulerFactory> _valid_lr_schedulers;

}  // namespace valid
