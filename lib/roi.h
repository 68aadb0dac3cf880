#pragma once
// Geometry of drawn regions: the even-odd point-in-polygon test and the tiling
// of a polygon into overlapping squares for the detector.
//
// Points are (x, y) in image pixels, x along columns and y along rows. A polygon
// is a list of points, closed implicitly by an edge from the last back to the
// first; any orientation, concave or self-intersecting.
#include <array>
#include <utility>
#include <vector>

#include "utils/number.h"

// One square tile of a tiled region: the corner with the smallest coordinates,
// then width and height (both the tile side).
struct SquareTile {
    double x;
    double y;
    double w;
    double h;
    bool operator==(const SquareTile&) const = default;
};

// Lays a grid of squares of side `square_size`, neighbours sharing
// `overlap` × side, over the polygon's bounding box and returns the squares the
// polygon reaches, column by column from the smallest x, rows ascending.
// AssertionError for overlap >= 1 or square_size <= 1 (overlap checked first);
// ValueError for an empty polygon, a vertex that is not a pair, a value that is
// not finite, or a grid too large to hold.
std::vector<SquareTile> get_squares(const std::vector<std::vector<double>>& vertices,
                                    tarnel::Number square_size, double overlap);

// Even-odd crossing test with a half-open boundary rule. Reads the first two
// coordinates of each vertex; an empty or one-vertex polygon contains nothing.
// ValueError for a point that is not a pair, a vertex with fewer than two
// coordinates, or a value that is not finite.
bool is_point_inside_polygon(const std::vector<double>& point,
                             const std::vector<std::vector<double>>& vertices);

// A box [x0, y0, x1, y1] in rising order (x0 <= x1, y0 <= y1), as boxes are
// stored whoever made them.
template <typename T>
std::array<T, 4> rising_box(std::array<T, 4> box) {
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
    return box;
}

// Whether a box in rising order has width and height and covers some of an
// image of `cols` by `rows` pixels; a box that only touches its edge does not.
template <typename T>
bool box_meets_image(const std::array<T, 4>& box, T cols, T rows) {
    return box[0] < box[2] && box[1] < box[3] && box[2] > 0 && box[3] > 0 && box[0] < cols && box[1] < rows;
}
