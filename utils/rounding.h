#pragma once
// "Rounds halves to even": 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> -0.
// "Truncated to an integer": toward zero, checked before the cast.
// "A slider position": limited to the slider's range, then truncated.
#include <algorithm>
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

// The position a slider of [lo, hi] takes for a real: limited to the range
// first (computed values, infinities included, reach far beyond it, and a
// cast of those would be undefined), then truncated toward zero. ValueError
// for NaN, which has no position.
inline int slider_position(double value, int lo, int hi) {
    if (std::isnan(value)) throw ValueError("a slider cannot take the value nan");
    return static_cast<int>(std::trunc(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi))));
}

}  // namespace tarnel
