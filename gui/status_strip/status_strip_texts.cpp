/*
 * Builds the footer's strings from an image, child counts and a pointer position, with no state
 * kept between calls. Scanning the samples is split from formatting: image_extremes makes the one
 * pass, and its result is handed to image_facts, so a caller can keep it and format again cheaply.
 * image_facts and no_image_facts fill the same template in facts, which keeps the two lines alike.
 */
#include "gui/status_strip_texts.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "utils/errors.h"
#include "utils/rounding.h"
#include "utils/text_form.h"

namespace tarnel::status_strip {
namespace {

// Lanes the compiler can keep in vector registers: each lane keeps its own
// extremes (and NaN flag) and the lanes are joined at the end.
constexpr std::size_t lanes = 32;

// Needs n of at least 1, because data[0] is read unchecked; image_extremes makes sure of that.
// With n = 70, two blocks of 32 cover 64 samples and the tail loop folds the last 6 into lane 0.
template <typename T>
Extremes extremes_of(const T* data, std::size_t n) {
    T lo[lanes], hi[lanes];
    bool nan[lanes] = {};
    // Every lane starts from a real sample, so lanes that see no data (n below 32) cannot distort
    // the join.
    for (std::size_t j = 0; j < lanes; ++j) lo[j] = hi[j] = data[0];
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t j = 0; j < lanes; ++j) {
            const T v = data[i + j];
            // A NaN loses both comparisons and leaves the extremes as they were, hence the
            // separate flag from v != v, which holds for NaN alone.
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v > hi[j] ? v : hi[j];
            if constexpr (std::is_floating_point_v<T>) nan[j] |= v != v;
        }
    for (; i < n; ++i) {
        const T v = data[i];
        lo[0] = v < lo[0] ? v : lo[0];
        hi[0] = v > hi[0] ? v : hi[0];
        if constexpr (std::is_floating_point_v<T>) nan[0] |= v != v;
    }
    T min = lo[0], max = hi[0];
    bool any_nan = nan[0];
    for (std::size_t j = 1; j < lanes; ++j) {
        min = lo[j] < min ? lo[j] : min;
        max = hi[j] > max ? hi[j] : max;
        any_nan |= nan[j];
    }
    if constexpr (std::is_floating_point_v<T>) {
        // A first sample of NaN never loses a comparison, so the flag decides.
        if (any_nan) return {"nan", "nan"};
        if constexpr (std::is_same_v<T, float>) return {text::of_float32(min), text::of_float32(max)};
        else return {text::of(min), text::of(max)};
    } else {
        // Widened so that all integer element types, 8-bit ones included, are written as numbers
        // through one overload.
        return {text::of(static_cast<std::int64_t>(min)), text::of(static_cast<std::int64_t>(max))};
    }
}

std::string pair_text(const std::string& a, const std::string& b) { return "(" + a + ", " + b + ")"; }

std::string facts(const std::string& shape, const std::string& size, const std::string& min, const std::string& max,
                  const std::string& dtype, const std::string& pixel_size) {
    return "SHAPE: " + shape + " px | SIZE: " + size + " um | MIN: " + min + " | MAX: " + max + " | dTYPE: " + dtype +
           " | px: (" + pixel_size + " nm)";
}

// rows × p / 1000 in floating point; an integer p multiplies exactly first.
double extent_um(std::int64_t pixels, const Number& p) {
    // 2048 pixels at 325 nm give exactly 665600, then 665.6 um after the single division. If the
    // product overflows 64 bits, the factors are multiplied as doubles instead.
    if (p.is_integer()) {
        std::int64_t product = 0;
        if (!__builtin_mul_overflow(pixels, p.integer(), &product)) return static_cast<double>(product) / 1000.0;
        return static_cast<double>(pixels) * static_cast<double>(p.integer()) / 1000.0;
    }
    return static_cast<double>(pixels) * p.as_double() / 1000.0;
}

}  // namespace

Extremes image_extremes(const ImageArray& image) {
    if (image.empty()) throw ValueError("an image without elements has no extremes");
    return image.visit([&](const auto* data) { return extremes_of(data, image.size()); });
}

std::string image_facts(const ImageArray& image, const Extremes& extremes, const std::optional<Number>& pixel_size) {
    const std::string shape =
        "(" + text::of(image.rows()) + ", " + text::of(image.cols()) + ", " + text::of(image.channels()) + ")";
    std::string size, p;
    // The test for a missing value comes first, as the optional may not be dereferenced without
    // one. Zero is treated alike, since it would make both extents 0.
    if (!pixel_size || pixel_size->as_double() == 0.0) {
        size = pair_text(text::of(image.rows()), text::of(image.cols()));
        p = "1";
    } else {
        size = pair_text(text::of(extent_um(image.rows(), *pixel_size)), text::of(extent_um(image.cols(), *pixel_size)));
        p = text::of(*pixel_size);
    }
    return facts(shape, size, extremes.min, extremes.max, image.dtype_name(), p);
}

std::string no_image_facts() { return facts("(0, 0, 0)", pair_text("None", "None"), "-1", "-1", "None", "None"); }

std::string counts_text(const ChildCounts& counts) {
    // Cells of other kinds are added to the inner ones: 5 and 2 are shown as IHC: 7.
    return "| OHC: " + text::of(counts.ohc) + " IHC: " + text::of(counts.ihc + counts.other_cells) +
           " SYNAPSE: " + text::of(counts.synapses);
}

std::string position_text(std::span<const double> position) {
    if (position.size() != 2)
        throw ValueError("a mouse position holds two numbers, not " + text::of(position.size()));
    const std::int64_t x = truncate_to_int64(position[0]);
    const std::int64_t y = truncate_to_int64(position[1]);
    return "POSITION: X/Y (" + text::zero_padded(x, 4) + ", " + text::zero_padded(y, 4) + ")";
}

}  // namespace tarnel::status_strip
