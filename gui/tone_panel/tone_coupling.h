#pragma once
// The two descriptions of one channel's display transfer and the conversions
// between them: a range MIN–MAX on the 0–255 scale, or BRIGHTNESS and
// CONTRAST with the gain 10^(CONTRAST/100) = 256/(MAX − MIN) and the midpoint
// 128 − BRIGHTNESS. Nothing is rounded or limited here.
#include <utility>

#include "utils/number.h"

namespace tarnel::tone {

// (minimum, maximum) of the range that brightness b and contrast c stand for.
std::pair<double, double> range_of(double brightness, double contrast);
// (brightness, contrast) of the range; needs maximum > minimum.
std::pair<double, double> brightness_contrast_of(double minimum, double maximum);

// A brightness as records keep it: an integer, truncated toward zero.
// ValueError for a value that is not finite.
Number stored_brightness(const Number& brightness);

}  // namespace tarnel::tone
