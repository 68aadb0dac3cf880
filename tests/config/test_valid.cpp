/*
 * Checks the lookup tables for optimizers, losses and learning-rate schedulers, then the Adamax
 * optimizer and the warm-restart schedule behind them. The table tests compare keys and call the
 * factories with small hand-checkable inputs. The numeric tests load named number lists from a
 * text file and replay them step by step, so the layout of each list must match the loop that
 * reads it.
 */
#include <ATen/ATen.h>
#include <gtest/gtest.h>
#include <torch/optim/optimizer.h>
#include <torch/optim/schedulers/lr_scheduler.h>

#include <fstream>
#include <map>
#include <sstream>

#include "config/adamax.h"
#include "config/cosine_warm_restarts.h"
#include "config/valid.h"
#include "utils/errors.h"

namespace {

// The reference trajectories: one name and its numbers per line.
std::map<std::string, std::vector<double>> trajectories() {
    // TARNEL_TEST_DATA must be set to the data directory. If the file cannot be opened, the map
    // comes back empty and the later ref.at() calls throw.
    std::ifstream in(std::string(std::getenv("TARNEL_TEST_DATA")) + "/train/trajectories.txt");
    std::map<std::string, std::vector<double>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, word;
        // A line with a name but no numbers adds no entry, and a repeated name extends the earlier
        // list.
        words >> name;
        while (words >> word) out[name].push_back(std::stod(word));
    }
    return out;
}

TEST(Valid, TablesKeepTheirOrderAndExactKeys) {
    EXPECT_EQ(valid::_valid_optimizers.keys(), (std::vector<std::string>{"adamw", "adam", "sgd", "adamax"}));
    EXPECT_EQ(valid::_valid_loss_functions.keys(), std::vector<std::string>{"mse"});
    EXPECT_EQ(valid::_valid_lr_schedulers.keys(), std::vector<std::string>{"cosine_annealing_warm_restarts"});
    EXPECT_FALSE(valid::_valid_optimizers.contains("AdamW"));
}

TEST(Valid, FactoriesBuildWithTheGivenSettings) {
    at::Tensor p = at::zeros({2}).requires_grad_(true);
    for (const auto& [name, make] : valid::_valid_optimizers) {
        auto optimizer = make({p}, 0.01, 0.001);
        EXPECT_DOUBLE_EQ(optimizer->param_groups()[0].options().get_lr(), 0.01) << name;
    }
    const auto loss = valid::_valid_loss_functions.at("mse")();
    // The squared errors are 1 and 9, so 5 shows that the loss takes the mean, not the sum.
    EXPECT_DOUBLE_EQ(loss(at::tensor({1.0, 3.0}), at::tensor({0.0, 0.0})).item<double>(), 5.0);
    auto optimizer = valid::_valid_optimizers.at("sgd")({p}, 0.1, 0.0);
    auto scheduler = valid::_valid_lr_schedulers.at("cosine_annealing_warm_restarts")(*optimizer, 2, 1, 0.0);
    scheduler->step();
    // One step into a cycle of 2 gives 0.1 * (1 + cos(pi / 2)) / 2 = 0.05; the tolerance absorbs
    // rounding in the cosine.
    EXPECT_NEAR(optimizer->param_groups()[0].options().get_lr(), 0.05, 1e-15);
}

// Adamax against the reference: same loss, same steps.
void expect_adamax(at::ScalarType dtype, const tarnel::optim::AdamaxOptions& options, const std::vector<double>& want,
                   double tolerance) {
    const auto opts = at::TensorOptions().dtype(dtype);
    const at::Tensor target = at::tensor({0.5, 0.5, -1.0, 0.25, 2.0}, opts);
    // Weights 1 to 5 give the elements different gradients, 2 * weight * (p - target): 2 for the
    // first, -3 for the second.
    const at::Tensor weights = at::arange(1, 6, opts);
    at::Tensor p = at::tensor({1.5, -0.25, 3.0, 0.0, -2.0}, opts).requires_grad_(true);
    tarnel::optim::Adamax optimizer({p}, options);
    // The list is flat, five parameter values per step, taken after that step's update.
    ASSERT_EQ(want.size() % 5, 0u);
    for (std::size_t step = 0; step < want.size() / 5; ++step) {
        // backward() adds to existing gradients, so they are cleared before each step.
        optimizer.zero_grad();
        ((p - target).pow(2) * weights).sum().backward();
        optimizer.step();
        const at::Tensor now = p.detach().to(at::kDouble);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(now[i].item<double>(), want[step * 5 + i], tolerance) << step << " " << i;
    }
}

TEST(Valid, AdamaxFollowsTheReferenceTrajectories) {
    const auto ref = trajectories();
    expect_adamax(at::kDouble, tarnel::optim::AdamaxOptions(0.05), ref.at("adamax_float64"), 1e-14);
    expect_adamax(at::kDouble,
                  tarnel::optim::AdamaxOptions(0.02).betas(std::make_tuple(0.8, 0.99)).eps(1e-6).weight_decay(0.1),
                  ref.at("adamax_float64_decay"), 1e-14);
    // Zero tolerance: single-precision results must match exactly once widened to double.
    expect_adamax(at::kFloat, tarnel::optim::AdamaxOptions(0.05), ref.at("adamax_float32"), 0.0);
    at::Tensor p = at::zeros({1}, at::kDouble).requires_grad_(true);
    EXPECT_THROW(tarnel::optim::Adamax({p}, tarnel::optim::AdamaxOptions(-1)), tarnel::ValueError);
}

TEST(Valid, WarmRestartsFollowTheReferenceRates) {
    const auto ref = trajectories();
    struct Case {
        std::string name;
        std::int64_t T_0, T_mult;
        double eta_min;
    };
    for (const Case& c : {Case{"warm_restarts_3_2", 3, 2, 0.001}, Case{"warm_restarts_4_1", 4, 1, 0.0}}) {
        at::Tensor a = at::zeros({1}).requires_grad_(true), b = at::zeros({1}).requires_grad_(true);
        torch::optim::OptimizerParamGroup first({a}), second({b});
        // Each group carries its own base rate, 0.1 and 0.05, so the test sees whether they are
        // annealed separately.
        first.set_options(std::make_unique<tarnel::optim::AdamaxOptions>(0.1));
        second.set_options(std::make_unique<tarnel::optim::AdamaxOptions>(0.05));
        tarnel::optim::Adamax optimizer({first, second}, tarnel::optim::AdamaxOptions(0.1));
        tarnel::optim::CosineAnnealingWarmRestarts scheduler(optimizer, c.T_0, c.T_mult, c.eta_min);
        const std::vector<double>& want = ref.at(c.name);
        for (std::size_t step = 0; step < want.size() / 2; ++step) {
            // Entry 0 holds the rates right after construction, so the scheduler is first stepped
            // for entry 1.
            if (step > 0) scheduler.step();
            // Rates are interleaved by group: step 2 reads entries 4 and 5.
            EXPECT_EQ(optimizer.param_groups()[0].options().get_lr(), want[2 * step]) << c.name << " " << step;
            EXPECT_EQ(optimizer.param_groups()[1].options().get_lr(), want[2 * step + 1]) << c.name << " " << step;
        }
    }
    at::Tensor p = at::zeros({1}).requires_grad_(true);
    tarnel::optim::Adamax optimizer({p});
    // A first cycle length of 0 must be refused, as must a cycle multiplier of 0.
    EXPECT_THROW(tarnel::optim::CosineAnnealingWarmRestarts(optimizer, 0), tarnel::ValueError);
    EXPECT_THROW(tarnel::optim::CosineAnnealingWarmRestarts(optimizer, 2, 0), tarnel::ValueError);
}

}  // namespace
