// The display buffer of a piece: channel adjustments and the RGB image the
// canvas shows.
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstring>
#include <iostream>
#include <type_traits>

#include "platform/imaging.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/rounding.h"
#include "utils/text_form.h"

using tarnel::text::of;

void Piece::_check_adjustable_channel(std::int64_t channel) const {
    if (channel < 0 || channel >= static_cast<std::int64_t>(adjustments.size()) || channel >= image.channels())
        throw tarnel::IndexError("list index out of range: channel " + of(channel) + " of an image with " +
                                 of(image.channels()) + " channels");
}

tarnel::PixelRect Piece::_live_rect() const {
    if (!live_area) throw tarnel::ValueError("there is no live area");
    std::array<std::int64_t, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double x = (*live_area)[i];
        if (!std::isfinite(x)) throw tarnel::ValueError("the live area " + of(*live_area) + " is not finite");
        // Far outside the image is as good as at its edge.
        v[i] = static_cast<std::int64_t>(std::clamp(tarnel::round_half_even(x), -1e15, 1e15));
    }
    return image.clip({v[1], v[3], v[0], v[2]});
}

void Piece::apply_adjustment(const ChannelAdjustmentPtr& adjustment) {
    apply_adjustment(ChannelAdjustmentList{adjustment});
}

void Piece::apply_adjustment(const ChannelAdjustmentList& records) {
    // Each record completely before the next; a failure leaves the earlier ones applied.
    for (const ChannelAdjustmentPtr& record : records) {
        if (!record) throw tarnel::ValueError("adjustment record must not be none");
        const double brightness = record->brightness.as_double();
        const double contrast = record->contrast.as_double();
        const std::int64_t channel = record->channel;
        if (live_mode) {
            std::cout << (live_area ? of(*live_area) : std::string("[]")) << std::endl;
            _check_adjustable_channel(channel);
            live_adjustments[static_cast<std::size_t>(channel)] = record;
            const tarnel::PixelRect rect = _live_rect();
            tarnel::imaging::_adjust(image, _display_image_buffer, channel, rect, brightness, contrast);
        } else {
            _check_adjustable_channel(channel);
            adjustments[static_cast<std::size_t>(channel)] = record;
            tarnel::imaging::_adjust(image, _display_image_buffer, channel,
                                     {0, image.rows(), 0, image.cols()}, brightness, contrast);
        }
    }
}

namespace {

// Display level of a 16-bit sample, v / 257 rounded down: exact for every
// 16-bit value, and plain arithmetic, so the packing loop vectorises.
inline std::uint8_t uint16_level(std::uint16_t v) {
    return static_cast<std::uint8_t>((std::uint32_t{v} * 65281u) >> 24);
}

template <typename T>
void pack_rgb(const T* src, std::size_t pixels, std::size_t channels, double scale, std::uint8_t* out) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (channels == 3) {
            std::memcpy(out, src, pixels * 3);
            return;
        }
    }
    if constexpr (std::is_same_v<T, std::uint16_t>) {
        if (channels == 3) {
            for (std::size_t i = 0; i < pixels * 3; ++i) out[i] = uint16_level(src[i]);
            return;
        }
    }
    const std::size_t shown = std::min<std::size_t>(channels, 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* s = src + p * channels;
        std::uint8_t* o = out + p * 3;
        for (std::size_t c = 0; c < shown; ++c) {
            if constexpr (std::is_same_v<T, std::uint8_t>)
                o[c] = s[c];
            else if constexpr (std::is_same_v<T, std::uint16_t>)
                o[c] = uint16_level(s[c]);
            else
                o[c] = tarnel::display_level(static_cast<double>(s[c]) * scale);
        }
    }
}

}  // namespace

QImage Piece::get_image_buffer_as_qimage() const {
    const tarnel::ImageArray& buffer = _display_image_buffer;
    const std::int64_t h = buffer.rows(), w = buffer.cols();
    if (h == 0 || w == 0) return QImage();
    if (w > INT_MAX / 3 || h > INT_MAX)
        throw tarnel::ValueError("an image of " + of(h) + " x " + of(w) + " pixels is too large to show");
    const std::size_t pixels = static_cast<std::size_t>(h * w);
    // Channels the image lacks show as 0 (the bytes start zeroed).
    if (!_shown_rgb || _shown_rgb.use_count() > 1 || _shown_rgb->size() != pixels * 3)
        _shown_rgb = std::make_shared<std::vector<std::uint8_t>>(pixels * 3);
    std::uint8_t* rgb = _shown_rgb->data();
    const double scale = tarnel::display_scale(buffer.dtype());
    buffer.visit([&](const auto* src) {
        pack_rgb(src, pixels, static_cast<std::size_t>(buffer.channels()), scale, rgb);
    });
    // The image keeps the bytes alive; while it lives they are not filled again.
    using Bytes = std::shared_ptr<std::vector<std::uint8_t>>;
    return QImage(
        rgb, static_cast<int>(w), static_cast<int>(h), static_cast<qsizetype>(3 * w), QImage::Format_RGB888,
        [](void* p) { delete static_cast<Bytes*>(p); }, new Bytes(_shown_rgb));
}
