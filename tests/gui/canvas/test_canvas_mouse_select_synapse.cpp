// Selecting cells and synapses by click and rubber band; drawing synapses
// and dragging their end points.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/gui/canvas/mouse_fixtures.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;
using Ids = std::vector<std::int64_t>;

// The box is given as left, top, right and bottom. The id is also the key under which the tests
// find the child in the piece and in its selection.
std::shared_ptr<Cell> add_cell(const std::shared_ptr<Piece>& piece, std::int64_t id, std::vector<double> box) {
    auto cell = std::make_shared<Cell>(id, piece, 0.9, std::move(box), "IHC");
    cell->setGroundTruth(true);
    piece->add_child(cell);
    return cell;
}

// The parent may be a piece or a cell, and that decides whether the canvas finds the synapse:
// selecting and editing look at the piece's own children. The constructor takes the coordinates
// before the id, unlike this function.
std::shared_ptr<Synapse> add_synapse(const std::shared_ptr<StateItem>& parent, std::int64_t id, double x0, double y0,
                                     double x1, double y1) {
    auto synapse = std::make_shared<Synapse>(x0, y0, x1, y1, id, parent);
    parent->add_child(synapse);
    return synapse;
}

// Cells 0 [100, 100, 200, 200] and 1 [600, 100, 700, 200], synapse 2 from (300, 300) to (320, 330).
struct Scene {
    // The piece comes first because the children below are added to it while the members are being
    // built, and the widget comes after them, so it starts on a piece that is already filled.
    PieceOnCochlea p{1000, 1000};
    std::shared_ptr<Cell> c0 = add_cell(p.piece, 0, {100, 100, 200, 200});
    std::shared_ptr<Cell> c1 = add_cell(p.piece, 1, {600, 100, 700, 200});
    std::shared_ptr<Synapse> s2 = add_synapse(p.piece, 2, 300, 300, 320, 330);
    W c{p.piece};
    Mouse m{c};
};

TEST(CanvasMouseSelection, AClickNearAnEdgeSelectsThatCellAloneWithTwoReportsOfTheState) {
    Scene s;
    s.c.enableSelectBoxMode();
    // Another cell and a synapse are selected beforehand, to show that the click replaces the
    // selection and does not add to it.
    s.p.piece->set_selected_children({1, 2});
    SignalLog log(s.c);
    s.m.click(QPointF(150, 150));  // 50 from every edge of cell 0
    EXPECT_EQ(s.p.piece->selected, (Ids{0}));
    // A press that selects reports the state twice, and the release adds the third.
    EXPECT_EQ(log.lines, (Lines{"updated_state", "updated_state", "updated_state"}));
    EXPECT_FALSE(s.c._select_region_corner_0 || s.c._select_region_corner_1);
}

TEST(CanvasMouseSelection, TheClickReachIsTwoHundredScreenPixelsFromAnEdge) {
    struct Case {
        double scale, distance;
        bool selects;
    };
    // Below cell 1's bottom edge (y 200), straight down from its middle.
    for (const Case& k : {Case{1, 199.5, true}, Case{1, 200, false}, Case{2, 99.5, true}, Case{2, 100, false},
                          Case{0.5, 399.5, true}, Case{0.5, 400, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", distance " << k.distance);
        Scene s;
        s.c.scale = k.scale;
        s.c.enableSelectBoxMode();
        s.m.click(s.m.image_at(650, 200 + k.distance));
        EXPECT_EQ(s.p.piece->selected, k.selects ? Ids{1} : Ids{});
    }
}

TEST(CanvasMouseSelection, TheNearestCellWinsAndAFarClickKeepsTheSelection) {
    Scene s;
    s.c.enableSelectBoxMode();
    s.m.click(QPointF(400, 150));  // 200 from both cells' edges: neither
    EXPECT_TRUE(s.p.piece->selected.empty());
    // The synapse is selected first so that the next click has something to replace.
    s.p.piece->set_selected_children({2});
    s.m.click(QPointF(450, 150));  // 150 from cell 1, 250 from cell 0
    EXPECT_EQ(s.p.piece->selected, (Ids{1}));
    s.m.click(QPointF(390, 150));  // 190 from cell 0, 210 from cell 1
    EXPECT_EQ(s.p.piece->selected, (Ids{0}));
    s.c.scale = 0.5;  // reach 400: both cells, the nearer one second in the map
    s.m.click(s.m.image_at(450, 150));
    EXPECT_EQ(s.p.piece->selected, (Ids{1}));
    s.m.click(s.m.image_at(400, 150));  // as far from both: the earlier one
    EXPECT_EQ(s.p.piece->selected, (Ids{0}));
}

TEST(CanvasMouseSelection, AClickInsideACellSelectsItBeforeANeighbourWithANearerEdge) {
    // A row of cells 25 screen pixels wide, touching, and a large cell holding
    // a small one; the click is in image pixels at zoom 1.
    struct Case {
        const char* name;
        QPointF click;
        std::int64_t selected;
    };
    // Being inside a box comes before the distance to an edge. At (126, 112) the shared edge at x
    // = 125 is 1 pixel from the click for both neighbours, and distance alone would give the
    // earlier cell 0. Where boxes are nested, the nearer edge decides: (520, 520) is 20 from the
    // small cell's edges and 120 from the large one's.
    const Case cases[] = {
        {"inside the middle cell, nearer its left neighbour's edge", {126, 112}, 1},
        {"inside the middle cell, by its right edge", {149, 112}, 1},
        {"inside the last cell", {160, 105}, 2},
        {"inside the small cell within the large one", {520, 520}, 4},
        {"inside the large cell only", {700, 700}, 3},
        {"outside every box: the nearest edge", {140, 130}, 1},
        {"on the edge both neighbours share: the earlier", {125, 112}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PieceOnCochlea p{1000, 1000};
        add_cell(p.piece, 0, {100, 100, 125, 125});
        add_cell(p.piece, 1, {125, 100, 150, 125});
        add_cell(p.piece, 2, {150, 100, 175, 125});
        add_cell(p.piece, 3, {400, 400, 800, 800});
        add_cell(p.piece, 4, {500, 500, 540, 540});
        W c(p.piece);
        c.enableSelectBoxMode();
        Mouse m(c);
        m.click(m.image_at(k.click.x(), k.click.y()));
        EXPECT_EQ(p.piece->selected, (Ids{k.selected}));
    }
}

TEST(CanvasMouseSelection, ARubberBandMustBeLargerThanTwentyTimesTheZoom) {
    struct Case {
        double scale, width, height;
        bool selects;
    };
    // The size is the band's area in image pixels, and it must be more than 20 * scale. At zoom 1,
    // 4 x 5 = 20 is too small and 4 x 5.25 = 21 is enough; at zoom 2 the limit is 40, at zoom 0.5
    // it is 10.
    for (const Case& k : {Case{1, 4, 5, false}, Case{1, 4, 5.25, true}, Case{2, 8, 5, false}, Case{2, 8, 5.25, true},
                          Case{0.5, 2, 5, false}, Case{0.5, 2, 5.5, true}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", " << k.width << " x " << k.height);
        PieceOnCochlea p;
        add_cell(p.piece, 0, {10, 10, 11, 11});
        W c(p.piece);
        c.scale = k.scale;
        c.enableSelectBoxMode();
        Mouse m(c);
        // The press at (50, 50) is about 55 pixels from the cell, within reach at each zoom used,
        // so it selects cell 0 as well. A band that is too small therefore leaves {0}, and one
        // that counts leaves nothing.
        p.piece->set_selected_children({0});
        SignalLog log(c);
        // A band away from the cell: when it selects, it empties the selection.
        m.drag(m.image_at(50, 50), m.image_at(50 + k.width, 50 + k.height));
        EXPECT_EQ(p.piece->selected.empty(), k.selects);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "selected_child_changed([])"), k.selects ? 1 : 0);
        // The corners are dropped at the release even when the band was too small to select.
        EXPECT_FALSE(c._select_region_corner_0 || c._select_region_corner_1);
    }
}

TEST(CanvasMouseSelection, ABandSelectsTheCellsStrictlyInsideWhicheverWayItIsDragged) {
    struct Case {
        const char* direction;
        QPointF from, to;
    };
    // The same two corners in four orders. The canvas has to sort them itself, because a drag to
    // the left or upwards ends at smaller coordinates than it began with.
    for (const Case& k : {Case{"lower right", {50, 50}, {750, 250}}, Case{"upper right", {50, 250}, {750, 50}},
                          Case{"lower left", {750, 50}, {50, 250}}, Case{"upper left", {750, 250}, {50, 50}}}) {
        SCOPED_TRACE(k.direction);
        Scene s;
        s.c.enableSelectBoxMode();
        SignalLog log(s.c);
        s.m.drag(k.from, k.to);
        EXPECT_EQ(s.p.piece->selected, (Ids{0, 1}));
        // The press, on the reach of a cell's edge, selects that cell first.
        EXPECT_EQ(lines_except(log), (Lines{"updated_state", "updated_state", "selected_child_changed([0, 1])",
                                            "updated_state"}));
    }
}

TEST(CanvasMouseSelection, ABandStartedOnAnEdgeFirstSelectsThatCellThenReplacesTheSelection) {
    Scene s;
    s.c.enableSelectBoxMode();
    SignalLog log(s.c);
    // The press is 10 pixels above cell 0, well within the click reach, so that cell is selected
    // at once. The band then starts at x = 100, exactly on the cell's left edge, which is not
    // strictly inside.
    s.m.press(QPointF(100, 90));
    EXPECT_EQ(s.p.piece->selected, (Ids{0}));
    s.m.move(QPointF(900, 400));
    s.m.release(QPointF(800, 250));  // cell 0 touches the band's edge: not inside
    EXPECT_EQ(s.p.piece->selected, (Ids{1}));
    EXPECT_EQ(lines_except(log), (Lines{"updated_state", "updated_state", "selected_child_changed([1])",
                                        "updated_state"}));
}

TEST(CanvasMouseSelection, SynapseModeSelectsSynapsesByBandOnlyAndDropsTheCells) {
    Scene s;
    add_synapse(s.c0, 3, 150, 150, 160, 160);  // a cell's synapse is not a child of the piece
    s.c.enableSelectSynapseMode();
    s.p.piece->set_selected_children({0});
    // The click lies on the edge of cell 0, where it would select that cell in the box mode. Here
    // the selection is as it was before.
    s.m.click(QPointF(100, 150));  // a click never selects here
    EXPECT_EQ(s.p.piece->selected, (Ids{0}));
    SignalLog log(s.c);
    // The band covers cell 0 and both synapses. Synapse 2 alone is taken: cells do not count in
    // this mode, and synapse 3 belongs to the cell.
    s.m.drag(QPointF(0, 0), QPointF(400, 400));
    EXPECT_EQ(s.p.piece->selected, (Ids{2}));
    EXPECT_EQ(lines_except(log), (Lines{"updated_state", "selected_child_changed([2])", "updated_state"}));
}

TEST(CanvasMouseSelection, ADragFromTheSecondPressOfADoubleClickDrawsNoBand) {
    Scene s;
    s.c.enableSelectSynapseMode();
    s.m.click(QPointF(250, 250));
    // The second press arrives as a double-click event and not as a press, so it sets no first
    // corner. A band from here to (400, 400) would have held synapse 2, which is why an empty
    // selection proves there was none.
    s.m.double_click_event(QPointF(250, 250));
    s.m.move(QPointF(400, 400));
    s.m.release(QPointF(400, 400));
    EXPECT_TRUE(s.p.piece->selected.empty());
    EXPECT_FALSE(s.c._select_region_corner_0 || s.c._select_region_corner_1);
}

TEST(CanvasMouseSynapseDrawing, ADragMakesASynapseFromThePressToTheReleasePoint) {
    PieceOnCochlea p;
    add_cell(p.piece, 0, {1, 1, 2, 2});
    add_cell(p.piece, 1, {5, 5, 6, 6});
    // Ids 0, 1 and 3 are taken, which leaves a gap at 2 for the new synapse to fill.
    add_cell(p.piece, 3, {9, 9, 10, 10});
    W c(p.piece);
    c.enableAnnotateSynapseMode();
    Mouse m(c);
    SignalLog log(c);
    m.press(QPointF(10, 10));
    m.move(QPointF(20, 30));
    EXPECT_EQ(c._synapse_pos_1, (std::vector<double>{20, 30}));
    m.press(QPointF(20, 30), Qt::RightButton);
    m.release(QPointF(20, 30), Qt::RightButton);  // changes nothing
    EXPECT_FALSE(p.piece->children.contains(2));
    // The end point is taken from the release, (25, 35), and not from the last move at (20, 30).
    // The new synapse is also selected at once.
    m.release(QPointF(25, 35));
    ASSERT_TRUE(p.piece->children.contains(2));  // the smallest free id
    auto drawn = std::dynamic_pointer_cast<Synapse>(p.piece->children.at(2));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pos0, (std::vector<double>{10, 10}));
    EXPECT_EQ(drawn->pos1, (std::vector<double>{25, 35}));
    EXPECT_EQ(p.piece->selected, (Ids{2}));
    EXPECT_TRUE(c._synapse_pos_0.empty() && c._synapse_pos_1.empty());
    EXPECT_EQ(lines_except(log), (Lines{"updated_state", "updated_state", "selected_child_changed([2])",
                                        "updated_state", "updated_state"}));
}

TEST(CanvasMouseSynapseDrawing, ADoubleClickMakesOneSynapseOfNoLengthAndAModeSwitchDropsADrawing) {
    MouseOnPiece t;
    t.c.enableAnnotateSynapseMode();
    t.m.double_click(QPointF(7, 8));
    // Two presses and two releases make one synapse, not two. It starts and ends at the same point
    // and gets id 0 on the empty piece.
    ASSERT_EQ(t.p.piece->children.size(), 1u);
    auto drawn = std::dynamic_pointer_cast<Synapse>(t.p.piece->children.at(0));
    EXPECT_EQ(drawn->pos0, drawn->pos1);
    t.m.press(QPointF(1, 1));
    // Enabling the same mode again counts as a switch and drops the start point, so the release
    // below has no drawing to finish.
    t.c.enableAnnotateSynapseMode();
    t.m.release(QPointF(5, 5));
    EXPECT_EQ(t.p.piece->children.size(), 1u);
}

TEST(CanvasMouseSynapseEditing, ThePickRadiusIsTheRootOfFiftyOverTheZoom) {
    struct Case {
        double scale, distance;
        bool picks;
    };
    // sqrt(50 / scale): 7.07 at 1, 14.14 at 0.25, 3.54 at 4 image pixels.
    for (const Case& k : {Case{1, 7, true}, Case{1, 7.1, false}, Case{0.25, 14.1, true}, Case{0.25, 14.2, false},
                          Case{4, 3.5, true}, Case{4, 3.6, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", distance " << k.distance);
        Scene s;
        s.c.scale = k.scale;
        s.c.enableEditSynapseMode();
        // The press is to the left of the first end point, away from the second at (320, 330), so
        // the distance to the first decides.
        s.m.press(s.m.image_at(300 - k.distance, 300));
        EXPECT_EQ(s.c._synapse_to_edit == s.s2, k.picks);
        EXPECT_EQ(s.p.piece->selected, k.picks ? Ids{2} : Ids{});
    }
}

TEST(CanvasMouseSynapseEditing, APickedEndPointFollowsThePointerUntilTheLeftRelease) {
    Scene s;
    auto s4 = add_synapse(s.p.piece, 4, 302, 300, 0, 0);  // nearer, but after synapse 2
    s.c.enableEditSynapseMode();
    s.p.piece->set_selected_children({0});
    SignalLog log(s.c);
    // Synapse 4 has an end point 1 pixel away and synapse 2 one 3 pixels away, yet synapse 2 is
    // picked: the first synapse in the map within the radius wins, not the nearest. The pick also
    // replaces the selection of cell 0.
    s.m.press(QPointF(303, 300));
    EXPECT_EQ(s.c._synapse_to_edit, s.s2);
    EXPECT_EQ(s.c._keypoint_index_of_edit, 0);
    EXPECT_EQ(s.p.piece->selected, (Ids{2}));
    EXPECT_EQ(log.lines, (Lines{"updated_state", "updated_state"}));
    s.m.move(QPointF(350, 360));
    s.m.press(QPointF(350, 360), Qt::RightButton);
    s.m.move(QPointF(351, 361));  // moves with any buttons carry the end point
    s.m.release(QPointF(351, 361), Qt::RightButton);
    EXPECT_EQ(s.s2->pos0, (std::vector<double>{351, 361}));
    EXPECT_EQ(s.s2->pos1, (std::vector<double>{320, 330}));
    // The right release above left the pick alone; the left one ends it, so the move to (0, 0)
    // below carries nothing.
    s.m.release(QPointF(351, 361));
    EXPECT_FALSE(s.c._synapse_to_edit || s.c._keypoint_index_of_edit);
    s.m.move(QPointF(0, 0));
    EXPECT_EQ(s.s2->pos0, (std::vector<double>{351, 361}));
    EXPECT_EQ(s4->pos0, (std::vector<double>{302, 300}));
}

TEST(CanvasMouseSynapseEditing, NothingIsPickedWithTheLayerHiddenOnACellsSynapseOrFarAway) {
    Scene s;
    add_synapse(s.c0, 3, 150, 150, 160, 160);
    s.c.enableEditSynapseMode();
    s.p.piece->set_selected_children({1});
    // The first point lies exactly on the end of the cell's own synapse, which is still not picked
    // because it is no child of the piece. The second is far from everything.
    for (QPointF at : {QPointF(150, 150), QPointF(500, 500)}) {
        s.m.click(at);
        EXPECT_FALSE(s.c._synapse_to_edit);
    }
    // The click below is right on the first end point of synapse 2 and would pick it if the layer
    // were shown. The earlier selection stays too.
    s.c.render_hints.synapse = false;
    s.m.click(QPointF(300, 300));
    EXPECT_FALSE(s.c._synapse_to_edit);
    EXPECT_EQ(s.p.piece->selected, (Ids{1}));
}

TEST(CanvasMouseSynapseEditing, AnEndPointEquallyNearBothPicksTheFirst) {
    Scene s;
    s.c.enableEditSynapseMode();
    auto s5 = add_synapse(s.p.piece, 5, 500, 500, 504, 500);
    // The press is 2 pixels from both ends, 500 and 504, and the tie goes to index 0, the end held
    // in pos0.
    s.m.press(QPointF(502, 500));
    EXPECT_EQ(s.c._synapse_to_edit, s5);
    EXPECT_EQ(s.c._keypoint_index_of_edit, 0);
}

}  // namespace
