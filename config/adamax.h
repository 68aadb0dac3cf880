#pragma once
// Adamax: Adam with the infinity norm in place of the second moment, as the
// tensor library's Python front end computes it step for step (the C++ front
// end of this library version has none).
#include <torch/optim/optimizer.h>

#include <tuple>
#include <vector>

namespace tarnel::optim {

struct AdamaxOptions : public torch::optim::OptimizerCloneableOptions<AdamaxOptions> {
    AdamaxOptions(double lr = 2e-3) : lr_(lr) {}
    TORCH_ARG(double, lr);
    using betas_t = std::tuple<double, double>;
    TORCH_ARG(betas_t, betas) = std::make_tuple(0.9, 0.999);
    TORCH_ARG(double, eps) = 1e-8;
    TORCH_ARG(double, weight_decay) = 0;

public:
    double get_lr() const override { return lr(); }
    void set_lr(const double lr) override { this->lr(lr); }
};

struct AdamaxParamState : public torch::optim::OptimizerCloneableParamState<AdamaxParamState> {
    TORCH_ARG(std::int64_t, step) = 0;
    TORCH_ARG(at::Tensor, exp_avg);
    TORCH_ARG(at::Tensor, exp_inf);
};

class Adamax : public torch::optim::Optimizer {
public:
    explicit Adamax(std::vector<torch::optim::OptimizerParamGroup> param_groups, AdamaxOptions defaults = {});
    explicit Adamax(std::vector<at::Tensor> params, AdamaxOptions defaults = {})
        : Adamax({torch::optim::OptimizerParamGroup(std::move(params))}, std::move(defaults)) {}

    at::Tensor step(LossClosure closure = nullptr) override;
    // Saving an optimiser's state is not offered.
    void save(torch::serialize::OutputArchive& archive) const override;
    void load(torch::serialize::InputArchive& archive) override;
};

}  // namespace tarnel::optim
