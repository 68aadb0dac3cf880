#pragma once
// Image services the display relies on: where a channel's samples sit on the
// 0–255 display scale, the intensity histogram of one channel and the
// brightness/contrast transfer of one channel. All three place samples on the
// display scale through display_top, so the histogram, the adjusted display
// and the adjustment panel agree.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "utils/image_array.h"

namespace tarnel::imaging {

// The sample value of `channel` that shows at the top of the display scale
// (255): 255 for 8-bit images; for 16-bit and floating-point images the
// channel's largest finite sample, at least 1, so that 12- and 14-bit data in
// 16-bit files fills the scale. IndexError for a channel the image lacks.
double display_top(const ImageArray& image, std::int64_t channel);

// A sample on the display scale (before saturation) and back, for a channel
// whose top is `top`. Dividing last keeps the top itself at exactly 255.
inline double to_display(double sample, double top) { return sample * 255.0 / top; }
inline double from_display(double level, double top) { return level * top / 255.0; }

// The display level (0–255) at which each value of an 8- or 16-bit channel
// whose top is `top` shows, display_level(to_display(v, top)), by value: a
// table of 256 or 65,536 entries. ValueError for another element type.
std::vector<std::uint8_t> level_table(DType dtype, double top);

// Counts of the samples of `channel` in each of the 256 display levels, and the
// level of each bin (0.0 … 255.0). `top` is the channel's display_top, which a
// caller that keeps it passes to save a pass over the image.
// IndexError for a channel the image lacks.
std::pair<std::vector<std::int64_t>, std::vector<double>> histogram(const ImageArray& image,
                                                                    std::int64_t channel,
                                                                    std::optional<double> top = std::nullopt);

// Brightness and contrast of one channel, the exact inverse of the adjustment
// panel's range conversions: with the gain k = 10^(contrast / 100), a sample at
// display value d shows as (d − 128 + brightness) · k + 128, saturated to
// 0–255 (NaN as 0). Reads `channel` of `source` inside `rect` (cut to the
// image) and writes the result, back in the channel's sample scale (display 255
// is the channel's `top`, its display_top when not given), to the same place
// of `target`, which must have the source's shape and element type.
// IndexError for a channel the image lacks, ValueError for a mismatched target.
// `adjusted`, when given, is called with each run of rows [row0, row1) of the
// rect as soon as they are written, on the thread that wrote them (several at
// once), while they are still in its cache; it must not throw.
using RowsAdjusted = std::function<void(std::int64_t row0, std::int64_t row1)>;

// The transfer of _adjust for one channel, made once (for 8- and 16-bit
// samples a table over every value) and applied to as many parts of the
// image as wanted: each part costs only its own samples.
class ChannelTransfer {
public:
    ChannelTransfer(DType dtype, double brightness, double contrast, double top);
    // As _adjust with this transfer; `source` must have the element type
    // the transfer was made for (ValueError otherwise).
    void apply(const ImageArray& source, ImageArray& target, std::int64_t channel, const PixelRect& rect,
               const RowsAdjusted& adjusted = {}) const;
    DType dtype() const { return dtype_; }
    // The adjusted sample of every value, for 8- and 16-bit samples (empty
    // for others), and what the tables are made of.
    const std::vector<std::uint8_t>& table8() const { return table8_; }
    const std::vector<std::uint16_t>& table16() const { return table16_; }
    double gain() const { return gain_; }
    double shift() const { return shift_; }
    double top() const { return top_; }

private:
    DType dtype_;
    double gain_, shift_, top_;
    std::vector<std::uint8_t> table8_;
    std::vector<std::uint16_t> table16_;
};

void _adjust(const ImageArray& source, ImageArray& target, std::int64_t channel, const PixelRect& rect,
             double brightness, double contrast, std::optional<double> top = std::nullopt,
             const RowsAdjusted& adjusted = {});

}  // namespace tarnel::imaging
