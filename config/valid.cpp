/*
 * Fills the three lookup tables that turn a key from the settings into a training object. Each
 * entry is a factory, so nothing of the tensor library is built until a caller invokes it with its
 * own values. The optimisers share one template, while the loss and the scheduler are written out
 * as lambdas.
 */
#include "config/valid.h"

#include <ATen/ATen.h>
#include <torch/nn/functional/loss.h>
#include <torch/optim/adam.h>
#include <torch/optim/adamw.h>
#include <torch/optim/sgd.h>

#include "config/adamax.h"
#include "config/cosine_warm_restarts.h"

namespace valid {

namespace {
// Options must match Opt, be constructible from a learning rate alone and have a chainable
// weight_decay setter. Settings not passed here keep their defaults, so "sgd" runs without
// momentum.
template <typename Opt, typename Options>
OptimizerFactory optimizer() {
    return [](std::vector<at::Tensor> parameters, double learning_rate, double weight_decay) {
        return std::unique_ptr<torch::optim::Optimizer>(
            std::make_unique<Opt>(std::move(parameters), Options(learning_rate).weight_decay(weight_decay)));
    };
}

tarnel::OrderedMap<std::string, OptimizerFactory> optimizers() {
    tarnel::OrderedMap<std::string, OptimizerFactory> table;
    // Weight decay acts differently by key: "adamw" shrinks the parameters directly, while the
    // other three add the decay to the gradient.
    table.insert_or_assign("adamw", optimizer<torch::optim::AdamW, torch::optim::AdamWOptions>());
    table.insert_or_assign("adam", optimizer<torch::optim::Adam, torch::optim::AdamOptions>());
    table.insert_or_assign("sgd", optimizer<torch::optim::SGD, torch::optim::SGDOptions>());
    table.insert_or_assign("adamax", optimizer<tarnel::optim::Adamax, tarnel::optim::AdamaxOptions>());
    return table;
}

tarnel::OrderedMap<std::string, LossFactory> losses() {
    tarnel::OrderedMap<std::string, LossFactory> table;
    // The outer lambda is the factory and the inner one the loss itself; mse_loss averages over
    // the elements by default.
    table.insert_or_assign("mse", LossFactory([] {
        return LossFunction([](const at::Tensor& prediction, const at::Tensor& target) {
            return torch::nn::functional::mse_loss(prediction, target);
        });
    }));
    return table;
}

tarnel::OrderedMap<std::string, SchedulerFactory> schedulers() {
    tarnel::OrderedMap<std::string, SchedulerFactory> table;
    table.insert_or_assign("cosine_annealing_warm_restarts",
                           SchedulerFactory([](torch::optim::Optimizer& optimizer, std::int64_t T_0,
                                               std::int64_t T_mult, double eta_min) {
                               // The scheduler keeps a reference to the optimiser, so the
                               // optimiser must outlive it.
                               return std::unique_ptr<torch::optim::LRScheduler>(
                                   std::make_unique<tarnel::optim::CosineAnnealingWarmRestarts>(optimizer, T_0,
                                                                                                 T_mult, eta_min));
                           }));
    return table;
}
}  // namespace

// Built in this order when the library is loaded.
const tarnel::OrderedMap<std::string, OptimizerFactory> _valid_optimizers = optimizers();
// A const at namespace scope is private to its source file by default; the extern declarations in
// the header give these tables external linkage. Static initialisers in other source files cannot
// count on the tables being filled yet.
const tarnel::OrderedMap<std::string, LossFactory> _valid_loss_functions = losses();
const tarnel::OrderedMap<std::string, SchedulerFactory> _valid_lr_schedulers = schedulers();

}  // namespace valid
