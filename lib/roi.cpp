#include "lib/roi.h"

#include <array>
#include <cmath>
#include <string>

#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::AssertionError;
using tarnel::ValueError;
namespace text = tarnel::text;

namespace {

// Points sampled along each side of a square: its start and every fifth of it.
constexpr int num_point_on_edge = 5;
constexpr double fraction = 1.0 / num_point_on_edge;

// A grid beyond this many squares cannot be held or tested in reasonable memory
// and time; it only comes from a region far larger than any image or a side of
// a few pixels over a huge region.
constexpr double max_grid_squares = double(1 << 26);

std::string point_text(const std::vector<double>& p) { return text::of(p); }

void check_finite(const std::vector<double>& p, const char* what) {
    for (size_t k = 0; k < 2; ++k)
        if (!std::isfinite(p[k]))
            throw ValueError(std::string(what) + " must have finite coordinates, not " + point_text(p));
}

// Vertices for the crossing test: at least the two coordinates it reads, finite.
void check_polygon(const std::vector<std::vector<double>>& vertices) {
    for (const auto& v : vertices) {
        if (v.size() < 2)
            throw ValueError("polygon vertex must hold x and y, not " + point_text(v));
        check_finite(v, "polygon vertex");
    }
}

bool inside(double x, double y, const std::vector<std::vector<double>>& vertices) {
    bool result = false;
    const size_t n = vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = vertices[i];
        const auto& b = vertices[(i + 1) % n];
        const double xi = a[0], yi = a[1], xj = b[0], yj = b[1];
        // Strict on both ends: a vertex at the point's height counts as below,
        // so horizontal edges never straddle and the divisor is never zero.
        if ((yi > y) != (yj > y)) {
            const double x_cross = ((xj - xi) * (y - yi)) / (yj - yi) + xi;
            if (x < x_cross) result = !result;
        }
    }
    return result;
}

// The 24 sample points of a square in the order they are tested: the corners,
// then the left, top, right and bottom sides from their starting corner.
std::array<std::array<double, 2>, 24> square_vertices(double x, double y, double s) {
    std::array<std::array<double, 2>, 24> pts;
    pts[0] = {x, y};
    pts[1] = {x + s, y};
    pts[2] = {x + s, y + s};
    pts[3] = {x, y + s};
    const double step = s * fraction;
    for (int k = 0; k < num_point_on_edge; ++k) {
        const double offset = step * k;
        pts[4 + k] = {x, y + offset};
        pts[9 + k] = {x + offset, y + s};
        pts[14 + k] = {x + s, y + offset};
        pts[19 + k] = {x + offset, y};
    }
    return pts;
}

bool reaches_square(double x, double y, double s, const std::vector<std::vector<double>>& vertices) {
    for (const auto& p : square_vertices(x, y, s))
        if (inside(p[0], p[1], vertices)) return true;
    return false;
}

}  // namespace

bool is_point_inside_polygon(const std::vector<double>& point,
                             const std::vector<std::vector<double>>& vertices) {
    if (point.size() != 2) throw ValueError("point must hold exactly x and y, not " + point_text(point));
    check_finite(point, "point");
    check_polygon(vertices);
    return inside(point[0], point[1], vertices);
}

std::vector<SquareTile> get_squares(const std::vector<std::vector<double>>& vertices,
                                    tarnel::Number square_size, double overlap) {
    if (!(overlap < 1))
        throw AssertionError("square overlap must be less than 1, not " + text::of(overlap));
    if (!(square_size > 1))
        throw AssertionError("square size must be greater than 1, not " + text::of(square_size));
    if (!std::isfinite(overlap))
        throw ValueError("square overlap must be a finite number, not " + text::of(overlap));
    const double s = square_size.as_double();
    if (!std::isfinite(s))
        throw ValueError("square size must be a finite number, not " + text::of(square_size));
    if (vertices.empty()) throw ValueError("cannot tile a region without vertices");
    for (const auto& v : vertices)
        if (v.size() != 2)
            throw ValueError("region vertex must hold exactly x and y, not " + point_text(v));
    check_polygon(vertices);

    double min_x = vertices[0][0], max_x = min_x, min_y = vertices[0][1], max_y = min_y;
    for (const auto& v : vertices) {
        min_x = std::fmin(min_x, v[0]);
        max_x = std::fmax(max_x, v[0]);
        min_y = std::fmin(min_y, v[1]);
        max_y = std::fmax(max_y, v[1]);
    }

    const double overlap_x = s * overlap;
    const double overlap_y = s * overlap;
    const double step_x = s - overlap_x;
    const double step_y = s - overlap_y;
    const double count_x = std::ceil((max_x - min_x + overlap_x) / step_x);
    const double count_y = std::ceil((max_y - min_y + overlap_y) / step_y);
    if (!std::isfinite(overlap_x) || std::isnan(count_x) || std::isnan(count_y))
        throw ValueError("square size " + text::of(square_size) + " with overlap " + text::of(overlap) +
                         " is out of range");
    if (!(count_x > 0 && count_y > 0)) return {};
    if (count_x * count_y > max_grid_squares)
        throw ValueError("tiling this region with squares of " + text::of(square_size) +
                         " pixels needs too many squares");

    const auto num_squares_x = static_cast<int64_t>(count_x);
    const auto num_squares_y = static_cast<int64_t>(count_y);
    // A single row or column is kept whole, untested: it comes from a thin
    // region, possibly a line or a point, that the sample points could miss.
    const bool test_each = num_squares_x > 1 && num_squares_y > 1;
    std::vector<SquareTile> squares;
    for (int64_t i = 0; i < num_squares_x; ++i) {
        for (int64_t j = 0; j < num_squares_y; ++j) {
            const double x = min_x + static_cast<double>(i) * step_x;
            const double y = min_y + static_cast<double>(j) * step_y;
            if (test_each && !reaches_square(x, y, s, vertices)) continue;
            squares.push_back({x, y, s, s});
        }
    }
    return squares;
}
