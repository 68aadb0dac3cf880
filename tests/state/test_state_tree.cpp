/*
 * Checks a tree of state items (a cochlea holds pieces, a piece holds cells, a cell can hold
 * synapses) from three sides: the ordered children, the list of selected ids and the outline rows.
 * The StateTree fixture gives each test a new cochlea with id 4 and a piece with id 7 that points
 * up to it. Pointing up is half of a link: an item is not among its parent's children until
 * add_child is called, so tests that walk down from the cochlea add the piece first. The final
 * test stands outside the fixture and covers GUIState.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "gui/outline_entry.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/gui_state.h"
#include "state/synapse.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

using namespace tarnel;
using Ids = std::vector<int64_t>;

namespace {

// Stands in for a piece: a state item with an outline row that takes children
// through the base add_child.
class FakePiece : public StateItem {
public:
    FakePiece(int64_t id, const Ptr& parent) : StateItem(id, parent, 1.0) {
        // The row has to exist before cells are added, because the base add_child hangs their rows
        // under it.
        tree_item.reset(new TreeWidgetItem(QStringList{"Piece"}, id));
    }
    std::string class_name() const override { return "Piece"; }
};

// The cell knows its parent but is not yet its child; the caller still has to pass it to
// add_child. The box is x1, y1, x2, y2.
std::shared_ptr<Cell> make_cell(int64_t id, const StateItem::Ptr& parent, std::vector<double> box = {0, 0, 10, 10}) {
    return std::make_shared<Cell>(id, parent, 0.9, box, "OHC");
}

using tarnel::test_support::stdout_of;

class StateTree : public ::testing::Test {
protected:
    // Runs once, ahead of the first fixture object, so the application exists before any outline
    // row is built.
    static void SetUpTestSuite() { tarnel::test_support::ensure_application(); }
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(4, nullptr);
    // Declared after the cochlea because members are built in declaration order and this one takes
    // the cochlea as its parent.
    std::shared_ptr<FakePiece> piece = std::make_shared<FakePiece>(7, cochlea);
};

}  // namespace

TEST_F(StateTree, FreshItemsHoldTheirDefaults) {
    EXPECT_EQ(cochlea->score, 1.0);
    // The piece already names this cochlea as its parent, yet the count is 0 because nobody has
    // added it.
    EXPECT_EQ(cochlea->num_children(), 0u);
    EXPECT_TRUE(cochlea->selected.empty());
    EXPECT_TRUE(cochlea->top_level_tree_items().empty());
    EXPECT_FALSE(cochlea->tree_item);
    EXPECT_EQ(cochlea->bbox, (tarnel::Coords<4>{0, 0, 0, 0}));  // a cochlea has no box of its own
    EXPECT_EQ(cochlea->get_selected_child(), nullptr);
    EXPECT_TRUE(piece->visible);
    EXPECT_FALSE(piece->_children_changed);
    EXPECT_EQ(piece->get_parent(), cochlea);
    StateItem base(1, nullptr, 0.5);
    EXPECT_THROW(base._get_bbox(), NotImplementedError);
    EXPECT_EQ(base.get_bbox_as_QPointF(), std::make_pair(QPointF(0, 0), QPointF(0, 0)));  // four numbers, always
}

TEST_F(StateTree, AddChildKeepsFirstPlaceAndLinksRows) {
    piece->add_child(nullptr);
    EXPECT_EQ(piece->num_children(), 0u);
    auto a = make_cell(3, piece), b = make_cell(1, piece), a2 = make_cell(3, piece);
    piece->add_child(a);
    piece->add_child(b);
    // A second item with id 3 replaces the value but keeps the key's place, so the order stays 3,
    // 1. The row count goes to 3 while there are 2 children, so one can't stand in for the other.
    piece->add_child(a2);
    EXPECT_EQ(piece->children.keys(), (Ids{3, 1}));
    EXPECT_EQ(piece->children.at(3), a2);
    EXPECT_EQ(piece->tree_item->childCount(), 3);  // both rows of id 3 stay
    EXPECT_TRUE(piece->_children_changed);
    Ids visited;
    for (const auto& [id, child] : piece->iter_children()) visited.push_back(child->id);
    EXPECT_EQ(visited, (Ids{3, 1}));
}

TEST_F(StateTree, SelectionTable) {
    piece->add_child(make_cell(3, piece));
    piece->add_child(make_cell(5, piece));
    struct Case { Ids given, want; };
    // Ids that are not children are dropped, while order and repeats are kept: {3, 9, 3} becomes
    // {3, 3}. Every call replaces the previous selection, so the cases can share one piece.
    const Case cases[] = {{{3}, {3}}, {{9}, {}}, {{3, 9, 3}, {3, 3}}, {{5, 3}, {5, 3}}, {{}, {}}};
    for (const auto& c : cases) {
        piece->set_selected_children(c.given);
        EXPECT_EQ(piece->selected, c.want);
    }
    piece->set_selected_children({5, 3});
    auto chosen = piece->get_selected_children();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->id, 5);
    // Unlike set_selected_children, this lets an unknown id in, and the trouble shows up later:
    // get_selected_children throws with that id as its message.
    piece->add_selected(42);  // unchecked append
    try {
        piece->get_selected_children();
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "42");
    }
    piece->set_selected_to_none();
    EXPECT_TRUE(piece->get_selected_children().empty());
}

TEST_F(StateTree, SelectDeselectAndDeselectAll) {
    auto c = make_cell(3, piece);
    piece->add_child(c);
    c->select();
    // Selecting twice appends the id twice; the parent's list is not a set.
    c->select();
    EXPECT_EQ(piece->selected, (Ids{3, 3}));
    c->deselect();  // the parent keeps the id
    EXPECT_EQ(piece->selected, (Ids{3, 3}));
    piece->deselect_all();
    EXPECT_TRUE(piece->selected.empty());
    // The cochlea has no parent whose list could take its id.
    EXPECT_THROW(cochlea->select(), RuntimeError);
}

TEST_F(StateTree, RemoveChild) {
    auto c = make_cell(3, piece);
    piece->add_child(c);
    piece->add_child(make_cell(5, piece));
    // Written straight to the field to get a repeated id. Removing child 3 turns {3, 5, 3} into
    // {5, 3}, so the list can still name a child that is gone.
    piece->selected = {3, 5, 3};
    EXPECT_EQ(piece->remove_child(3), c);
    EXPECT_EQ(piece->selected, (Ids{5, 3}));  // only the first occurrence leaves
    EXPECT_EQ(piece->children.keys(), (Ids{5}));
    EXPECT_EQ(c->tree_item->parent(), piece->tree_item.get());  // the outline takes the row out
    EXPECT_EQ(c->get_parent(), piece);

    std::string line;
    try {
        // Here the exception leaves through stdout_of, so nothing is assigned to line. The printed
        // text is checked by the second call below, which catches the exception inside the lambda
        // and lets stdout_of return.
        line = stdout_of([&] { piece->remove_child(99); });
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "Cannot delete child id!");
    }
    line = stdout_of([&] { EXPECT_THROW(piece->remove_child(99), KeyError); });
    EXPECT_NE(line.find("[5]"), std::string::npos);
    EXPECT_NE(line.find("99"), std::string::npos);
    // A failed removal must leave both the children and the selection as they were.
    EXPECT_EQ(piece->children.keys(), (Ids{5}));
    EXPECT_EQ(piece->selected, (Ids{5, 3}));
}

TEST_F(StateTree, RemovedChildOutlivesItsParent) {
    auto c = make_cell(3, piece);
    piece->add_child(c);
    auto removed = piece->remove_child(3);
    // The fixture holds the sole strong reference, since the piece was not added to the cochlea,
    // so this destroys it. The removed cell's row still hung under the piece's row and must
    // survive with no parent.
    piece.reset();
    cochlea.reset();
    EXPECT_EQ(removed->get_parent(), nullptr);  // weak link: no dangling parent
    EXPECT_EQ(removed->tree_item->parent(), nullptr);
}

TEST_F(StateTree, GetChildAtIndices) {
    cochlea->add_child(piece);
    auto c = make_cell(3, piece);
    piece->add_child(c);
    // The path is made of ids, not positions, and an empty path yields the item it started from.
    EXPECT_EQ(cochlea->get_child_at_indices({}), cochlea);
    EXPECT_EQ(cochlea->get_child_at_indices({7}), piece);
    EXPECT_EQ(cochlea->get_child_at_indices({7, 3}), c);
    try {
        cochlea->get_child_at_indices({7, 9});
        FAIL();
    } catch (const ValueError& e) {
        // The message names the item the call began at and the whole path, but lists the children
        // of the item where the walk stopped, here the piece.
        EXPECT_EQ(std::string(e.what()),
                  "Attempting to index a Cochlea(id=4) with index [7, 9] but 9 is not in [(3, Cell(id=3))]");
    }
    EXPECT_THROW(cochlea->get_child_at_indices({8}), ValueError);
}

TEST_F(StateTree, SetIdRekeysInTheParent) {
    auto a = make_cell(3, piece), b = make_cell(5, piece);
    piece->add_child(a);
    piece->add_child(b);
    piece->selected = {3};
    a->set_id(3);  // own id: nothing changes
    EXPECT_EQ(piece->children.keys(), (Ids{3, 5}));
    EXPECT_THROW(a->set_id(5), ValueError);  // a sibling holds it: nothing changes
    EXPECT_EQ(a->id, 3);
    EXPECT_EQ(piece->children.at(5), b);
    // The new key goes to the end, so {3, 5} becomes {5, 11}. The parent's selection is not
    // rewritten and still says 3.
    a->set_id(11);
    EXPECT_EQ(piece->children.keys(), (Ids{5, 11}));
    EXPECT_EQ(piece->selected, (Ids{3}));
    EXPECT_EQ(a->tree_item->get_object_index(), 3);  // the row keeps the old id
    auto orphan = make_cell(1, nullptr);
    orphan->set_id(2);
    EXPECT_EQ(orphan->id, 2);
}

TEST_F(StateTree, SynapseKeypointsBoxAndRow) {
    auto s = std::make_shared<Synapse>(10, 20, 4, 2, 12, piece);
    EXPECT_EQ(s->bbox, (std::vector<double>{10, 20, 4, 2}));
    EXPECT_EQ(s->tree_item->text(0), "Synapse 12");
    EXPECT_EQ(s->tree_item->checkState(0), Qt::Checked);
    EXPECT_EQ(s->tree_item->get_object_index(), 12);
    EXPECT_EQ(s->score, 1.0);
    EXPECT_FALSE(s->mask.has_value());
    EXPECT_FALSE(s->area.has_value());
    // The box was filled from the keypoints at construction, in the order given and unsorted.
    // Moving a keypoint later changes as_QPointF but not the box.
    s->pos0 = {1, 1};
    EXPECT_EQ(s->get_bbox(), (std::vector<double>{10, 20, 4, 2}));
    EXPECT_EQ(s->as_QPointF().first, QPointF(1, 1));
    EXPECT_EQ(std::make_shared<Synapse>(0, 0, 1, 1, 0, piece)->tree_item->text(0), "Synapse 0");
}

TEST_F(StateTree, SynapseClosestKeypoint) {
    struct Case { double kx0, ky0, kx1, ky1, x, y, d; int i; };
    const double inf = std::numeric_limits<double>::infinity();
    // Distances are squared: from (0, 0) to (3, 4) is 9 + 16 = 25. At (5, 0) both keypoints are 25
    // away and the tie goes to index 0. A NaN coordinate compares false with everything, and the
    // expected answer is then infinity with index 0.
    const Case cases[] = {
        {0, 0, 10, 0, 3, 4, 25, 0},  {0, 0, 10, 0, 13, 4, 25, 1}, {0, 0, 10, 0, 5, 0, 25, 0},
        {2, 2, 2, 2, 9, 9, 98, 0},   {5, 5, 1, 1, 1, 1, 0, 1},    {0, 0, 10, 0, std::nan(""), 0, inf, 0},
    };
    for (const auto& c : cases) {
        Synapse s(c.kx0, c.ky0, c.kx1, c.ky1, 1, piece);
        auto [d, i] = s.dist_to_closest_keypoint(c.x, c.y);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(i, c.i);
    }
}

TEST_F(StateTree, SynapseRefusesChildrenAndSelection) {
    auto s = std::make_shared<Synapse>(0, 0, 1, 1, 2, piece);
    // Some refusals carry an empty message, so the helper returns a visible marker when nothing is
    // thrown; otherwise the two outcomes would look alike.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const RuntimeError& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    };
    EXPECT_EQ(message([&] { s->add_child(nullptr); }), "cannot add to a synapse");
    EXPECT_EQ(message([&] { s->set_selected_children({2}); }), "Setting a selected synapse is nonsensicle");
    EXPECT_EQ(message([&] { s->get_selected_children(); }), "Synapse may not have a child.");
    EXPECT_EQ(message([&] { s->set_selected_to_none(); }), "");
    EXPECT_EQ(message([&] { s->num_children(); }), "");
    EXPECT_EQ(message([&] { s->iter_children(); }), "");
    EXPECT_THROW(s->get_synapse_area(), NotImplementedError);
}

TEST_F(StateTree, SynapseMakeSelected) {
    auto accepted = std::make_shared<Synapse>(0, 0, 1, 1, 2, piece);
    auto candidate = std::make_shared<Synapse>(0, 0, 1, 1, 8, piece);
    piece->add_child(make_cell(3, piece));
    piece->add_child(accepted);
    piece->selected = {3};
    // The candidate was not added to the piece, so its id 8 is filtered out and the old selection
    // {3} is replaced by an empty one.
    candidate->make_selected();
    EXPECT_TRUE(piece->selected.empty());
    accepted->make_selected();
    EXPECT_EQ(piece->selected, (Ids{2}));
}

TEST_F(StateTree, CochleaKeepsTopLevelRows) {
    auto p2 = std::make_shared<FakePiece>(8, cochlea);
    auto p1b = std::make_shared<FakePiece>(7, cochlea);
    // With no row ever added this throws, which differs from the null returned once a listed row
    // has been destroyed.
    EXPECT_THROW(cochlea->getLatestTreeItem(), IndexError);
    cochlea->add_child(nullptr);
    cochlea->add_child(piece);
    cochlea->add_child(p2);
    EXPECT_EQ(cochlea->top_level_tree_items(),
              (std::vector<TreeWidgetItem*>{piece->tree_item.get(), p2->tree_item.get()}));
    EXPECT_EQ(cochlea->getLatestTreeItem(), p2->tree_item.get());
    cochlea->add_child(p1b);  // same id: replaced in place, both rows listed
    EXPECT_EQ(cochlea->children.keys(), (Ids{7, 8}));
    EXPECT_EQ(cochlea->children.at(7), p1b);
    EXPECT_EQ(cochlea->top_level_tree_items().size(), 3u);
    EXPECT_THROW(cochlea->get_selected_children(), NotImplementedError);
    cochlea->selected = {99};
    EXPECT_THROW(cochlea->get_selected_child(), KeyError);
}

TEST_F(StateTree, CochleaDeleteSelectedPiece) {
    EXPECT_THROW(cochlea->delete_selected_piece(), RuntimeError);
    cochlea->add_child(piece);
    cochlea->set_selected_children({7});
    EXPECT_EQ(cochlea->delete_selected_piece(), piece);
    EXPECT_TRUE(cochlea->children.empty());
    EXPECT_TRUE(cochlea->selected.empty());
    EXPECT_EQ(cochlea->get_selected_child(), nullptr);
    // Deleting the piece does not drop its entry from the list of top-level rows. The row is still
    // alive because the fixture keeps the piece.
    EXPECT_EQ(cochlea->getLatestTreeItem(), piece->tree_item.get());
    auto row = piece->tree_item.get();
    (void)row;
    piece.reset();  // the piece is gone: its entry reads as null, never dangles
    EXPECT_EQ(cochlea->getLatestTreeItem(), nullptr);
}

TEST_F(StateTree, CochleaSelectsAlongAPath) {
    auto p5 = std::make_shared<FakePiece>(5, cochlea);
    cochlea->add_child(p5);
    cochlea->add_child(piece);
    p5->add_child(make_cell(2, p5));
    auto cell = make_cell(3, piece);
    piece->add_child(cell);
    // The tree is now 4 > 5 > 2 on one branch and 4 > 7 > 3 > 6 on the other.
    cell->add_child(std::make_shared<Synapse>(0, 0, 1, 1, 6, cell));

    // One id is used per level: the cochlea selects 5, then piece 5 selects 2.
    cochlea->set_selected_for_all_children({5, 2});
    EXPECT_EQ(p5->selected, (Ids{2}));
    cochlea->set_selected_for_all_children(Ids{7, 3});
    EXPECT_EQ(cochlea->selected, (Ids{7}));
    EXPECT_EQ(piece->selected, (Ids{3}));
    EXPECT_EQ(p5->selected, (Ids{2}));  // other branches untouched
    EXPECT_TRUE(cell->selected.empty());
    cochlea->set_selected_for_all_children(7);
    EXPECT_EQ(cochlea->selected, (Ids{7}));
    cochlea->set_selected_for_all_children(Ids{});
    EXPECT_EQ(cochlea->selected, (Ids{7}));

    // The step to 7 succeeds, then 9 turns out not to be a child of the piece. The call throws
    // with the cochlea's selection set and the piece's empty, so callers should not count on a
    // rollback.
    EXPECT_THROW(cochlea->set_selected_for_all_children(Ids{7, 9}), IndexError);
    EXPECT_EQ(cochlea->selected, (Ids{7}));
    EXPECT_TRUE(piece->selected.empty());

    cochlea->set_selected_for_all_children(Ids{8});  // no such piece: empty, no error
    EXPECT_TRUE(cochlea->selected.empty());
    // The unknown piece 8 passes when it is the whole path, but not when a further id has to be
    // looked up beneath it.
    EXPECT_THROW(cochlea->set_selected_for_all_children(Ids{8, 3}), IndexError);
    EXPECT_THROW(cochlea->set_selected_for_all_children(Ids{7, 3, 6, 1}), RuntimeError);  // a synapse refuses
}

TEST_F(StateTree, CellGeometry) {
    auto c = make_cell(1, piece, {10, 20, 30, 60});
    EXPECT_EQ(c->get_cell_center(), (Cell::Point{20, 40}));
    EXPECT_TRUE(c->mouse_in_cell(10, 20));
    EXPECT_TRUE(c->mouse_in_cell(30, 60));
    EXPECT_FALSE(c->mouse_in_cell(31, 40));
    // The corners run around the box, so the opposite one is two steps on, modulo 4: index 3 gives
    // (3 + 2) % 4 = 1.
    const auto corners = c->_get_bbox_corners();
    EXPECT_EQ(corners[0], (Cell::Point{10, 20}));
    EXPECT_EQ(corners[1], (Cell::Point{10, 60}));
    EXPECT_EQ(corners[2], (Cell::Point{30, 60}));
    EXPECT_EQ(corners[3], (Cell::Point{30, 20}));
    for (int k = 0; k < 4; ++k) {
        auto [x, y] = corners[static_cast<size_t>(k)];
        auto [d, idx] = c->dist_to_closest_corner(x + 1, y);
        EXPECT_EQ(idx, k);
        EXPECT_DOUBLE_EQ(d, 1.0);
        EXPECT_EQ(c->get_opposite_corner_by_index(idx), corners[static_cast<size_t>((k + 2) % 4)]);
    }
    EXPECT_THROW(c->get_opposite_corner_by_index(4), IndexError);
    struct EdgeCase { double x, y, d; int edge; };
    // Edges 0 to 3 lie at x = 10, y = 20, x = 30 and y = 60. Each point is level with the middle
    // of its edge, so (8, 40) is 2 from edge 0 by either measure. The last point is inside the box
    // and its distance is still positive.
    const EdgeCase edges[] = {{8, 40, 2, 0}, {20, 17, 3, 1}, {35, 40, 5, 2}, {20, 61, 1, 3}, {14, 40, 4, 0}};
    for (const auto& e : edges) {
        auto [d, edge] = c->dist_to_closest_edge(e.x, e.y);
        EXPECT_DOUBLE_EQ(d, e.d);
        EXPECT_EQ(edge, e.edge);
    }
    const auto mids = c->_get_bbox_edge_centers();
    EXPECT_EQ(mids[0], (Cell::Point{10, 40}));
    EXPECT_EQ(mids[3], (Cell::Point{20, 60}));
    // Offsets 3 and 4 from the center (20, 40) give 5, a plain distance and not a squared one as
    // for synapses.
    EXPECT_DOUBLE_EQ(c->dist_to_bbox_center(23, 44), 5.0);
    // Touching at the single point (10, 20) counts as visible. The next region lies wholly inside
    // the cell, so testing the cell's corners alone would miss it.
    EXPECT_TRUE(c->is_visible({0, 0, 10, 20}));
    EXPECT_TRUE(c->is_visible({15, 25, 16, 26}));
    EXPECT_FALSE(c->is_visible({31, 0, 100, 100}));
    // Each axis is put in order by itself: x 30, 10 becomes 10, 30 and y 60, 20 becomes 20, 60.
    c->bbox = {30, 60, 10, 20};
    c->_correct_bbox_order();
    EXPECT_EQ(c->bbox, (std::vector<double>{10, 20, 30, 60}));
}

TEST_F(StateTree, CellRecordsAndFlags) {
    Cell c(5, piece, 0.3, {0, 0, 1, 1});
    EXPECT_TRUE(c.type.empty());
    EXPECT_FALSE(c.groundTruth());
    EXPECT_FALSE(c.was_edited());
    EXPECT_FALSE(c.get_creator());
    EXPECT_FALSE(c.get_image_adjustments_at_creation());
    EXPECT_FALSE(c.line_to_closest_path);
    EXPECT_THROW(c.set_type("XHC"), ValueError);
    c.set_type("IHC");
    c.setGroundTruth(true);
    c.set_as_edited();
    c.set_creator("user");
    EXPECT_EQ(c.get_creator(), "user");
    ChannelAdjustmentList live = {ChannelAdjustment::piece_default(0), ChannelAdjustment::piece_default(1),
                                  ChannelAdjustment::piece_default(2)};
    c.set_image_adjustments_at_creation(live);
    // The list holds pointers, so copying the list alone would share the records. The cell has to
    // copy the records themselves for its brightness to stay 0.
    live[1]->brightness = 40;  // the piece's records change later
    EXPECT_EQ(c.get_image_adjustments_at_creation()->at(1)->brightness, tarnel::Number(0));
    c.set_line_to_path(std::vector<double>{1, 2, 3, 4});
    EXPECT_EQ(*c.line_to_closest_path, (std::vector<double>{1, 2, 3, 4}));
    c.clear_line_to_path();
    EXPECT_FALSE(c.line_to_closest_path);
    // A box needs four numbers, and the constructor refuses three.
    EXPECT_THROW(Cell(1, piece, 1.0, std::vector<double>{1, 2, 3}), ValueError);
}

TEST(GUIStateTest, LoadAndSaveAreNotImplemented) {
    GUIState s;
    // Both calls must throw, so that a caller can't mistake a call that did nothing for a finished
    // load or save.
    EXPECT_THROW(s.load("/etc/hostname"), NotImplementedError);
    EXPECT_THROW(s.save(), NotImplementedError);
}
