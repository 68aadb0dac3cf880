#pragma once
// One colour channel's display adjustment. Records are shared by reference
// between the adjustment panel, the canvas and the piece (a value the panel
// writes is seen by every holder), hence ChannelAdjustmentPtr.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "utils/number.h"

struct ChannelAdjustment {
    int64_t channel = 0;
    tarnel::Number brightness{int64_t{0}};
    tarnel::Number contrast{int64_t{1}};
    // Present only in records the adjustment panel made; those records list
    // their keys as "channel", "brightness", "contrast", "saturation", while a
    // piece's own defaults list "brightness", "contrast", "channel".
    std::optional<tarnel::Number> saturation;

    // A piece's default record for channel c: brightness 0, contrast 1.
    static std::shared_ptr<ChannelAdjustment> piece_default(int64_t c) {
        auto a = std::make_shared<ChannelAdjustment>();
        a->channel = c;
        return a;
    }

    // The adjustment panel's default record for channel c: brightness 0,
    // contrast 0.0 (a real), saturation 0.
    static std::shared_ptr<ChannelAdjustment> panel_default(int64_t c) {
        auto a = std::make_shared<ChannelAdjustment>();
        a->channel = c;
        a->contrast = tarnel::Number(0.0);
        a->saturation = tarnel::Number(int64_t{0});
        return a;
    }
};

using ChannelAdjustmentPtr = std::shared_ptr<ChannelAdjustment>;
using ChannelAdjustmentList = std::vector<ChannelAdjustmentPtr>;

// Deep copy: new records with the same values.
inline ChannelAdjustmentList copy_adjustments(const ChannelAdjustmentList& list) {
    ChannelAdjustmentList out;
    out.reserve(list.size());
    for (const auto& a : list) out.push_back(a ? std::make_shared<ChannelAdjustment>(*a) : nullptr);
    return out;
}
