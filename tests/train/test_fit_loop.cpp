#include <ATen/ATen.h>
#include <ATen/Context.h>
#include <gtest/gtest.h>
#include <torch/nn/modules/linear.h>

#include "platform/config_defaults.h"
#include "train/fit_loop.h"
#include "utils/errors.h"

namespace {

// The first draws of the process: loading the engine seeded them with 101196,
// so they equal the draws after seeding again (the same in every process).
TEST(FitLoop, LoadingSeedsAndSetsThePrecision) {
    const at::Tensor first = at::randn({4});
    at::manual_seed(101196);
    EXPECT_TRUE(at::equal(first, at::randn({4})));
    EXPECT_EQ(at::globalContext().float32MatmulPrecision(), at::Float32MatmulPrecision::HIGH);
}

TEST(FitLoop, TrainLeavesModelAndConfigurationAlone) {
    torch::nn::Linear linear(3, 2);
    const at::Tensor before = linear->weight.detach().clone();
    const auto cfg = tarnel::config::get_cfg_defaults();
    fit_loop::train(linear.ptr(), cfg);
    EXPECT_TRUE(at::equal(before, linear->weight));
    EXPECT_EQ(cfg.text("TRAIN.OPTIMIZER"), "AdamW");
    try {
        fit_loop::_valid_targets();
    } catch (const tarnel::NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "test");
    }
}

}  // namespace
