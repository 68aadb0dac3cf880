// The marks the canvas gathers once per change of the items.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <iomanip>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gui/canvas/bounds_grid.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/cell_index.h"
#include "utils/text_form.h"
#include "tests/gui/canvas/paint_fixtures.h"
#include "tests/support/run_seed.h"

using namespace canvas_test;

namespace {

// The longest line and the number of lines of a cell's label text.
std::pair<int, int> shape_of(const Cell& cell) {
    const std::string text = tarnel::paint::diagnostic_label_text(cell);
    int lines = 0, longest = 0;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1, ++lines)
        longest = std::max(longest, static_cast<int>(end - from));
    return {std::max(longest, static_cast<int>(text.size() - from)), lines + 1};
}

// The label text written from what the index holds of the cell at `i`.
std::string written_text(const tarnel::paint::CellIndex& index, std::size_t i) {
    const auto& text = index.label_texts()[i];
    std::string out;
    tarnel::paint::diagnostic_label_text_into(text.id, index.label_types()[text.type], text.frequency, out);
    return out;
}

// A label's text shows the id, the type and the frequency to two places
// (printf's "%.2f": the double's exact value rounded, ties to even), an
// unset frequency and one of 0 as -1.00, and a value the fixed form writes
// at length (huge, not a number) as the text helpers write it.
TEST(CellIndex, LabelTextsShowIdTypeAndFrequencyToTwoPlaces) {
    struct Case {
        std::int64_t id;
        std::string type;
        std::optional<double> frequency;
        std::string text;
    };
    const std::vector<Case> cases = {
        {7, "OHC", std::nullopt, " ID:7\n OHC\n -1.00kHz"},
        {-42, "IHC", 0.0, " ID:-42\n IHC\n -1.00kHz"},
        {123456789012345, "", 3.456, " ID:123456789012345\n \n 3.46kHz"},
        {1, "OHC", 2.675, " ID:1\n OHC\n 2.67kHz"},  // 2.67499999...
        {2, "OHC", 0.125, " ID:2\n OHC\n 0.12kHz"},  // a tie, to even
        {3, "OHC", -0.001, " ID:3\n OHC\n -0.00kHz"},
        {4, "a\nb", 99999999999999.99, " ID:4\n a\nb\n 99999999999999.98kHz"},
        {5, "OHC", 1e20, " ID:5\n OHC\n " + tarnel::text::fixed(1e20, 2) + "kHz"},
        {6, "OHC", std::nan(""), " ID:6\n OHC\n nankHz"},
        {7, "OHC", -HUGE_VAL, " ID:7\n OHC\n -infkHz"},
    };
    PieceOnCochlea p(200, 320);
    for (const Case& c : cases) {
        auto cell = add_cell(p.piece, 1000, {10, 10, 20, 20}, "OHC");
        cell->id = c.id;
        cell->type = c.type;
        cell->frequency = c.frequency;
        EXPECT_EQ(tarnel::paint::diagnostic_label_text(*cell), c.text) << c.text;
        p.piece->remove_child(1000);
    }
}

// A label's frequency is written as to_chars writes a double to two places
// (its exact value rounded, ties to even): values that are exact ties,
// values a hair either side of ties, every size up to where the fixed form
// is written at length, of either sign.
TEST(CellIndex, LabelFrequenciesAreWrittenAsToCharsWritesThem) {
    const auto check = [](double frequency) {
        std::string text;
        tarnel::paint::diagnostic_label_text_into(1, "OHC", frequency, text);
        char expected[64];
        const auto end = std::to_chars(expected, expected + sizeof expected, frequency, std::chars_format::fixed, 2).ptr;
        ASSERT_EQ(text, " ID:1\n OHC\n " + std::string(expected, end) + "kHz") << std::setprecision(17) << frequency;
    };
    for (const double v : {0.0, -0.0, 0.005, 0.015, 0.125, 0.375, 2.675, 1.005, 9.995, 0.045, 1e13 - 0.125, 1e13,
                           1e13 + 0.125, 999999999999999.9, std::numeric_limits<double>::denorm_min()})
        for (const double sign : {1.0, -1.0}) check(sign * v);
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CELL_INDEX_SEED");
    SCOPED_TRACE("TARNEL_CELL_INDEX_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> exponent(-6.0, 15.0);
    for (int i = 0; i < 100000; ++i) {
        const double sign = random() % 2 ? 1.0 : -1.0;
        check(sign * std::pow(10.0, exponent(random)));
        // Ties and their neighbours: halves of hundredths, eighths.
        const double tie = static_cast<double>(random() % 200000000) / 200.0;
        for (const double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, HUGE_VAL)}) check(sign * v);
        check(sign * static_cast<double>(random() % (std::uint64_t{1} << 50)) / 8.0);
    }
}

// The shape worked out from a label's fields is the shape of its text, for
// frequencies whose rounding carries their whole part to more digits or
// nearly does, of either sign, tiny, huge and not numbers, ids of any
// length and types of several lines.
TEST(CellIndex, LabelShapesWorkedOutAreThoseOfTheTexts) {
    const auto text_shape = [](std::int64_t id, const std::string& type, double frequency) {
        std::string text;
        tarnel::paint::diagnostic_label_text_into(id, type, frequency, text);
        int lines = 0, longest = 0;
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1, ++lines)
            longest = std::max(longest, static_cast<int>(end - from));
        return std::pair{std::max(longest, static_cast<int>(text.size() - from)), lines + 1};
    };
    const auto check = [&](std::int64_t id, const std::string& type, double frequency) {
        EXPECT_EQ(tarnel::paint::diagnostic_label_shape(id, type, frequency), text_shape(id, type, frequency))
            << "id " << id << ", type " << type << ", frequency " << std::setprecision(17) << frequency;
    };
    std::vector<double> frequencies = {-1.0, 0.0, -0.0, 0.004, -0.004, 0.005, 0.995, 9.994999, 9.995, 9.995000001,
                                       99.99, 99.995, 1e14 - 0.005, 999999999999999.9, 1e15, -1e15, 1e300,
                                       std::nan(""), HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::denorm_min()};
    for (double power = 1; power <= 1e16; power *= 10)
        for (const double below : {0.0, 0.001, 0.004, 0.005, 0.0051, 0.006, 0.01, 0.0100001})
            for (const double sign : {1.0, -1.0}) {
                frequencies.push_back(sign * (power - below));
                frequencies.push_back(sign * std::nextafter(power - below, 0.0));
                frequencies.push_back(sign * std::nextafter(power - below, HUGE_VAL));
            }
    const std::vector<std::int64_t> ids = {0, 7, -42, 1234567890, std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()};
    const std::vector<std::string> types = {"OHC", "", "a\nb", "a much longer type than the others\n", "\n\nx"};
    for (const double frequency : frequencies)
        for (const std::int64_t id : ids)
            for (const std::string& type : types) check(id, type, frequency);
    // Random values of every size, and random bits.
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CELL_INDEX_SEED");
    SCOPED_TRACE("TARNEL_CELL_INDEX_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> exponent(-4.0, 16.0);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::pow(10.0, exponent(random)) * (random() % 2 ? 1.0 : -1.0);
        check(static_cast<std::int64_t>(random()) >> (random() % 64), "OHC", value);
        check(1, "IHC", std::bit_cast<double>(random()));
    }
}

// Each cell's label shape and text follow its cell across gatherings.
TEST(CellIndex, LabelShapesFollowTheLabelTexts) {
    PieceOnCochlea p(200, 320);
    auto a = add_cell(p.piece, 7, {10, 10, 20, 20}, "OHC");
    auto b = add_cell(p.piece, 12345, {30, 10, 40, 20}, "IHC");
    b->frequency = 3.5;
    tarnel::paint::CellIndex index;
    std::uint64_t key = 1;
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        index.bring(*p.piece, key++);
        index.bring_label_shapes();
        ASSERT_EQ(index.label_shapes().size(), index.boxed().size());
        ASSERT_EQ(index.label_texts().size(), index.boxed().size());
        std::pair<int, int> bound;
        for (std::size_t i = 0; i < index.boxed().size(); ++i) {
            const Cell& cell = *index.boxed()[i];
            EXPECT_EQ(index.label_shapes()[i], shape_of(cell)) << "cell " << cell.id;
            bound = {std::max(bound.first, shape_of(cell).first), std::max(bound.second, shape_of(cell).second)};
            EXPECT_EQ(written_text(index, i), tarnel::paint::diagnostic_label_text(cell)) << "cell " << cell.id;
            EXPECT_EQ(index.label_texts()[i].ohc, cell.type == "OHC") << "cell " << cell.id;
        }
        EXPECT_EQ(index.label_shape_bound(), bound);
    };
    check("first");
    a->frequency = 123456.25;
    check("a frequency");
    b->type = "a much longer type";
    check("a type");
    b->frequency.reset();
    a->id = 1234567890;
    check("an id and a frequency gone");
    check("nothing");
    p.piece->remove_child(7);
    add_cell(p.piece, 8, {50, 10, 60, 20}, "OHC")->frequency = 0.0;
    check("a cell gone and another come");
    b->type = "IHC";
    check("a type back");
}

// Everything an index holds, for comparing two.
void expect_same_marks(const tarnel::paint::CellIndex& a, const tarnel::paint::CellIndex& b) {
    ASSERT_EQ(a.boxed(), b.boxed());
    EXPECT_EQ(a.box_bounds(), b.box_bounds());
    EXPECT_EQ(a.centres(), b.centres());
    ASSERT_EQ(a.box_marks().size(), b.box_marks().size());
    for (std::size_t i = 0; i < a.box_marks().size(); ++i) {
        const auto &x = a.box_marks()[i], &y = b.box_marks()[i];
        EXPECT_TRUE(x.first == y.first && x.second == y.second && x.ihc == y.ihc && x.ground_truth == y.ground_truth)
            << "box mark " << i;
    }
    EXPECT_EQ(a.label_shapes(), b.label_shapes());
    EXPECT_EQ(a.label_shape_bound(), b.label_shape_bound());
    ASSERT_EQ(a.label_texts().size(), b.label_texts().size());
    for (std::size_t i = 0; i < a.label_texts().size(); ++i) {
        EXPECT_EQ(a.label_texts()[i].ohc, b.label_texts()[i].ohc) << "label text " << i;
        EXPECT_EQ(written_text(a, i), written_text(b, i)) << "label text " << i;
    }
    EXPECT_EQ(a.lines(), b.lines());
    EXPECT_EQ(a.line_bounds(), b.line_bounds());
    EXPECT_EQ(a.synapse_first(), b.synapse_first());
    EXPECT_EQ(a.synapse_second(), b.synapse_second());
}

// The texts of many cells are brought in parts side by side, each part
// naming the types in the order it meets them: every cell's text names its
// own type, frequency and id.
TEST(CellIndex, LabelTextsOfManyCellsNameTheirOwnTypes) {
    PieceOnCochlea p(4000, 4000);
    const std::vector<std::string> types = {"OHC", "IHC", "", "a longer type", "OHC "};
    std::vector<StateItem::Ptr> cells;
    for (std::int64_t id = 0; id < 10000; ++id) {
        const double x = static_cast<double>(id % 100) * 39.0, y = static_cast<double>(id / 100) * 39.0;
        const std::string& type = types[static_cast<std::size_t>((id / 997 + id * id) % 5)];
        auto cell = std::make_shared<Cell>(id, p.piece, 0.9, std::vector<double>{x, y, x + 8, y + 9});
        cell->type = type;
        if (id % 3 != 0) cell->frequency = static_cast<double>(id) * 0.37;
        cells.push_back(cell);
    }
    p.piece->add_children(cells);
    tarnel::paint::CellIndex index;
    index.bring(*p.piece, 1);
    index.bring_label_shapes();
    ASSERT_EQ(index.label_texts().size(), cells.size());
    for (std::size_t i = 0; i < index.boxed().size(); ++i) {
        const Cell& cell = *index.boxed()[i];
        ASSERT_EQ(written_text(index, i), tarnel::paint::diagnostic_label_text(cell)) << "cell " << cell.id;
        ASSERT_EQ(index.label_shapes()[i], shape_of(cell)) << "cell " << cell.id;
    }
}

// Marks brought through threshold steps by the cells each moved are the
// marks a gathering finds, in its order, step after step; a step that is
// not the only change since the marks were gathered gathers them anew.
TEST(CellIndex, ThresholdStepsBringTheMarksAGatheringFinds) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CELL_INDEX_SEED");
    SCOPED_TRACE("TARNEL_CELL_INDEX_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PieceOnCochlea p(400, 400);
    std::vector<StateItem::Ptr> cells;
    for (std::int64_t id = 0; id < 300; ++id) {
        const double x = 380 * unit(random), y = 380 * unit(random);
        // A few labels longer than the rest, whose going shortens the longest.
        auto cell = std::make_shared<Cell>(id % 100 == 3 ? 10000000 + id : id, p.piece, unit(random), std::vector<double>{x, y, x + 8, y + 9},
                                           unit(random) < 0.3 ? "IHC" : "OHC");
        // Some cells without a line.
        if (id % 7 != 0) cell->set_line_to_path(std::vector<double>{x, y, x + 20 * unit(random), y - 30});
        cells.push_back(cell);
    }
    p.piece->add_children(cells);
    add_synapse(p.piece, 1000, 5, 5, 9, 9);
    tarnel::paint::CellIndex stepped;
    const auto bring = [&](bool shapes) {
        const auto& step = p.piece->last_threshold_step();
        if (step && step->to == StateItem::revision())
            stepped.bring(*p.piece, StateItem::revision(), step->from, *step);
        else
            stepped.bring(*p.piece, StateItem::revision());
        if (shapes) stepped.bring_label_shapes();
    };
    bring(true);
    for (int k = 0; k < 60; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        p.piece->set_thresholds({unit(random) < 0.2 ? 0.3 : 0.5, unit(random)});
        // Now and then a change besides the step, which a step's cells do not tell.
        if (k % 9 == 4) {
            cells[static_cast<std::size_t>(k)]->bbox = tarnel::Coords<4>(1.0, 1.0, 5.0, 5.0);
            StateItem::changed();
        }
        const bool shapes = k % 3 != 0;
        bring(shapes);
        tarnel::paint::CellIndex gathered;
        gathered.bring(*p.piece, StateItem::revision());
        // Shapes and texts brought once are kept through steps.
        if (stepped.label_shapes().size() == stepped.boxed().size()) gathered.bring_label_shapes();
        expect_same_marks(stepped, gathered);
    }
}

// The region's tiles are gathered as drawn, pulled inside the image, and
// found for windows as a pass over every tile finds them, in order: tiles
// inside, across and beyond the image's edges, larger than it, of negative
// and not-a-number sizes; again after the tiles changed and after a
// threshold step, which brings the cells alone.
TEST(CellIndex, RegionTilesAreFoundAsAPassOverAllFindsThem) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CELL_INDEX_SEED");
    SCOPED_TRACE("TARNEL_CELL_INDEX_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double rows = 300, columns = 400, nan = std::numeric_limits<double>::quiet_NaN();
    PieceOnCochlea p(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns));
    p.piece->add_children({std::make_shared<Cell>(1, p.piece, 0.9, std::vector<double>{5, 5, 15, 15}, "OHC"),
                           std::make_shared<Cell>(2, p.piece, 0.4, std::vector<double>{25, 5, 35, 15}, "IHC")});
    const auto some_tiles = [&] {
        std::vector<SquareTile> tiles;
        for (int i = 0; i < 500; ++i) {
            const double x = 600 * unit(random) - 100, y = 500 * unit(random) - 100, u = unit(random);
            const double side = u < 0.05 ? 900 : u < 0.08 ? -20 * unit(random) : 60 * unit(random);
            tiles.push_back({x, y, u > 0.98 ? nan : side, side});
        }
        return tiles;
    };
    const auto same_rect = [](const QRectF& a, const QRectF& b) {
        const auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
        return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.width(), b.width()) && same(a.height(), b.height());
    };
    tarnel::paint::CellIndex index;
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto& step = p.piece->last_threshold_step();
        if (step && step->to == StateItem::revision())
            index.bring(*p.piece, StateItem::revision(), step->from, *step);
        else
            index.bring(*p.piece, StateItem::revision());
        const std::vector<SquareTile>& tiles = p.piece->eval_region_boxes;
        ASSERT_EQ(index.region_tiles().size(), tiles.size());
        for (std::size_t i = 0; i < tiles.size(); ++i)
            ASSERT_TRUE(same_rect(index.region_tiles()[i], tarnel::paint::region_tile_drawn(tiles[i], rows, columns)))
                << "tile " << i;
        for (int w = 0; w < 100; ++w) {
            std::vector<std::vector<double>> windows;
            for (int k = 0, n = 1 + static_cast<int>(unit(random) * 3); k < n; ++k) {
                const double x = 600 * unit(random) - 100, y = 500 * unit(random) - 100;
                const double side = unit(random) < 0.8 ? 50 * unit(random) : 700 * unit(random);
                windows.push_back({x, y, x + side, y + side * unit(random)});
            }
            std::vector<std::size_t> all;
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                const QRectF r = index.region_tiles()[i].normalized();
                const bool numbers = std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) &&
                                     std::isfinite(r.bottom());
                if (!numbers || std::any_of(windows.begin(), windows.end(), [&](const std::vector<double>& v) {
                        return r.right() >= v[0] && r.left() <= v[2] && r.bottom() >= v[1] && r.top() <= v[3];
                    }))
                    all.push_back(i);
            }
            ASSERT_EQ(index.region_tiles_at_any(windows), all) << "window " << w;
        }
    };
    p.piece->set_eval_region_boxes(some_tiles());
    check("tiled");
    p.piece->set_thresholds({0.3, 0.5});
    check("a threshold step");
    p.piece->set_eval_region_boxes(some_tiles());
    check("tiled anew");
    p.piece->set_eval_region_boxes({});
    check("untiled");
}

// The grid finds what a pass over every bounds finds, in order (all, or
// those from a place on): bounds in one square and over many, points,
// bounds not all numbers, windows within, across and outside the grid;
// again after bounds were dropped and added.
TEST(BoundsGrid, FindsWhatAPassOverAllFinds) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CELL_INDEX_SEED");
    SCOPED_TRACE("TARNEL_CELL_INDEX_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(-50.0, 1050.0), size(0.0, 12.0), unit(0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const auto some_bounds = [&] {
        const double x = at(random), y = at(random);
        const double u = unit(random);
        if (u < 0.02) return tarnel::paint::BoundsGrid::Bounds{-inf, y, inf, y + 1};
        if (u < 0.04) return tarnel::paint::BoundsGrid::Bounds{nan, y, x, y + 1};
        if (u < 0.1) return tarnel::paint::BoundsGrid::Bounds{x, y, x + 400 * unit(random), y + 300 * unit(random)};
        return tarnel::paint::BoundsGrid::Bounds{x, y, x + size(random), y + size(random)};
    };
    std::vector<tarnel::paint::BoundsGrid::Bounds> bounds;
    for (int i = 0; i < 2000; ++i) bounds.push_back(some_bounds());
    tarnel::paint::BoundsGrid grid;
    grid.build(bounds);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int w = 0; w < 200; ++w) {
            double x = 1400 * unit(random) - 200, y = 1400 * unit(random) - 200;
            // Small, over many squares (whose inner ones are taken whole), or most of the grid.
            const double kind = unit(random);
            const double side = kind < 0.5 ? 60 * unit(random) : kind < 0.8 ? 100 + 400 * unit(random) : 1500 * unit(random);
            // Its near edges on a bounds' far ones now and then, which still touch it.
            if (const auto& b = bounds[random() % bounds.size()]; unit(random) < 0.3 && std::isfinite(b[2] + b[3])) {
                x = b[2];
                y = b[3];
            }
            const std::vector<double> window{x, y, x + side, y + side * unit(random)};
            std::vector<std::size_t> all;
            for (std::size_t i = 0; i < bounds.size(); ++i) {
                const auto& b = bounds[i];
                if (b[2] >= window[0] && b[0] <= window[2] && b[3] >= window[1] && b[1] <= window[3]) all.push_back(i);
            }
            ASSERT_EQ(grid.touching(bounds, window), all) << "window " << x << ", " << y << ", side " << side;
            // Those from a place on: the last few, or most.
            for (const std::size_t from : {bounds.size() - bounds.size() / 8, bounds.size() / 3, bounds.size()}) {
                std::vector<std::size_t> after;
                for (std::size_t i : all)
                    if (i >= from) after.push_back(i);
                ASSERT_EQ(grid.touching(bounds, window, from), after) << "from " << from;
            }
        }
    };
    check("built");
    // Drops from the first place on, from the middle on, and among the
    // bounds added since the build alone (the last 150 of each round).
    for (int round = 0; round < 9; ++round) {
        const std::size_t first = round % 3 == 0   ? 0
                                  : round % 3 == 1 ? bounds.size() / 2
                                                   : bounds.size() - (round == 2 ? 0 : 150);
        std::vector<std::uint32_t> to(bounds.size() - first, tarnel::paint::BoundsGrid::kGone);
        std::vector<tarnel::paint::BoundsGrid::Bounds> kept(bounds.begin(), bounds.begin() + first);
        for (std::size_t i = first; i < bounds.size(); ++i)
            if (unit(random) > 0.1) {
                to[i - first] = static_cast<std::uint32_t>(kept.size());
                kept.push_back(bounds[i]);
            }
        bounds = std::move(kept);
        grid.renumber(first, to);
        for (int i = 0; i < 150; ++i) {
            bounds.push_back(some_bounds());
            grid.add(static_cast<std::uint32_t>(bounds.size() - 1));
        }
        check("dropped and added");
    }
}

}  // namespace
