/*
 * Tests get_squares, which covers the bounding box of a polygon with square tiles and keeps those
 * that meet it, and is_point_inside_polygon, which decides whether a point lies in it. Tables of
 * cases fix the tile corners, the boundary rule, the messages and the refusal of bad input. A last
 * test draws random polygons and compares both functions with a second version in integer
 * arithmetic. Corners are compared as exact doubles and in order, column by column with y rising
 * within each, so a change of order fails even when the set of tiles is the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lib/roi.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

using tarnel::test_support::message_of;

using tarnel::AssertionError;
using tarnel::Number;
using tarnel::ValueError;
using Points = std::vector<std::vector<double>>;

namespace {

const Points square100 = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Points triangle200 = {{0, 0}, {200, 0}, {0, 200}};

// Keeps the order of the tiles but drops their side lengths, which the table test checks
// separately.
std::vector<std::pair<double, double>> corners(const std::vector<SquareTile>& tiles) {
    std::vector<std::pair<double, double>> out;
    for (const auto& t : tiles) out.emplace_back(t.x, t.y);
    return out;
}

// Each x is paired with its own list of y values, so ys needs an entry for every x. For example,
// {0, 50} with {{0, 50}, {0}} gives (0, 0), (0, 50), (50, 0).
std::vector<std::pair<double, double>> column_major(std::vector<double> xs_then_ys_per_column,
                                                    const std::vector<std::vector<double>>& ys) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < xs_then_ys_per_column.size(); ++i)
        for (double y : ys[i]) out.emplace_back(xs_then_ys_per_column[i], y);
    return out;
}

}  // namespace

TEST(GetSquares, TilesTheDocumentedRegions) {
    struct Case {
        const char* name;
        Points vertices;
        Number size;
        double overlap;
        std::vector<std::pair<double, double>> corners;
    };
    // The step is size * (1 - overlap), so 50 with 0.1 gives 45. The expected counts along an axis
    // follow (extent + size * overlap) / step, rounded up: an extent of 100 gives 105 / 45, so 3
    // tiles at 0, 45 and 90. A flat line gives 5 / 45, so one row, but without overlap 0 / 50, so
    // no rows and no tiles.
    const Case cases[] = {
        {"square", square100, 50, 0.1,
         column_major({0, 45, 90}, {{0, 45, 90}, {0, 45, 90}, {0, 45, 90}})},
        {"triangle, no overlap: (100, 100) lies on the slanted side", triangle200, 50, 0.0,
         column_major({0, 50, 100, 150}, {{0, 50, 100, 150}, {0, 50, 100}, {0, 50}, {0}})},
        {"triangle, overlap", triangle200, 50, 0.1,
         column_major({0, 45, 90, 135, 180},
                      {{0, 45, 90, 135, 180}, {0, 45, 90, 135}, {0, 45, 90}, {0, 45}, {0}})},
        {"L shape: the square in the cut-out corner is dropped",
         {{0, 0}, {200, 0}, {200, 50}, {50, 50}, {50, 200}, {0, 200}}, 50, 0.0,
         column_major({0, 50, 100, 150}, {{0, 50, 100, 150}, {0}, {0}, {0}})},
        {"strip: one row, kept without testing", {{0, 0}, {300, 0}, {300, 10}, {0, 10}}, 50, 0.1,
         column_major({0, 45, 90, 135, 180, 225, 270}, {{0}, {0}, {0}, {0}, {0}, {0}, {0}})},
        {"horizontal line with overlap", {{0, 0}, {100, 0}}, 50, 0.1,
         column_major({0, 45, 90}, {{0}, {0}, {0}})},
        {"horizontal line without overlap: no rows", {{0, 0}, {100, 0}}, 50, 0.0, {}},
        {"single vertex with overlap", {{10, 20}}, 50, 0.1, {{10, 20}}},
        {"single vertex without overlap", {{10, 20}}, 50, 0.0, {}},
        {"rectangle with a fractional step", {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}}, 256, 0.1,
         [] {
             // Corners are written as multiples of the step 256 * 0.9 = 230.4, not as a running
             // sum, because a sum could round differently and the comparison is exact.
             std::vector<std::pair<double, double>> out;
             for (int i = 0; i < 5; ++i)
                 for (int j = 0; j < 3; ++j) out.emplace_back(i * 230.4, j * 230.4);
             return out;
         }()},
        {"a floating-point size works like the integer", square100, 50.0, 0.1,
         column_major({0, 45, 90}, {{0, 45, 90}, {0, 45, 90}, {0, 45, 90}})},
    };
    for (const auto& c : cases) {
        const auto tiles = get_squares(c.vertices, c.size, c.overlap);
        EXPECT_EQ(corners(tiles), c.corners) << c.name;
        for (const auto& t : tiles) {
            EXPECT_EQ(t.w, c.size.as_double()) << c.name;
            EXPECT_EQ(t.h, t.w) << c.name;
        }
    }
}

TEST(GetSquares, FailedChecksPrintTheValueAsPassed) {
    struct Case {
        // Number remembers whether it was given an integer or a floating-point value, so the
        // messages can print 1 and 1.0 apart.
        Number size;
        double overlap;
        const char* message;
    };
    const Case cases[] = {
        {1, 0.1, "square size must be greater than 1, not 1"},
        {1.0, 0.1, "square size must be greater than 1, not 1.0"},
        {-3, 0.1, "square size must be greater than 1, not -3"},
        {std::nan(""), 0.1, "square size must be greater than 1, not nan"},
        {50, 1.0, "square overlap must be less than 1, not 1.0"},
        {0.5, 1.5, "square overlap must be less than 1, not 1.5"},  // overlap is checked first
        {50, std::nan(""), "square overlap must be less than 1, not nan"},
    };
    for (const auto& c : cases) {
        // The call is made twice, once to check the type of the exception and once to take its
        // text.
        EXPECT_THROW(get_squares(square100, c.size, c.overlap), AssertionError) << c.message;
        EXPECT_EQ(message_of([&] { get_squares(square100, c.size, c.overlap); }), c.message);
    }
}

TEST(GetSquares, MalformedInputRaisesValueError) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Points vertices;
        Number size;
        double overlap;
    };
    // An infinite size is greater than 1 and an overlap of minus infinity is less than 1, so both
    // pass the range checks and need a test for finite values. In the last case each axis would
    // have 1e12 / 2 = 5e11 tiles, which must be refused before any memory is taken for them.
    const Case cases[] = {
        {"no vertices", {}, 50, 0.1},
        {"vertex of three coordinates", {{0, 0}, {10, 0, 1}, {0, 10}}, 50, 0.1},
        {"vertex of one coordinate", {{0, 0}, {10}}, 50, 0.1},
        {"NaN coordinate", {{0, 0}, {std::nan(""), 5}, {0, 10}}, 50, 0.1},
        {"infinite coordinate", {{0, 0}, {inf, 5}, {0, 10}}, 50, 0.1},
        {"infinite size", square100, inf, 0.1},
        {"minus infinite overlap", square100, 50, -inf},
        {"a grid too large to hold", {{0, 0}, {1e12, 1e12}}, 2, 0.0},
    };
    for (const auto& c : cases) EXPECT_THROW(get_squares(c.vertices, c.size, c.overlap), ValueError) << c.name;
}

TEST(IsPointInsidePolygon, HalfOpenBoundaryRule) {
    struct Case {
        Points polygon;
        std::vector<double> point;
        bool inside;
    };
    // Edges at the low x and low y side of the square belong to it, those at the high side do not,
    // so (0, 0) is inside and (100, 0), (0, 100) and (100, 100) are outside. An empty polygon and
    // a single vertex contain no point, not even the vertex itself.
    const Case cases[] = {
        {square100, {50, 50}, true},     {square100, {0, 0}, true},       {square100, {50, 0}, true},
        {square100, {0, 50}, true},      {square100, {100, 0}, false},    {square100, {0, 100}, false},
        {square100, {100, 100}, false},  {square100, {50, 100}, false},   {square100, {100, 50}, false},
        {square100, {150, 50}, false},   {square100, {-1, 50}, false},    {triangle200, {150, 0}, true},
        {triangle200, {0, 199.9}, true}, {triangle200, {100, 100}, false}, {{}, {0, 0}, false},
        {{{10, 20}}, {10, 20}, false},
        // Only the first two coordinates of a vertex are read.
        {{{0, 0, 7}, {100, 0, 7}, {100, 100, 7}, {0, 100, 7}}, {50, 50}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_point_inside_polygon(c.point, c.polygon), c.inside)
            << "(" << c.point[0] << ", " << c.point[1] << ")";
}

TEST(IsPointInsidePolygon, MalformedInputRaisesValueError) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(is_point_inside_polygon({1, 2, 3}, square100), ValueError);
    EXPECT_THROW(is_point_inside_polygon({1}, square100), ValueError);
    EXPECT_THROW(is_point_inside_polygon({}, square100), ValueError);
    EXPECT_THROW(is_point_inside_polygon({std::nan(""), 1}, square100), ValueError);
    EXPECT_THROW(is_point_inside_polygon({1, inf}, square100), ValueError);
    EXPECT_THROW(is_point_inside_polygon({1, 1}, {{0, 0}, {10}, {0, 10}}), ValueError);
    EXPECT_THROW(is_point_inside_polygon({1, 1}, {{0, 0}, {10, std::nan("")}, {0, 10}}), ValueError);
}

// Independent references on integer coordinates: the crossing test decided
// exactly in integer arithmetic, and the tiling enumerated from the lattice of
// sample points (every 10 pixels along the border of a 50-pixel square).
namespace reference {

using IPoint = std::pair<int64_t, int64_t>;

// Flips the result for each edge that a ray from the point towards rising x crosses, so an odd
// number of crossings means inside. An empty polygon has no edges and gives false.
bool inside(int64_t x, int64_t y, const std::vector<IPoint>& poly) {
    bool result = false;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[(i + 1) % poly.size()];
        // Testing yi > y against yj > y counts a vertex at the height of the ray on one side only,
        // so it is not crossed twice by mistake. Horizontal edges are skipped too, which keeps den
        // from being 0.
        if ((yi > y) == (yj > y)) continue;
        // x < xi + (xj - xi)(y - yi) / (yj - yi), without division
        const int64_t den = yj - yi, num = (xj - xi) * (y - yi), lhs = (x - xi) * den;
        // Multiplying by a negative den reverses the comparison. For (100, 100) and the edge from
        // (200, 0) to (0, 200), den is 200 and both lhs and num are -20000, so a point exactly on
        // the edge does not count as a crossing.
        if (den > 0 ? lhs < num : lhs > num) result = !result;
    }
    return result;
}

// Squares of side 50 with overlap 0.1: step 45, samples every 10 pixels.
std::vector<std::pair<double, double>> squares(const std::vector<IPoint>& poly) {
    // Needs at least one vertex, since the bounds start from the first.
    int64_t min_x = poly[0].first, max_x = min_x, min_y = poly[0].second, max_y = min_y;
    for (auto [x, y] : poly) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    // Adding 44 before the division by 45 rounds up, and 5 is the overlap of 50 * 0.1. An extent
    // of 0 gives 49 / 45 = 1, so neither count can be 0.
    const int64_t nx = (max_x - min_x + 5 + 44) / 45, ny = (max_y - min_y + 5 + 44) / 45;
    std::vector<std::pair<double, double>> out;
    for (int64_t i = 0; i < nx; ++i)
        for (int64_t j = 0; j < ny; ++j) {
            const int64_t x = min_x + 45 * i, y = min_y + 45 * j;
            // With a single row or column every square is kept without sampling, as for the strip
            // in the table above.
            bool keep = nx == 1 || ny == 1;
            // Both loops stop at the first sample found inside. A square has 20 samples on its
            // border, and a polygon that meets none of them does not keep it, even if it lies
            // within the square.
            for (int64_t a = 0; a <= 50 && !keep; a += 10)
                for (int64_t b = 0; b <= 50 && !keep; b += 10) {
                    const bool on_border = a == 0 || a == 50 || b == 0 || b == 50;
                    keep = on_border && inside(x + a, y + b, poly);
                }
            if (keep) out.emplace_back(double(x), double(y));
        }
    return out;
}

}  // namespace reference

TEST(RegionGeometry, AgreesWithExactReferencesOnRandomPolygons) {
    std::mt19937 rng(20240611);
    // One or two vertices are drawn as well, so points and lines are covered. Probes reach 20
    // beyond the coordinates on each side to include points outside the bounding box.
    std::uniform_int_distribution<int> n_vertices(1, 9), coordinate(0, 300), probe(-20, 320);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<reference::IPoint> poly(n_vertices(rng));
        Points vertices;
        for (auto& p : poly) {
            p = {coordinate(rng), coordinate(rng)};
            vertices.push_back({double(p.first), double(p.second)});
        }
        // Points anywhere, and points on the vertices themselves.
        std::vector<reference::IPoint> probes;
        for (int k = 0; k < 100; ++k) probes.emplace_back(probe(rng), probe(rng));
        probes.insert(probes.end(), poly.begin(), poly.end());
        for (auto [x, y] : probes)
            ASSERT_EQ(is_point_inside_polygon({double(x), double(y)}, vertices), reference::inside(x, y, poly))
                << "trial " << trial << " point (" << x << ", " << y << ")";

        // Exact comparison works here because the corners are small integers, which a double holds
        // without rounding.
        ASSERT_EQ(corners(get_squares(vertices, 50, 0.1)), reference::squares(poly)) << "trial " << trial;
    }
}
