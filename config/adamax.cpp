/*
 * Checks the default settings at construction, then updates parameters in place at each step. A
 * step first runs the closure, if there is one, to get the loss and fresh gradients, then visits
 * the parameters group by group with that group's own options. Running averages live in the base
 * class's state map and are created when a parameter first arrives with a gradient. That state
 * stays in memory: both archive methods throw.
 */
#include "config/adamax.h"

#include <ATen/ATen.h>
#include <c10/core/GradMode.h>

#include <cmath>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::optim {

Adamax::Adamax(std::vector<torch::optim::OptimizerParamGroup> param_groups, AdamaxOptions defaults)
    : Optimizer(std::move(param_groups), std::make_unique<AdamaxOptions>(defaults)) {
    const auto [beta1, beta2] = defaults.betas();
    // The negated comparison also refuses not-a-number, for which a plain "lr < 0" test would be
    // false.
    if (!(defaults.lr() >= 0)) throw ValueError("Invalid learning rate: " + text::of(defaults.lr()));
    if (!(defaults.eps() >= 0)) throw ValueError("Invalid epsilon value: " + text::of(defaults.eps()));
    // Beta1 must stay below 1, or the bias correction in step() would be zero and the rate would
    // be divided by it.
    if (!(beta1 >= 0 && beta1 < 1)) throw ValueError("Invalid beta parameter at index 0");
    if (!(beta2 >= 0 && beta2 < 1)) throw ValueError("Invalid beta parameter at index 1");
    if (!(defaults.weight_decay() >= 0)) throw ValueError("Invalid weight_decay value");
}

at::Tensor Adamax::step(LossClosure closure) {
    // Autograd refuses in-place changes to leaf tensors that require gradients, so recording is
    // off for the update and turned on again just for the closure, which may run a backward pass.
    c10::NoGradGuard no_grad;
    at::Tensor loss;
    if (closure) {
        c10::AutoGradMode enable_grad(true);
        loss = closure();
    }
    for (auto& group : param_groups()) {
        const auto& options = static_cast<const AdamaxOptions&>(group.options());
        const auto [beta1, beta2] = options.betas();
        for (auto& param : group.params()) {
            // A parameter without a gradient keeps its state and step count, so bias correction
            // counts that parameter's own updates.
            if (!param.grad().defined()) continue;
            at::Tensor grad = param.grad();
            // The key is the tensor object's address as text: state belongs to that object,
            // whatever values it holds.
            auto key = c10::guts::to_string(param.unsafeGetTensorImpl());
            auto found = state().find(key);
            if (found == state().end()) {
                auto fresh = std::make_unique<AdamaxParamState>();
                fresh->exp_avg(at::zeros_like(param, at::MemoryFormat::Preserve));
                fresh->exp_inf(at::zeros_like(param, at::MemoryFormat::Preserve));
                found = state().emplace(key, std::move(fresh)).first;
            }
            auto& s = static_cast<AdamaxParamState&>(*found->second);
            s.step(s.step() + 1);
            // Not in place, so the gradient stored on the parameter stays as it was.
            if (options.weight_decay() != 0) grad = grad.add(param, options.weight_decay());
            // These handles share storage with the saved state, so the in-place operations below
            // update it without writing back.
            at::Tensor exp_avg = s.exp_avg();
            at::Tensor exp_inf = s.exp_inf();
            // Biased first moment, then the exponentially weighted infinity norm.
            exp_avg.mul_(beta1).add_(grad, 1 - beta1);
            // The result is max(beta2 × old norm, |grad| + eps): with 0.999, an old norm of 0.5
            // and a gradient of -0.2, it is 0.4995. Concatenation copies both inputs, so the
            // maximum can be written over exp_inf.
            at::Tensor norm_buf = at::cat({exp_inf.mul_(beta2).unsqueeze(0), grad.abs().add_(options.eps()).unsqueeze_(0)}, 0);
            at::amax_out(exp_inf, norm_buf, {0}, false);
            // Undoes the pull of the zero start. At step 1 with beta1 = 0.9 the average is 0.1 ×
            // grad and the divisor 0.1, so the first move is about lr in size.
            const double bias_correction = 1 - std::pow(beta1, static_cast<double>(s.step()));
            const double clr = options.lr() / bias_correction;
            param.addcdiv_(exp_avg, exp_inf, -clr);
        }
    }
    return loss;
}

void Adamax::save(torch::serialize::OutputArchive&) const { throw NotImplementedError("Adamax state cannot be saved"); }
void Adamax::load(torch::serialize::InputArchive&) { throw NotImplementedError("Adamax state cannot be loaded"); }

}  // namespace tarnel::optim
