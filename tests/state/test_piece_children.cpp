// Candidates, children and the threshold filters of a piece.
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>

#include "lib/box_suppression.h"
#include "state/child_kind.h"
#include "tests/state/piece_fixtures.h"
#include "tests/support/run_seed.h"
#include "utils/errors.h"

using namespace tarnel;
using PieceChildren = PieceTest;
namespace run_seed = tarnel::testing;

namespace {
// Names the element type, so that a braced list mixing cell, synapse and null pointers converts to
// the StateItem::Ptr vector that add_children takes.
std::vector<StateItem::Ptr> items(std::initializer_list<StateItem::Ptr> list) { return list; }
}  // namespace

// A batch is judged twice: the score must lie strictly above the cell threshold, compared as
// 32-bit floats, and the box must survive suppression by higher scores. Cell 1 sits exactly on
// 0.5; cell 2 is closer to 0.5 than half a float step, so it rounds onto it. Cell 4 shares 9 x 10
// = 90 of a union of 110 with cell 3, an IoU of about 0.82, and loses as the lower score. All five
// stay candidates.
TEST_F(PieceChildren, BatchAcceptsCellsAboveTheScoreThatSurviveSuppression) {
    auto exact = cell(1, 0.5, {0, 0, 10, 10});
    auto tiny_above = cell(2, 0.50000001, {20, 0, 30, 10});  // equal to 0.5 as a 32-bit float
    auto strong = cell(3, 0.9, {40, 0, 50, 10});
    auto overlapped = cell(4, 0.6, {41, 0, 51, 10});  // IoU 9/11 with `strong`
    auto alone = cell(5, 0.6, {60, 0, 70, 10});
    piece->add_children(items({exact, tiny_above, strong, overlapped, alone}));
    EXPECT_EQ(keys(piece->_candidate_children), (Ids{1, 2, 3, 4, 5}));
    EXPECT_EQ(keys(piece->children), (Ids{3, 5}));
    EXPECT_EQ(row_ids(), (Ids{3, 5}));
    EXPECT_TRUE(piece->_children_changed);

    // A batch that gets nothing accepted leaves the changed flag alone, unlike set_thresholds,
    // which raises it even when no cell moves.
    auto other = make_piece();
    other->add_children(items({cell(1, 0.1)}));
    EXPECT_TRUE(other->children.empty());
    EXPECT_FALSE(other->_children_changed);
    other->add_children({});
    EXPECT_EQ(other->_candidate_children.size(), 1u);
    // The valid cell 9 stands before the null one, so the unchanged count below shows that a
    // refused batch stores none of its items, not even those ahead of the bad one.
    EXPECT_THROW(other->add_children(items({cell(9, 0.9), nullptr})), ValueError);
    EXPECT_EQ(other->_candidate_children.size(), 1u);
}

// Ground truth is exempt from both the score test and suppression, yet takes part in suppression
// by its own score. Cells 1 and 2 have the same box and a score of 0.1 and both stay. Cell 5
// passes with 0.9 but overlaps cell 4 (score 1.0) with IoU 90/110 and goes.
TEST_F(PieceChildren, GroundTruthStaysAndStillSuppresses) {
    auto gt_a = cell(1, 0.1, {0, 0, 10, 10}, true);
    auto gt_b = cell(2, 0.1, {0, 0, 10, 10}, true);  // covers gt_a: both stay
    auto hidden = cell(3, 0.05, {0, 0, 10, 10});
    auto kept_gt_box = cell(4, 1.0, {100, 100, 110, 110}, true);
    auto below_it = cell(5, 0.9, {101, 100, 111, 110});  // loses to the ground-truth box
    piece->add_children(items({gt_a, gt_b, hidden, kept_gt_box, below_it}));
    EXPECT_EQ(keys(piece->children), (Ids{1, 2, 4}));
    // Only cell 4 scores above 0.99; cells 1 and 2 stay by their mark alone.
    piece->set_thresholds({0.5, 0.99});
    EXPECT_EQ(keys(piece->children), (Ids{1, 2, 4}));
}

TEST_F(PieceChildren, ThresholdChangesMoveCellsWithTheirRowsAndSelection) {
    // Scores run 0.6, 0.7, 0.8, 0.9 and the boxes are 10 wide at steps of 20, so nothing overlaps
    // and the score threshold alone decides.
    for (std::int64_t id = 1; id <= 4; ++id)
        piece->add_child(cell(id, 0.5 + 0.1 * static_cast<double>(id), {id * 20.0, 0, id * 20.0 + 10, 10}));
    EXPECT_EQ(keys(piece->children), (Ids{1, 2, 3, 4}));
    // Not in the order of the children: a cell that leaves is taken out of the selection, and
    // whatever remains keeps its place.
    piece->selected = {4, 2, 1};
    piece->set_thresholds({0.5, 0.75});  // 1 (0.6) and 2 (0.7) leave
    EXPECT_EQ(keys(piece->children), (Ids{3, 4}));
    EXPECT_EQ(row_ids(), (Ids{3, 4}));
    EXPECT_EQ(piece->selected, (Ids{4}));
    piece->set_thresholds({0.5, 0.0});  // back at the end, not selected again
    EXPECT_EQ(keys(piece->children), (Ids{3, 4, 1, 2}));
    EXPECT_EQ(row_ids(), (Ids{3, 4, 1, 2}));
    EXPECT_EQ(piece->selected, (Ids{4}));
    // Leaving and coming back reorders the children only. The candidates keep the order they were
    // added in, which is the order the filter goes through them.
    EXPECT_EQ(keys(piece->_candidate_children), (Ids{1, 2, 3, 4}));
}

// A threshold step tells the cells it accepted or dropped, and the items'
// revision it moved from and to, so that a view can redraw around them alone.
TEST_F(PieceChildren, AThresholdStepTellsTheCellsItMoved) {
    for (std::int64_t id = 1; id <= 4; ++id)
        piece->add_child(cell(id, 0.5 + 0.1 * static_cast<double>(id), {id * 20.0, 0, id * 20.0 + 10, 10}));
    struct Case {
        const char* name;
        double cell_thr;
        Ids moved;
    };
    // Each case starts from the children the one before it left. 0.75 drops 0.6 and 0.7; 0.72 lies
    // between 0.7 and 0.8, so nothing moves; 0.65 brings 0.7 back; 0.85 drops 0.7 and 0.8; 0.0
    // brings back all but cell 4, which never left.
    const Case cases[] = {
        {"two leave", 0.75, {1, 2}}, {"none move", 0.72, {}}, {"one comes back", 0.65, {2}},
        {"all but one leave", 0.85, {2, 3}}, {"all come back", 0.0, {1, 2, 3}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::uint64_t before = StateItem::revision();
        piece->set_thresholds({0.5, k.cell_thr});
        const auto& step = piece->last_threshold_step();
        ASSERT_TRUE(step.has_value());
        // A view whose drawing dates from `from` can patch it up to `to`. Since `to` is still the
        // current revision right after the call, nothing else was counted behind the step. The
        // step that moves no cell has to raise the count too.
        EXPECT_EQ(step->from, before);
        EXPECT_EQ(step->to, StateItem::revision());
        EXPECT_GT(step->to, step->from);
        Ids moved;
        for (const auto& c : step->cells) moved.push_back(c->id);
        // Sorted because this test asks only which cells moved; their order is checked in the
        // random-step test below.
        std::sort(moved.begin(), moved.end());
        EXPECT_EQ(moved, k.moved);
    }
}

TEST_F(PieceChildren, SuppressionThresholdEdges) {
    // Cells 1 and 2 have the same box, so 2 loses. Cell 3 shares a strip 1 wide with cell 1: 10 of
    // a union of 190, an IoU of about 0.05, well under the threshold of 0.5.
    piece->add_children(items({cell(1, 0.9, {0, 0, 10, 10}), cell(2, 0.8, {0, 0, 10, 10}), cell(3, 0.7, {9, 0, 19, 10})}));
    EXPECT_EQ(keys(piece->children), (Ids{1, 3}));
    piece->set_thresholds({1.0, 0.5});  // identical boxes: IoU 1 is not above 1
    EXPECT_EQ(keys(piece->children), (Ids{1, 3, 2}));
    // Now the 10/190 that cell 3 shares with cell 1 is above the threshold as well, so only the
    // best score is left.
    piece->set_thresholds({0.0, 0.5});  // any overlap suppresses the lower score
    EXPECT_EQ(keys(piece->children), (Ids{1}));
    piece->set_thresholds({-1.0, 0.5});  // below zero, boxes apart suppress too
    EXPECT_EQ(keys(piece->children), (Ids{1}));
}

// Thresholds may be exactly 1 or negative; above 1 they are refused. NaN must be refused too,
// though it compares false with everything, so a test written as "greater than 1 is bad" would let
// it through.
TEST_F(PieceChildren, SetThresholdsChecksOnlyTheUpperBound) {
    piece->set_thresholds({0.3, 0.7});
    EXPECT_EQ(piece->nms_thr, 0.3);
    EXPECT_EQ(piece->cell_thr, 0.7);
    // Lowered by hand, because the first call already raised it and the check below would
    // otherwise prove nothing.
    piece->_children_changed = false;
    piece->set_thresholds({1.0, -2.0});
    EXPECT_TRUE(piece->_children_changed);  // also when nothing moved
    for (const ThresholdPair& bad : {ThresholdPair{1.01, 0.5}, ThresholdPair{0.5, 1.01}, ThresholdPair{std::nan(""), 0.5},
                                    ThresholdPair{0.5, std::nan("")}}) {
        // Each bad pair has one valid half of 0.5. Both old values must survive, so the whole pair
        // is checked before either half is stored.
        EXPECT_THROW(piece->set_thresholds(bad), AssertionError);
        EXPECT_EQ(piece->nms_thr, 1.0);
        EXPECT_EQ(piece->cell_thr, -2.0);
    }
}

// What gets judged depends on the call: set_thresholds re-filters the cells alone, while add_child
// re-filters cells and synapses whatever kind was added. A synapse can therefore stay among the
// children past a threshold change that it no longer meets.
TEST_F(PieceChildren, AddChildRefiltersBothKinds) {
    EXPECT_THROW(piece->add_child(nullptr), ValueError);
    auto s = synapse(10, 1.0);
    piece->add_child(s);
    EXPECT_EQ(keys(piece->children), (Ids{10}));
    EXPECT_EQ(row_ids(), (Ids{10}));
    EXPECT_TRUE(piece->_children_changed);

    auto weak = cell(1, 0.6);
    piece->add_child(weak);
    EXPECT_EQ(keys(piece->children), (Ids{10, 1}));
    piece->set_thresholds({0.5, 1.0});  // the cell leaves; the synapse waits for the next add_child
    EXPECT_EQ(keys(piece->children), (Ids{10}));
    auto drawn = cell(2, 1.0, {50, 50, 60, 60}, true);
    piece->add_child(drawn);  // a user's cell: it stays, and the synapse of score 1.0 leaves
    EXPECT_EQ(keys(piece->children), (Ids{2}));
    EXPECT_EQ(row_ids(), (Ids{2}));
    // Cell 1 (0.6) comes back with this call, synapse 10 only with the add_child after it, hence
    // the order 2, 1, 10. Synapse 11 scores 0.2 and stays a mere candidate.
    piece->set_thresholds({0.5, 0.5});
    piece->add_child(synapse(11, 0.2));  // adding a synapse re-filters the cells
    EXPECT_EQ(keys(piece->children), (Ids{2, 1, 10}));

    // Its score of 1.0 is above the threshold, but neither filter judges an item that is no cell
    // and no synapse, so it remains a candidate.
    auto plain = std::make_shared<StateItem>(12, piece, 1.0);
    piece->add_child(plain);  // stored, never accepted
    EXPECT_TRUE(piece->_candidate_children.contains(12));
    EXPECT_FALSE(piece->children.contains(12));
}

// The filter asks by id whether a child is already accepted. The id still passes, so nothing
// moves, and the two maps then hold different objects under the same id: the new one as candidate,
// the old one as child.
TEST_F(PieceChildren, SameIdAgainReplacesTheCandidateOnly) {
    auto first = cell(1, 0.9);
    piece->add_child(first);
    auto second = cell(1, 0.9, {5, 5, 15, 15});
    piece->add_child(second);
    EXPECT_EQ(piece->_candidate_children.at(1), second);
    EXPECT_EQ(piece->children.at(1), first);
    piece->add_children(items({first}));  // the same object again: the outline stays
    EXPECT_EQ(piece->tree_item->indexOfChild(first->tree_item.get()), 0);
}

TEST_F(PieceChildren, RemoveChildTakesAcceptedAndRejectedCandidates) {
    auto accepted = cell(1, 0.9), rejected = cell(2, 0.1, {30, 30, 40, 40});
    piece->add_children(items({accepted, rejected}));
    piece->selected = {1};
    // Removal takes the id out of the candidates, the children and the selection in one call and
    // hands the item back. The same works for a candidate that was never accepted.
    EXPECT_EQ(piece->remove_child(1), accepted);
    EXPECT_TRUE(piece->selected.empty());
    EXPECT_FALSE(piece->children.contains(1));
    EXPECT_FALSE(piece->_candidate_children.contains(1));
    EXPECT_EQ(row_ids(), (Ids{1}));  // the outline takes the row out itself

    EXPECT_EQ(piece->remove_child(2), rejected);
    EXPECT_TRUE(piece->_candidate_children.empty());
    // Id 5 is selected without being a child, to show that the unknown id is refused before the
    // selection is touched.
    piece->selected = {5};
    EXPECT_THROW(piece->remove_child(5), KeyError);
    EXPECT_EQ(piece->selected, (Ids{5}));
    piece->set_thresholds({0.5, 0.0});
    EXPECT_TRUE(piece->children.empty());  // removed cells never come back
}

// The extreme ids must pass through unchanged, which rules out narrowing them or keeping one back
// as a marker. The children come in the order accepted, not sorted by id: the largest stands
// before the smallest.
TEST_F(PieceChildren, IdsUseTheWhole64BitRange) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max(), low = std::numeric_limits<std::int64_t>::min();
    piece->add_children(items({cell(big, 0.9), cell(low, 0.8, {50, 50, 60, 60})}));
    EXPECT_EQ(keys(piece->children), (Ids{big, low}));
    // Live children are a map of their own, so the same id can stand there and among the accepted
    // children.
    piece->set_live_children({cell(big, 0.9)});
    EXPECT_EQ(keys(piece->live_children), (Ids{big}));
    EXPECT_EQ(piece->remove_child(low)->id, low);
}

TEST_F(PieceChildren, FilterEqualsPlainGreedySuppressionOnRandomDetections) {
    std::minstd_rand random(5);
    std::uniform_real_distribution<double> at(0, 300), size(5, 25), unit(0, 1);
    std::vector<StateItem::Ptr> batch;
    std::vector<Box> boxes;
    std::vector<float> scores;
    std::vector<bool> truth;
    for (std::int64_t id = 0; id < 400; ++id) {
        const double x = at(random), y = at(random), s = size(random);
        const bool gt = unit(random) < 0.05;
        // Ids run 1, 4, 7 and so on, so an index taken for an id shows up. Scores are rounded to
        // fortieths, which gives many ties and scores exactly on the thresholds: 0.5 is 20/40, 0.2
        // is 8/40 and 0.9 is 36/40.
        auto c = cell(id * 3 + 1, std::round(unit(random) * 40) / 40, {x, y, x + s, y + s}, gt);
        batch.push_back(c);
        boxes.push_back({float(x), float(y), float(x + s), float(y + s)});
        scores.push_back(float(c->score));
        truth.push_back(gt);
    }
    piece->add_children(batch);
    // The first pair comes again at the end: the cells accepted must depend on the thresholds
    // alone, not on the steps taken to reach them.
    for (const ThresholdPair& thr : {ThresholdPair{0.5, 0.5}, ThresholdPair{0.1, 0.2}, ThresholdPair{0.8, 0.9},
                                    ThresholdPair{0.0, 0.0}, ThresholdPair{0.5, 0.5}}) {
        piece->set_thresholds(thr);
        // Suppression may run over all boxes before the scores are tested. A box under the
        // threshold could only suppress boxes that score no higher than itself, and those fail the
        // score test anyway.
        const auto kept = greedy_nms(boxes, scores, thr.first);
        Ids expected;
        for (size_t k = 0; k < batch.size(); ++k)
            if (truth[k] || (scores[k] > float(thr.second) && kept[k])) expected.push_back(batch[k]->id);
        Ids got = keys(piece->children);
        // The order of the children depends on the steps before, while `expected` follows the
        // rising ids of the batch, so only the sets are compared here.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << thr.first << " " << thr.second;
        EXPECT_EQ(row_ids(), keys(piece->children));
    }
}

// The children the filters give, step after step, through threshold steps
// (small ones there and back, as a slider is dragged, and jumps), additions,
// removals, edits and selections: the cells and synapses, their order, their
// rows, the selection and each step's moved cells are those of the whole
// filter as written out plainly here, run on every change.
TEST_F(PieceChildren, StepsEndAsTheWholeFilterRunEachTimeWould) {
    const unsigned seed = run_seed::seed_of_run("TARNEL_PIECE_FILTER_SEED");
    SCOPED_TRACE("TARNEL_PIECE_FILTER_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1), at(0, 200), size(4, 24);
    // One score in ten is exactly the starting threshold and the rest lie on a grid of 1/80 =
    // 0.0125, the size of the slider step below. Ties, and scores at or right beside the
    // threshold, are therefore common.
    const auto score = [&] { return unit(random) < 0.1 ? 0.5 : std::round(unit(random) * 80) / 80; };

    // The model: candidates in candidate order, children ids in children order.
    std::vector<StateItem::Ptr> candidates;
    Ids children, selected;
    const auto has = [](const Ids& ids, std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // Updates the model and returns the ids that moved, in the order judged. It reads both
    // thresholds from the piece, so it has to run after the piece has made its own change.
    // `synapses` is true only where add_child was called, the one call here that judges them.
    const auto whole_filter = [&](bool synapses) {
        Ids moved;
        std::vector<std::shared_ptr<Cell>> cells;
        for (const auto& c : candidates)
            if (auto cell = std::dynamic_pointer_cast<Cell>(c)) cells.push_back(cell);
        std::vector<Box> boxes;
        std::vector<float> scores;
        // Boxes and scores are read from the cells anew each time, so edits made in place count
        // from the next filter on.
        for (const auto& c : cells) {
            boxes.push_back({float(c->bbox[0]), float(c->bbox[1]), float(c->bbox[2]), float(c->bbox[3])});
            scores.push_back(float(c->score));
        }
        const auto kept = greedy_nms(boxes, scores, piece->nms_thr);
        // An id that passes and is already there keeps its place; only a newcomer goes to the end.
        // This makes the order of the children depend on history, so the model has to be run at
        // every filtering and cannot be worked out from the final state.
        const auto judge = [&](std::int64_t id, bool passes) {
            if (passes && !has(children, id)) {
                children.push_back(id);
                moved.push_back(id);
            } else if (!passes && has(children, id)) {
                std::erase(children, id);
                std::erase(selected, id);
                moved.push_back(id);
            }
        };
        for (std::size_t k = 0; k < cells.size(); ++k)
            judge(cells[k]->id, (scores[k] > float(piece->cell_thr) && kept[k]) || cells[k]->groundTruth());
        // Synapses come after all cells, even those added earlier, so in one pass accepted cells
        // stand before accepted synapses. Suppression does not apply to them.
        if (synapses)
            for (const auto& c : candidates)
                if (auto* s = tarnel::child_as<Synapse>(c.get())) judge(s->id, float(s->score) > float(piece->cell_thr));
        return moved;
    };
    const auto new_cell = [&](std::int64_t id) {
        const double x = at(random), y = at(random), w = size(random);
        return cell(id, score(), {x, y, x + w, y + w * (0.5 + unit(random))}, unit(random) < 0.05);
    };

    std::int64_t next_id = 1;
    std::vector<StateItem::Ptr> batch;
    for (int i = 0; i < 150; ++i) batch.push_back(new_cell(next_id++));
    piece->add_children(batch);
    candidates = batch;
    whole_filter(false);
    double thr = 0.5;
    for (int op = 0; op < 400; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        const double pick = unit(random);
        std::string what;
        // A little over half of the operations are threshold steps. The others add, remove, edit
        // and select between them, so that a step starts from children that an earlier filter did
        // not leave behind itself.
        if (pick < 0.55) {
            // Mostly a slider's single steps, now and then a jump or a new suppression threshold.
            thr = unit(random) < 0.8 ? std::clamp(thr + (unit(random) < 0.5 ? -0.0125 : 0.0125), 0.0, 1.0)
                                     : std::round(unit(random) * 80) / 80;
            const double nms = unit(random) < 0.15 ? std::round(unit(random) * 10) / 10 : piece->nms_thr;
            what = "thresholds";
            piece->set_thresholds({nms, thr});
            const Ids expected = whole_filter(false);
            // `cells` and `accepted` run in parallel: entry k tells whether cell k came in or
            // left. The model has already been updated above, so a cell that left must be missing
            // from its children.
            const Piece::ThresholdStep& step = *piece->last_threshold_step();
            ASSERT_EQ(step.accepted.size(), step.cells.size());
            Ids moved, accepted;
            for (std::size_t k = 0; k < step.cells.size(); ++k) {
                moved.push_back(step.cells[k]->id);
                if (step.accepted[k]) {
                    accepted.push_back(step.cells[k]->id);
                } else {
                    EXPECT_FALSE(has(children, step.cells[k]->id)) << what;
                }
            }
            EXPECT_EQ(moved, expected) << what;
            // The accepted cells are the children's last, in the step's order.
            ASSERT_LE(accepted.size(), children.size());
            EXPECT_EQ(Ids(children.end() - static_cast<std::ptrdiff_t>(accepted.size()), children.end()), accepted)
                << what;
        } else if (pick < 0.65) {
            auto item = unit(random) < 0.3 ? StateItem::Ptr(synapse(next_id++, score())) : new_cell(next_id++);
            what = "a child added";
            piece->add_child(item);
            candidates.push_back(item);
            // Both kinds are judged, also when the new item is a cell: a synapse that an earlier
            // threshold step left standing may leave now.
            whole_filter(true);
        } else if (pick < 0.7) {
            std::vector<StateItem::Ptr> more;
            for (int i = 0; i < 5; ++i) more.push_back(new_cell(next_id++));
            what = "children added";
            piece->add_children(more);
            candidates.insert(candidates.end(), more.begin(), more.end());
            whole_filter(false);
        } else if (pick < 0.8 && !candidates.empty()) {
            const auto gone = candidates[std::size_t(unit(random) * double(candidates.size()))];
            what = "a child removed";
            // Removing runs no filter. A cell that the removed one suppressed comes back at the
            // next filtering only, so the model is not filtered here either.
            EXPECT_EQ(piece->remove_child(gone->id), gone);
            piece->tree_item->removeChild(gone->tree_item.get());  // as the outline takes it
            std::erase(children, gone->id);
            std::erase(candidates, gone);
            std::erase(selected, gone->id);
        } else if (pick < 0.9 && !candidates.empty()) {
            // An edit in place, counted as every writer of a field counts it.
            auto* c = dynamic_cast<Cell*>(candidates[std::size_t(unit(random) * double(candidates.size()))].get());
            // The pick was a synapse. Nothing has been changed at this point, so leaving out the
            // comparisons loses nothing.
            if (!c) continue;
            what = "an edit";
            const double e = unit(random);
            if (e < 0.4) {
                const double x = at(random), y = at(random);
                // The corners are written the wrong way round and then put in order by the call
                // below, which also counts the change. The score is a bare field, so that branch
                // has to count the change itself.
                c->bbox = {x + 10, y + 10, x, y};
                c->_correct_bbox_order();
            } else if (e < 0.7) {
                c->score = score();
                StateItem::changed();
            } else {
                c->setGroundTruth(!c->groundTruth());
            }
        } else {
            what = "a selection";
            // Only accepted children are selected, in their order. The piece's field is written
            // directly, and the change is then counted by hand.
            selected.clear();
            for (std::int64_t id : children)
                if (unit(random) < 0.1) selected.push_back(id);
            piece->selected = selected;
            StateItem::changed();
        }
        // Order is compared as well as membership, and the rows must match the children after
        // every operation, including edits and selections, which leave both as they were.
        ASSERT_EQ(keys(piece->children), children) << what;
        ASSERT_EQ(row_ids(), children) << what;
        ASSERT_EQ(piece->selected, selected) << what;
    }
}

TEST_F(PieceChildren, BoxesAndScoresEditedInPlaceAreJudgedAfresh) {
    auto a = cell(1, 0.9, {0, 0, 10, 10}), b = cell(2, 0.8, {50, 50, 60, 60});
    piece->add_children(items({a, b}));
    EXPECT_EQ(keys(piece->children), (Ids{1, 2}));
    // Written in place, each write counted as the writers of fields count them.
    b->bbox = {0, 0, 10, 10};  // dragged onto a
    // The thresholds passed next are the ones already set, so this count is what tells that a box
    // has changed. Cell 2 now has the box of cell 1 and the lower score, 0.8 against 0.9, and
    // leaves.
    StateItem::changed();
    piece->set_thresholds({0.5, 0.5});
    EXPECT_EQ(keys(piece->children), (Ids{1}));
    b->score = 0.95;  // now b wins
    StateItem::changed();
    piece->set_thresholds({0.5, 0.5});
    EXPECT_EQ(keys(piece->children), (Ids{2}));
    // The refused assignment must leave the old box in place; the filter run after it gives the
    // same single child.
    EXPECT_THROW(b->bbox = std::vector<double>({1, 2, 3}), ValueError);  // refused where it comes in
    piece->set_thresholds({0.5, 0.5});
    EXPECT_EQ(keys(piece->children), (Ids{2}));
}

TEST_F(PieceChildren, ManyRowsMovingAtOnceKeepTheOneByOneOrder) {
    // In a tree widget too, where every row change goes through the view's model.
    QTreeWidget tree;
    // The tree widget takes ownership of the row here, although the piece holds it too.
    tree.addTopLevelItem(piece->tree_item.get());
    std::vector<StateItem::Ptr> batch;
    for (std::int64_t id = 0; id < 120; ++id)
        batch.push_back(cell(id, id % 2 ? 0.9 : 0.6, {id * 20.0, 0, id * 20.0 + 10, 10}));
    piece->add_children(batch);
    piece->add_child(synapse(500, 0.9));
    piece->selected = {3, 4, 5};
    piece->set_thresholds({0.5, 0.7});  // every even id leaves
    Ids odd;
    for (std::int64_t id = 1; id < 120; id += 2) odd.push_back(id);
    // The synapse was accepted before the even cells left, so when they return they line up behind
    // it, in candidate order. That makes 120 cells and one synapse, the 121 rows counted below.
    Ids expected = odd;
    expected.push_back(500);
    EXPECT_EQ(row_ids(), expected);
    EXPECT_EQ(piece->selected, (Ids{3, 5}));
    piece->set_thresholds({0.5, 0.5});
    for (std::int64_t id = 0; id < 120; id += 2) expected.push_back(id);
    EXPECT_EQ(row_ids(), expected);
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 121);
    // The widget deletes the rows it still holds when it is destroyed. Taking the piece's row out
    // first keeps it from being deleted twice.
    tree.takeTopLevelItem(0);
}

TEST_F(PieceChildren, AllSynapsesComeFromCellsAndThePiece) {
    auto a = cell(1, 0.9), b = cell(3, 0.9, {50, 50, 60, 60});
    auto s1 = synapse(11, 1.0), s2 = synapse(12, 1.0), s3 = synapse(2, 1.0);
    a->children.insert_or_assign(11, s1);
    a->children.insert_or_assign(12, s2);
    piece->add_child(a);
    piece->add_child(s3);
    piece->add_child(b);
    // The synapses follow the children of the piece: a cell gives its own in its place, a synapse
    // gives itself. Hence 11 and 12 through cell 1, then 2, and nothing from cell 3; they are not
    // sorted by id.
    EXPECT_EQ(piece->get_all_synapsese(), (std::vector<std::shared_ptr<Synapse>>{s1, s2, s3}));
    EXPECT_TRUE(make_piece()->get_all_synapsese().empty());
    // Put straight into the map, past the filter, which would not accept a plain item. Collecting
    // the synapses throws on such a child instead of skipping it.
    piece->children.insert_or_assign(99, std::make_shared<StateItem>(99, piece, 1.0));
    EXPECT_THROW(piece->get_all_synapsese(), RuntimeError);
}

// The three views give the same synapses in the same order in different forms. A synapse held by a
// cell is left out, unlike in get_all_synapsese, and so is the rejected one.
TEST_F(PieceChildren, SynapseViewsListThePiecesOwnAcceptedSynapses) {
    auto c = cell(1, 0.9);
    c->children.insert_or_assign(5, synapse(5, 1.0, 9, 9, 9, 9));
    piece->add_child(c);
    piece->add_child(synapse(2, 1.0, 1, 2, 3, 4));
    piece->add_child(synapse(3, 0.1, 7, 7, 8, 8));  // rejected
    piece->add_child(synapse(4, 1.0, 5, 6, 7, 8));
    EXPECT_EQ(piece->get_synapse_pos_as_list(), (std::vector<std::vector<double>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    const auto [first, second] = piece->get_synapse_pos_as_QPoints();
    EXPECT_EQ(first, (std::vector<QPointF>{{1, 2}, {5, 6}}));
    EXPECT_EQ(second, (std::vector<QPointF>{{3, 4}, {7, 8}}));
    EXPECT_EQ(piece->get_synapse_connections_as_QLines(), (std::vector<QLineF>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    auto empty = make_piece();
    EXPECT_TRUE(empty->get_synapse_pos_as_list().empty());
    EXPECT_TRUE(empty->get_synapse_pos_as_QPoints().first.empty());
    EXPECT_TRUE(empty->get_synapse_connections_as_QLines().empty());
}

// Children are told by their exact class first; subclasses still count as
// what they derive from.
TEST_F(PieceChildren, ChildrenAreToldAsCellsOrSynapsesSubclassesIncluded) {
    struct MarkedCell : Cell {
        using Cell::Cell;
    };
    struct MarkedSynapse : Synapse {
        using Synapse::Synapse;
    };
    struct Case {
        const char* name;
        StateItem::Ptr item;
        bool is_cell, is_synapse;
    };
    const Case cases[] = {
        {"a cell", cell(1, 0.9), true, false},
        {"a synapse", synapse(2, 0.9), false, true},
        {"a cell's subclass", std::make_shared<MarkedCell>(3, piece, 0.9, Coords<4>{0, 0, 1, 1}, "IHC"), true, false},
        {"a synapse's subclass", std::make_shared<MarkedSynapse>(0, 0, 1, 1, 4, piece), false, true},
        {"neither", std::make_shared<StateItem>(5, piece, 0.9), false, false},
        {"none", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(child_as<Cell>(c.item.get()) != nullptr, c.is_cell);
        EXPECT_EQ(child_as<Synapse>(c.item.get()) != nullptr, c.is_synapse);
        // The answer must equal that of a dynamic_cast for every case, null included, so the
        // exact-class test may only be a shortcut.
        EXPECT_EQ(child_as<Cell>(c.item.get()), dynamic_cast<const Cell*>(c.item.get()));
        EXPECT_EQ(child_as<Synapse>(c.item.get()), dynamic_cast<const Synapse*>(c.item.get()));
    }
    // Written straight into the map so that no filter is involved. The synapse's subclass has to
    // be listed and the cell's subclass passed over.
    piece->children.insert_or_assign(4, cases[3].item);
    piece->children.insert_or_assign(3, cases[2].item);
    EXPECT_EQ(piece->get_synapse_pos_as_list(), (std::vector<std::vector<double>>{{0, 0, 1, 1}}));
}

TEST_F(PieceChildren, RectangleSelectsWhatLiesStrictlyInside) {
    auto inside = cell(1, 0.9, {10, 10, 40, 40});
    // With its corners in order this box equals that of `inside`, an IoU of 1 at equal scores, and
    // one of the two would be suppressed. Both are expected among the children, so the filter must
    // meet the box while it is still reversed.
    auto reversed = cell(2, 0.9, {40, 40, 10, 10});  // stored the wrong way round
    auto on_edge = cell(3, 0.9, {5, 10, 20, 20});
    auto rejected = cell(4, 0.1, {12, 12, 20, 20});
    piece->add_children(items({inside, reversed, on_edge, rejected}));
    piece->add_child(synapse(10, 1.0, 10, 10, 40, 40));
    // The second keypoint decides. Synapse 11 ends at (40, 40) and is taken; synapse 12 starts
    // there but ends at (60, 60) and is not.
    piece->add_child(synapse(11, 1.0, 60, 60, 40, 40));  // first keypoint outside, still taken
    piece->add_child(synapse(12, 1.0, 40, 40, 60, 60));
    struct Case {
        QPointF a, b;
        Piece::StateType kind;
        Ids selected;
    };
    const Case cases[] = {
        {{5, 5}, {45, 45}, Piece::StateType::Cell, {1, 2}},
        {{45, 5}, {5, 45}, Piece::StateType::Cell, {1, 2}},  // any two opposite corners
        {{9, 5}, {45, 45}, Piece::StateType::Cell, {1, 2}},
        {{10, 5}, {45, 45}, Piece::StateType::Cell, {}},  // a box edge on the bound does not count
        {{5, 5}, {45, 45}, Piece::StateType::Synapse, {10, 11}},
        {{5, 5}, {45, 45}, Piece::StateType::StateItem, {1, 2, 10, 11}},
        {{20, 5}, {20, 45}, Piece::StateType::StateItem, {}},
    };
    for (const auto& c : cases) {
        // An id that no case expects is selected beforehand, so each case also shows that the new
        // selection replaces the old one.
        piece->selected = {3};
        piece->set_selected_from_regionbox(c.a, c.b, c.kind);
        EXPECT_EQ(piece->selected, c.selected);
    }
    // The corners are in order by now, although no later call filters the cells again, so both
    // cells remain children.
    EXPECT_EQ(reversed->bbox, (std::vector<double>{10, 10, 40, 40}));

    // Every accepted cell whose box holds the point is given, in the order of the children. Cell 4
    // holds it too, but was rejected.
    EXPECT_EQ(piece->get_cells_under_mouse(15, 15), (std::vector<std::shared_ptr<Cell>>{inside, reversed, on_edge}));
    EXPECT_TRUE(piece->get_cells_under_mouse(1000, 1000).empty());
    EXPECT_TRUE(piece->get_cells_under_mouse(1, 2).empty());  // a synapse end is no cell
}

// Every change of what a view draws from a piece and its children counts
// itself (views that keep their drawing compare the count); reading counts
// nothing.
TEST_F(PieceChildren, EveryDrawnChangeCountsItself) {
    const auto c1 = cell(1, 0.9, {0, 0, 10, 10});
    const auto c2 = cell(2, 0.9, {20, 0, 30, 10});
    const auto s3 = synapse(3, 0.9);
    piece->add_children(items({c1, c2, s3}));
    piece->set_freq_path(Piece::Path{{0, 20}, {40, 20}});
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases run in order on one piece and lean on each other: a line is set before it is
    // cleared, a region stands before the pixel size tiles it anew, and cell 2 exists until its
    // own case removes it. A new case has to fit the state left by those above it.
    const Case cases[] = {
        {"a child added", [&] { piece->add_child(cell(4, 0.9, {50, 0, 60, 10})); }},
        {"children added", [&] { piece->add_children(items({cell(5, 0.9, {70, 0, 80, 10})})); }},
        {"a child removed", [&] { piece->remove_child(2); }},
        {"the thresholds", [&] { piece->set_thresholds({0.5, 0.95}); }},
        {"the selection", [&] { piece->set_selected_children({1}); }},
        {"a child selected", [&] { c1->select(); }},
        {"a child added to the selection", [&] { piece->add_selected(1); }},
        {"the selection cleared", [&] { piece->set_selected_to_none(); }},
        {"every child deselected", [&] { piece->deselect_all(); }},
        {"a box selected", [&] { piece->set_selected_from_regionbox({-1, -1}, {100, 100}, Piece::StateType::Cell); }},
        {"an id", [&] { c1->set_id(11); }},
        {"a child hidden", [&] { c1->set_invisible(); }},
        {"a child shown", [&] { c1->set_visible(); }},
        {"a type", [&] { c1->set_type("IHC"); }},
        {"a ground-truth mark", [&] { c1->setGroundTruth(true); }},
        {"a box put in order", [&] { c1->_correct_bbox_order(); }},
        {"a line to the path", [&] { c1->set_line_to_path(std::vector<double>{1, 2, 3, 4}); }},
        {"a line cleared", [&] { c1->clear_line_to_path(); }},
        {"a synapse's box", [&] { s3->_get_bbox(); }},
        {"the path", [&] { piece->set_freq_path(Piece::Path{{0, 30}, {40, 30}}); }},
        {"the path reversed", [&] { piece->reverse_freq_path(); }},
        {"the path cleared", [&] { piece->clear_freq_path(); }},
        {"the region", [&] { piece->set_eval_region(std::vector<QPointF>{{0, 0}, {5, 0}, {5, 5}}); }},
        {"the region as lists", [&] { piece->set_eval_region(std::vector<std::vector<double>>{{0, 0}, {6, 0}, {6, 6}}); }},
        {"the tiles", [&] { piece->set_eval_region_boxes({{0, 0, 4, 4}}); }},
        {"the pixel size, which tiles anew", [&] { piece->set_xy_pixel_size(tarnel::Number(289.0)); }},
        {"the region cleared", [&] { piece->clear_eval_region(); }},
        {"live cells", [&] { piece->set_live_children({cell(30, 0.9)}); }},
        {"live cells cleared", [&] { piece->clear_live_mode_children(); }},
        {"an item made", [&] { cell(40, 0.9); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::uint64_t before = StateItem::revision();
        k.change();
        // Only a difference is asked for, as one change may count itself more than once.
        EXPECT_NE(StateItem::revision(), before);
    }
    const std::uint64_t before = StateItem::revision();
    (void)piece->get_selected_children();
    (void)c1->get_cell_center();
    (void)c1->is_visible(tarnel::Coords<4>{0, 0, 100, 100});
    (void)piece->get_synapse_pos_as_QPoints();
    EXPECT_EQ(StateItem::revision(), before) << "reading counts nothing";
}
