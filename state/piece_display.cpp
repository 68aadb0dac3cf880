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
    apply_adjustment(records, {0, image.rows(), 0, image.cols()}, {});
}

void Piece::apply_adjustment(const ChannelAdjustmentList& records, const tarnel::PixelRect& first,
                             const PixelsAdjusted& adjusted) {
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
            // What the whole channel still waits for would land over the live square later.
            _hold_display();
            _display_pending.finish_all();
            tarnel::imaging::RowsAdjusted rows;
            if (adjusted)
                rows = [&](std::int64_t row0, std::int64_t row1) {
                    adjusted(channel, {row0, row1, rect.col0, rect.col1});
                };
            // Counted before the write: a failure part way leaves some pixels written.
            ++_display_writes;
            if (channel < 3) _display_channels[static_cast<std::size_t>(channel)].from_image = false;
            tarnel::imaging::_adjust(image, _display_image_buffer, channel, rect, brightness, contrast,
                                     _display_top(channel), rows);
        } else {
            _check_adjustable_channel(channel);
            adjustments[static_cast<std::size_t>(channel)] = record;
            auto transfer = std::make_shared<const tarnel::imaging::ChannelTransfer>(image.dtype(), brightness,
                                                                                    contrast, _display_top(channel));
            // A buffer not held is read by nobody: the transfer says all until it is.
            if (!_display_held && !image.clip(first).empty()) _hold_display();
            if (_display_held) _display_pending.adjust(channel, transfer, first, adjusted);
            // The whole channel now follows from the image through it.
            _display_channels[static_cast<std::size_t>(channel)] = {true, std::move(transfer)};
        }
    }
}

void Piece::_hold_display() const {
    if (_display_held) return;
    _display_image_buffer = image;  // copied in bands side by side (tarnel::copy_bytes)
    _display_held = true;
    // Each adjusted channel as a step with no pixels first: finished in the background or when read.
    for (std::int64_t c = 0; c < std::min<std::int64_t>(3, image.channels()); ++c)
        if (const auto& transfer = _display_channels[static_cast<std::size_t>(c)].transfer)
            _display_pending.adjust(c, transfer, {});
}

tarnel::ImageArray Piece::_display_block(const tarnel::PixelRect& rect) const {
    if (_display_held) {
        _display_pending.finish(rect);
        return _display_image_buffer.block(rect);
    }
    // Every channel follows from the image through its transfer, if any.
    const tarnel::ImageArray part = image.block(rect);
    tarnel::ImageArray block = part;
    const tarnel::PixelRect whole{0, part.rows(), 0, part.cols()};
    if (whole.empty()) return block;
    for (std::int64_t c = 0; c < std::min<std::int64_t>(3, image.channels()); ++c)
        if (const auto& transfer = _display_channels[static_cast<std::size_t>(c)].transfer)
            transfer->apply(part, block, c, whole);
    return block;
}

const tarnel::ImageArray& Piece::display_image_buffer() const {
    _hold_display();
    _display_pending.finish_all();
    return _display_image_buffer;
}

void Piece::finish_display(const tarnel::PixelRect& rect) const {
    _hold_display();
    _display_pending.finish(rect);
}

Piece::DisplayChannel Piece::display_channel(std::int64_t channel) const {
    if (channel < 0 || channel >= 3) throw tarnel::IndexError("display channel " + of(channel) + " is not shown");
    return _display_channels[static_cast<std::size_t>(channel)];
}

namespace {

// Packs the first three channels into RGB bytes, each channel placed on the
// display scale by its own top.
template <typename T>
void pack_rgb(const T* src, std::size_t pixels, std::size_t channels, const std::vector<double>& tops,
              std::uint8_t* out) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (channels == 3) {
            tarnel::copy_bytes(reinterpret_cast<std::byte*>(out), reinterpret_cast<const std::byte*>(src), pixels * 3);
            return;
        }
    }
    const std::size_t shown = std::min<std::size_t>(channels, 3);
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        for (std::size_t p = 0; p < pixels; ++p)
            for (std::size_t c = 0; c < shown; ++c) out[p * 3 + c] = src[p * channels + c];
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        // One table of display levels per channel over every 16-bit value.
        std::vector<std::vector<std::uint8_t>> levels;
        for (std::size_t c = 0; c < shown; ++c)
            levels.push_back(tarnel::imaging::level_table(tarnel::DType::uint16, tops[c]));
        for (std::size_t p = 0; p < pixels; ++p)
            for (std::size_t c = 0; c < shown; ++c) out[p * 3 + c] = levels[c][src[p * channels + c]];
    } else {
        for (std::size_t p = 0; p < pixels; ++p)
            for (std::size_t c = 0; c < shown; ++c)
                out[p * 3 + c] = tarnel::display_level(
                    tarnel::imaging::to_display(static_cast<double>(src[p * channels + c]), tops[c]));
    }
}

}  // namespace

double Piece::_display_top(std::int64_t channel) const {
    // Kept from the constructor; a piece whose image was replaced since finds it again.
    const auto at = static_cast<std::size_t>(channel);
    if (_display_tops.size() == static_cast<std::size_t>(image.channels()) && at < _display_tops.size())
        return _display_tops[at];
    return tarnel::imaging::display_top(image, channel);
}

QImage Piece::get_image_buffer_as_qimage() const {
    const tarnel::ImageArray& buffer = display_image_buffer();
    const std::int64_t h = buffer.rows(), w = buffer.cols();
    if (h == 0 || w == 0) return QImage();
    if (w > INT_MAX / 3 || h > INT_MAX)
        throw tarnel::ValueError("an image of " + of(h) + " x " + of(w) + " pixels is too large to show");
    const std::size_t pixels = static_cast<std::size_t>(h * w);
    // Channels the image lacks show as 0 (the bytes start zeroed).
    auto bytes = std::make_shared<tarnel::ImageArray>(h, w, 3, tarnel::DType::uint8);
    std::uint8_t* rgb = bytes->data<std::uint8_t>();
    std::vector<double> tops;
    for (std::int64_t c = 0; c < std::min<std::int64_t>(buffer.channels(), 3); ++c) tops.push_back(_display_top(c));
    buffer.visit([&](const auto* src) {
        pack_rgb(src, pixels, static_cast<std::size_t>(buffer.channels()), tops, rgb);
    });
    // The image keeps the bytes alive, and nothing else holds them.
    using Bytes = std::shared_ptr<tarnel::ImageArray>;
    return QImage(
        rgb, static_cast<int>(w), static_cast<int>(h), static_cast<qsizetype>(3 * w), QImage::Format_RGB888,
        [](void* p) { delete static_cast<Bytes*>(p); }, new Bytes(std::move(bytes)));
}
