#include "platform/frequency_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "state/cell.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::frequency {

std::vector<PathPoint> interpolate_path(const std::vector<std::vector<double>>& path) {
    std::vector<PathPoint> points;
    points.reserve(path.size());
    for (const auto& p : path) {
        if (p.size() != 2) throw ValueError(text::of(p.size()) + " must have two coordinates in each point");
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            throw ValueError("path point " + text::of(p) + " is not finite");
        points.push_back({p[0], p[1]});
    }
    if (points.size() < 2) return points;

    std::vector<PathPoint> out;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const PathPoint a = points[i], b = points[i + 1];
        const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
        const auto steps = static_cast<std::int64_t>(std::max(1.0, std::ceil(length)));
        for (std::int64_t k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(steps);
            out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
        }
    }
    out.push_back(points.back());
    return out;
}

namespace {

// Static 2-d tree over the path points, stored as a permutation of their
// indices: the median of each range splits it along the wider axis.
class PointTree {
public:
    explicit PointTree(const std::vector<PathPoint>& points) : points_(points), order_(points.size()) {
        std::iota(order_.begin(), order_.end(), size_t{0});
        axis_.assign(points.size(), 0);
        build(0, order_.size());
    }

    // Index of the nearest point to (x, y); the lowest index among equals.
    size_t nearest(double x, double y) const {
        if (std::isnan(x) || std::isnan(y)) return 0;  // no distance orders the points
        Best best;
        search(0, order_.size(), x, y, best);
        return best.index;
    }

private:
    struct Best {
        double d2 = std::numeric_limits<double>::infinity();
        size_t index = std::numeric_limits<size_t>::max();
    };

    void build(size_t lo, size_t hi) {
        if (hi - lo <= 1) return;
        double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
        for (size_t i = lo; i < hi; ++i) {
            const PathPoint& p = points_[order_[i]];
            min_x = std::min(min_x, p[0]), max_x = std::max(max_x, p[0]);
            min_y = std::min(min_y, p[1]), max_y = std::max(max_y, p[1]);
        }
        const int axis = (max_x - min_x) >= (max_y - min_y) ? 0 : 1;
        const size_t mid = lo + (hi - lo) / 2;
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(lo),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(hi), [&](size_t a, size_t b) {
                             return points_[a][static_cast<size_t>(axis)] < points_[b][static_cast<size_t>(axis)];
                         });
        axis_[mid] = axis;
        build(lo, mid);
        build(mid + 1, hi);
    }

    void consider(size_t index, double x, double y, Best& best) const {
        const double dx = points_[index][0] - x, dy = points_[index][1] - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best.d2 || (d2 == best.d2 && index < best.index)) best = {d2, index};
    }

    void search(size_t lo, size_t hi, double x, double y, Best& best) const {
        if (lo >= hi) return;
        const size_t mid = lo + (hi - lo) / 2;
        const size_t index = order_[mid];
        consider(index, x, y, best);
        if (hi - lo == 1) return;
        const int axis = axis_[mid];
        const double diff = (axis == 0 ? x : y) - points_[index][static_cast<size_t>(axis)];
        // Points equal to the median on the split axis may lie on either side.
        const bool left_first = diff <= 0;
        if (left_first) search(lo, mid, x, y, best); else search(mid + 1, hi, x, y, best);
        if (diff * diff <= best.d2) {
            if (left_first) search(mid + 1, hi, x, y, best); else search(lo, mid, x, y, best);
        }
    }

    const std::vector<PathPoint>& points_;
    std::vector<size_t> order_;
    std::vector<int> axis_;
};

}  // namespace

std::vector<std::vector<double>> closest_point(const std::vector<std::shared_ptr<Cell>>& cells,
                                               const std::vector<PathPoint>& interpolated) {
    std::vector<std::vector<double>> lines;
    if (interpolated.empty()) return lines;
    const PointTree tree(interpolated);
    lines.reserve(cells.size());
    for (const auto& cell : cells) {
        const auto [cx, cy] = cell->get_cell_center();
        const PathPoint& p = interpolated[tree.nearest(cx, cy)];
        lines.push_back({cx, cy, p[0], p[1]});
    }
    return lines;
}

}  // namespace tarnel::frequency
