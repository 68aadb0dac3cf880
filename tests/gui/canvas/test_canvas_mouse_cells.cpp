// Drawing cell boxes and editing them by a corner, an edge or the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <random>
#include <utility>

#include "gui/canvas/canvas_mouse_support.h"
#include "tests/gui/canvas/mouse_fixtures.h"
#include "tests/support/run_seed.h"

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

TEST(CanvasMouseCellEditing, ACornerOfAnyCellGoesBeforeEveryEdgeAndEachSearchTakesTheEarliestCell) {
    // Cells a [10, 10, 50, 50] and b [52, 30, 90, 70], b selected; presses in image pixels.
    enum Kind { none, corner, edge, centre };
    struct Case {
        const char* name;
        double scale, x, y;
        std::int64_t cell;
        Kind kind;
        Cell::Point fixed;  // of a corner drag
        int edge;           // of an edge drag
    };
    const Case cases[] = {
        {"a's edge nearer than b's corner: b's corner", 4, 50.8, 30, 1, corner, {90, 70}, 0},
        {"corners of both within reach, b's nearer: a's", 1, 51.6, 29.6, 0, corner, {10, 50}, 0},
        {"edges of both within reach, b's nearer: a's", 8, 51.5, 40, 0, edge, {}, 2},
        {"b's centre and an edge of b within reach: the edge", 4, 71, 39, 1, edge, {}, 1},
        {"b's centre alone within reach", 4, 71, 50, 1, centre, {}, 0},
        {"a's centre, a not selected", 4, 30, 30, 0, none, {}, 0},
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
        EXPECT_EQ(c._cell_to_edit, k.kind == none ? nullptr : k.cell == 0 ? a : b);
        EXPECT_EQ(c._opposite_corner_of_editable_box, k.kind == corner ? std::optional(k.fixed) : std::nullopt);
        EXPECT_EQ(c._cell_held_edge, k.kind == edge ? std::optional(k.edge) : std::nullopt);
        EXPECT_EQ(c._cell_bbox_start.has_value(), k.kind == centre);
        EXPECT_EQ(p.piece->selected,
                  (k.kind == corner || k.kind == edge ? std::vector<std::int64_t>{k.cell} : std::vector<std::int64_t>{1}));
    }
}

TEST(CanvasMouseCellEditing, ACentreDragTakesTheFirstSelectedCellInSelectionOrder) {
    PieceOnCochlea p;
    auto outer = add_cell(p.piece, 0, {0, 0, 200, 200});
    auto inner = add_cell(p.piece, 1, {70, 70, 130, 130});  // the same centre
    p.piece->set_selected_children({1, 0});
    W c(p.piece);
    c.scale = 2;  // no corner or edge within 25 image pixels of (100, 100)
    c.enableEditCellBoxMode();
    Mouse m(c);
    m.press(m.image_at(100, 100));
    EXPECT_EQ(c._cell_to_edit, inner);
    EXPECT_EQ(c._cell_bbox_start, (Box{70, 70, 130, 130}));
    EXPECT_EQ(p.piece->selected, (std::vector<std::int64_t>{1, 0}));
}

// A box of 64 × 24 image pixels with its handles 50 screen pixels wide: at a
// small zoom every press near it takes a corner, at a large one a press on an
// edge takes the edge. A corner is taken from on it or just inside it at
// every zoom.
struct SmallBox {
    static constexpr double x0 = 1136, y0 = 1035, x1 = 1200, y1 = 1059;
    PieceOnCochlea p;  // boxes need not lie on the image
    std::shared_ptr<Cell> cell = add_cell(p.piece, 0, {x0, y0, x1, y1});
    W c{p.piece};
    Mouse m{c};
    explicit SmallBox(double scale) {
        c.scale = scale;
        c.enableEditCellBoxMode();
    }
};

TEST(CanvasMouseCellEditing, ACornerIsDraggedFromOnItOrJustInsideItAtEveryZoom) {
    struct Corner {
        const char* name;
        QPointF at, inward;
    };
    const Corner corners[] = {{"top left", {SmallBox::x0, SmallBox::y0}, {1, 1}},
                              {"top right", {SmallBox::x1, SmallBox::y0}, {-1, 1}},
                              {"bottom right", {SmallBox::x1, SmallBox::y1}, {-1, -1}},
                              {"bottom left", {SmallBox::x0, SmallBox::y1}, {1, -1}}};
    const QPointF drag(42, 53);  // screen pixels
    for (const double scale : {0.5, 1.0, 2.0, 8.0})
        for (const Corner& k : corners)
            for (const double inside : {0.0, 2.0}) {  // screen pixels
                SCOPED_TRACE(testing::Message() << k.name << ", " << inside << " px inside, scale " << scale);
                SmallBox t(scale);
                const QPointF press = t.m.image_at(k.at.x(), k.at.y()) + k.inward * inside;
                const QPointF fixed = QPointF(SmallBox::x0 + SmallBox::x1, SmallBox::y0 + SmallBox::y1) - k.at;
                t.m.press(press);
                ASSERT_EQ(t.c._opposite_corner_of_editable_box, (Cell::Point{fixed.x(), fixed.y()}));
                t.m.move(press + drag);
                t.m.release(press + drag);
                const QPointF to = t.c.to_image(press + drag);
                EXPECT_EQ(t.cell->bbox, (Box{std::min(to.x(), fixed.x()), std::min(to.y(), fixed.y()),
                                             std::max(to.x(), fixed.x()), std::max(to.y(), fixed.y())}));
            }
}

TEST(CanvasMouseCellEditing, AnEdgeIsDraggedAloneWhereNoCornerIsWithinReach) {
    struct Edge {
        const char* name;
        int number;
        QPointF middle, outward;
        bool edge_at[3];  // at scales 0.5, 2, 8; otherwise a corner is taken
    };
    const Edge edges[] = {{"left, 12 pixels from its corners", 0, {1136, 1047}, {-1, 0}, {false, false, true}},
                          {"top, 32 pixels from its corners", 1, {1168, 1035}, {0, -1}, {false, true, true}},
                          {"right", 2, {1200, 1047}, {1, 0}, {false, false, true}},
                          {"bottom", 3, {1168, 1059}, {0, 1}, {false, true, true}}};
    const double scales[] = {0.5, 2, 8};
    for (std::size_t s = 0; s < std::size(scales); ++s)
        for (const Edge& k : edges)
            for (const double inside : {0.0, 2.0}) {  // screen pixels
                SCOPED_TRACE(testing::Message() << k.name << ", " << inside << " px inside, scale " << scales[s]);
                SmallBox t(scales[s]);
                const QPointF press = t.m.image_at(k.middle.x(), k.middle.y()) - k.outward * inside;
                t.m.press(press);
                EXPECT_EQ(t.c._cell_to_edit, t.cell);
                EXPECT_EQ(t.c._opposite_corner_of_editable_box.has_value(), !k.edge_at[s]);
                if (!k.edge_at[s]) continue;
                ASSERT_EQ(t.c._cell_held_edge, k.number);
                // Outwards, so that the edge stays on its side; along the edge as well.
                const QPointF to = press + k.outward * 40 + QPointF(k.outward.y(), k.outward.x()) * 30;
                t.m.move(to);
                t.m.release(to);
                Box expected{SmallBox::x0, SmallBox::y0, SmallBox::x1, SmallBox::y1};
                const QPointF at = t.c.to_image(to);
                expected[static_cast<std::size_t>(k.number)] = k.number % 2 == 0 ? at.x() : at.y();
                EXPECT_EQ(t.cell->bbox, expected);
            }
}

// However a drag of a box ends (its release, a mode switch, Escape, another
// piece shown or none), a box it changed marks the cell edited and gives it
// its line to the path, as the release does, and the window hears of it.
// The moves after the end change no box.
TEST(CanvasMouseCellEditing, EveryEndOfADragThatChangedTheBoxMarksTheCellEdited) {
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
    for (const Case& k : cases)
        for (const DragEnd<TwoCells>& e : every_end_of_a_drag<TwoCells>(&W::enableEditCellBoxMode)) {
            SCOPED_TRACE(testing::Message() << k.name << ", ended by " << e.name);
            TwoCells t;
            t.p.piece->set_freq_path(Piece::Path{{0, 400}, {1000, 400}});
            PieceOnCochlea other(1000, 1000, 1);
            t.p.piece->set_selected_children({0});
            t.m.press(k.press);
            t.m.move((k.press + k.release) / 2 + QPointF(7, 9));
            t.m.move(k.release);
            EXPECT_FALSE(t.a->was_edited());  // not before the drag is done
            SignalLog log(t.c);
            e.end(t, k.release, other.piece);
            const Box box = t.a->bbox;
            EXPECT_EQ(t.a->was_edited(), k.edited);
            const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
            EXPECT_EQ(t.a->line_to_closest_path, (Box{cx, cy, cx, 400}));
            if (k.edited) {
                EXPECT_GE(std::count(log.lines.begin(), log.lines.end(), "updated_state"), 1);
            }
            // Moves after the end, with the button still held where it is.
            t.m.move(QPointF(600, 600));
            t.m.move(QPointF(650, 620));
            if (t.m.held & Qt::LeftButton) t.m.release(QPointF(650, 620));
            EXPECT_EQ(t.a->bbox, box);
            EXPECT_EQ(t.a->was_edited(), k.edited);
            EXPECT_FALSE(t.b->was_edited());
            EXPECT_FALSE(t.c._cell_to_edit);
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

// Over random cells (boxes stored in any corner order, some of them huge,
// some not numbers), synapses among them, cells moved and thresholds stepped
// between the clicks: a press in the box edit mode grabs the cell, by the
// corner or the edge, that a walk over every child in the piece's order
// grabs, and a click in the select-cell mode selects the cell that walk
// selects, at zooms from a fitted large piece to 8x. New seed each run,
// printed with a failure (TARNEL_CANVAS_SEED=s repeats it).
TEST(CanvasMouseCellEditing, APressFindsTheCellAWalkOverEveryChildFinds) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE(testing::Message() << "TARNEL_CANVAS_SEED=" << seed);
    std::mt19937 random(seed);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    PieceOnCochlea p(1000, 1000);
    for (std::int64_t id = 0; id < 400; ++id) {
        if (id % 23 == 5) {
            p.piece->add_child(std::make_shared<Synapse>(uniform(0, 1000), uniform(0, 1000), uniform(0, 1000),
                                                         uniform(0, 1000), id, p.piece));
            continue;
        }
        const double x = uniform(-50, 1000), y = uniform(-50, 1000), w = uniform(-60, 60), h = uniform(-60, 60);
        Box box{x, y, x + w, y + h};
        if (id % 41 == 0) box[2] = id % 2 ? NAN : 1e12;
        if (id % 53 == 0) box = Box{-1e9, y, 1e9, y + h};
        auto cell = std::make_shared<Cell>(id, p.piece, uniform(0.3, 1.0), box, "OHC");
        p.piece->add_child(cell);
    }
    W c(p.piece);
    c.resize(400, 300);
    Mouse m(c);
    for (int round = 0; round < 300; ++round) {
        const double zoom = std::pow(2.0, uniform(-3, 3));
        c.zoomBy(zoom / c.scale);
        SCOPED_TRACE(testing::Message() << "round " << round << ", zoom " << c.scale);
        // Between clicks the items change: a box moved, a threshold stepped.
        if (auto* cell = dynamic_cast<Cell*>(std::next(p.piece->children.begin(), round % 50)->second.get());
            cell && round % 7 == 3) {
            cell->bbox[0] += 40;
            StateItem::changed();
        }
        if (round % 11 == 5) p.piece->set_thresholds({p.piece->nms_thr, uniform(0.3, 0.8)});
        const QPointF at(uniform(-60, 1060), uniform(-60, 1060));
        const double x = at.x(), y = at.y(), grab = 50.0 / c.scale, reach = 200.0 / c.scale;
        const QPointF widget_at = c.to_widget(at);
        if (round % 2 == 0) {
            c.enableEditCellBoxMode();
            const auto corner = tarnel::canvas_mouse::first_within<Cell>(
                p.piece->children, grab, [&](const Cell& k) { return k.dist_to_closest_corner(x, y).first; });
            const auto edge = tarnel::canvas_mouse::first_within<Cell>(
                p.piece->children, grab, [&](const Cell& k) { return k.dist_to_closest_edge(x, y).first; });
            p.piece->set_selected_children({});
            m.press(widget_at);
            EXPECT_EQ(c._cell_to_edit, corner ? corner : edge);
            EXPECT_EQ(c._opposite_corner_of_editable_box.has_value(), corner != nullptr);
            EXPECT_EQ(c._cell_held_edge.has_value(), !corner && edge);
            m.release(widget_at);
        } else {
            c.enableSelectBoxMode();
            // The walk the selection made before it found cells near the click.
            std::shared_ptr<Cell> best;
            std::optional<std::pair<bool, double>> best_key;
            for (const auto& [id, child] : p.piece->children) {
                auto cell = std::dynamic_pointer_cast<Cell>(child);
                if (!cell) continue;
                const double d = cell->dist_to_closest_edge(x, y).first;
                if (!(d < reach)) continue;
                const auto& b = cell->bbox;
                const std::pair<bool, double> key =
                    cell->mouse_in_cell(x, y) ? std::pair{false, std::abs((b[2] - b[0]) * (b[3] - b[1]))}
                                              : std::pair{true, d};
                if (!best_key || key < *best_key) best = cell, best_key = key;
            }
            p.piece->set_selected_children({});
            m.click(widget_at);
            EXPECT_EQ(p.piece->selected, best ? std::vector<std::int64_t>{best->id} : std::vector<std::int64_t>{});
        }
    }
}
