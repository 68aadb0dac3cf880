#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "platform/frequency_path.h"
#include "state/cell.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using namespace tarnel;
using tarnel::frequency::closest_point;
using tarnel::frequency::interpolate_path;
using tarnel::frequency::PathPoint;

namespace {

class FrequencyPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::test_support::ensure_application(); }
};

std::shared_ptr<Cell> cell_at(double cx, double cy, std::int64_t id = 0) {
    return std::make_shared<Cell>(id, nullptr, 0.9, std::vector<double>{cx - 2, cy - 3, cx + 2, cy + 3}, "OHC");
}

}  // namespace

TEST_F(FrequencyPath, ResamplesEverySegmentAtAboutOnePixel) {
    const auto points = interpolate_path({{0, 0}, {3, 4}, {3, 4}, {3, 6.5}});
    // 5 steps along the first segment, 1 for the empty one, 3 along the last, then the end.
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(points[0], (PathPoint{0, 0}));
    EXPECT_NEAR(points[1][0], 0.6, 1e-12);
    EXPECT_NEAR(points[1][1], 0.8, 1e-12);
    EXPECT_EQ(points[5], (PathPoint{3, 4}));
    EXPECT_EQ(points[6], (PathPoint{3, 4}));
    EXPECT_EQ(points.back(), (PathPoint{3, 6.5}));
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_LE(std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]), 1.0 + 1e-12);

    EXPECT_TRUE(interpolate_path({}).empty());
    EXPECT_EQ(interpolate_path({{7, 8}}), (std::vector<PathPoint>{{7, 8}}));
    EXPECT_THROW(interpolate_path({{1, 2}, {NAN, 2}}), ValueError);
}

// Paths beyond the cap are refused before a point is sampled, whatever makes
// them long: one far point, a span past the largest double, many segments.
TEST_F(FrequencyPath, PathsBeyondTheCapAreRefusedBeforeSampling) {
    using frequency::check_path;
    using frequency::kMaxPathPoints;
    const double cap = kMaxPathPoints;
    const std::string too_long = "the frequency path is too long: sampled a pixel apart it takes more than 4000000 points";
    const struct {
        const char* name;
        frequency::FlatPath path;
        std::string message;
    } cases[] = {
        {"a far point", {{0, 0}, {0, 1e16}}, too_long},
        {"a span past the largest double", {{-1e308, 5}, {1e308, 5}}, too_long},
        {"one point past the cap", {{0, 0}, {cap, 0}}, too_long},
        {"segments adding up", {{0, 0}, {cap / 2, 0}, {0, 0}, {cap / 2, 0}}, too_long},
        {"NaN", {{0, 0}, {NAN, 2}}, "the frequency path's point [nan, 2.0] is not finite"},
        {"an infinity", {{0, 0}, {1, -INFINITY}}, "the frequency path's point [1.0, -inf] is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& refuse : {std::function<void()>([&] { check_path(c.path); }),
                                   std::function<void()>([&] { interpolate_path(c.path); })}) {
            try {
                refuse();
                ADD_FAILURE() << "accepted";
            } catch (const ValueError& e) {
                EXPECT_EQ(e.what(), c.message);
            }
        }
    }
    // At the cap exactly: sampled whole, in the room reserved for it.
    const auto points = interpolate_path({{0, 0}, {cap - 1, 0}});
    EXPECT_EQ(points.size(), static_cast<std::size_t>(cap));
    EXPECT_EQ(points.capacity(), points.size());
    EXPECT_EQ(points.back(), (PathPoint{cap - 1, 0}));
}

TEST_F(FrequencyPath, EachCellGetsTheLineFromItsCentreToTheNearestPoint) {
    const std::vector<PathPoint> path = {{0, 0}, {10, 0}, {20, 0}, {10, 0}};
    const auto lines = closest_point({cell_at(9, 5), cell_at(16, -4), cell_at(100, 0)}, path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<double>{9, 5, 10, 0}));
    EXPECT_EQ(lines[1], (std::vector<double>{16, -4, 20, 0}));
    EXPECT_EQ(lines[2], (std::vector<double>{100, 0, 20, 0}));
    EXPECT_TRUE(closest_point({cell_at(1, 1)}, {}).empty());
    EXPECT_TRUE(closest_point({}, path).empty());
}

TEST_F(FrequencyPath, NearestPointsMatchAFullScanIncludingTies) {
    std::minstd_rand random(11);
    std::uniform_real_distribution<double> anywhere(-50.0, 1050.0);
    std::uniform_int_distribution<int> grid(0, 40);
    for (int round = 0; round < 20; ++round) {
        std::vector<PathPoint> path;
        const int n = 1 + round * 37;
        for (int i = 0; i < n; ++i) {
            // Whole-number points on a coarse grid repeat, so equal distances occur.
            if (round % 2) path.push_back({grid(random) * 25.0, grid(random) * 25.0});
            else path.push_back({anywhere(random), anywhere(random)});
        }
        std::vector<std::shared_ptr<Cell>> cells;
        for (int i = 0; i < 200; ++i)
            cells.push_back(round % 2 ? cell_at(grid(random) * 12.5, grid(random) * 12.5) : cell_at(anywhere(random), anywhere(random)));
        const auto lines = closest_point(cells, path);
        ASSERT_EQ(lines.size(), cells.size());
        for (size_t k = 0; k < cells.size(); ++k) {
            const auto [cx, cy] = cells[k]->get_cell_center();
            size_t best = 0;
            double best_d2 = INFINITY;
            for (size_t i = 0; i < path.size(); ++i) {
                const double dx = path[i][0] - cx, dy = path[i][1] - cy, d2 = dx * dx + dy * dy;
                if (d2 < best_d2) best_d2 = d2, best = i;
            }
            EXPECT_EQ(lines[k], (std::vector<double>{cx, cy, path[best][0], path[best][1]}))
                << "round " << round << " cell " << k;
        }
    }
}

// A search made once from a path answers every cell as a full scan of the
// path's samples: the earliest sample on ties, the first one for a centre
// with a NaN, an infinity or one so far that every distance overflows.
TEST_F(FrequencyPath, ASearchMadeOnceAnswersAsAFullScan) {
    using frequency::PathSearch;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<frequency::FlatPath> paths = {
        {{0, 0}, {40, 30}, {40, 30}, {-15, 60}, {0, 0}},     // doubles back over itself
        {{10, 10}, {10, 10}, {10, 10}},                      // one place
        {{0, 0}, {100, 0}, {100, 5}, {0, 5}, {0, 10}},       // passes five apart
        {{0, 4}, {0.75, 4.5}, {1.5, 5}, {1.5, 5.75}, {0.9, 5.75}},  // a vertex every pixel or closer
        {{-0.0, 5}, {0.5, 5}, {0.5, -0.0}, {-0.0, -0.0}},           // as close, with negative zeros
        {{7, 8}},
        {},
    };
    std::vector<std::shared_ptr<Cell>> cells;
    for (int i = -5; i <= 105; i += 5)
        for (int j = -5; j <= 65; j += 5) cells.push_back(cell_at(i + (j % 2) * 0.5, j));
    for (const auto& [x, y] : {std::pair{nan, 3.0}, {4.0, nan}, {INFINITY, 0.0}, {0.0, -INFINITY}, {1e200, -1e200}})
        cells.push_back(std::make_shared<Cell>(0, nullptr, 0.9, std::vector<double>{x, y, x, y}, "OHC"));
    for (const auto& path : paths) {
        SCOPED_TRACE(text::of(path));
        const auto samples = interpolate_path(path);
        const auto lines = PathSearch::of_path(path).lines(cells);
        ASSERT_EQ(lines.size(), samples.empty() ? 0u : cells.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const auto [cx, cy] = cells[k]->get_cell_center();
            std::size_t best = 0;
            double best_d2 = INFINITY;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const double dx = samples[i][0] - cx, dy = samples[i][1] - cy, d2 = dx * dx + dy * dy;
                if (d2 < best_d2) best_d2 = d2, best = i;
            }
            EXPECT_EQ(lines[k][2], samples[best][0]) << "cell " << k;
            EXPECT_EQ(lines[k][3], samples[best][1]) << "cell " << k;
        }
        // The same search over the samples as a list gives the same doubles.
        const auto from_samples = PathSearch(samples).lines(cells);
        ASSERT_EQ(from_samples.size(), lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(std::memcmp(from_samples[k].data(), lines[k].data(), 4 * sizeof(double)), 0) << "cell " << k;
    }
    EXPECT_THROW(PathSearch::of_path({{0, 0}, {0, 1e16}}), ValueError);
    EXPECT_THROW(PathSearch::of_path({{0, 0}, {nan, 1}}), ValueError);
}

// A search over a path that is its own samples keeps the points it was made
// from whatever is written into the path later, and so do the path's copies.
TEST_F(FrequencyPath, ASearchKeepsItsPointsThroughWritesToThePath) {
    using frequency::FlatPath;
    using frequency::PathSearch;
    FlatPath path = {{0, 0}, {0.5, 0}, {1, 0}};
    const FlatPath copy = path;
    const PathSearch search = PathSearch::of_path(path);
    const std::vector<std::shared_ptr<Cell>> cells = {cell_at(1, 3), cell_at(0, -2)};
    const auto before = search.lines(cells);
    path.set(2, {50, 50});
    path.push_back({60, 60});
    path.reverse();
    EXPECT_EQ(search.lines(cells), before);
    EXPECT_EQ(before, PathSearch(interpolate_path(copy)).lines(cells));
    EXPECT_EQ(copy, (FlatPath{{0, 0}, {0.5, 0}, {1, 0}}));
    EXPECT_EQ(path, (FlatPath{{60, 60}, {50, 50}, {0.5, 0}, {0, 0}}));
}

// A kept search stands for its path only while the path is the one it was
// made from, or a copy of it, unchanged since; any write makes it another,
// even one that writes back what was there.
TEST_F(FrequencyPath, ASearchKnowsThePathItWasMadeFrom) {
    using frequency::FlatPath;
    using frequency::PathSearch;
    const FlatPath path = {{0, 0}, {10, 5.5}, {20, 0}};
    const PathSearch search = PathSearch::of_path(path);
    const auto changed = [&](const std::function<void(FlatPath&)>& change) {
        FlatPath p = path;
        change(p);
        return p;
    };
    const struct {
        const char* name;
        FlatPath path;
        bool same;
    } cases[] = {
        {"the path itself, copied", path, true},
        {"a copy of a copy", FlatPath(FlatPath(path)), true},
        {"a vertex moved", changed([](FlatPath& p) { p.set(1, {10, 5.25}); }), false},
        {"a vertex written over with itself", changed([](FlatPath& p) { p.set(1, p[1]); }), false},
        {"turned around twice", changed([](FlatPath& p) { p.reverse(), p.reverse(); }), false},
        {"a vertex more", changed([](FlatPath& p) { p.push_back({20, 0}); }), false},
        {"the same points made anew", FlatPath{{0, 0}, {10, 5.5}, {20, 0}}, false},
        {"none", FlatPath{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(search.made_from(c.path), c.same) << c.name;
    // A copy changed leaves the one it was copied from as it was.
    EXPECT_TRUE(search.made_from(path));
    // Moved away, a path is empty.
    FlatPath moved = path, to = std::move(moved);
    EXPECT_TRUE(search.made_from(to));
    EXPECT_TRUE(moved.empty());
    EXPECT_FALSE(search.made_from(moved));
    EXPECT_TRUE(PathSearch::of_path({}).made_from({}));
    // One made from samples stands for no path.
    EXPECT_FALSE(PathSearch(interpolate_path(path)).made_from(path));
    EXPECT_FALSE(PathSearch().made_from({}));
}
