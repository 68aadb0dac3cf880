#pragma once
// "Rounds halves to even": 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> -0.
#include <cmath>
#include <cstdint>

namespace tarnel {

inline double round_half_even(double x) {
    // Spelled out rather than std::nearbyint, which depends on the process's
    // current rounding mode.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

}  // namespace tarnel
