// The evaluation region and the frequency path of a piece.
#include <cstring>
#include <limits>
#include <random>

#include "platform/frequency_path.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/save.h"
#include "tests/state/piece_fixtures.h"
#include "tests/support/run_seed.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using namespace tarnel;
using PieceRegion = PieceTest;
using Path = Piece::Path;

TEST_F(PieceRegion, EvalRegionTakesPointsOrPairs) {
    piece->set_eval_region(std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5.5, 6}});
    EXPECT_EQ(piece->eval_region, (std::vector<QPointF>{{1, 2}, {3, 4}, {5.5, 6}}));
    EXPECT_THROW(piece->set_eval_region(std::vector<std::vector<double>>{{7, 8}, {1, 2, 3}}), TypeError);
    EXPECT_EQ(piece->eval_region.size(), 3u);

    piece->set_eval_region_boxes({{0, 0, 256, 256}});  // not checked against the region
    piece->set_eval_region(std::vector<QPointF>{});
    EXPECT_TRUE(piece->eval_region.empty());
    EXPECT_EQ(piece->eval_region_boxes.size(), 1u);
    piece->set_eval_region(std::vector<QPointF>{{0, 0}, {10, 0}, {10, 10}});
    piece->remove_eval_roi();
    EXPECT_TRUE(piece->eval_region.empty() && piece->eval_region_boxes.empty());
    piece->set_eval_region_boxes({{0, 0, 256, 256}});
    piece->clear_eval_region();
    piece->clear_eval_region();
    EXPECT_TRUE(piece->eval_region.empty() && piece->eval_region_boxes.empty());
}

TEST_F(PieceRegion, ReversingTurnsThePathAroundInPlace) {
    const std::pair<std::optional<Path>, std::optional<Path>> cases[] = {
        {Path{{0, 0}, {10, 0}, {10, 10}}, Path{{10, 10}, {10, 0}, {0, 0}}},
        {Path{{3, 4}}, Path{{3, 4}}},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [path, reversed] : cases) {
        auto p = make_piece();
        p->freq_path = path;
        p->reverse_freq_path();
        EXPECT_EQ(p->freq_path, reversed);
        p->reverse_freq_path();
        EXPECT_EQ(p->freq_path, path);
    }
}

TEST_F(PieceRegion, EveryCandidateCellGetsItsLineToTheNewPath) {
    auto accepted = cell(1, 0.9, {0, 10, 4, 14}), rejected = cell(2, 0.1, {40, 30, 44, 34});
    auto s = synapse(3, 1.0);
    piece->add_children({accepted, rejected});
    piece->add_child(s);
    Path path = {{0, 0}, {50, 0}};
    piece->set_freq_path(path);
    path.push_back({9, 9});  // the piece keeps its own copy
    EXPECT_EQ(piece->freq_path, (Path{{0, 0}, {50, 0}}));
    EXPECT_EQ(accepted->line_to_closest_path, (std::vector<double>{2, 12, 2, 0}));
    EXPECT_EQ(rejected->line_to_closest_path, (std::vector<double>{42, 32, 42, 0}));

    piece->set_freq_path(std::nullopt);  // nothing changes
    EXPECT_EQ(piece->freq_path, (Path{{0, 0}, {50, 0}}));
    try {
        piece->set_freq_path(std::vector<std::vector<double>>{{10, 20}, {30, 40, 50}});
        ADD_FAILURE() << "a point of three coordinates was taken";
    } catch (const AssertionError& e) {
        EXPECT_STREQ(e.what(), "3 must have two coordinates in each point");
    }
    EXPECT_EQ(piece->freq_path, (Path{{0, 0}, {50, 0}}));

    piece->clear_freq_path();
    EXPECT_FALSE(piece->freq_path);
    EXPECT_FALSE(accepted->line_to_closest_path);
    EXPECT_FALSE(rejected->line_to_closest_path);
    piece->clear_freq_path();  // no path: still no failure
}

TEST_F(PieceRegion, NewCellsGetLinesWhileAPathIsStored) {
    piece->set_freq_path(Path{{0, 0}, {0, 100}});
    auto first = cell(1, 0.9, {10, 20, 14, 24});
    auto rejected = cell(2, 0.1, {30, 50, 34, 54});
    piece->add_children({first, rejected});
    EXPECT_EQ(first->line_to_closest_path, (std::vector<double>{12, 22, 0, 22}));
    EXPECT_EQ(rejected->line_to_closest_path, (std::vector<double>{32, 52, 0, 52}));

    first->set_line_to_path(std::vector<double>{1, 1, 1, 1});
    auto drawn = cell(3, 1.0, {60, 70, 64, 74}, true);
    piece->add_child(drawn);  // only the new cell is measured
    EXPECT_EQ(drawn->line_to_closest_path, (std::vector<double>{62, 72, 0, 72}));
    EXPECT_EQ(first->line_to_closest_path, (std::vector<double>{1, 1, 1, 1}));
    piece->add_child(synapse(4, 1.0));
}

// Such a path after a longer one takes the lines to the longer one away.
TEST_F(PieceRegion, PathsOfFewerThanTwoPointsAreStoredWithoutLines) {
    auto c = cell(1, 0.9);
    piece->add_child(c);
    for (const Path& short_path : {Path{}, Path{{5, 5}}}) {
        piece->set_freq_path(Path{{0, 0}, {0, 100}});
        ASSERT_TRUE(c->line_to_closest_path);
        piece->set_freq_path(short_path);
        EXPECT_EQ(piece->freq_path, short_path);
        EXPECT_FALSE(c->line_to_closest_path);
        auto later = cell(static_cast<std::int64_t>(10 + short_path.size()), 0.9, {50, 50, 60, 60});
        piece->add_child(later);
        piece->add_children({cell(static_cast<std::int64_t>(20 + short_path.size()), 0.9)});
        EXPECT_FALSE(later->line_to_closest_path);
    }
}

TEST_F(PieceRegion, LinesMatchTheFrequencyModule) {
    std::vector<std::shared_ptr<Cell>> cells;
    std::vector<StateItem::Ptr> batch;
    for (std::int64_t id = 0; id < 50; ++id) {
        const double x = static_cast<double>((id * 37) % 200), y = static_cast<double>((id * 53) % 150);
        cells.push_back(cell(id, id % 3 ? 0.9 : 0.2, {x, y, x + 8, y + 6}));
        batch.push_back(cells.back());
    }
    piece->add_children(batch);
    const Path path = {{0, 75}, {80, 10}, {200, 140}};
    piece->set_freq_path(path);
    const auto lines = frequency::closest_point(cells, frequency::interpolate_path(path));
    for (size_t k = 0; k < cells.size(); ++k) EXPECT_EQ(cells[k]->line_to_closest_path, lines[k]) << k;
}

// A path that could not be sampled is refused before it is stored: the old
// path and the cells' lines to it stay, and nothing is sampled on the way.
TEST_F(PieceRegion, PathsThatCannotBeSampledAreRefusedBeforeTheyAreStored) {
    auto c = cell(1, 0.9, {0, 10, 4, 14});
    piece->add_child(c);
    const Path kept = {{0, 0}, {50, 0}};
    piece->set_freq_path(kept);
    const auto line = c->line_to_closest_path;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Path& path : {Path{{0, 0}, {0, 1e16}}, Path{{0, 0}, {nan, 5}}, Path{{-1e308, 0}, {1e308, 0}}}) {
        SCOPED_TRACE(tarnel::text::of(path));
        EXPECT_THROW(piece->set_freq_path(path), ValueError);
        EXPECT_EQ(piece->freq_path, kept);
        EXPECT_EQ(c->line_to_closest_path, line);
    }
    // Without cells there is nothing to measure, and the path is refused all the same.
    auto bare = make_piece();
    EXPECT_THROW(bare->set_freq_path(Path{{0, 0}, {0, 1e16}}), ValueError);
    EXPECT_FALSE(bare->freq_path);
}

// Points written straight into the path that cannot be sampled fail where
// a fresh sampling would, at the next cell (not at a reverse, which never
// fails), and points put right in place are measured along at once.
TEST_F(PieceRegion, APathWrittenInPlaceIsSampledAsItStandsAtTheNextCell) {
    piece->set_freq_path(Path{{0, 0}, {50, 0}});
    piece->freq_path->set(1, {0, 1e16});
    StateItem::changed();
    EXPECT_NO_THROW(piece->reverse_freq_path());
    EXPECT_THROW(piece->add_child(cell(1, 0.9, {10, 20, 14, 24})), ValueError);
    *piece->freq_path = Path{{0, 0}, {0, 50}};
    StateItem::changed();
    auto measured = cell(2, 0.9, {10, 20, 14, 24});
    piece->add_child(measured);
    EXPECT_EQ(measured->line_to_closest_path, (std::vector<double>{12, 22, 0, 22}));
}

namespace {

// The same doubles, bit for bit (NaN centres included), or both without a line.
bool same_line(const std::optional<Coords<4>>& held, const std::optional<std::vector<double>>& fresh) {
    if (!held || !fresh) return !held && !fresh;
    const std::vector<double> v = held->to_vector();
    return v.size() == fresh->size() && std::memcmp(v.data(), fresh->data(), v.size() * sizeof(double)) == 0;
}

std::shared_ptr<Piece> only_piece(const Cochlea& cochlea) {
    return std::dynamic_pointer_cast<Piece>(cochlea.children.begin()->second);
}

}  // namespace

// The search a piece keeps for its path answers as one made afresh from the
// path as it stands, whatever changed the path since: a new path or the same
// one set again, clearing, reversing, a vertex moved in place with or without
// the path handed back (a drag, ended or not), the path emptied in place for
// a new drawing and put back, a document saved and opened again. Every cell
// measured is compared with closest_point(interpolate_path(path)).
TEST_F(PieceRegion, TheKeptPathSearchAnswersAsAFreshOneThroughEveryChange) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_TEST_SEED");
    SCOPED_TRACE(::testing::Message() << "again with TARNEL_TEST_SEED=" << seed);
    std::mt19937 random(seed);
    const auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Whole tens half the time, so that cells lie as far from two samples and ties occur.
    std::uniform_real_distribution<double> anywhere(-20.0, 220.0);
    const auto coordinate = [&] { return draw(2) ? anywhere(random) : 10.0 * draw(21); };
    const auto some_path = [&] {
        Path path;
        for (int n = draw(7); n > 0; --n) path.push_back({coordinate(), coordinate()});
        return path;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    auto p = make_piece(gradient(8, 8), 7, cochlea);
    cochlea->add_child(p);
    std::optional<std::optional<Path>> before_drawing;  // the path a new drawing emptied
    std::int64_t next_id = 0;

    const auto expect_fresh = [&](const std::vector<std::shared_ptr<Cell>>& cells, const std::string& step) {
        std::vector<std::vector<double>> lines;
        if (p->freq_path && p->freq_path->size() >= 2)
            lines = frequency::closest_point(cells, frequency::interpolate_path(*p->freq_path));
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const auto fresh = k < lines.size() ? std::optional(lines[k]) : std::nullopt;
            EXPECT_TRUE(same_line(cells[k]->line_to_closest_path, fresh))
                << step << ": cell " << cells[k]->id << " has "
                << (cells[k]->line_to_closest_path ? text::of(*cells[k]->line_to_closest_path) : "no line")
                << ", a fresh search gives " << (fresh ? text::of(*fresh) : "no line") << "; path "
                << (p->freq_path ? text::of(*p->freq_path) : "None");
        }
    };
    const auto candidate_cells = [&] {
        std::vector<std::shared_ptr<Cell>> cells;
        for (const auto& [id, item] : p->_candidate_children)
            if (auto c = std::dynamic_pointer_cast<Cell>(item)) cells.push_back(c);
        return cells;
    };

    for (int step = 0; step < 400 && !HasFailure(); ++step) {
        switch (draw(10)) {
            case 0:
            case 1: p->set_freq_path(some_path()); break;
            case 2:
                if (p->freq_path) p->set_freq_path(Path(*p->freq_path));
                break;
            case 3: p->clear_freq_path(); break;
            case 4: p->reverse_freq_path(); break;
            case 5:  // a vertex dragged in place, the drag ended or not
                if (p->freq_path && !p->freq_path->empty()) {
                    p->freq_path->set(static_cast<std::size_t>(draw(static_cast<int>(p->freq_path->size()))),
                                      {coordinate(), coordinate()});
                    StateItem::changed();
                    if (draw(2)) p->set_freq_path(Path(*p->freq_path));
                }
                break;
            case 6:  // a new drawing empties the path in place, and later puts it back
                if (!before_drawing) {
                    before_drawing = p->freq_path;
                    if (p->freq_path && !p->freq_path->empty()) p->freq_path = Path{};
                } else {
                    p->freq_path.swap(*before_drawing);
                    before_drawing.reset();
                    if (draw(2) && p->freq_path && !p->freq_path->empty()) p->set_freq_path(Path(*p->freq_path));
                }
                StateItem::changed();
                break;
            case 7: {  // saved and opened: every cell measured again by the opened piece
                LoadedCochlea loaded = cochlea_from_json(cochlea_to_json(*cochlea));
                cochlea = loaded.cochlea;
                p = only_piece(*cochlea);
                before_drawing.reset();
                // Along a path too short to measure the cells keep the lines the document holds.
                if (p->freq_path && p->freq_path->size() >= 2) expect_fresh(candidate_cells(), "opened");
                break;
            }
            default: {  // cells drawn one by one or detected in a batch
                std::vector<std::shared_ptr<Cell>> cells;
                std::vector<StateItem::Ptr> batch;
                const int count = draw(2) ? 1 : 1 + draw(4);
                for (int i = 0; i < count; ++i) {
                    const double x = draw(20) ? coordinate() : nan, y = coordinate();
                    cells.push_back(std::make_shared<Cell>(next_id++, p, draw(2) ? 0.9 : 0.2,
                                                           std::vector<double>{x - 3, y - 2, x + 3, y + 2}, "OHC"));
                    batch.push_back(cells.back());
                }
                if (count == 1) p->add_child(batch.front());
                else p->add_children(batch);
                expect_fresh(cells, "step " + std::to_string(step));
            }
        }
    }
}
