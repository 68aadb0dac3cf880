#pragma once
// The steps of `Model::detect` one by one (cutting and converting the tile,
// the module's forward, reading its output), so that the time of the model
// itself can be told apart from ours. Only for the few files that need them:
// this pulls in LibTorch's value type.
#include <ATen/core/Tensor.h>
// One of its members is named `slots`, which Qt defines as a keyword when a
// Qt header (or the precompiled Qt set) came first.
#pragma push_macro("slots")
#undef slots
#include <ATen/core/ivalue.h>
#pragma pop_macro("slots")

#include "platform/detector.h"

namespace tarnel::detector {

// Channels 0–2 of the tile as [1, 3, h, w] float32, divided by `scale`; a
// missing or left-out channel is zero. `rect` lies inside the image.
at::Tensor tile_input(const tarnel::ImageArray& image, const tarnel::PixelRect& rect, const ChannelMask& leave_out,
                      double scale);

// The output checked whole against the contract, then read (tile pixels).
std::vector<Proposal> read_output(const c10::IValue& output);

}  // namespace tarnel::detector
