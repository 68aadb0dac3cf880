#include "evok/trace_augment.h"

#include <ATen/ATen.h>

namespace trace_augment {

namespace {

// One draw of the processor's default generator decides each step.
bool fires() { return at::rand({1}).item<double>() < 0.5; }

at::Tensor one_draw_on(const at::Tensor& x) { return at::rand({1}, at::TensorOptions().device(x.device())); }

}  // namespace

ABRTrainingSampleDict merged_transform(const ABRTrainingSampleDict& data_dict) {
    at::Tensor x = data_dict.at("waveforms").clone();
    const at::Tensor threshold_index = data_dict.at("threshold_index");

    if (fires()) x = x * -1;
    if (fires()) x = x * one_draw_on(x) + 1;  // the factor is u, then everything moves up by one
    if (fires()) x = x + at::rand_like(x) / 5;
    if (fires()) x = x + one_draw_on(x);

    ABRTrainingSampleDict out;
    out.insert_or_assign("waveforms", x);
    out.insert_or_assign("threshold_index", threshold_index);
    out.insert_or_assign("levels", data_dict.at("levels"));
    out.insert_or_assign("threshold", data_dict.at("threshold"));
    return out;
}

}  // namespace trace_augment
