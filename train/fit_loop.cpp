#include "train/fit_loop.h"

#include <ATen/Context.h>

#include "utils/errors.h"

namespace fit_loop {

namespace {
// Runs when the library is loaded, in this order.
const bool started = [] {
    at::manual_seed(seed);
    at::globalContext().setFloat32MatmulPrecision("high");
    return true;
}();
}  // namespace

void train(const std::shared_ptr<torch::nn::Module>&, const tarnel::config::ConfigTree&) { (void)started; }

void _valid_targets() { throw tarnel::NotImplementedError("test"); }

}  // namespace fit_loop
