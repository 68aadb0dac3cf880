// The mouse frame of the canvas: image points, panning with every button,
// chords, the wheel, the end of every press and release, and that nothing a
// mode step throws leaves a handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/gui/canvas/mouse_fixtures.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;

TEST(CanvasMouseFrame, EventPositionsBecomeUnroundedImagePoints) {
    MouseOnPiece t;
    t.c.scale = 2;
    t.c._pixmap_offset = QPointF(10, 5);
    t.c.enableAnnotateCellBoxMode();
    SignalLog log(t.c);
    t.m.move(QPointF(101, 41));
    t.m.press(QPointF(100, 40));
    EXPECT_EQ(t.c._cell_box_corner_0, QPointF(40, 15));
    EXPECT_EQ(t.c.mouse_position, QPointF(101, 41));
    EXPECT_EQ(log.lines, (Lines{"mouse_position_signal([40.5, 15.5])", "updated_state"}));
}

TEST(CanvasMouseFrame, ALeftDragInMoveModePansOneToOneOnScreen) {
    PieceOnCochlea p;
    CountingCanvas c(p.piece);  // a new canvas is in move mode
    show_and_settle(c);
    c.scale = 2;
    Mouse m(c);
    SignalLog log(c);
    m.press(QPointF(100, 100));
    EXPECT_EQ(c._dragging, (std::array<bool, 2>{true, false}));
    EXPECT_TRUE(repaints(c, [&] { m.move(QPointF(110, 96)); }));
    EXPECT_EQ(c._pixmap_offset, QPointF(5, -2));
    EXPECT_EQ(c._last_drag_pos, QPointF(110, 96));
    // The release brings the rest of the way the pointer went without a move.
    m.release(QPointF(114, 96));
    EXPECT_EQ(c._pixmap_offset, QPointF(7, -2));
    EXPECT_EQ(c._last_drag_pos, QPointF(0, 0));
    EXPECT_EQ(c._dragging, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(log.lines, (Lines{"updated_state", "mouse_position_signal([55.0, 48.0])", "rescaled(1.0)",
                                "updated_state"}));
    EXPECT_EQ(c.scale, 2.0);
}

TEST(CanvasMouseFrame, MiddleOrRightPressPansInAnyModeAndRunsNoModeStep) {
    for (Qt::MouseButton b : {Qt::MiddleButton, Qt::RightButton}) {
        PieceOnCochlea p;
        CountingCanvas c(p.piece);
        show_and_settle(c);
        c.enableAnnotateCellBoxMode();
        Mouse m(c);
        SignalLog log(c);
        EXPECT_TRUE(repaints(c, [&] { m.press(QPointF(30, 30), b); }));
        EXPECT_FALSE(c._cell_box_corner_0);
        EXPECT_EQ(c._dragging, (std::array<bool, 2>{false, true}));
        m.move(QPointF(40, 25));
        EXPECT_EQ(c._pixmap_offset, QPointF(10, -5));
        m.release(QPointF(42, 25), b);
        EXPECT_EQ(c._pixmap_offset, QPointF(12, -5));
        EXPECT_EQ(c._dragging, (std::array<bool, 2>{false, false}));
        // Only the release reports the state; no cell was drawn.
        EXPECT_EQ(lines_except(log), (Lines{"updated_state"}));
        EXPECT_TRUE(p.piece->children.empty());
    }
}

TEST(CanvasMouseFrame, ChordsCancelAPanWithoutALastStep) {
    struct Case {
        const char* name;
        Qt::MouseButton first, second;
        std::array<bool, 2> after_chord;
    };
    // Left then right cancels the left pan; right then left the right pan;
    // middle then left keeps the middle pan.
    for (const Case& k : {Case{"left+right", Qt::LeftButton, Qt::RightButton, {false, false}},
                          Case{"right+left", Qt::RightButton, Qt::LeftButton, {false, false}},
                          Case{"middle+left", Qt::MiddleButton, Qt::LeftButton, {false, true}}}) {
        SCOPED_TRACE(k.name);
        PieceOnCochlea p;
        W c(p.piece);
        Mouse m(c);
        m.press(QPointF(10, 10), k.first);
        m.move(QPointF(20, 10));
        SignalLog log(c);
        m.press(QPointF(30, 10), k.second);
        EXPECT_EQ(c._dragging, k.after_chord);
        EXPECT_EQ(c._pixmap_offset, QPointF(10, 0));
        EXPECT_TRUE(log.lines.empty());  // no mode step and no report for a chord
        // Nothing pans while two buttons are held.
        m.move(QPointF(50, 10));
        EXPECT_EQ(c._pixmap_offset, QPointF(10, 0));
        m.release(QPointF(50, 10), k.second);
        if (k.first == Qt::MiddleButton) {
            // The middle pan goes on from its old anchor.
            EXPECT_EQ(c._last_drag_pos, QPointF(20, 10));
            m.move(QPointF(25, 10));
            EXPECT_EQ(c._pixmap_offset, QPointF(15, 0));
        }
    }
}

TEST(CanvasMouseFrame, ALeftReleaseWithTheOriginAsAnchorAppliesNoStep) {
    MouseOnPiece t;
    t.m.press(QPointF(0, 0));
    t.m.release(QPointF(30, 30));
    EXPECT_EQ(t.c._pixmap_offset, QPointF(0, 0));
    EXPECT_EQ(t.c._dragging, (std::array<bool, 2>{false, false}));
}

TEST(CanvasMouseFrame, ALeftReleaseEndsALeftPanWhateverTheModeIsByThen) {
    MouseOnPiece t;
    t.m.press(QPointF(10, 10));
    t.m.move(QPointF(12, 10));
    t.c.enableAnnotateSynapseMode();
    t.m.release(QPointF(20, 10));
    EXPECT_EQ(t.c._dragging, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(t.c._pixmap_offset, QPointF(10, 0));
    // A right drag now starts a pan of its own instead of moving from the old anchor.
    t.m.press(QPointF(100, 100), Qt::RightButton);
    t.m.move(QPointF(101, 100));
    EXPECT_EQ(t.c._pixmap_offset, QPointF(11, 0));
}

TEST(CanvasMouseFrame, AfterAViewerResetAPanStepMovesNothingButStillRescales) {
    MouseOnPiece t;
    t.m.press(QPointF(10, 10), Qt::RightButton);
    t.c.resetImageViewer();
    SignalLog log(t.c);
    t.m.move(QPointF(40, 40));
    EXPECT_EQ(t.c._pixmap_offset, QPointF(0, 0));
    EXPECT_FALSE(t.c._last_drag_pos);
    EXPECT_EQ(log.lines, (Lines{"mouse_position_signal([40.0, 40.0])", "rescaled(1.0)"}));
}

TEST(CanvasMouseFrame, MovesWithoutAButtonReportAndRepaintAndRunOnlyTheStepsWithoutAButtonTest) {
    PieceOnCochlea p;
    CountingCanvas c(p.piece);
    show_and_settle(c);
    Mouse m(c);
    c.enableAnnotateFreqMode();
    m.click(QPointF(5, 5));
    SignalLog log(c);
    EXPECT_TRUE(repaints(c, [&] { m.move(QPointF(7, 8)); }));
    EXPECT_EQ(c._freq_mouse_pos, (std::vector<double>{7, 8}));  // the path's preview end follows
    c.enableAnnotateCellBoxMode();
    m.move(QPointF(9, 9));
    EXPECT_FALSE(c._cell_box_corner_1);  // needs the left button
    EXPECT_EQ(lines_except(log, {}), (Lines{"mouse_position_signal([7.0, 8.0])", "tonotopyPathEdited(True)",
                                            "modeChanged(ANNOTATE CELL BBOX MODE)",
                                            "mouse_position_signal([9.0, 9.0])"}));
}

TEST(CanvasMouseFrame, TheWheelZoomsByAFixedStepPerEventAndInProportionBelowIt) {
    struct Case {
        int y;
        double factor;
    };
    for (const Case& k : {Case{120, 0.7943282347242815}, Case{-120, 1.2589254117941673}, Case{240, 0.7943282347242815},
                          Case{12, 0.7943282347242815}, Case{6, 0.8912509381337456}, Case{-6, 1.1220184543019633},
                          Case{0, 1.0}}) {
        SCOPED_TRACE(k.y);
        W c;
        c.enableDrawEvalRegionMode();  // any mode, no piece needed
        Mouse m(c);
        SignalLog log(c);
        m.wheel(k.y);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "rescaled(" + tarnel::text::of(k.factor) + ")");
        EXPECT_DOUBLE_EQ(c.scale, k.factor);
    }
}

TEST(CanvasMouseFrame, ADoubleClickInMoveModeIsPressReleaseDoubleClickRelease) {
    MouseOnPiece t;
    SignalLog log(t.c);
    t.m.double_click(QPointF(30, 30));
    EXPECT_EQ(t.c._pixmap_offset, QPointF(0, 0));
    EXPECT_EQ(t.c._dragging, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(log.lines, (Lines{"updated_state", "updated_state", "updated_state"}));
}

TEST(CanvasMouseFrame, NothingAStepThrowsLeavesTheHandlerAndTheHandlerStillEnds) {
    PieceOnCochlea p;
    auto broken = std::make_shared<Cell>(0, p.piece, 1.0, std::vector<double>{1, 1, 5, 5}, "IHC");
    p.piece->add_child(broken);
    broken->parent.reset();  // a cell that cannot be selected: grabbing it throws
    W c(p.piece);
    c.enableEditCellBoxMode();
    Mouse m(c);
    SignalLog log(c);
    StdoutCatcher out;
    m.press(QPointF(3, 3));
    EXPECT_NE(out.text().find("mousePressEvent: cell box edit: RuntimeError: Cell(id=0) has no parent to be selected in"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(log.lines, (Lines{"updated_state"}));  // the handler's own report, once
}

TEST(CanvasMouseFrame, WithoutAnActivePieceNoGestureChangesAnythingAndNothingIsSaid) {
    using Enable = void (W::*)();
    for (Enable enable : {&W::enableAnnotateCellBoxMode, &W::enableEditCellBoxMode, &W::enableDrawEvalRegionMode,
                          &W::enableEditEvalRegionMode, &W::enableSelectBoxMode, &W::enableSelectSynapseMode,
                          &W::enableAnnotateSynapseMode, &W::enableEditSynapseMode, &W::enableLiveEvalmode,
                          &W::enableAnnotateFreqMode, &W::enableEditFreqMode}) {
        W c;
        (c.*enable)();
        Mouse m(c);
        SignalLog log(c);
        StdoutCatcher out;
        m.press(QPointF(10, 10));
        m.move(QPointF(40, 50));
        m.release(QPointF(40, 50));
        m.double_click(QPointF(40, 50));
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(lines_except(log), (Lines(5, "updated_state")));
        EXPECT_FALSE(c._cell_box_corner_0 || c._select_region_corner_0 || c.past_live_eval_mouse_pos ||
                     c._is_drawing_eval_region);
        EXPECT_TRUE(c._freq_path_buffer.empty() && c._synapse_pos_0.empty());
        EXPECT_EQ(c.live_eval_square, (std::vector<double>{0, 0, 255, 255}));
    }
}

// A box, a synapse or a rubber band being dragged out starts on the piece
// shown at its press: another piece shown before its release drops it, and
// neither piece gets it (no child, no selection).
TEST(CanvasMouseFrame, ABoxSynapseOrBandBeingDrawnIsDroppedWhenAnotherPieceIsShown) {
    using Enable = void (W::*)();
    const std::pair<const char*, Enable> modes[] = {{"a box", &W::enableAnnotateCellBoxMode},
                                                    {"a synapse", &W::enableAnnotateSynapseMode},
                                                    {"a band of cells", &W::enableSelectBoxMode},
                                                    {"a band of synapses", &W::enableSelectSynapseMode}};
    for (const auto& [drawn, enable] : modes) {
        SCOPED_TRACE(drawn);
        MouseOnPiece t;
        PieceOnCochlea other(100, 160, 1);
        // A selected cell of the other piece, which a band would unselect.
        auto cell = std::make_shared<Cell>(0, other.piece, 0.9, std::vector<double>{20, 20, 30, 30}, "IHC");
        cell->setGroundTruth(true);
        other.piece->add_child(cell);
        other.piece->set_selected_children({0});
        (t.c.*enable)();
        SignalLog log(t.c);
        t.m.press(QPointF(10, 10));
        t.m.move(QPointF(30, 40));
        t.c.setActivePiece(other.piece);
        // To a point past the other piece's cell, as the other piece is shown.
        const QPointF to = t.m.image_at(90, 150);
        t.m.move(to);
        t.m.release(to);
        EXPECT_TRUE(t.p.piece->children.empty());
        EXPECT_EQ(other.piece->children.size(), 1u);
        EXPECT_EQ(other.piece->selected, (std::vector<std::int64_t>{0}));
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& l) { return l.rfind("selected_child_changed(", 0) == 0; }),
                  0);
        EXPECT_FALSE(t.c._cell_box_corner_0 || t.c._select_region_corner_0 || t.c._select_region_corner_1);
        EXPECT_TRUE(t.c._synapse_pos_0.empty());
    }
}

}  // namespace
