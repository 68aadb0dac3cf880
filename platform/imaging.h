#pragma once
// Image services the display relies on: the intensity histogram of one channel
// and the brightness/contrast transfer of one channel. Both work on the 0–255
// display scale of utils/image_array.h, whatever the element type, so the
// histogram, the adjusted display and the adjustment panel agree.
#include <cstdint>
#include <utility>
#include <vector>

#include "utils/image_array.h"

namespace tarnel::imaging {

// Counts of the samples of `channel` in each of the 256 display levels, and the
// level of each bin (0.0 … 255.0). IndexError for a channel the image lacks.
std::pair<std::vector<std::int64_t>, std::vector<double>> histogram(const ImageArray& image,
                                                                    std::int64_t channel);

// Brightness and contrast of one channel, the exact inverse of the adjustment
// panel's range conversions: with the gain k = 10^(contrast / 100), a sample at
// display value d shows as (d − 128 + brightness) · k + 128, saturated to
// 0–255 (NaN as 0). Reads `channel` of `source` inside `rect` (cut to the
// image) and writes the result, in the element type's own scale, to the same
// place of `target`, which must have the source's shape and element type.
// IndexError for a channel the image lacks, ValueError for a mismatched target.
void _adjust(const ImageArray& source, ImageArray& target, std::int64_t channel, const PixelRect& rect,
             double brightness, double contrast);

}  // namespace tarnel::imaging
