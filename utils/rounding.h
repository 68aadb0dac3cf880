#pragma once
// "Rounds halves to even": 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> -0.
// "Truncated to an integer": toward zero, checked before the cast.
#include <cmath>
#include <cstdint>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel {

inline double round_half_even(double x) {
    // Spelled out rather than std::nearbyint, which depends on the process's
    // current rounding mode.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

// The integer part of x, toward zero (-3.7 -> -3). ValueError for NaN, the
// infinities and values beyond 64-bit integers, whose cast would be undefined.
inline std::int64_t truncate_to_int64(double x) {
    if (!(x >= -0x1p63 && x < 0x1p63))
        throw ValueError("cannot truncate " + text::of(x) + " to a 64-bit integer");
    return static_cast<std::int64_t>(x);
}

}  // namespace tarnel
