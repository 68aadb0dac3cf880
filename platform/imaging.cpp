/*
 * Scales image samples to 256 display levels, one channel at a time, to count histograms and to
 * write brightness and contrast changes from a source image into a target of the same shape. The
 * scale hangs on a top value, which display_top finds when the caller gives none. A
 * ChannelTransfer is built for one element type, setting and top, and can then be applied to many
 * rectangles; _adjust builds and applies one in a single call. Integer samples go through lookup
 * tables, floating-point samples through the formula itself.
 */
#include "platform/imaging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "utils/parallel_rows.h"
#include "utils/text_form.h"

namespace tarnel::imaging {
namespace {

void check_channel(const ImageArray& image, std::int64_t channel) {
    if (channel < 0 || channel >= image.channels())
        throw IndexError("channel " + text::of(channel) + " is out of range for an image of " +
                         text::of(image.channels()) + " channels");
}

// Calls f(offset) with the offset of the first sample of `channel` in every
// row of rect, a large block split by rows over the usable cores
// (utils/parallel_rows.h). f must not throw.
// `done`, when given, hears of each run of rows written, a few at a time.
template <typename F>
void for_each_row(const ImageArray& image, const PixelRect& rect, std::int64_t channel, F&& f,
                  const RowsAdjusted& done = {}) {
    constexpr std::int64_t kRowsARun = 16;  // a run's rows stay in the cache for `done`
    tarnel::for_row_parts(rect.row0, rect.row1, rect.cols(), [&](std::int64_t from, std::int64_t to) {
        std::int64_t run = from;  // the first row of the run being written
        for (std::int64_t r = from; r < to; ++r) {
            f(image.offset(r, rect.col0, channel));
            // A run closes after 16 rows or at the end of its part: rows 0 to 40 are reported as
            // 0-16, 16-32 and 32-40. Parts may run at the same time, so calls to `done` can
            // overlap and come in no overall order.
            if (done && (r + 1 == to || r + 1 - run == kRowsARun)) {
                done(run, r + 1);
                run = r + 1;
            }
        }
    });
}

}  // namespace

// An 8-bit image has the top 255 whatever it holds, without a scan. Otherwise the top is the
// channel's largest sample but at least 1.0: a 16-bit maximum of 4095 gives 4095, a float maximum
// of 0.3 gives 1.0.
double display_top(const ImageArray& image, std::int64_t channel) {
    check_channel(image, channel);
    if (image.dtype() == DType::uint8) return 255.0;
    double top = 1.0;
    const std::size_t stride = static_cast<std::size_t>(image.channels());
    const std::size_t n = static_cast<std::size_t>(image.rows() * image.cols());
    image.visit([&](const auto* data) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
        const T* p = data + channel;
        T most = T(0);
        for (std::size_t i = 0; i < n; ++i) {
            const T v = p[i * stride];
            if constexpr (std::is_floating_point_v<T>) {
                // Without the finite test one infinite sample would become the scale of the whole
                // channel.
                if (std::isfinite(v) && v > most) most = v;
            } else {
                most = std::max(most, v);
            }
        }
        top = std::max(top, static_cast<double>(most));
    });
    return top;
}

std::vector<std::uint8_t> level_table(DType dtype, double top) {
    if (dtype != DType::uint8 && dtype != DType::uint16)
        throw ValueError("a table of display levels is made for 8- and 16-bit samples only");
    // One entry for every value of the type, so a sample can index the table without a range
    // check.
    std::vector<std::uint8_t> levels(dtype == DType::uint8 ? 256 : 65536);
    for (std::size_t v = 0; v < levels.size(); ++v) levels[v] = display_level(to_display(static_cast<double>(v), top));
    return levels;
}

std::pair<std::vector<std::int64_t>, std::vector<double>> histogram(const ImageArray& image,
                                                                    std::int64_t channel,
                                                                    std::optional<double> given_top) {
    const double top = given_top ? *given_top : display_top(image, channel);
    std::vector<std::int64_t> counts(256, 0);
    std::vector<double> positions(256);
    for (int i = 0; i < 256; ++i) positions[static_cast<size_t>(i)] = i;

    const std::size_t stride = static_cast<std::size_t>(image.channels());
    const std::size_t n = static_cast<std::size_t>(image.rows() * image.cols());
    image.visit([&](const auto* data) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
        const T* p = data + channel;
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            for (std::size_t i = 0; i < n; ++i) ++counts[p[i * stride]];
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
            // Count every value, then fold the 65536 values onto their display levels.
            std::vector<std::int64_t> fine(65536, 0);
            for (std::size_t i = 0; i < n; ++i) ++fine[p[i * stride]];
            // The scaling runs once per value that occurs, at most 65536 times, however many
            // pixels the image has.
            for (std::size_t v = 0; v < fine.size(); ++v)
                if (fine[v]) counts[display_level(to_display(static_cast<double>(v), top))] += fine[v];
        } else {
            for (std::size_t i = 0; i < n; ++i)
                ++counts[display_level(to_display(static_cast<double>(p[i * stride]), top))];
        }
    });
    return {std::move(counts), std::move(positions)};
}

// Brightness 0 and contrast 0 leave a display value unchanged, as the -128 and +128 cancel.
// Brightness 20 takes 100 to (100 - 108) × 1 + 128 = 120; contrast 100 means a gain of 10, which
// spreads values away from 128.
ChannelTransfer::ChannelTransfer(DType dtype, double brightness, double contrast, double top)
    : dtype_(dtype), gain_(std::pow(10.0, contrast / 100.0)), shift_(brightness - 128.0), top_(top) {
    // Display value of the adjusted sample; NaN stays NaN and saturates to 0 below.
    const auto transfer = [this](double d) { return (d + shift_) * gain_ + 128.0; };
    if (dtype == DType::uint8) {
        table8_.resize(256);
        for (std::size_t v = 0; v < table8_.size(); ++v)
            table8_[v] = display_level(transfer(to_display(static_cast<double>(v), top)));
    } else if (dtype == DType::uint16) {
        table16_.resize(65536);
        // These entries go back to sample units through from_display, while the 8-bit table keeps
        // the display level itself.
        for (std::size_t v = 0; v < table16_.size(); ++v) {
            const double d = transfer(to_display(static_cast<double>(v), top));
            // The negated test sends NaN to 0 along with everything not above 0, so lround never
            // receives a NaN from the transfer.
            const double sample = !(d > 0.0) ? 0.0 : from_display(std::min(d, 255.0), top);
            table16_[v] = static_cast<std::uint16_t>(std::min(65535L, std::lround(sample)));
        }
    }
}

void ChannelTransfer::apply(const ImageArray& source, ImageArray& target, std::int64_t channel,
                            const PixelRect& wanted, const RowsAdjusted& adjusted) const {
    check_channel(source, channel);
    // One offset, computed from the source, indexes both buffers, so a different layout would put
    // writes in the wrong place.
    if (target.rows() != source.rows() || target.cols() != source.cols() ||
        target.channels() != source.channels() || target.dtype() != source.dtype())
        throw ValueError("the adjusted image must have the shape and element type of its source");
    // Just the table of the constructor's type is filled; another integer type would look up in an
    // empty one.
    if (source.dtype() != dtype_) throw ValueError("the transfer was made for another element type");
    const PixelRect rect = source.clip(wanted);
    if (rect.empty()) return;

    const std::size_t stride = static_cast<std::size_t>(source.channels());
    const std::size_t width = static_cast<std::size_t>(rect.cols());
    source.visit([&](const auto* src) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(src)>>;
        T* dst = target.data<T>();
        if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t>) {
            // Everything the loop reads lives in locals: a store of 8-bit
            // samples may alias any byte, and would make the compiler read
            // captured values and the table's address again after each one.
            const T* lut;
            if constexpr (std::is_same_v<T, std::uint8_t>)
                lut = table8_.data();
            else
                lut = table16_.data();
            // `at` already includes the channel, so steps of `stride` leave the other channels of
            // the target untouched.
            for_each_row(source, rect, channel, [src, dst, lut, width, stride](std::size_t at) {
                const T* s = src + at;
                T* o = dst + at;
                for (std::size_t i = 0; i < width; ++i) o[i * stride] = lut[s[i * stride]];
            }, adjusted);
        } else {
            const double gain = gain_, shift = shift_, top = top_;
            for_each_row(source, rect, channel, [&, gain, shift, top](std::size_t at) {
                const T* s = src + at;
                T* o = dst + at;
                for (std::size_t i = 0; i < width; ++i) {
                    const double d = (to_display(static_cast<double>(s[i * stride]), top) + shift) * gain + 128.0;
                    // Results are not rounded to levels; they are held between 0 and what
                    // from_display gives for 255, and NaN becomes 0.
                    o[i * stride] = static_cast<T>(!(d > 0.0) ? 0.0 : from_display(std::min(d, 255.0), top));
                }
            }, adjusted);
        }
    });
}

void _adjust(const ImageArray& source, ImageArray& target, std::int64_t channel, const PixelRect& wanted,
             double brightness, double contrast, std::optional<double> given_top, const RowsAdjusted& adjusted) {
    // These checks precede the early return, so a bad channel or a mismatched target throws even
    // when the rectangle is empty.
    check_channel(source, channel);
    if (target.rows() != source.rows() || target.cols() != source.cols() ||
        target.channels() != source.channels() || target.dtype() != source.dtype())
        throw ValueError("the adjusted image must have the shape and element type of its source");
    if (source.clip(wanted).empty()) return;
    // The top comes from the whole channel, not from the rectangle, so that areas adjusted in
    // separate calls share one scale while the source is unchanged.
    const double top = given_top ? *given_top : display_top(source, channel);
    // A 16-bit source costs a table of 65536 entries on each call; a kept ChannelTransfer avoids
    // that for repeated rectangles.
    ChannelTransfer(source.dtype(), brightness, contrast, top).apply(source, target, channel, wanted, adjusted);
}

}  // namespace tarnel::imaging
