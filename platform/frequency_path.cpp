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

namespace {

// The equal steps a segment is cut into, at most a pixel each; infinite for
// a segment longer than any double.
double steps_between(const std::vector<double>& a, const std::vector<double>& b) {
    return std::max(1.0, std::ceil(std::hypot(b[0] - a[0], b[1] - a[1])));
}

}  // namespace

void check_path(const std::vector<std::vector<double>>& path) {
    for (const auto& p : path) {
        if (p.size() != 2) throw ValueError(text::of(p.size()) + " must have two coordinates in each point");
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            throw ValueError("the frequency path's point " + text::of(p) + " is not finite");
    }
    double samples = path.empty() ? 0.0 : 1.0;  // the closing point
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        samples += steps_between(path[i], path[i + 1]);
        if (samples > kMaxPathPoints)
            throw ValueError("the frequency path is too long: sampled a pixel apart it takes more than " +
                             text::of(static_cast<std::int64_t>(kMaxPathPoints)) + " points");
    }
}

std::vector<PathPoint> interpolate_path(const std::vector<std::vector<double>>& path) {
    check_path(path);
    std::vector<PathPoint> out;
    if (path.size() < 2) {
        for (const auto& p : path) out.push_back({p[0], p[1]});
        return out;
    }
    // Bounded by check_path, so the samples fit in what is reserved here.
    std::size_t total = 1;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        total += static_cast<std::size_t>(steps_between(path[i], path[i + 1]));
    out.reserve(total);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const PathPoint a{path[i][0], path[i][1]}, b{path[i + 1][0], path[i + 1][1]};
        const auto steps = static_cast<std::int64_t>(steps_between(path[i], path[i + 1]));
        for (std::int64_t k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(steps);
            out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
        }
    }
    out.push_back({path.back()[0], path.back()[1]});
    return out;
}

namespace {

// Static 2-d tree over the path points, stored as a permutation of their
// indices: the median of each range splits it along the wider axis, and each
// range keeps its bounding box, so a far-away query skips whole ranges.
class PointTree {
public:
    explicit PointTree(const std::vector<PathPoint>& points)
        : points_(points), order_(points.size()), axis_(points.size()), bounds_(points.size()) {
        std::iota(order_.begin(), order_.end(), size_t{0});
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
    struct Bounds {
        double min_x, min_y, max_x, max_y;
    };

    void build(size_t lo, size_t hi) {
        if (lo >= hi) return;
        Bounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (size_t i = lo; i < hi; ++i) {
            const PathPoint& p = points_[order_[i]];
            b.min_x = std::min(b.min_x, p[0]), b.max_x = std::max(b.max_x, p[0]);
            b.min_y = std::min(b.min_y, p[1]), b.max_y = std::max(b.max_y, p[1]);
        }
        const int axis = (b.max_x - b.min_x) >= (b.max_y - b.min_y) ? 0 : 1;
        const size_t mid = lo + (hi - lo) / 2;
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(lo),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(hi), [&](size_t a, size_t c) {
                             return points_[a][static_cast<size_t>(axis)] < points_[c][static_cast<size_t>(axis)];
                         });
        axis_[mid] = axis;
        bounds_[mid] = b;
        build(lo, mid);
        build(mid + 1, hi);
    }

    void search(size_t lo, size_t hi, double x, double y, Best& best) const {
        if (lo >= hi) return;
        const size_t mid = lo + (hi - lo) / 2;
        const Bounds& b = bounds_[mid];
        const double dx = x < b.min_x ? b.min_x - x : x > b.max_x ? x - b.max_x : 0.0;
        const double dy = y < b.min_y ? b.min_y - y : y > b.max_y ? y - b.max_y : 0.0;
        // Equal distances go on, so the lowest index wins a tie.
        if (dx * dx + dy * dy > best.d2) return;

        const size_t index = order_[mid];
        const double px = points_[index][0] - x, py = points_[index][1] - y;
        const double d2 = px * px + py * py;
        if (d2 < best.d2 || (d2 == best.d2 && index < best.index)) best = {d2, index};

        const double diff = axis_[mid] == 0 ? -px : -py;  // query minus median on the split axis
        if (diff <= 0) {
            search(lo, mid, x, y, best);
            search(mid + 1, hi, x, y, best);
        } else {
            search(mid + 1, hi, x, y, best);
            search(lo, mid, x, y, best);
        }
    }

    const std::vector<PathPoint>& points_;
    std::vector<size_t> order_;
    std::vector<int> axis_;
    std::vector<Bounds> bounds_;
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
