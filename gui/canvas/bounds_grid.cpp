#include "gui/canvas/bounds_grid.h"

#include <algorithm>
#include <cmath>

#include "utils/places_in_order.h"

namespace tarnel::paint {

namespace {

bool touches(const BoundsGrid::Bounds& b, const std::vector<double>& w) {
    return b[2] >= w[0] && b[0] <= w[2] && b[3] >= w[1] && b[1] <= w[3];
}

bool filable(const BoundsGrid::Bounds& b) {
    return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

}  // namespace

void BoundsGrid::build(const std::vector<Bounds>& bounds) {
    starts_.clear();
    filed_.clear();
    loose_.clear();
    added_.clear();
    columns_ = rows_ = 0;
    filed_end_ = bounds.size();
    double x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    x0_ = y0_ = HUGE_VAL;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const Bounds& b = bounds[i];
        if (!filable(b)) {
            loose_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        x0_ = std::min(x0_, b[0]);
        y0_ = std::min(y0_, b[1]);
        x1 = std::max(x1, b[2]);
        y1 = std::max(y1, b[3]);
    }
    if (x1 < x0_ || y1 < y0_) return;
    // About four bounds a square, at most 256 squares a side.
    const double width = std::max(x1 - x0_, 1.0), height = std::max(y1 - y0_, 1.0);
    const double squares = std::clamp(static_cast<double>(bounds.size()) / 4.0, 1.0, 65536.0);
    side_ = std::max(std::sqrt(width * height / squares), std::max(width, height) / 256.0);
    columns_ = std::clamp(static_cast<int>(width / side_) + 1, 1, 257);
    rows_ = std::clamp(static_cast<int>(height / side_) + 1, 1, 257);
    // Each bounds' square, most bounds lying in one; kSpread for those over several.
    constexpr std::uint32_t kLoose = ~std::uint32_t(0), kSpread = kLoose - 1;
    // Squares found as a window's are (touching): the same sums, which keep
    // the order of the places they are taken of.
    per_ = 1.0 / side_;
    const auto column = [&](double x) { return std::min(static_cast<int>((x - x0_) * per_), columns_ - 1); };
    const auto row = [&](double y) { return std::min(static_cast<int>((y - y0_) * per_), rows_ - 1); };
    std::vector<std::uint32_t> square(bounds.size(), kLoose);
    starts_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_) + 1, 0);
    const auto each_square = [&](const Bounds& b, const auto& f) {
        for (int r = row(b[1]), r1 = row(b[3]); r <= r1; ++r)
            for (int c = column(b[0]), c1 = column(b[2]); c <= c1; ++c) f(static_cast<std::size_t>(r * columns_ + c));
    };
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const Bounds& b = bounds[i];
        if (!filable(b)) continue;
        const int c0 = column(b[0]), r0 = row(b[1]);
        if (c0 == column(b[2]) && r0 == row(b[3])) {
            square[i] = static_cast<std::uint32_t>(r0 * columns_ + c0);
            ++starts_[square[i] + 1];
        } else {
            square[i] = kSpread;
            each_square(b, [&](std::size_t q) { ++starts_[q + 1]; });
        }
    }
    for (std::size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
    filed_.resize(starts_.back());
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (square[i] < kSpread)
            filed_[next[square[i]]++] = static_cast<std::uint32_t>(i);
        else if (square[i] == kSpread)
            each_square(bounds[i], [&](std::size_t q) { filed_[next[q]++] = static_cast<std::uint32_t>(i); });
    }
}

void BoundsGrid::renumber(std::size_t first, const std::vector<std::uint32_t>& to) {
    const auto place = [&](std::uint32_t i) { return i < first ? i : to[i - first]; };
    const auto keep = [&](std::vector<std::uint32_t>& places) {
        std::size_t kept = 0;
        for (const std::uint32_t i : places)
            if (place(i) != kGone) places[kept++] = place(i);
        places.resize(kept);
    };
    keep(added_);
    // Only added bounds moved: the squares and the loose ones stay as filed.
    if (first >= filed_end_) return;
    keep(loose_);
    // Each square's places stay in order: the bounds keep theirs.
    std::size_t kept = 0, end = 0;
    for (std::size_t q = 0; q + 1 < starts_.size(); ++q) {
        const std::uint32_t from = starts_[q], last = starts_[q + 1];
        starts_[q] = static_cast<std::uint32_t>(kept);
        for (std::uint32_t k = from; k < last; ++k)
            if (place(filed_[k]) != kGone) {
                filed_[kept++] = place(filed_[k]);
                end = std::max<std::size_t>(end, filed_[kept - 1] + std::size_t{1});
            }
    }
    if (!starts_.empty()) starts_.back() = static_cast<std::uint32_t>(kept);
    filed_.resize(kept);
    for (const std::uint32_t i : loose_) end = std::max<std::size_t>(end, i + std::size_t{1});
    filed_end_ = end;
}

std::vector<std::size_t> BoundsGrid::touching(const std::vector<Bounds>& bounds, const std::vector<double>& window,
                                              std::size_t from) const {
    std::vector<std::size_t> out;
    if (from > 0) {
        // The last few (a threshold step's) are tried one by one.
        if ((bounds.size() - std::min(from, bounds.size())) * 4 <= bounds.size()) {
            for (std::size_t i = from; i < bounds.size(); ++i)
                if (touches(bounds[i], window)) out.push_back(i);
            return out;
        }
        out = touching(bounds, window);
        out.erase(out.begin(), std::lower_bound(out.begin(), out.end(), from));
        return out;
    }
    const auto scan = [&] {
        for (std::size_t i = 0; i < bounds.size(); ++i)
            if (touches(bounds[i], window)) out.push_back(i);
        return out;
    };
    if (columns_ == 0 || window.size() != 4 ||
        !(std::isfinite(window[0]) && std::isfinite(window[1]) && std::isfinite(window[2]) && std::isfinite(window[3])))
        return scan();
    for (const auto* places : {&loose_, &added_})
        for (std::uint32_t i : *places)
            if (touches(bounds[i], window)) out.push_back(i);
    if (!(window[2] >= x0_ && window[3] >= y0_)) {
        std::sort(out.begin(), out.end());
        return out;
    }
    const auto square = [&](double v, double origin, int count) {
        return static_cast<int>(std::clamp((v - origin) * per_, 0.0, static_cast<double>(count - 1)));
    };
    const int c0 = square(window[0], x0_, columns_), c1 = square(window[2], x0_, columns_);
    const int r0 = square(window[1], y0_, rows_), r1 = square(window[3], y0_, rows_);
    // Over most of the squares, one pass over all is as quick and in order.
    if (static_cast<std::int64_t>(c1 - c0 + 1) * (r1 - r0 + 1) * 2 > static_cast<std::int64_t>(columns_) * rows_) {
        out.clear();
        return scan();
    }
    // A bounds filed under a square strictly inside the window's squares
    // touches the window: its squares are found by the same sums as the
    // window's, which keep the order of the places they are taken of, so
    // its far edge lies past the window's near one and its near edge before
    // the far one. Only the squares at the window's edges are tried (a
    // band at the fit would read the bounds of every mark it draws, far
    // apart in memory).
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t square = static_cast<std::size_t>(r * columns_ + c);
            const std::uint32_t first = starts_[square], last = starts_[square + 1];
            if (r > r0 && r < r1 && c > c0 && c < c1) {
                out.insert(out.end(), filed_.begin() + first, filed_.begin() + last);
                continue;
            }
            for (std::uint32_t k = first; k < last; ++k)
                if (touches(bounds[filed_[k]], window)) out.push_back(filed_[k]);
        }
    tarnel::places_in_order(out, bounds.size());
    return out;
}

}  // namespace tarnel::paint
