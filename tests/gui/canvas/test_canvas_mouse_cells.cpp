// Drawing cell boxes and editing them by a corner, an edge or the centre.
#include <gtest/gtest.h>

#include "tests/gui/canvas/mouse_fixtures.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;
using Box = std::vector<double>;

std::shared_ptr<Cell> add_cell(const std::shared_ptr<Piece>& piece, std::int64_t id, Box box) {
    auto cell = std::make_shared<Cell>(id, piece, 0.9, std::move(box), "OHC");
    cell->setGroundTruth(true);  // kept whatever the thresholds and the suppression say
    piece->add_child(cell);
    return cell;
}

std::shared_ptr<Cell> cell_of(const PieceOnCochlea& p, std::int64_t id) {
    return std::dynamic_pointer_cast<Cell>(p.piece->children.at(id));
}

TEST(CanvasMouseCellDrawing, EveryDragDirectionStoresTheBoxInRisingOrder) {
    struct Case {
        const char* direction;
        QPointF from, to;
    };
    for (const Case& k : {Case{"lower right", {10, 20}, {30, 50}}, Case{"upper right", {10, 50}, {30, 20}},
                          Case{"lower left", {30, 20}, {10, 50}}, Case{"upper left", {30, 50}, {10, 20}}}) {
        SCOPED_TRACE(k.direction);
        PieceOnCochlea p;
        W c(p.piece);
        c.enableAnnotateCellBoxMode();
        Mouse m(c);
        SignalLog log(c);
        m.press(k.from);
        m.move(QPointF(17, 33));
        m.release(k.to);
        ASSERT_EQ(p.piece->children.size(), 1u);
        const auto cell = cell_of(p, 0);
        EXPECT_EQ(cell->bbox, (Box{10, 20, 30, 50}));
        EXPECT_EQ(cell->get_creator(), "user");
        EXPECT_EQ(p.piece->selected, (std::vector<std::int64_t>{0}));
        EXPECT_EQ(lines_except(log), (Lines{"updated_state", "selected_child_changed([0])", "updated_state",
                                            "updated_state"}));
        EXPECT_FALSE(c._cell_box_corner_0 || c._cell_box_corner_1);
    }
}

TEST(CanvasMouseCellDrawing, ADrawnCellOverADetectorCellSuppressesIt) {
    PieceOnCochlea p;
    p.piece->add_child(std::make_shared<Cell>(0, p.piece, 0.9, Box{11, 21, 29, 49}, "OHC"));
    W c(p.piece);
    c.enableAnnotateCellBoxMode();
    Mouse m(c);
    m.drag(QPointF(10, 20), QPointF(30, 50));  // to the lower right
    EXPECT_FALSE(p.piece->children.contains(0));
    EXPECT_TRUE(p.piece->children.contains(1));
}

TEST(CanvasMouseCellDrawing, DragsWithoutWidthOrHeightMakeNoCell) {
    struct Case {
        const char* name;
        QPointF to;
    };
    for (const Case& k : {Case{"back to the start", {10, 20}}, Case{"straight down", {10, 60}},
                          Case{"straight across", {40, 20}}}) {
        SCOPED_TRACE(k.name);
        PieceOnCochlea p;
        W c(p.piece);
        c.enableAnnotateCellBoxMode();
        Mouse m(c);
        m.press(QPointF(10, 20));
        m.move(QPointF(30, 40));
        m.release(k.to);
        EXPECT_TRUE(p.piece->_candidate_children.empty());
        EXPECT_FALSE(c._cell_box_corner_0 || c._cell_box_corner_1);
    }
}

TEST(CanvasMouseCellDrawing, AClickMakesNoCellEvenAfterAnInterruptedDrag) {
    MouseOnPiece t;
    t.c.enableAnnotateCellBoxMode();
    t.m.click(QPointF(10, 10));
    EXPECT_TRUE(t.p.piece->children.empty());
    EXPECT_EQ(t.c._cell_box_corner_0, QPointF(10, 10));  // the first corner waits for the next press
    // Escape during a drag, and the pointer goes on moving with the button held.
    t.m.press(QPointF(20, 20));
    t.m.move(QPointF(40, 40));
    t.c.resetAllAnnotationState();
    t.m.move(QPointF(45, 45));
    t.m.release(QPointF(45, 45));
    EXPECT_TRUE(t.p.piece->children.empty());
    // The second corner left behind does not turn the next press into a box:
    // a press and a release with no move between make none, as from rest.
    t.m.press(QPointF(60, 60));
    t.m.release(QPointF(80, 90));
    EXPECT_TRUE(t.p.piece->children.empty());
}

TEST(CanvasMouseCellDrawing, OnlyTheLeftButtonAloneDrawsAndFinishes) {
    MouseOnPiece t;
    t.c.enableAnnotateCellBoxMode();
    t.m.press(QPointF(10, 10));
    t.m.move(QPointF(20, 20));
    t.m.press(QPointF(20, 20), Qt::RightButton);
    t.m.move(QPointF(90, 90));  // two buttons: the second corner stays
    EXPECT_EQ(t.c._cell_box_corner_1, QPointF(20, 20));
    t.m.release(QPointF(90, 90), Qt::RightButton);
    EXPECT_TRUE(t.p.piece->children.empty());
    t.m.release(QPointF(40, 30));
    ASSERT_EQ(t.p.piece->children.size(), 1u);
    EXPECT_EQ(cell_of(t.p, 0)->bbox, (Box{10, 10, 40, 30}));
}

TEST(CanvasMouseCellDrawing, AModeSwitchDuringADragDropsTheBox) {
    MouseOnPiece t;
    t.c.enableAnnotateCellBoxMode();
    t.m.press(QPointF(10, 10));
    t.m.move(QPointF(20, 20));
    t.c.enableAnnotateCellBoxMode();
    t.m.release(QPointF(30, 30));
    EXPECT_TRUE(t.p.piece->children.empty());
}

TEST(CanvasMouseCellDrawing, BoxesOutsideTheImageAreTakenAsTheyAre) {
    PieceOnCochlea p(100, 160);
    W c(p.piece);
    c.enableAnnotateCellBoxMode();
    Mouse m(c);
    m.drag(QPointF(0, 0), QPointF(-12.5, 300.25));
    m.drag(QPointF(150, 90), QPointF(170.5, 110));
    EXPECT_EQ(cell_of(p, 0)->bbox, (Box{-12.5, 0, 0, 300.25}));
    EXPECT_EQ(cell_of(p, 1)->bbox, (Box{150, 90, 170.5, 110}));
}

// Two cells far apart: a [100, 100, 300, 300] and b [700, 100, 900, 300].
struct TwoCells {
    PieceOnCochlea p{1000, 1000};
    std::shared_ptr<Cell> a = add_cell(p.piece, 0, {100, 100, 300, 300});
    std::shared_ptr<Cell> b = add_cell(p.piece, 1, {700, 100, 900, 300});
    W c{p.piece};
    Mouse m{c};
    TwoCells() { c.enableEditCellBoxMode(); }
};

TEST(CanvasMouseCellEditing, TheGrabReachIsFiftyScreenPixelsAtEveryZoom) {
    struct Case {
        double scale, distance;
        bool grabs;
    };
    // A press up and to the left of the corner (200, 200); its edges are as far as the corner.
    for (const Case& k : {Case{1, 49.9, true}, Case{1, 50, false}, Case{2, 24.9, true}, Case{2, 25, false},
                          Case{0.5, 99.9, true}, Case{0.5, 100, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", distance " << k.distance);
        PieceOnCochlea p;
        auto cell = add_cell(p.piece, 0, {200, 200, 500, 500});
        W c(p.piece);
        c.scale = k.scale;
        c.enableEditCellBoxMode();
        Mouse m(c);
        m.press(m.image_at(200 - k.distance * 0.6, 200 - k.distance * 0.8));
        EXPECT_EQ(c._cell_to_edit == cell, k.grabs);
        EXPECT_EQ(c._opposite_corner_of_editable_box.has_value(), k.grabs);
    }
}

TEST(CanvasMouseCellEditing, ACornerGrabSelectsTheCellAloneAndACornerDragKeepsTheBoxInOrder) {
    TwoCells t;
    t.p.piece->set_selected_children({1});
    SignalLog log(t.c);
    // Beyond a's corner (300, 300): as near its two edges, and a corner goes first.
    t.m.press(QPointF(302, 302));
    EXPECT_EQ(t.c._cell_to_edit, t.a);
    EXPECT_EQ(t.c._opposite_corner_of_editable_box, (Cell::Point{100, 100}));
    EXPECT_EQ(t.p.piece->selected, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(log.lines, (Lines{"updated_state", "updated_state"}));
    // Across the fixed corner: the box flips to the other side, in order.
    t.a->score = 0.4;
    t.m.move(QPointF(0, 50));
    EXPECT_EQ(t.a->bbox, (Box{0, 50, 100, 100}));
    EXPECT_EQ(t.a->score, 1.0);
    t.m.release(QPointF(0, 50));
    EXPECT_FALSE(t.c._cell_to_edit || t.c._opposite_corner_of_editable_box);
    EXPECT_EQ(t.a->bbox, (Box{0, 50, 100, 100}));
}

TEST(CanvasMouseCellEditing, TheNearestGrabPointWinsCornersBeforeEdgesBeforeCentresOnATie) {
    // Cells a [10, 10, 50, 50] and b [52, 30, 90, 70], b selected; presses in image pixels.
    enum Kind { corner, edge, centre };
    struct Case {
        const char* name;
        double scale, x, y;
        std::int64_t cell;
        Kind kind;
    };
    const Case cases[] = {
        {"a's edge and b's corner as near: the corner", 4, 51, 30, 1, corner},
        {"a's edge and b's edge as near: the earlier cell", 1, 51, 31, 0, edge},
        {"b's corner nearer than a's edge, a earlier", 1, 51.6, 29.6, 1, corner},
        {"a's corner nearer than b's edge", 1, 50.4, 50.4, 0, corner},
        {"b's centre nearer than its edges", 1, 71, 50, 1, centre},
        {"a's centre: a not selected, so its nearest edge", 1, 30, 30, 0, edge},
        {"b's edge nearer than b's centre", 1, 60, 50, 1, edge},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PieceOnCochlea p;
        auto a = add_cell(p.piece, 0, {10, 10, 50, 50});
        auto b = add_cell(p.piece, 1, {52, 30, 90, 70});
        p.piece->set_selected_children({1});
        W c(p.piece);
        c.scale = k.scale;
        c.enableEditCellBoxMode();
        Mouse m(c);
        m.press(m.image_at(k.x, k.y));
        EXPECT_EQ(c._cell_to_edit, k.cell == 0 ? a : b);
        EXPECT_EQ(c._opposite_corner_of_editable_box.has_value(), k.kind == corner);
        EXPECT_EQ(c._cell_held_edge.has_value(), k.kind == edge);
        EXPECT_EQ(c._cell_bbox_start.has_value(), k.kind == centre);
    }
}

TEST(CanvasMouseCellEditing, ADragThatChangedTheBoxMarksTheCellEdited) {
    struct Case {
        const char* name;
        QPointF press, release;
        bool edited;
    };
    // Cell a [100, 100, 300, 300], selected so that its centre can be grabbed.
    const Case cases[] = {
        {"corner moved", {302, 302}, {350, 320}, true},
        {"edge moved", {101, 200}, {150, 200}, true},
        {"centre moved", {200, 200}, {230, 180}, true},
        {"corner dragged back to where it was", {300, 300}, {300, 300}, false},
        {"edge dragged back to where it was", {100, 200}, {100, 200}, false},
        {"press away from every grab point", {500, 500}, {600, 600}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TwoCells t;
        t.p.piece->set_selected_children({0});
        t.m.press(k.press);
        t.m.move((k.press + k.release) / 2 + QPointF(7, 9));
        t.m.move(k.release);
        EXPECT_FALSE(t.a->was_edited());  // not before the drag is done
        t.m.release(k.release);
        EXPECT_EQ(t.a->was_edited(), k.edited);
        EXPECT_FALSE(t.b->was_edited());
    }
}

TEST(CanvasMouseCellEditing, AnEdgeDragPastTheOppositeSideKeepsTheBoxInOrderAndThatSideInPlace) {
    TwoCells t;
    t.m.press(QPointF(101, 200));
    ASSERT_EQ(t.c._cell_held_edge, 0);  // edge 0 is a held edge like the others
    t.m.move(QPointF(150, 200));
    EXPECT_EQ(t.a->bbox, (Box{150, 100, 300, 300}));
    t.m.move(QPointF(500, 210));
    EXPECT_EQ(t.a->bbox, (Box{300, 100, 500, 300}));
    t.m.move(QPointF(450, 210));
    EXPECT_EQ(t.a->bbox, (Box{300, 100, 450, 300}));
    t.m.release(QPointF(450, 210));
    EXPECT_EQ(t.a->bbox, (Box{300, 100, 450, 300}));
    // The same along y: edge 3 dragged above y0.
    t.m.press(QPointF(375, 299));
    ASSERT_EQ(t.c._cell_held_edge, 3);
    t.m.move(QPointF(375, 0));
    t.m.release(QPointF(375, 0));
    EXPECT_EQ(t.a->bbox, (Box{300, 0, 450, 100}));
    EXPECT_EQ(t.a->score, 0.9);  // only a corner drag sets the score
}

TEST(CanvasMouseCellEditing, TheCentreMovesOnlyASelectedCellAndBringsItsMiddleUnderThePointer) {
    TwoCells t;
    SignalLog log(t.c);
    t.m.press(QPointF(200, 200));  // a's centre, a not selected
    EXPECT_FALSE(t.c._cell_to_edit);
    EXPECT_EQ(log.lines, (Lines{"updated_state"}));
    t.m.release(QPointF(200, 200));
    t.p.piece->set_selected_children({0});
    log.lines.clear();
    t.m.press(QPointF(210, 190));
    EXPECT_EQ(t.c._cell_to_edit, t.a);
    EXPECT_EQ(t.c._cell_bbox_start, (Box{100, 100, 300, 300}));
    EXPECT_EQ(log.lines, (Lines{"updated_state"}));
    t.m.move(QPointF(-5, 100));  // may leave the image
    EXPECT_EQ(t.a->bbox, (Box{-105, 0, 95, 200}));
    t.m.move(QPointF(0, 0));
    EXPECT_EQ(t.a->bbox, (Box{-100, -100, 100, 100}));
    EXPECT_EQ(t.p.piece->selected, (std::vector<std::int64_t>{0}));
}

TEST(CanvasMouseCellEditing, NoGrabWithTheBoxLayerHiddenAndNoChangeWhileTwoButtonsAreHeld) {
    TwoCells t;
    t.c.render_hints.box = false;
    t.m.press(QPointF(100, 100));
    EXPECT_FALSE(t.c._cell_to_edit);
    t.m.release(QPointF(100, 100));
    t.c.render_hints.box = true;
    t.m.press(QPointF(100, 100));
    t.m.press(QPointF(100, 100), Qt::RightButton);
    t.m.move(QPointF(0, 0));
    EXPECT_EQ(t.a->bbox, (Box{100, 100, 300, 300}));
    t.m.release(QPointF(0, 0), Qt::RightButton);  // does not end the drag
    t.m.move(QPointF(50, 50));
    EXPECT_EQ(t.a->bbox, (Box{50, 50, 300, 300}));
}

TEST(CanvasMouseCellEditing, AMovedCellGetsItsLineToThePathAgain) {
    TwoCells t;
    t.p.piece->set_freq_path(Piece::Path{{0, 400}, {1000, 400}});
    ASSERT_EQ(t.a->line_to_closest_path, (Box{200, 200, 200, 400}));
    t.p.piece->set_selected_children({0});
    t.m.press(QPointF(200, 200));
    t.m.move(QPointF(260, 240));
    EXPECT_EQ(t.a->line_to_closest_path, (Box{200, 200, 200, 400}));  // not on every move
    t.m.release(QPointF(260, 240));
    EXPECT_EQ(t.a->line_to_closest_path, (Box{260, 240, 260, 400}));
}

TEST(CanvasMouseCellEditing, ADoubleClickOnACornerGrabsOnceAndEndsTheGesture) {
    TwoCells t;
    SignalLog log(t.c);
    t.m.double_click(QPointF(100, 100));
    EXPECT_FALSE(t.c._cell_to_edit);
    EXPECT_EQ(t.a->bbox, (Box{100, 100, 300, 300}));
    EXPECT_EQ(log.lines, (Lines{"updated_state", "updated_state", "updated_state", "updated_state"}));
}

}  // namespace
