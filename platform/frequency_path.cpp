#include "platform/frequency_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "state/cell.h"
#include "utils/errors.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace tarnel::frequency {

namespace {

// The equal steps a segment is cut into, at most a pixel each; infinite for
// a segment longer than any double.
double steps_between(const PathPoint& a, const PathPoint& b) {
    return std::max(1.0, std::ceil(std::hypot(b[0] - a[0], b[1] - a[1])));
}

}  // namespace

namespace {

// The number of samples of `path`, once it is known to be at most
// kMaxPathPoints; ValueError for a path check_path refuses.
std::size_t checked_samples(const FlatPath& path) {
    for (const auto& p : path)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            throw ValueError("the frequency path's point [" + text::of(p[0]) + ", " + text::of(p[1]) + "] is not finite");
    double samples = path.empty() ? 0.0 : 1.0;  // the closing point
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        samples += steps_between(path[i], path[i + 1]);
        if (samples > kMaxPathPoints)
            throw ValueError("the frequency path is too long: sampled a pixel apart it takes more than " +
                             text::of(static_cast<std::int64_t>(kMaxPathPoints)) + " points");
    }
    return static_cast<std::size_t>(samples);
}

std::vector<PathPoint> sampled(const FlatPath& path, std::size_t total) {
    if (path.size() < 2) return path.points();
    std::vector<PathPoint> out;
    out.reserve(total);
    // Fresh pages cost a fault each on first touch, most of the time of a long path.
    prefer_huge_pages(out.data(), total * sizeof(PathPoint));
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const PathPoint& a = path[i];
        const PathPoint& b = path[i + 1];
        const auto steps = static_cast<std::int64_t>(steps_between(a, b));
        for (std::int64_t k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(steps);
            out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
        }
    }
    out.push_back(path.back());
    return out;
}

// Whether the samples of a path of `total` samples are its vertices, bit for
// bit: every segment is one step, whose sample a + (b - a) × 0 is a itself
// unless a holds a negative zero (the sum turns it positive).
bool samples_are_vertices(const FlatPath& path, std::size_t total) {
    if (total != path.size()) return false;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        if ((path[i][0] == 0.0 && std::signbit(path[i][0])) || (path[i][1] == 0.0 && std::signbit(path[i][1])))
            return false;
    return true;
}

}  // namespace

void check_path(const FlatPath& path) { checked_samples(path); }

std::vector<PathPoint> interpolate_path(const FlatPath& path) { return sampled(path, checked_samples(path)); }

namespace {

constexpr std::size_t kLeafSamples = 16;

}  // namespace

struct PathSearch::Best {
    double d2 = std::numeric_limits<double>::infinity();
    std::size_t index = std::numeric_limits<std::size_t>::max();
};

PathSearch::PathSearch(std::vector<PathPoint> interpolated)
    : PathSearch(std::make_shared<const std::vector<PathPoint>>(std::move(interpolated))) {}

const std::vector<PathPoint>& PathSearch::samples() const {
    static const std::vector<PathPoint> none;
    return samples_ ? *samples_ : none;
}

PathSearch::PathSearch(std::shared_ptr<const std::vector<PathPoint>> samples) : samples_(std::move(samples)) {
    const std::vector<PathPoint>& points = this->samples();
    const std::size_t n = points.size();
    if (n == 0) return;
    const std::size_t leaves = (n + kLeafSamples - 1) / kLeafSamples;
    boxes_.reserve(2 * leaves + 64);
    prefer_huge_pages(boxes_.data(), boxes_.capacity() * sizeof(Box));
    level_start_.push_back(0);
    for (std::size_t leaf = 0; leaf < leaves; ++leaf) {
        Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (std::size_t i = leaf * kLeafSamples; i < std::min(n, (leaf + 1) * kLeafSamples); ++i) {
            b.min_x = std::min(b.min_x, points[i][0]), b.max_x = std::max(b.max_x, points[i][0]);
            b.min_y = std::min(b.min_y, points[i][1]), b.max_y = std::max(b.max_y, points[i][1]);
        }
        boxes_.push_back(b);
    }
    for (std::size_t below = leaves, start = 0; below > 1; below = (below + 1) / 2) {
        level_start_.push_back(boxes_.size());
        for (std::size_t j = 0; j < below; j += 2) {
            Box b = boxes_[start + j];
            if (j + 1 < below) {
                const Box& c = boxes_[start + j + 1];
                b = {std::min(b.min_x, c.min_x), std::min(b.min_y, c.min_y), std::max(b.max_x, c.max_x),
                     std::max(b.max_y, c.max_y)};
            }
            boxes_.push_back(b);
        }
        start = level_start_.back();
    }
}

PathSearch PathSearch::of_path(const FlatPath& path) {
    const std::size_t total = checked_samples(path);
    // A path with a vertex at every pixel or closer (one imported, or points
    // at one place) is its own samples: they are shared, not copied.
    PathSearch search = samples_are_vertices(path, total) ? PathSearch(path.shared_points())
                                                          : PathSearch(sampled(path, total));
    search.made_from_ = path.stamp();
    search.of_path_ = true;
    return search;
}

bool PathSearch::made_from(const FlatPath& path) const { return of_path_ && path.stamp() == made_from_; }

std::size_t PathSearch::nodes_at(std::size_t level) const {
    const std::size_t end = level + 1 < level_start_.size() ? level_start_[level + 1] : boxes_.size();
    return end - level_start_[level];
}

void PathSearch::search(std::size_t level, std::size_t node, double x, double y, Best& best) const {
    if (level == 0) {
        const std::vector<PathPoint>& points = samples();
        const std::size_t end = std::min(points.size(), (node + 1) * kLeafSamples);
        for (std::size_t i = node * kLeafSamples; i < end; ++i) {
            const double px = points[i][0] - x, py = points[i][1] - y;
            const double d2 = px * px + py * py;
            if (d2 < best.d2 || (d2 == best.d2 && i < best.index)) best = {d2, i};
        }
        return;
    }
    // The nearer box first, the earlier on equal distance. A box's distance
    // is at most that of every sample in it, to the last bit (a rounded
    // difference never exceeds the difference of a point farther out).
    struct Child {
        std::size_t node;
        double d2;
        std::size_t first;  // its earliest sample
    };
    Child children[2];
    std::size_t count = 0;
    for (std::size_t c = 2 * node; c < std::min(2 * node + 2, nodes_at(level - 1)); ++c) {
        const Box& b = boxes_[level_start_[level - 1] + c];
        const double dx = x < b.min_x ? b.min_x - x : x > b.max_x ? x - b.max_x : 0.0;
        const double dy = y < b.min_y ? b.min_y - y : y > b.max_y ? y - b.max_y : 0.0;
        children[count++] = {c, dx * dx + dy * dy, (c << (level - 1)) * kLeafSamples};
    }
    if (count == 2 && children[1].d2 < children[0].d2) std::swap(children[0], children[1]);
    for (std::size_t k = 0; k < count; ++k) {
        const Child& c = children[k];
        // Farther, or as far and only after the best: nothing in it can win.
        if (c.d2 > best.d2 || (c.d2 == best.d2 && c.first > best.index)) continue;
        search(level - 1, c.node, x, y, best);
    }
}

std::size_t PathSearch::nearest(double x, double y) const {
    if (std::isnan(x) || std::isnan(y)) return 0;  // no distance orders the points
    Best best;
    search(level_start_.size() - 1, 0, x, y, best);
    return best.index < samples().size() ? best.index : 0;
}

std::vector<std::vector<double>> PathSearch::lines(const std::vector<std::shared_ptr<Cell>>& cells) const {
    std::vector<std::vector<double>> lines;
    const std::vector<PathPoint>& points = samples();
    if (points.empty()) return lines;
    lines.reserve(cells.size());
    for (const auto& cell : cells) {
        const auto [cx, cy] = cell->get_cell_center();
        const PathPoint& p = points[nearest(cx, cy)];
        lines.push_back({cx, cy, p[0], p[1]});
    }
    return lines;
}

std::vector<std::vector<double>> closest_point(const std::vector<std::shared_ptr<Cell>>& cells,
                                               const std::vector<PathPoint>& interpolated) {
    if (interpolated.empty() || cells.empty()) return {};
    return PathSearch(interpolated).lines(cells);
}

}  // namespace tarnel::frequency
