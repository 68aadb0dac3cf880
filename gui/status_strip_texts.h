#pragma once
// The footer's texts, without widgets: the facts of an image, the counts of
// a piece's children and the position under the pointer.
#include <optional>
#include <span>
#include <string>

#include "gui/child_counts.h"
#include "utils/image_array.h"
#include "utils/number.h"

namespace tarnel::status_strip {

// The smallest and largest element over all channels as the element type
// writes them; "nan" for both when the image holds a NaN. The image has
// elements. One pass over the samples: a large image is read once per piece.
struct Extremes {
    std::string min, max;
    bool operator==(const Extremes&) const = default;
};
Extremes image_extremes(const ImageArray& image);

// "SHAPE: (r, c, ch) px | SIZE: (a, b) um | MIN: m | MAX: M | dTYPE: t | px: (p nm)".
// The size pair is the extent in micrometres, or the pixel counts with p = 1
// when the pixel size is none or zero.
std::string image_facts(const ImageArray& image, const Extremes& extremes, const std::optional<Number>& pixel_size);
// The facts without an image.
std::string no_image_facts();

// "| OHC: n IHC: m SYNAPSE: s"; every cell not exactly "OHC" is inner here.
std::string counts_text(const ChildCounts& counts);

// "POSITION: X/Y (0012, -003)", each coordinate truncated toward zero.
// ValueError unless there are two finite numbers within 64-bit integers.
std::string position_text(std::span<const double> position);

}  // namespace tarnel::status_strip
