#pragma once
// Geometry of the tonotopic frequency path: resampling the drawn polyline and
// giving each cell its line to the nearest point of the path.
#include <array>
#include <memory>
#include <vector>

class Cell;

namespace tarnel::frequency {

using PathPoint = std::array<double, 2>;  // x (columns), y (rows), image pixels

// The polyline through `path` ([x, y] points, base to apex) resampled at about
// one pixel: every segment is cut into ceil(length) equal steps and the last
// point closes the path. An empty path gives no points, a single point itself.
// ValueError for a point without two coordinates or with one that is not finite.
std::vector<PathPoint> interpolate_path(const std::vector<std::vector<double>>& path);

// For each cell, in order, the line [cx, cy, px, py] from the centre of its box
// to the nearest point of `interpolated` (the earliest point on ties). No lines
// when `interpolated` is empty. A spatial index keeps this near-linear.
std::vector<std::vector<double>> closest_point(const std::vector<std::shared_ptr<Cell>>& cells,
                                               const std::vector<PathPoint>& interpolated);

}  // namespace tarnel::frequency
