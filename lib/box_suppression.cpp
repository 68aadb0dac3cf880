/*
 * Performs greedy non-maximum suppression: boxes are visited from the highest score down, and each
 * kept box removes later ones whose IoU with it exceeds a threshold. The constructor does the work
 * that does not depend on the threshold: it sorts the boxes, files them in a grid and, if there
 * are not too many, lists the overlapping pairs. keep then picks the pair lists, the grid or a
 * plain scan for a given threshold. The three routes share greedy_walk and the same IoU
 * expression, so they differ in cost and not in result.
 */
#include "lib/box_suppression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel {
namespace {

bool is_finite(const Box& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

// The IoU of two finite boxes. The grid and the plain scan both use this one
// expression, so they agree to the last bit.
inline float finite_iou(const Box& a, const Box& b) {
    // A gap between the boxes gives a negative difference. Clamping each side to 0 stops two
    // negative ones from multiplying into a positive area.
    const float w = std::max(0.0f, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
    const float h = std::max(0.0f, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
    const float inter = w * h;
    const float area_a = (a.x1 - a.x0) * (a.y1 - a.y0);
    const float area_b = (b.x1 - b.x0) * (b.y1 - b.y0);
    // For the squares (0,0,2,2) and (1,1,3,3) the intersection is 1 and the union 4 + 4 - 1 = 7,
    // so the IoU is about 0.143.
    return inter / (area_a + area_b - inter);
}

// Only a box with positive width and height can overlap another one.
bool has_interior(const Box& b) { return is_finite(b) && b.x1 > b.x0 && b.y1 > b.y0; }

// The greedy rule: each box in visiting order that no earlier kept box
// suppressed is kept, and then suppresses later boxes through
// `suppress_after(its position, its index, suppressed)`.
template <typename SuppressAfter>
std::vector<std::uint8_t> greedy_walk(const std::vector<std::uint32_t>& order, SuppressAfter&& suppress_after) {
    // Both flag arrays are indexed by the box's place in the input, not by visiting position. A
    // suppressed box suppresses nothing itself: if A overlaps B and B overlaps C, but A does not
    // overlap C, then A and C are kept.
    const std::size_t n = order.size();
    std::vector<std::uint8_t> kept(n, 0), suppressed(n, 0);
    for (std::size_t pos = 0; pos < n; ++pos) {
        const std::uint32_t i = order[pos];
        if (suppressed[i]) continue;
        kept[i] = 1;
        suppress_after(pos, i, suppressed);
    }
    return kept;
}

}  // namespace

float box_iou(const Box& a, const Box& b) {
    if (!is_finite(a) || !is_finite(b)) return 0.0f;
    return finite_iou(a, b);
}

// The scores serve for sorting only and are not retained; the boxes are, since keep reads them for
// every threshold.
SuppressionIndex::SuppressionIndex(std::vector<Box> boxes, std::vector<float> scores) : boxes_(std::move(boxes)) {
    if (boxes_.size() != scores.size())
        throw ValueError("suppression needs one score per box, not " + text::of(scores.size()) + " scores for " +
                         text::of(boxes_.size()) + " boxes");
    // Indices and positions are stored in 32 bits, and the largest value is reserved as the "not
    // seen yet" mark in the seen arrays.
    if (boxes_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw ValueError("too many boxes for suppression: " + text::of(boxes_.size()));
    const std::size_t n = boxes_.size();

    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    // A NaN score ranks with minus infinity, at the end. Comparing NaN directly would break the
    // strict ordering that the sort requires.
    auto key = [&](std::uint32_t k) {
        const float s = scores[k];
        return std::isnan(s) ? -std::numeric_limits<float>::infinity() : s;
    };
    // Stable, so equal scores are visited in input order and the result is repeatable.
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) > key(b); });
    // The inverse of order_: scores 0.2, 0.9, 0.5 give order_ 1, 2, 0 and rank_ 2, 0, 1.
    rank_.resize(n);
    for (std::size_t pos = 0; pos < n; ++pos) rank_[order_[pos]] = static_cast<std::uint32_t>(pos);
    finite_.resize(n);
    for (std::size_t k = 0; k < n; ++k) finite_[k] = is_finite(boxes_[k]);

    // Grid over the boxes with an interior; its cell is about the typical box.
    std::vector<float> extents;
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const Box& b : boxes_) {
        if (!has_interior(b)) continue;
        extents.push_back(std::max(b.x1 - b.x0, b.y1 - b.y0));
        min_x = std::min<double>(min_x, b.x0), max_x = std::max<double>(max_x, b.x1);
        min_y = std::min<double>(min_y, b.y0), max_y = std::max<double>(max_y, b.y1);
    }
    if (extents.empty()) return;
    // Finds the median of the longer sides without a full sort. Of 4, 10, 6, 8 it takes element 2
    // in sorted order, which is 8.
    std::nth_element(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2),
                     extents.end());
    double cell = std::max<double>(extents[extents.size() / 2], 1e-6);
    // Small boxes scattered over a wide area would need a huge grid, so the cell is doubled until
    // the grid fits. For 100 boxes the limit is 464 cells.
    const double max_cells = 4.0 * static_cast<double>(extents.size()) + 64.0;
    auto cells_along = [](double span, double c) { return std::floor(span / c) + 1.0; };
    while (cells_along(max_x - min_x, cell) * cells_along(max_y - min_y, cell) > max_cells) cell *= 2.0;
    origin_x_ = static_cast<float>(min_x);
    origin_y_ = static_cast<float>(min_y);
    cell_ = static_cast<float>(cell);
    // Counted again with the float cell_, because that rounded value is what cells_of divides by.
    nx_ = static_cast<std::int64_t>(cells_along(max_x - min_x, cell_));
    ny_ = static_cast<std::int64_t>(cells_along(max_y - min_y, cell_));

    std::vector<std::uint32_t> counts(static_cast<std::size_t>(nx_ * ny_) + 1, 0);
    // A box is entered in every cell it touches, so the total is worked out before any memory is
    // taken for the entries.
    double entries = 0;
    for (const Box& b : boxes_) {
        if (!has_interior(b)) continue;
        const CellRange c = cells_of(b);
        entries += double(c.col1 - c.col0 + 1) * double(c.row1 - c.row0 + 1);
    }
    // Mostly huge boxes: the grid would not help, the plain scan serves.
    if (entries > 32.0 * static_cast<double>(n) + 1024.0) {
        // A zero nx_ is the sign by which keep falls back to the plain scan.
        nx_ = ny_ = 0;
        return;
    }
    for (const Box& b : boxes_) {
        if (!has_interior(b)) continue;
        const CellRange c = cells_of(b);
        for (std::int64_t i = c.col0; i <= c.col1; ++i)
            for (std::int64_t j = c.row0; j <= c.row1; ++j) ++counts[static_cast<std::size_t>(i * ny_ + j)];
    }
    // Cell c owns the entries from cell_start_[c] up to cell_start_[c + 1]. The counts 2, 0, 3
    // with the spare zero behind them become 0, 2, 2, 5, so the last cell has an end as well.
    cell_start_.assign(counts.size(), 0);
    std::partial_sum(counts.begin(), counts.end() - 1, cell_start_.begin() + 1);
    cell_boxes_.resize(cell_start_.back());
    // A separate write cursor per cell, so that cell_start_ stays intact while the entries are
    // filled in.
    std::vector<std::uint32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
        const Box& b = boxes_[k];
        if (!has_interior(b)) continue;
        const CellRange c = cells_of(b);
        for (std::int64_t i = c.col0; i <= c.col1; ++i)
            for (std::int64_t j = c.row0; j <= c.row1; ++j)
                cell_boxes_[fill[static_cast<std::size_t>(i * ny_ + j)]++] = static_cast<std::uint32_t>(k);
    }
    // Needs the finished grid, which it walks. The budget grows with the number of boxes: 2624 for
    // 100.
    find_overlaps(16 * n + 1024);
}

// Visits each box that shares a cell with the one at pos and comes later in the order. That box
// must have an interior, as cells_of cannot convert a NaN coordinate. The return value counts the
// entries looked at, including those passed over, as a measure of the work done.
template <typename Skip, typename Visit>
std::size_t SuppressionIndex::each_later_neighbour(std::size_t pos, std::vector<std::uint32_t>& seen, Skip&& skip,
                                                   Visit&& visit) const {
    const CellRange c = cells_of(boxes_[order_[pos]]);
    std::size_t visited = 0;
    for (std::int64_t cx = c.col0; cx <= c.col1; ++cx)
        for (std::int64_t cy = c.row0; cy <= c.row1; ++cy) {
            const std::size_t cell = static_cast<std::size_t>(cx * ny_ + cy);
            visited += cell_start_[cell + 1] - cell_start_[cell];
            for (std::uint32_t e = cell_start_[cell]; e < cell_start_[cell + 1]; ++e) {
                const std::uint32_t j = cell_boxes_[e];
                // Two boxes may share several cells. Stamping seen[j] with pos lets j through once
                // per walk, and the array needs no clearing between positions.
                if (rank_[j] <= pos || seen[j] == pos || skip(j)) continue;
                seen[j] = static_cast<std::uint32_t>(pos);
                visit(j);
            }
        }
    return visited;
}

// Stores every overlapping pair with its IoU, grouped by the visiting position of the earlier box.
// The lists are built in locals and moved into the members at the end, so giving up leaves
// overlap_start_ empty and keep uses the grid.
void SuppressionIndex::find_overlaps(std::size_t budget) {
    const std::size_t n = boxes_.size();
    std::vector<std::uint32_t> start(n + 1, 0), partner;
    std::vector<float> iou;
    std::vector<std::uint32_t> seen(n, std::numeric_limits<std::uint32_t>::max());
    std::size_t visited = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
        start[pos] = static_cast<std::uint32_t>(partner.size());
        const Box& a = boxes_[order_[pos]];
        if (!has_interior(a)) continue;
        visited += each_later_neighbour(
            pos, seen, [](std::uint32_t) { return false; },
            [&](std::uint32_t j) {
                // Only an IoU above 0 can be above a threshold of 0 or more.
                const float v = finite_iou(a, boxes_[j]);
                if (!(v > 0.0f)) return;
                partner.push_back(j);
                iou.push_back(v);
            });
        if (partner.size() > budget || visited > budget) return;  // crowded: each run uses the grid
    }
    // Closes the last group. It also makes the array non-empty when no boxes overlap, which is
    // what keep tests for.
    start[n] = static_cast<std::uint32_t>(partner.size());
    overlap_start_ = std::move(start);
    overlap_box_ = std::move(partner);
    overlap_iou_ = std::move(iou);
}

// Gives the inclusive range of columns and rows a box touches: with origin 0 and cell 10, x from 5
// to 25 covers columns 0 to 2. Both edges go through the same non-decreasing mapping, so boxes
// with a common point get a common cell. The clamp catches edges that rounding pushes past the
// grid.
SuppressionIndex::CellRange SuppressionIndex::cells_of(const Box& b) const {
    auto index = [](float v, float origin, float cell, std::int64_t count) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((double(v) - origin) / cell)), 0,
                                        count - 1);
    };
    return {index(b.x0, origin_x_, cell_, nx_), index(b.x1, origin_x_, cell_, nx_),
            index(b.y0, origin_y_, cell_, ny_), index(b.y1, origin_y_, cell_, ny_)};
}

std::vector<std::uint8_t> SuppressionIndex::keep(double iou_threshold) const {
    // Below zero, boxes that do not touch suppress each other too (IoU 0 is
    // above the threshold): only the plain scan sees those pairs.
    if (iou_threshold < 0.0 || nx_ == 0) return keep_by_scan(iou_threshold);
    if (!overlap_start_.empty()) return keep_by_overlaps(iou_threshold);
    return keep_by_grid(iou_threshold);
}

std::vector<std::uint8_t> SuppressionIndex::keep_by_scan(double iou_threshold) const {
    const std::size_t n = boxes_.size();
    return greedy_walk(order_, [&](std::size_t pos, std::uint32_t i, std::vector<std::uint8_t>& suppressed) {
        for (std::size_t later = pos + 1; later < n; ++later) {
            const std::uint32_t j = order_[later];
            if (suppressed[j]) continue;
            // A box with a non-finite coordinate counts as IoU 0 with every other, so it takes
            // part only when the threshold is negative.
            const float iou = finite_[i] && finite_[j] ? finite_iou(boxes_[i], boxes_[j]) : 0.0f;
            // The comparison is strict: a pair whose IoU equals the threshold does not suppress.
            if (static_cast<double>(iou) > iou_threshold) suppressed[j] = 1;
        }
    });
}

std::vector<std::uint8_t> SuppressionIndex::keep_by_grid(double iou_threshold) const {
    // With a threshold of 0 or more, only boxes whose interiors overlap can
    // suppress one another, and those share a grid cell.
    std::vector<std::uint32_t> seen(boxes_.size(), std::numeric_limits<std::uint32_t>::max());
    return greedy_walk(order_, [&](std::size_t pos, std::uint32_t i, std::vector<std::uint8_t>& suppressed) {
        const Box& a = boxes_[i];
        // Such a box is not in the grid either, so it is kept and suppresses nothing.
        if (!has_interior(a)) return;
        each_later_neighbour(
            pos, seen, [&](std::uint32_t j) { return suppressed[j] != 0; },
            [&](std::uint32_t j) {
                if (static_cast<double>(finite_iou(a, boxes_[j])) > iou_threshold) suppressed[j] = 1;
            });
    });
}

std::vector<std::uint8_t> SuppressionIndex::keep_by_overlaps(double iou_threshold) const {
    // The pairs the grid run would test with an IoU above 0, and their IoU as
    // it computes them: the same comparisons, so the same boxes are kept.
    return greedy_walk(order_, [&](std::size_t pos, std::uint32_t, std::vector<std::uint8_t>& suppressed) {
        // Groups follow the visiting position, while overlap_box_ holds input indices, as
        // suppressed expects.
        for (std::uint32_t e = overlap_start_[pos]; e < overlap_start_[pos + 1]; ++e)
            if (static_cast<double>(overlap_iou_[e]) > iou_threshold) suppressed[overlap_box_[e]] = 1;
    });
}

// For a single threshold. To try several on the same boxes, build one SuppressionIndex and call
// keep repeatedly, which saves the sorting and the grid.
std::vector<std::uint8_t> greedy_nms(std::vector<Box> boxes, std::vector<float> scores, double iou_threshold) {
    return SuppressionIndex(std::move(boxes), std::move(scores)).keep(iou_threshold);
}

}  // namespace tarnel
