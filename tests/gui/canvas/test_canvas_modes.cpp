// The twelve interaction modes: switching, announcing in order, finishing or
// dropping the gesture under way, and the Escape reset.
#include <gtest/gtest.h>


#include "tests/gui/canvas/canvas_fixtures.h"
#include "utils/errors.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;

// Both pointers are to members, so one loop can call the switch and read the flag on whichever
// canvas it holds. The text has to match the argument of modeChanged character for character, as
// it is compared inside the full signal line.
struct ModeCase {
    void (W::*enable)();
    bool W::*flag;
    const char* text;
};

// flags_on counts only the flags listed here. A mode left out of this table could stay on beside
// another and the checks for exactly one flag would still pass.
const ModeCase mode_cases[] = {
    {&W::enableMoveMode, &W::move_mode, "MOVE MODE"},
    {&W::enableAnnotateCellBoxMode, &W::annotate_cell_box_mode, "ANNOTATE CELL BBOX MODE"},
    {&W::enableEditCellBoxMode, &W::edit_cell_box_mode, "EDIT CELL BBOX MODE"},
    {&W::enableDrawEvalRegionMode, &W::draw_eval_region_mode, "DRAW EVAL REGION MODE"},
    {&W::enableEditEvalRegionMode, &W::edit_eval_region_mode, "EDIT EVAL REGION MODE"},
    {&W::enableSelectBoxMode, &W::select_cell_box_mode, "SELECT CELL MODE"},
    {&W::enableSelectSynapseMode, &W::select_synapse_mode, "SELECT SYNAPSE MODE"},
    {&W::enableEditSynapseMode, &W::edit_synapse_mode, "EDIT SYNAPSE MODE"},
    {&W::enableAnnotateSynapseMode, &W::annotate_synapse_mode, "DRAW SYNAPSE MODE"},
    {&W::enableLiveEvalmode, &W::live_eval_mode, "LIVE EVAL MODE"},
    {&W::enableAnnotateFreqMode, &W::annotating_freq_mode, "DRAW FREQ PATH MODE"},
    {&W::enableEditFreqMode, &W::edit_freq_mode, "EDIT FREQ PATH MODE"},
};

// Gives 1 after a proper switch and 0 once every mode is disabled; 2 or more means that a switch
// left an earlier mode on.
int flags_on(const W& c) {
    int n = 0;
    for (const auto& m : mode_cases) n += (c.*(m.flag)) ? 1 : 0;
    return n;
}

// Puts a gesture of every kind under way: a region being drawn on the piece,
// a path being drawn, a cell box, a rubber band, a synapse and edit handles.
void start_every_gesture(W& c) {
    // The canvas must already show a piece, since active_piece is dereferenced here without a
    // check. The region gets a single vertex, so the tiles expected from closing it can be worked
    // out by hand.
    c.active_piece->set_eval_region(std::vector<std::vector<double>>{{10, 20}});
    c._is_drawing_eval_region = true;
    c._eval_mouse_position = QPointF(5, 5);
    c._region_vertex_drag = W::RegionVertexDrag{c.active_piece, 0};
    c._freq_path_buffer = {{1, 2}, {3, 4}};
    // A value unlike the buffer and the piece's own path, so a test can tell whether this one was
    // cleared, as by a mode switch, or kept, as by Escape.
    c._freq_path = {{9, 9}};
    c._freq_mouse_pos = {3, 4};
    // Set before the drag below is built, because the drag takes both the path and its stamp from
    // what the piece now holds. Index 1 is the middle one of the three vertices.
    c.active_piece->set_freq_path(Piece::Path{{0, 0}, {10, 0}, {20, 0}});
    const Piece::Path& path = *c.active_piece->freq_path;
    c._freq_vertex_drag = W::FreqVertexDrag{c.active_piece, 1, path, path.stamp()};
    c._cell_box_corner_0 = QPointF(1, 1);
    c._cell_box_corner_1 = QPointF(2, 2);
    c._cell_held_edge = 2;
    c._cell_bbox_start = std::vector<double>{1, 1, 2, 2};
    c._opposite_corner_of_editable_box = Cell::Point{1, 1};
    c._select_region_corner_0 = QPointF(0, 0);
    c._select_region_corner_1 = QPointF(4, 4);
    c._synapse_pos_0 = {1, 1};
    c._synapse_pos_1 = {2, 2};
    // This synapse is handed to the canvas only and is not added to the piece's children.
    c._synapse_to_edit = std::make_shared<Synapse>(0, 0, 1, 1, 7, c.active_piece);
    c._keypoint_index_of_edit = 1;
}

TEST(CanvasModes, EachEnableOperationLeavesOnlyItsFlagOnAndAnnouncesItsText) {
    for (const ModeCase& m : mode_cases) {
        SCOPED_TRACE(m.text);
        CountingCanvas c;
        show_and_settle(c);
        // For the DRAW FREQ PATH MODE row this is the same mode, so that row covers a switch from
        // a mode to itself. The log is created afterwards and does not hold this first
        // announcement.
        c.enableAnnotateFreqMode();  // start elsewhere
        SignalLog log(c);
        EXPECT_TRUE(repaints(c, [&] { (c.*(m.enable))(); }));
        EXPECT_TRUE(c.*(m.flag));
        EXPECT_EQ(flags_on(c), 1);
        std::vector<std::string> expected;
        // Live evaluation also announces its region, before the mode. Its row therefore expects
        // two lines, and four after the second enable, where the other rows expect one and two.
        if (m.flag == &W::live_eval_mode) expected.push_back("liveUpdateRegionChanged([0.0, 0.0, 255.0, 255.0])");
        expected.push_back(std::string("modeChanged(") + m.text + ")");
        EXPECT_EQ(log.lines, expected);
        // Enabling the same mode again runs the whole switch again.
        (c.*(m.enable))();
        EXPECT_EQ(log.lines.back(), expected.back());
        EXPECT_EQ(log.lines.size(), 2 * expected.size());
    }
}

// Leaving the drawing mode keeps the region and tiles it, while the half-drawn path is thrown
// away. The log starts after the gestures are set up, so its lines come from the switch alone.
TEST(CanvasModes, ASwitchFinishesTheRegionDropsThePathAndAnnouncesInOrder) {
    PieceOnCochlea p;
    W c(p.piece);
    c.enableDrawEvalRegionMode();
    start_every_gesture(c);
    SignalLog log(c);
    c.enableLiveEvalmode();
    // The region closed, the path drawing dropped, the vertex drag ended (as
    // its release would end it), then the new mode.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"updated_state", "tonotopyPathEdited(True)",
                                                   "tonotopyPathEdited(True)",
                                                   "liveUpdateRegionChanged([0.0, 0.0, 255.0, 255.0])",
                                                   "modeChanged(LIVE EVAL MODE)"}));
    // One vertex, no pixel size: one tile of 256 at the vertex.
    EXPECT_EQ(p.piece->eval_region_boxes, (std::vector<SquareTile>{{10, 20, 256, 256}}));
    // Closing the region ends the drawing but leaves its vertex in the piece.
    EXPECT_EQ(p.piece->eval_region.size(), 1u);
    EXPECT_FALSE(c._is_drawing_eval_region || c._eval_mouse_position || c._region_vertex_drag);
    EXPECT_FALSE(c._cell_box_corner_0 || c._cell_box_corner_1 || c._cell_held_edge || c._cell_bbox_start ||
                 c._cell_to_edit || c._opposite_corner_of_editable_box || c._select_region_corner_0 ||
                 c._select_region_corner_1 || c._freq_vertex_drag);
    EXPECT_TRUE(c._synapse_pos_0.empty() && c._synapse_pos_1.empty() && c._freq_path_buffer.empty() &&
                c._freq_path.empty() && c._freq_mouse_pos.empty());
    // Kept: the synapse chosen for editing and the piece's own path.
    EXPECT_TRUE(c._synapse_to_edit && c._keypoint_index_of_edit);
    // The vertex drag was begun but never moved, so ending it must leave the path's three points
    // as they were.
    EXPECT_EQ(p.piece->freq_path, (Piece::Path{{0, 0}, {10, 0}, {20, 0}}));
}

TEST(CanvasModes, TileSideFollowsThePixelSize) {
    struct Case {
        std::optional<tarnel::Number> pixel_size;
        double side;
    };
    // The cases fit a side of 256 × 289 / pixel size: 289 gives 256, and 144.5, half of that,
    // gives 512. With no pixel size the side stays 256.
    for (const Case& k : {Case{std::nullopt, 256.0}, Case{tarnel::Number(289.0), 256.0}, Case{tarnel::Number(144.5), 512.0}}) {
        PieceOnCochlea p;
        p.piece->set_xy_pixel_size(k.pixel_size);
        W c(p.piece);
        c.enableDrawEvalRegionMode();
        // The triangle spans 20 by 20 pixels, less than the smallest side tried, so one tile
        // covers it, starting at its lowest x and y, (10, 20).
        p.piece->set_eval_region(std::vector<std::vector<double>>{{10, 20}, {30, 20}, {30, 40}});
        c._is_drawing_eval_region = true;
        c.enableMoveMode();
        // An assertion, because the next line reads element 0 and must not run on an empty list.
        ASSERT_EQ(p.piece->eval_region_boxes.size(), 1u);
        EXPECT_EQ(p.piece->eval_region_boxes[0], (SquareTile{10, 20, k.side, k.side}));
    }
}

TEST(CanvasModes, ATilingFailureIsReportedLeavesTheRegionUntiledAndTheSwitchCompletes) {
    PieceOnCochlea p;
    // By the same proportion as in the previous test, 256 × 289 / 1e6 is about 0.07, which ends up
    // as 0.
    p.piece->set_xy_pixel_size(tarnel::Number(1e6));  // tiles of side 0, which the tiling refuses
    CountingCanvas c(p.piece);
    show_and_settle(c);
    c.enableDrawEvalRegionMode();
    p.piece->set_eval_region(std::vector<std::vector<double>>{{10, 20}});
    p.piece->set_eval_region_boxes({{0, 0, 5, 5}});  // stale tiles of an earlier region
    c._is_drawing_eval_region = true;
    SignalLog log(c);
    StdoutCatcher out;
    EXPECT_TRUE(repaints(c, [&] { c.enableMoveMode(); }));
    EXPECT_NE(out.text().find("AssertionError: square size must be greater than 1"), std::string::npos)
        << out.text();
    // The stale tile must go even though no new one replaces it, or the piece would keep tiles
    // that do not belong to its region.
    EXPECT_TRUE(p.piece->eval_region_boxes.empty());
    EXPECT_EQ(p.piece->eval_region.size(), 1u);
    EXPECT_TRUE(c.move_mode);
    EXPECT_EQ(flags_on(c), 1);
    EXPECT_FALSE(c._is_drawing_eval_region);
    // The failure is announced first, then the usual lines of a switch follow, so listeners still
    // learn of the new mode.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"evalRegionNotTiled(square size must be greater than 1, not 0)",
                                                   "updated_state", "modeChanged(MOVE MODE)"}));
}

TEST(CanvasModes, AClosedRegionAndAnEmptyPathBufferStayQuiet) {
    PieceOnCochlea p;
    W c(p.piece);
    p.piece->set_eval_region(std::vector<std::vector<double>>{{10, 20}});
    // Tiling this region would give {10, 20, 256, 256}, so finding {1, 2, 3, 3} afterwards shows
    // that the switch did not tile it again.
    p.piece->set_eval_region_boxes({{1, 2, 3, 3}});
    p.piece->set_freq_path(Piece::Path{{0, 0}, {5, 5}});
    SignalLog log(c);
    c.enableDrawEvalRegionMode();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"modeChanged(DRAW EVAL REGION MODE)"}));
    EXPECT_EQ(p.piece->eval_region_boxes, (std::vector<SquareTile>{{1, 2, 3, 3}}));
    EXPECT_EQ(p.piece->freq_path, (Piece::Path{{0, 0}, {5, 5}}));
}

TEST(CanvasModes, WithoutAnActivePieceTheSwitchesStillWork) {
    W c;
    // The flag is forced on with no piece behind it. The switch must clear it without reaching for
    // a region, and so sends no updated_state.
    c._is_drawing_eval_region = true;
    c._eval_mouse_position = QPointF(1, 1);
    SignalLog log(c);
    c.enableEditEvalRegionMode();
    EXPECT_TRUE(c.edit_eval_region_mode);
    EXPECT_FALSE(c._is_drawing_eval_region || c._eval_mouse_position);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"modeChanged(EDIT EVAL REGION MODE)"}));
    c._is_drawing_eval_region = true;
    c.resetAllAnnotationState();
    EXPECT_FALSE(c._is_drawing_eval_region);
}

TEST(CanvasModes, EditRegionModeKeepsThePiecesOwnSelection) {
    PieceOnCochlea p;
    p.piece->add_children({std::make_shared<Cell>(3, p.piece, 0.9, std::vector<double>{1, 1, 5, 5}, "OHC")});
    // The selection is made before the canvas exists, so the check covers both its construction
    // and the switch.
    p.piece->set_selected_children({3});
    p.cochlea->set_selected_children({p.piece->id});
    W c(p.piece);
    c.enableEditEvalRegionMode();
    EXPECT_EQ(p.piece->selected, (std::vector<std::int64_t>{3}));
}

TEST(CanvasModes, TogglesFlipTheirFlagAndAnnounceTheModeAgain) {
    CountingCanvas c;
    show_and_settle(c);
    SignalLog log(c);
    EXPECT_TRUE(repaints(c, [&] { c.toggleShowCellBoxesMode(); }));
    c.toggleShowCellTypeMode();
    EXPECT_FALSE(c.show_cell_boxes_mode);
    EXPECT_FALSE(c.show_cell_type_mode);
    EXPECT_TRUE(c.move_mode);
    // One line for each toggle, both naming the move mode, which a new canvas starts in.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"modeChanged(MOVE MODE)", "modeChanged(MOVE MODE)"}));
}

TEST(CanvasModes, NoModeOnIsAnUnknownMode) {
    W c;
    c.disableAllInteractivityModes();
    EXPECT_EQ(flags_on(c), 0);
    SignalLog log(c);
    try {
        c.emitCurrentMode();
        // Reached only if nothing was thrown; without it a silent return would pass.
        FAIL() << "no error";
    } catch (const tarnel::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "UNKOWN MODE");
    }
    // The toggle ends by announcing the current mode, so it fails in the same way when there is
    // none.
    EXPECT_THROW(c.toggleShowCellBoxesMode(), tarnel::RuntimeError);
    EXPECT_FALSE(c.show_cell_boxes_mode);  // flipped before the announcement failed
    EXPECT_TRUE(log.lines.empty());
}

TEST(CanvasEscape, DropsEveryDrawingEndsAVertexDragAsASwitchDoesAndKeepsTheMode) {
    PieceOnCochlea p;
    CountingCanvas c(p.piece);
    show_and_settle(c);
    c.enableDrawEvalRegionMode();
    start_every_gesture(c);
    // Tiles are put in place so that their removal can be seen. Unlike a switch, which closes and
    // tiles the region being drawn, Escape discards both its vertices and its tiles.
    p.piece->set_eval_region_boxes({{1, 1, 2, 2}});
    SignalLog log(c);
    EXPECT_TRUE(repaints(c, [&] { c.resetAllAnnotationState(); }));
    // The vertex drag's end, and nothing else.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"tonotopyPathEdited(True)"}));
    EXPECT_TRUE(c.draw_eval_region_mode);
    EXPECT_TRUE(p.piece->eval_region.empty());
    EXPECT_TRUE(p.piece->eval_region_boxes.empty());
    EXPECT_FALSE(c._is_drawing_eval_region || c._eval_mouse_position || c._region_vertex_drag);
    EXPECT_FALSE(c._cell_box_corner_0 || c._cell_box_corner_1 || c._cell_held_edge || c._cell_bbox_start ||
                 c._opposite_corner_of_editable_box || c._select_region_corner_0 || c._select_region_corner_1);
    EXPECT_TRUE(c._synapse_pos_0.empty() && c._synapse_pos_1.empty() && c._freq_path_buffer.empty() &&
                c._freq_mouse_pos.empty());
    EXPECT_FALSE(c._freq_vertex_drag);
    // Left as they were.
    EXPECT_EQ(c._freq_path, (Piece::Path{{9, 9}}));
    EXPECT_TRUE(c._synapse_to_edit);
}

// What decides is _is_drawing_eval_region, which is never set here: Escape empties a region only
// while it is being drawn.
TEST(CanvasEscape, AClosedRegionSurvivesEscape) {
    PieceOnCochlea p;
    W c(p.piece);
    p.piece->set_eval_region(std::vector<std::vector<double>>{{10, 20}});
    c.resetAllAnnotationState();
    EXPECT_EQ(p.piece->eval_region.size(), 1u);
}

}  // namespace
