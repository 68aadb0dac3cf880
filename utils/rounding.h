#pragma once
// "Rounds halves to even": 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> -0.
#include <cmath>
#include <cstdint>

namespace tarnel {

inline double round_half_even(double x) {
    // std::nearbyint honours the current rounding mode, which we never change
    // from the default round-to-nearest-even; spell it out so it is obvious.
    const double r = std::round(x);
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

}  // namespace tarnel
