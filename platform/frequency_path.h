#pragma once
// Geometry of the tonotopic frequency path: resampling the drawn polyline and
// giving each cell its line to the nearest point of the path.
#include <array>
#include <memory>
#include <vector>

class Cell;

namespace tarnel::frequency {

using PathPoint = std::array<double, 2>;  // x (columns), y (rows), image pixels

// The most points a path is sampled at. A fixed cap rather than one from the
// piece's image: the path alone is given, and a path may leave its image.
// At one point a pixel it is a path crossing an image 100 000 pixels wide
// forty times, far beyond any cochlea drawn on one; past it only coordinates
// no image holds remain, whose samples would fill the memory.
inline constexpr double kMaxPathPoints = 4'000'000;

// Refuses with ValueError, in time linear in its points and without
// allocating, a path that interpolate_path cannot sample: a point without two
// coordinates or with one that is not finite, or more than kMaxPathPoints samples.
void check_path(const std::vector<std::vector<double>>& path);

// The polyline through `path` ([x, y] points, base to apex) resampled at about
// one pixel: every segment is cut into ceil(length) equal steps and the last
// point closes the path. An empty path gives no points, a single point itself.
// A path check_path refuses is refused before anything is sampled.
std::vector<PathPoint> interpolate_path(const std::vector<std::vector<double>>& path);

// For each cell, in order, the line [cx, cy, px, py] from the centre of its box
// to the nearest point of `interpolated` (the earliest point on ties). No lines
// when `interpolated` is empty. A spatial index keeps this near-linear.
std::vector<std::vector<double>> closest_point(const std::vector<std::shared_ptr<Cell>>& cells,
                                               const std::vector<PathPoint>& interpolated);

}  // namespace tarnel::frequency
