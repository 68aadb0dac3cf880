#pragma once
// The render style panel shows transparencies in percent; records, documents
// and the canvas hold alpha (0..255). These two are the only conversions.
#include <algorithm>

#include "utils/rounding.h"

namespace tarnel::records {

inline int percent_to_alpha(int percent) { return static_cast<int>(tarnel::round_half_even(percent / 100.0 * 255.0)); }

// An alpha outside 0..255 counts as its nearest bound.
inline int alpha_to_percent(int alpha) {
    return static_cast<int>(tarnel::round_half_even(std::clamp(alpha, 0, 255) * 100.0 / 255.0));
}

}  // namespace tarnel::records
