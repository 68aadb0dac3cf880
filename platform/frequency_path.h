#pragma once
// Geometry of the tonotopic frequency path: resampling the drawn polyline and
// giving each cell its line to the nearest point of the path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/flat_path.h"

class Cell;

namespace tarnel::frequency {

// The most points a path is sampled at. A fixed cap rather than one from the
// piece's image: the path alone is given, and a path may leave its image.
// At one point a pixel it is a path crossing an image 100 000 pixels wide
// forty times, far beyond any cochlea drawn on one; past it only coordinates
// no image holds remain, whose samples would fill the memory.
inline constexpr double kMaxPathPoints = 4'000'000;

// Refuses with ValueError, in time linear in its points and without
// allocating, a path that interpolate_path cannot sample: a point with a
// coordinate that is not finite, or more than kMaxPathPoints samples.
void check_path(const FlatPath& path);

// The polyline through `path` ([x, y] points, base to apex) resampled at about
// one pixel: every segment is cut into ceil(length) equal steps and the last
// point closes the path. An empty path gives no points, a single point itself.
// A path check_path refuses is refused before anything is sampled.
std::vector<PathPoint> interpolate_path(const FlatPath& path);

// The nearest-point search over a sampled path, made once and asked for any
// number of cells. The samples stay flat and in their order (two doubles a
// point; those of a path whose vertices are its samples are the path's own
// points, shared); above them sits a hierarchy of bounding boxes, one over every 16
// consecutive samples, one over every two boxes of the level below, and so
// on. Consecutive samples lie at most a pixel apart, so the boxes are tight
// and are made in one pass; a box is skipped when it lies farther than the
// best sample so far, or as far and only after it (the earliest point wins a
// tie, so a path of millions of points at one place costs one descent). Its
// lines are closest_point's, exactly.
class PathSearch {
public:
    PathSearch() = default;  // no points: no lines
    // Over the given samples, in their order (their index breaks ties).
    explicit PathSearch(std::vector<PathPoint> interpolated);
    // Over interpolate_path(path); it remembers the path's stamp to tell
    // whether it was made from a given one. Refuses what check_path refuses.
    static PathSearch of_path(const FlatPath& path);

    // Whether of_path made it from this path or a copy of it, unchanged
    // since: one look at the stamp, whatever the path's length. A path
    // changed and changed back counts as another.
    bool made_from(const FlatPath& path) const;
    // For each cell, in order, the line [cx, cy, px, py] from the centre of
    // its box to the nearest sample (the earliest on ties; the first sample
    // for a centre with a NaN). No lines without samples.
    std::vector<std::vector<double>> lines(const std::vector<std::shared_ptr<Cell>>& cells) const;

private:
    struct Box {
        double min_x, min_y, max_x, max_y;
    };
    struct Best;

    std::size_t nodes_at(std::size_t level) const;
    void search(std::size_t level, std::size_t node, double x, double y, Best& best) const;
    std::size_t nearest(double x, double y) const;

    explicit PathSearch(std::shared_ptr<const std::vector<PathPoint>> samples);
    const std::vector<PathPoint>& samples() const;

    std::shared_ptr<const std::vector<PathPoint>> samples_;  // none: no samples
    std::vector<Box> boxes_;                // the levels one after another, the samples' boxes first
    std::vector<std::size_t> level_start_;  // where each level begins in boxes_
    std::uint64_t made_from_ = 0;           // the stamp of the path of of_path
    bool of_path_ = false;
};

// For each cell, in order, the line [cx, cy, px, py] from the centre of its box
// to the nearest point of `interpolated` (the earliest point on ties). No lines
// when `interpolated` is empty. A fresh PathSearch over the points.
std::vector<std::vector<double>> closest_point(const std::vector<std::shared_ptr<Cell>>& cells,
                                               const std::vector<PathPoint>& interpolated);

}  // namespace tarnel::frequency
