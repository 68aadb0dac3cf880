#pragma once
// The intensity histogram of one image channel: bin counts and the place of
// each bin on the 0–255 display scale, paired element by element.
#include <cstdint>
#include <vector>

struct ChannelHistogram {
    std::vector<std::int64_t> values;
    std::vector<double> positions;
};
