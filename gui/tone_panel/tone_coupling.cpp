/*
 * Converts a display range to brightness and contrast and back, and cuts a brightness to the
 * integer that records hold.
 */
#include "gui/tone_panel/tone_coupling.h"

#include <algorithm>
#include <cmath>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::tone {

std::pair<double, double> range_of(double brightness, double contrast) {
    // Contrast 100 gives k = 10, a half-width of 12.8; with brightness 28 the midpoint is 100 and
    // the range 87.2 to 112.8.
    const double k = std::pow(10.0, contrast / 100.0);
    const double midpoint = 128.0 - brightness;
    return {midpoint - 128.0 / k, midpoint + 128.0 / k};
}

std::pair<double, double> brightness_contrast_of(double minimum, double maximum) {
    return {128.0 - (maximum + minimum) / 2.0, 100.0 * std::log10(256.0 / (maximum - minimum))};
}

Number stored_brightness(const Number& brightness) {
    if (brightness.is_integer()) return brightness;
    const double b = brightness.as_double();
    // The bound lies just under 2^63, so the cast below cannot overflow.
    if (!std::isfinite(b) || std::abs(b) >= 9.2e18) throw ValueError("brightness must be finite, not " + text::of(b));
    return Number(static_cast<std::int64_t>(std::trunc(b)));
}

}  // namespace tarnel::tone
