#pragma once
// Which parts of the canvas's 32-bit image lag behind the piece's display
// buffer, channel by channel. An adjustment step changes one channel of the
// whole image, but a frame shows only the part in view: that part is brought
// up to date before the frame, the rest when a frame shows it. The image is
// cut into square tiles, each with the channels (bit c: channel c) it lags in.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "utils/image_array.h"

namespace tarnel::paint {

class LaggingTiles {
public:
    static constexpr std::int64_t side = 64;  // pixels per tile edge

    // An image of rows × cols pixels, up to date everywhere.
    void reset(std::int64_t rows, std::int64_t cols) {
        rows_ = std::max<std::int64_t>(rows, 0);
        cols_ = std::max<std::int64_t>(cols, 0);
        tile_rows_ = (rows_ + side - 1) / side;
        tile_cols_ = (cols_ + side - 1) / side;
        lag_.assign(static_cast<std::size_t>(tile_rows_ * tile_cols_), 0);
        lagging_ = 0;
    }

    // The channels `channels` of every tile that meets `rect` lag behind.
    void mark(const PixelRect& rect, unsigned channels) {
        const auto [t0, t1, u0, u1] = tiles_of(rect);
        for (std::int64_t t = t0; t < t1; ++t)
            for (std::int64_t u = u0; u < u1; ++u) {
                std::uint8_t& lag = lag_[static_cast<std::size_t>(t * tile_cols_ + u)];
                if (!lag && channels) ++lagging_;
                lag = static_cast<std::uint8_t>(lag | channels);
            }
    }

    // The lagging parts of the tiles that meet `rect`, as runs of
    // neighbouring tiles along a row of tiles that lag in the same channels
    // (each run with those channels); they count as up to date from now on.
    std::vector<std::pair<PixelRect, unsigned>> take(const PixelRect& rect) {
        std::vector<std::pair<PixelRect, unsigned>> out;
        if (!lagging_) return out;
        const auto [t0, t1, u0, u1] = tiles_of(rect);
        for (std::int64_t t = t0; t < t1; ++t)
            for (std::int64_t u = u0; u < u1;) {
                const unsigned lag = lag_[static_cast<std::size_t>(t * tile_cols_ + u)];
                std::int64_t end = u;
                while (end < u1 && lag_[static_cast<std::size_t>(t * tile_cols_ + end)] == lag) {
                    if (lag) {
                        lag_[static_cast<std::size_t>(t * tile_cols_ + end)] = 0;
                        --lagging_;
                    }
                    ++end;
                }
                if (lag)
                    out.push_back({PixelRect{t * side, std::min(rows_, (t + 1) * side), u * side,
                                             std::min(cols_, end * side)},
                                   lag});
                u = end;
            }
        return out;
    }

    // Every lagging part of the image (take over the whole image).
    std::vector<std::pair<PixelRect, unsigned>> take_all() { return take({0, rows_, 0, cols_}); }

    bool any() const { return lagging_ > 0; }

private:
    // Tile rows [t0, t1) and tile columns [u0, u1) that meet rect.
    struct Span {
        std::int64_t t0, t1, u0, u1;
    };
    Span tiles_of(const PixelRect& rect) const {
        const std::int64_t r0 = std::clamp<std::int64_t>(rect.row0, 0, rows_);
        const std::int64_t r1 = std::clamp<std::int64_t>(rect.row1, 0, rows_);
        const std::int64_t c0 = std::clamp<std::int64_t>(rect.col0, 0, cols_);
        const std::int64_t c1 = std::clamp<std::int64_t>(rect.col1, 0, cols_);
        if (r1 <= r0 || c1 <= c0) return {0, 0, 0, 0};
        return {r0 / side, (r1 + side - 1) / side, c0 / side, (c1 + side - 1) / side};
    }

    std::int64_t rows_ = 0, cols_ = 0, tile_rows_ = 0, tile_cols_ = 0;
    std::vector<std::uint8_t> lag_;  // by tile, row-major
    std::int64_t lagging_ = 0;       // tiles lagging in some channel
};

}  // namespace tarnel::paint
