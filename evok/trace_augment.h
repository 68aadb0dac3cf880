#pragma once
// Random variation of one threshold-training sample: sign flip, scaling with
// a shift of one, uniform noise and a constant offset, each with probability
// one half, in that order, on a copy of "waveforms".
#include <ATen/core/Tensor.h>

#include <string>

#include "utils/ordered_map.h"

namespace trace_augment {

using ABRTrainingSampleDict = tarnel::OrderedMap<std::string, at::Tensor>;

// A new map of "waveforms" (a new tensor on the argument's device),
// "threshold_index", "levels" and "threshold" (the argument's own tensors);
// other keys are dropped and the argument is not changed. KeyError for a
// missing "waveforms" or "threshold_index" before any draw, and for a missing
// "levels" or "threshold" after all of them. Decisions come from the
// processor's default generator, the factor, noise and offset from that of
// the waveforms' device.
ABRTrainingSampleDict merged_transform(const ABRTrainingSampleDict& data_dict);

}  // namespace trace_augment
