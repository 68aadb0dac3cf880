/*
 * Checks greedy box suppression in two ways: against a table of small cases worked by hand, and
 * against a direct quadratic version of the rule on random boxes. Results hold one byte per box in
 * input order, 1 for kept and 0 for suppressed. The table goes through greedy_nms, while the
 * random tests build one SuppressionIndex per set of boxes and ask it for many thresholds through
 * keep, so an answer that depended on an earlier call would show as a mismatch. The generators
 * have fixed seeds, so a failing set of boxes comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "lib/box_suppression.h"
#include "utils/errors.h"

using tarnel::Box;
using tarnel::greedy_nms;
using tarnel::SuppressionIndex;
using Kept = std::vector<std::uint8_t>;

namespace {

const float inf = std::numeric_limits<float>::infinity();
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The plain greedy algorithm, written out from its definition.
Kept brute_force(const std::vector<Box>& boxes, const std::vector<float>& scores, double threshold) {
    const size_t n = boxes.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // A NaN score ranks as minus infinity. Comparing raw NaN values would not give the strict
    // ordering that the sort requires.
    auto key = [&](size_t k) { return std::isnan(scores[k]) ? -inf : scores[k]; };
    // The sort must be stable: boxes with equal scores stay in input order, so the earlier one is
    // visited first and wins.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
    // The result is rounded to float before it is compared with the double threshold. A third
    // becomes about 0.33333334, slightly above 1.0 / 3.0 as a double, which is why the table adds
    // 1e-7 to that threshold.
    auto iou = [](const Box& a, const Box& b) -> float {
        // One coordinate that is not finite makes the overlap 0, so at a threshold of 0 or more
        // such a box neither suppresses nor is suppressed. Below 0 it still takes part, since 0 is
        // above the threshold.
        for (float v : {a.x0, a.y0, a.x1, a.y1, b.x0, b.y0, b.x1, b.y1})
            if (!std::isfinite(v)) return 0.0f;
        const float w = std::max(0.0f, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
        const float h = std::max(0.0f, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
        const float inter = w * h;
        // Two boxes without area give 0 / 0, a NaN, which compares as above no threshold, so
        // neither suppresses the other.
        return inter / ((a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter);
    };
    Kept kept(n, 0), suppressed(n, 0);
    for (size_t p = 0; p < n; ++p) {
        const size_t i = order[p];
        if (suppressed[i]) continue;
        kept[i] = 1;
        // Only lower ranks are tested, because the fate of every higher-ranked box is already
        // settled when its turn has passed.
        for (size_t q = p + 1; q < n; ++q)
            if (static_cast<double>(iou(boxes[i], boxes[order[q]])) > threshold) suppressed[order[q]] = 1;
    }
    return kept;
}

}  // namespace

TEST(BoxSuppression, FollowsTheGreedyRuleOnSmallCases) {
    const Box a{0, 0, 10, 10}, same = a, half{5, 0, 15, 10}, touching{10, 0, 20, 10}, far{50, 50, 60, 60};
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<float> scores;
        double threshold;
        Kept kept;
    };
    // In the case of the suppressed box, half overlaps a by 50 / 150, above 0.2, and goes. It
    // overlaps touching by the same third, but being gone it has no effect, and touching shares
    // just an edge with a, so the result is 1, 0, 1.
    const Case cases[] = {
        {"identical boxes survive an IoU threshold of 1", {a, same}, {0.9f, 0.8f}, 1.0, {1, 1}},
        {"identical boxes: the lower score goes", {a, same}, {0.8f, 0.9f}, 0.99, {0, 1}},
        {"IoU 1/3 is not above 1/3 as a float", {a, half}, {0.9f, 0.8f}, 1.0 / 3.0 + 1e-7, {1, 1}},
        {"any overlap at threshold 0", {a, half}, {0.9f, 0.8f}, 0.0, {1, 0}},
        {"touching edges do not overlap", {a, touching}, {0.9f, 0.8f}, 0.0, {1, 1}},
        {"a suppressed box suppresses nothing", {a, half, touching}, {0.9f, 0.8f, 0.7f}, 0.2, {1, 0, 1}},
        {"equal scores: the earlier box wins", {half, a}, {0.5f, 0.5f}, 0.2, {1, 0}},
        {"NaN scores count lowest", {a, half}, {not_a_number, 0.1f}, 0.2, {0, 1}},
        {"below zero even far boxes suppress", {a, far, half}, {0.9f, 0.8f, 0.7f}, -0.5, {1, 0, 0}},
        {"a box that is not finite overlaps nothing", {a, {0, 0, inf, 10}}, {0.9f, 0.8f}, 0.0, {1, 1}},
        {"an inverted box overlaps nothing", {a, {10, 10, 0, 0}}, {0.9f, 0.8f}, 0.0, {1, 1}},
        {"no boxes", {}, {}, 0.5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(greedy_nms(c.boxes, c.scores, c.threshold), c.kept) << c.name;
    // One box with no scores must already fail in the constructor, before any threshold is asked
    // for.
    EXPECT_THROW(SuppressionIndex({a}, {}), tarnel::ValueError);
}

TEST(BoxSuppression, EqualsThePlainAlgorithmOnRandomDetections) {
    std::minstd_rand random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const double thresholds[] = {-0.1, 0.0, 0.05, 0.3, 0.5, 0.7, 0.95, 1.0};
    for (int round = 0; round < 60; ++round) {
        // Cells found by overlapping tiles: clusters of near-duplicates, with
        // some odd boxes (huge, inverted, empty, not finite) and tied scores.
        const int n = 1 + round * 7;
        // Every third round packs its boxes into a tenth of the usual width, so that different
        // clusters overlap too.
        const float spread = round % 3 == 0 ? 60.0f : 600.0f;
        std::vector<Box> boxes;
        std::vector<float> scores;
        while (static_cast<int>(boxes.size()) < n) {
            const float x = unit(random) * spread, y = unit(random) * spread;
            const float w = 4 + unit(random) * 20, h = 4 + unit(random) * 20;
            const int copies = 1 + static_cast<int>(unit(random) * 3);
            for (int k = 0; k < copies && static_cast<int>(boxes.size()) < n; ++k) {
                const float dx = (unit(random) - 0.5f) * 6, dy = (unit(random) - 0.5f) * 6;
                boxes.push_back({x + dx, y + dy, x + dx + w, y + dy + h});
                scores.push_back(std::round(unit(random) * 20) / 20);  // many equal scores
            }
        }
        // Round 1 is the first to qualify and has 8 boxes, so indices 0 to 3 exist.
        if (round % 4 == 1 && n > 4) {
            boxes[0] = {0, 0, spread, spread};
            boxes[1] = {30, 30, 10, 10};
            boxes[2] = {5, 5, 5, 9};
            boxes[3] = {not_a_number, 1, 2, 3};
            scores[2] = not_a_number;
        }
        const SuppressionIndex index(boxes, scores);
        for (double t : thresholds)
            ASSERT_EQ(index.keep(t), brute_force(boxes, scores, t)) << "round " << round << " threshold " << t;
    }
}

// Thresholds exactly at the IoU of overlapping pairs, on scattered clusters
// of near-duplicates and on one crowd of them where every box overlaps every
// other: one index serves every threshold, each run as the plain algorithm.
TEST(BoxSuppression, ThresholdsAtTheIoUOfOverlappingPairs) {
    std::minstd_rand random(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const bool crowd : {false, true}) {
        SCOPED_TRACE(crowd ? "a crowd" : "scattered clusters");
        std::vector<Box> boxes;
        std::vector<float> scores;
        while (boxes.size() < 600) {
            const float x = unit(random) * (crowd ? 4.0f : 800.0f), y = unit(random) * (crowd ? 4.0f : 800.0f);
            for (int copy = 0; copy < 3; ++copy) {
                const float dx = (unit(random) - 0.5f) * 6, dy = (unit(random) - 0.5f) * 6;
                boxes.push_back({x + dx, y + dy, x + dx + 12 + unit(random) * 6, y + dy + 12 + unit(random) * 6});
                scores.push_back(std::round(unit(random) * 10) / 10);
            }
        }
        std::vector<double> thresholds = {0.0, 1.0};
        // Neighbours in the list are often copies from one cluster. Pairs without overlap are
        // passed over, as 0 is in the list already.
        for (std::size_t k = 0; k + 1 < boxes.size() && thresholds.size() < 40; k += 7) {
            const float iou = tarnel::box_iou(boxes[k], boxes[k + 1]);
            if (iou > 0.0f) thresholds.push_back(static_cast<double>(iou));
        }
        // Without this check a change to the generated boxes could leave few thresholds and the
        // test would pass while proving little.
        ASSERT_GT(thresholds.size(), 20u);
        const SuppressionIndex index(boxes, scores);
        for (double t : thresholds) {
            ASSERT_EQ(index.keep(t), brute_force(boxes, scores, t)) << "threshold " << t;
            // A pair whose IoU equals t must survive at t and just above it, since suppression
            // asks for strictly more. The next double after t rounds back to t as a float, so the
            // two thresholds differ only in double precision.
            const double above = std::nextafter(t, 2.0);
            ASSERT_EQ(index.keep(above), brute_force(boxes, scores, above)) << "just above " << t;
        }
    }
}
