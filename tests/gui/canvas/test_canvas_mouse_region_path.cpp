// The evaluation region and the frequency path with the mouse: drawing,
// closing or finishing by a double click, dragging vertices, tiling, the
// cells' lines, and what comes back when a new drawing is abandoned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "state/load.h"
#include "state/save.h"
#include "tests/gui/canvas/mouse_fixtures.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;
using Tiles = std::vector<SquareTile>;
using Points = std::vector<QPointF>;

// Turns canvas points into the coordinate pairs get_squares takes, in the same order. The tests
// work out the tiles they expect from the vertices with it, instead of reading them back from the
// canvas.
std::vector<std::vector<double>> pairs_of(const Points& points) {
    std::vector<std::vector<double>> out;
    for (const QPointF& p : points) out.push_back({p.x(), p.y()});
    return out;
}

// A piece with a closed, tiled region of three vertices.
struct PieceWithRegion {
    // The members are built in the order they are declared, and each needs the one before it: the
    // widget takes the piece and the mouse takes the widget. The constructor body runs last, so
    // the widget already stands on the piece when the region is given.
    PieceOnCochlea p{1000, 1000};
    // A copy kept apart from the piece's own region. Tests change it to say where they expect the
    // vertices to be, then compare the piece with it and with tiles().
    Points region{{100, 100}, {300, 100}, {200, 300}};
    W c{p.piece};
    Mouse m{c};
    PieceWithRegion() {
        p.piece->set_eval_region(region);
        // tile_eval_region takes no vertices and works from the region the piece holds, so the
        // region has to be set first.
        p.piece->set_eval_region_boxes(p.piece->tile_eval_region());
    }
    // Worked out afresh at each call, so a test that has moved a vertex in region gets the tiles
    // of the moved polygon.
    Tiles tiles() const { return get_squares(pairs_of(region), tarnel::Number(256), 0.1); }
};

TEST(CanvasMouseRegion, PressesAddVerticesAndADoubleClickClosesAndTilesOnce) {
    MouseOnPiece t;
    t.c.enableDrawEvalRegionMode();
    SignalLog log(t.c);
    t.m.click(QPointF(10, 10));
    EXPECT_TRUE(t.c._is_drawing_eval_region);
    t.m.click(QPointF(50, 10));
    t.m.move(QPointF(40, 40));
    EXPECT_EQ(t.c._eval_mouse_position, QPointF(40, 40));
    // The double click adds its point once, although it holds two presses: the region closes with
    // three vertices, not with (30, 60) twice at its end.
    t.m.double_click(QPointF(30, 60));
    EXPECT_EQ(t.p.piece->eval_region, (Points{{10, 10}, {50, 10}, {30, 60}}));
    EXPECT_EQ(t.p.piece->eval_region_boxes, (get_squares({{10, 10}, {50, 10}, {30, 60}}, tarnel::Number(256), 0.1)));
    EXPECT_FALSE(t.c._is_drawing_eval_region || t.c._eval_mouse_position || t.c._region_vertex_drag);
    // Two for each click, two for the double click's first click, its own one and its last release's.
    EXPECT_EQ(lines_except(log), Lines(8, "updated_state"));
    // Closing ends the drawing but not the mode, so the next press can start another region
    // without enabling it again.
    EXPECT_TRUE(t.c.draw_eval_region_mode);
}

TEST(CanvasMouseRegion, TheFirstPressOverAClosedRegionStartsANewOneAndADoubleClickAloneClosesOneVertex) {
    PieceWithRegion r;
    r.c.enableDrawEvalRegionMode();
    r.m.click(QPointF(500, 500));
    // The press over a closed region does not extend it: the three old vertices give way to the
    // new one, and the old tiles go at the same moment because they no longer match the region.
    EXPECT_EQ(r.p.piece->eval_region, (Points{{500, 500}}));
    EXPECT_TRUE(r.p.piece->eval_region_boxes.empty());
    // The reset abandons the one-vertex drawing and leaves the draw mode on, so the double click
    // below draws at once. It gives a region of one vertex, and such a region gets a single tile
    // of side 256.
    r.c.resetAllAnnotationState();
    r.m.double_click(QPointF(600, 600));
    EXPECT_EQ(r.p.piece->eval_region, (Points{{600, 600}}));
    EXPECT_EQ(r.p.piece->eval_region_boxes, (Tiles{{600, 600, 256, 256}}));
}

TEST(CanvasMouseRegion, TheWidgetPositionIsKeptForThePointerAndTheImagePointBecomesTheVertex) {
    MouseOnPiece t;
    t.c.scale = 2;
    // The offset counts in image pixels and is taken off after dividing by the zoom: 100 / 2 - 10
    // = 40 and 60 / 2 - 10 = 20. Taking it off before dividing would give 45 and 25 instead.
    t.c._pixmap_offset = QPointF(10, 10);
    t.c.enableDrawEvalRegionMode();
    t.m.press(QPointF(100, 60));
    EXPECT_EQ(t.c._eval_mouse_position, QPointF(100, 60));
    EXPECT_EQ(t.p.piece->eval_region, (Points{{40, 20}}));
}

TEST(CanvasMouseRegion, TheTileSideFollowsThePixelSize) {
    struct Case {
        std::optional<tarnel::Number> pixel_size;
        double side;
    };
    // The side is 256 * 289 / pixel size, rounded, and 256 when the piece has no pixel size. So
    // 578 halves it to 128, 144.5 doubles it to 512, and 100 gives 739.84, which becomes 740.
    for (const Case& k : {Case{std::nullopt, 256}, Case{tarnel::Number(289), 256}, Case{tarnel::Number(578.0), 128},
                          Case{tarnel::Number(144.5), 512}, Case{tarnel::Number(100), 740}}) {
        SCOPED_TRACE(k.side);
        PieceOnCochlea p;
        p.piece->set_xy_pixel_size(k.pixel_size);
        W c(p.piece);
        c.enableDrawEvalRegionMode();
        Mouse m(c);
        m.double_click(QPointF(5, 7));
        // A region of one vertex has one tile, so its four numbers show the vertex and the side
        // directly, without the layout of several tiles.
        EXPECT_EQ(p.piece->eval_region_boxes, (Tiles{{5, 7, k.side, k.side}}));
    }
}

TEST(CanvasMouseRegion, APixelSizeTheTilingRefusesIsReportedAndLeavesTheRegionUntiled) {
    struct Case {
        tarnel::Number pixel_size;
        const char* kind;
        const char* reason;
    };
    // The same formula leads to each refusal. 1e6 gives 0.07, which rounds to 0; -5 gives
    // -14796.8, which rounds to -14797; not-a-number stays so through the division. A size of 0
    // would divide by zero and has a message of its own.
    for (const Case& k :
         {Case{tarnel::Number(1e6), "AssertionError", "square size must be greater than 1, not 0"},
          Case{tarnel::Number(0), "ZeroDivisionError",
               "a pixel size of 0 gives no tile size; set the piece's pixel size to tile it"},
          Case{tarnel::Number(-5), "AssertionError", "square size must be greater than 1, not -14797"},
          Case{tarnel::Number(std::nan("")), "AssertionError", "square size must be greater than 1, not nan"}}) {
        SCOPED_TRACE(k.reason);
        PieceOnCochlea p;
        p.piece->set_xy_pixel_size(k.pixel_size);  // as a loaded document may hold it
        W c(p.piece);
        c.enableDrawEvalRegionMode();
        Mouse m(c);
        // The refusal is told in two ways: printed to standard output with its kind before the
        // reason, and sent as a signal with the reason alone. The catcher has to stand before the
        // gestures to hold the printed text.
        StdoutCatcher out;
        m.click(QPointF(5, 7));
        SignalLog log(c);
        m.double_click(QPointF(50, 7));
        EXPECT_NE(out.text().find(std::string(k.kind) + ": " + k.reason), std::string::npos) << out.text();
        // The reason is sent once for the whole double click, although that gesture brings several
        // mouse events.
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "evalRegionNotTiled(" + std::string(k.reason) + ")"), 1);
        // A failed tiling does not undo the drawing: both vertices, (5, 7) and (50, 7), stay as
        // the piece's region, and the drawing is over.
        EXPECT_EQ(p.piece->eval_region.size(), 2u);
        EXPECT_TRUE(p.piece->eval_region_boxes.empty());
        EXPECT_FALSE(c._is_drawing_eval_region);
    }
}

TEST(CanvasMouseRegion, AVertexIsGrabbedBelowTheRootOfTwoHundredOverTheZoom) {
    struct Case {
        double scale, distance;
        bool grabs;
    };
    // The reach is sqrt(200 / scale) image pixels: 14.14 at zoom 1, 10 at zoom 2 and 20 at zoom
    // 0.5. A distance equal to the reach does not grab, which is why 10 and 20 fail while 9.9 and
    // 19.9 succeed.
    for (const Case& k : {Case{1, 14, true}, Case{1, 15, false}, Case{2, 9.9, true}, Case{2, 10, false},
                          Case{0.5, 19.9, true}, Case{0.5, 20, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", distance " << k.distance);
        PieceWithRegion r;
        r.c.scale = k.scale;
        r.c.enableEditEvalRegionMode();
        // The press lies straight below vertex 1 at (300, 100). The other two vertices are more
        // than 100 pixels away, far outside the largest reach here, so a grab can be of vertex 1
        // alone.
        r.m.press(r.m.image_at(300, 100 + k.distance));
        EXPECT_EQ(r.c._region_vertex_drag && r.c._region_vertex_drag->index == 1, k.grabs);
        // A grab takes the tiles away until the vertex is dropped.
        EXPECT_EQ(r.p.piece->eval_region_boxes.empty(), k.grabs);
    }
}

TEST(CanvasMouseRegion, ADraggedVertexFollowsTheLeftButtonAndIsTiledWhenDropped) {
    PieceWithRegion r;
    // The vertex goes straight into the piece's region and into the test's copy, so the two stay
    // equal. The tiles set earlier are out of date from here, but the grab empties them and the
    // drop makes them anew.
    r.p.piece->eval_region.push_back(QPointF(300, 100));  // a twin of vertex 1, later
    r.region.push_back(QPointF(300, 100));
    r.c.enableEditEvalRegionMode();
    // The press is 3 across and 4 down from the vertex, 5 pixels in all, so it is within the reach
    // of 14.14 at zoom 1.
    r.m.press(QPointF(303, 104));
    ASSERT_TRUE(r.c._region_vertex_drag);
    EXPECT_EQ(r.c._region_vertex_drag->index, 1u);  // the earlier of two equally near
    r.m.move(QPointF(400, 120));
    r.m.press(QPointF(400, 120), Qt::RightButton);
    r.m.move(QPointF(900, 900));  // two buttons: the vertex stays
    r.m.release(QPointF(900, 900), Qt::RightButton);
    ASSERT_TRUE(r.c._region_vertex_drag);
    EXPECT_EQ(r.c._region_vertex_drag->index, 1u);
    EXPECT_TRUE(r.p.piece->eval_region_boxes.empty());
    // The left release comes 10 pixels further on than the move to (400, 120), and the vertex does
    // not follow it: moves carry the vertex, the release just drops and tiles it. The vertex also
    // sits on the pointer itself, without keeping the 3 and 4 pixels it was grabbed off by.
    r.m.release(QPointF(410, 130));
    r.region[1] = QPointF(400, 120);
    EXPECT_EQ(r.p.piece->eval_region, r.region);
    EXPECT_EQ(r.p.piece->eval_region_boxes, r.tiles());
    EXPECT_FALSE(r.c._region_vertex_drag);
}

// A vertex drag belongs to the piece it began on. However it ends (its
// release, a mode switch, Escape, another piece shown or none), the region
// it began on is tiled as the release tiles it (the vertex stays where it
// was dragged), and the moves after it change no region: neither that
// piece's nor another's shown since.
TEST(CanvasMouseRegion, EveryEndOfAVertexDragTilesTheRegionOfItsOwnPiece) {
    // The shared list of ends is given the mode the drag runs in, and one more end that suits
    // regions: a switch to drawing a new one. That switch must keep the dragged region, not begin
    // by clearing it.
    const auto ends = every_end_of_a_drag<PieceWithRegion>(
        &W::enableEditEvalRegionMode,
        {calling<PieceWithRegion>("a switch to drawing a region", &W::enableDrawEvalRegionMode)});
    for (const DragEnd<PieceWithRegion>& e : ends) {
        SCOPED_TRACE(e.name);
        PieceWithRegion r;
        PieceOnCochlea other(1000, 1000, 1);
        const Points others{{50, 50}, {250, 50}, {150, 250}};
        other.piece->set_eval_region(others);
        other.piece->set_eval_region_boxes(other.piece->tile_eval_region());
        // A snapshot of the second piece's tiles, taken before the drag. Some ends show this piece
        // on the canvas while the button is still down, so a drag that outlived its piece would be
        // seen here.
        const Tiles others_tiles = other.piece->eval_region_boxes;
        r.c.enableEditEvalRegionMode();
        r.m.press(QPointF(303, 104));
        r.m.move(QPointF(400, 120));
        // The end happens at the point of the last move, so the vertex belongs at (400, 120)
        // whichever end it is, and a single expected region serves the whole list.
        e.end(r, QPointF(400, 120), other.piece);
        r.region[1] = QPointF(400, 120);
        EXPECT_EQ(r.p.piece->eval_region, r.region);
        EXPECT_EQ(r.p.piece->eval_region_boxes, r.tiles());
        // Moves after the end, with the button still held where it is.
        r.m.move(QPointF(40, 30));
        // An end by release has already let go of the button, while after the others it may still
        // be down. Releasing it only when held keeps the events in an order a real mouse can give.
        if (r.m.held & Qt::LeftButton) r.m.release(QPointF(40, 30));
        EXPECT_EQ(r.p.piece->eval_region, r.region);
        EXPECT_EQ(r.p.piece->eval_region_boxes, r.tiles());
        EXPECT_EQ(other.piece->eval_region, others);
        EXPECT_EQ(other.piece->eval_region_boxes, others_tiles);
        EXPECT_FALSE(r.c._region_vertex_drag);
    }
}

TEST(CanvasMouseRegion, AGrabReleasedInPlaceRebuildsTheSameTiles) {
    PieceWithRegion r;
    r.c.enableEditEvalRegionMode();
    const Tiles before = r.p.piece->eval_region_boxes;
    // The press takes the tiles away and the release makes them again from unmoved vertices, so a
    // plain click on a vertex has to end with the same tiles and not with none.
    r.m.click(QPointF(100, 100));
    EXPECT_EQ(r.p.piece->eval_region_boxes, before);
}

// Escape drops the drawing whatever its size. A mode switch brings the earlier region back when
// fewer than three vertices were drawn, and keeps the new one from three on.
TEST(CanvasMouseRegion, AbandoningANewRegionBringsTheEarlierOneBackWithItsTiles) {
    // Escape after any number of vertices; a mode switch after a stray click or two.
    struct Case {
        const char* name;
        int vertices;
        // A pointer to the widget's method lets one loop body run both ways of abandoning.
        void (W::*abandon)();
        bool restored;
    };
    for (const Case& k : {Case{"escape after one", 1, &W::resetAllAnnotationState, true},
                          Case{"escape after four", 4, &W::resetAllAnnotationState, true},
                          Case{"switch after one", 1, &W::enableMoveMode, true},
                          Case{"switch after two", 2, &W::enableEditEvalRegionMode, true},
                          Case{"switch after three", 3, &W::enableMoveMode, false}}) {
        SCOPED_TRACE(k.name);
        PieceWithRegion r;
        const Tiles tiles = r.p.piece->eval_region_boxes;
        r.c.enableDrawEvalRegionMode();
        const Points drawn{{500, 500}, {700, 500}, {600, 700}, {550, 650}};
        for (int i = 0; i < k.vertices; ++i) r.m.click(drawn[static_cast<std::size_t>(i)]);
        (r.c.*k.abandon)();
        if (k.restored) {
            EXPECT_EQ(r.p.piece->eval_region, r.region);
            EXPECT_EQ(r.p.piece->eval_region_boxes, tiles);
        } else {
            // Three vertices are a polygon: the switch closes and tiles it.
            EXPECT_EQ(r.p.piece->eval_region, (Points(drawn.begin(), drawn.begin() + 3)));
            EXPECT_EQ(r.p.piece->eval_region_boxes, get_squares(pairs_of(r.p.piece->eval_region),
                                                                 tarnel::Number(256), 0.1));
        }
        EXPECT_FALSE(r.c._is_drawing_eval_region);
        // Nothing is brought back a second time.
        r.c.resetAllAnnotationState();
        // The second reset has no drawing left to abandon, so it must leave the region alone,
        // whether that is the earlier one or the newly closed one.
        EXPECT_FALSE(r.p.piece->eval_region.empty());
    }
}

TEST(CanvasMouseRegion, EscapeOverNoEarlierRegionLeavesNoneAndClearingDuringADrawingIsFinal) {
    MouseOnPiece t;
    t.c.enableDrawEvalRegionMode();
    t.m.click(QPointF(5, 5));
    t.c.resetAllAnnotationState();
    EXPECT_TRUE(t.p.piece->eval_region.empty() && t.p.piece->eval_region_boxes.empty());

    PieceWithRegion r;
    r.c.enableDrawEvalRegionMode();
    r.m.click(QPointF(5, 5));
    // Clearing in the middle of a drawing also gives up the earlier region kept for coming back.
    // Without that, the Escape below would bring back a region the user has just cleared.
    r.c.clearROI();
    r.c.resetAllAnnotationState();
    EXPECT_TRUE(r.p.piece->eval_region.empty() && r.p.piece->eval_region_boxes.empty());
}

// With no earlier region to return to, a mode switch keeps even a single vertex: it closes the
// region and tiles it. Over an earlier region, the same switch after one or two vertices brings
// that region back instead.
TEST(CanvasMouseRegion, SwitchingToEditWhileDrawingClosesTilesAndReports) {
    MouseOnPiece t;
    t.c.enableDrawEvalRegionMode();
    t.m.click(QPointF(5, 5));
    // The log starts after the click, so it holds what the switch alone reports: first the state
    // with the region closed, then the new mode.
    SignalLog log(t.c);
    t.c.enableEditEvalRegionMode();
    EXPECT_EQ(t.p.piece->eval_region_boxes, (Tiles{{5, 5, 256, 256}}));
    EXPECT_EQ(log.lines, (Lines{"updated_state", "modeChanged(EDIT EVAL REGION MODE)"}));
}

// A piece with one cell centred at (200, 200) and a path along y = 400.
struct PieceWithPath {
    PieceOnCochlea p{1000, 1000};
    std::shared_ptr<Cell> cell;
    Piece::Path path{{0, 400}, {500, 400}, {1000, 400}};
    W c{p.piece};
    Mouse m{c};
    PieceWithPath() {
        // The box runs from 150 to 250 both ways, so its centre is (200, 200). The path is set
        // once the cell is a child, and setting it gives the cell its line: from the centre to the
        // nearest point of the path, {200, 200, 200, 400}.
        cell = std::make_shared<Cell>(0, p.piece, 0.9, std::vector<double>{150, 150, 250, 250}, "OHC");
        cell->setGroundTruth(true);
        p.piece->add_child(cell);
        p.piece->set_freq_path(path);
    }
};

TEST(CanvasMousePath, PressesAndADoubleClickGiveThePieceItsPathAndTheCellsTheirLines) {
    PieceWithPath t;
    t.c.enableAnnotateFreqMode();
    SignalLog log(t.c);
    t.m.click(QPointF(100, 0));
    // The old path is no longer the piece's, but the cells keep their lines until the new one is done.
    EXPECT_EQ(t.p.piece->freq_path, Piece::Path{});
    EXPECT_EQ(t.cell->line_to_closest_path, (std::vector<double>{200, 200, 200, 400}));
    t.m.move(QPointF(150, 20));
    EXPECT_EQ(t.c._freq_mouse_pos, (std::vector<double>{150, 20}));
    t.m.click(QPointF(200, 0));
    t.m.click(QPointF(300, 0));
    t.m.double_click(QPointF(400, 0));
    EXPECT_EQ(t.p.piece->freq_path, (Piece::Path{{100, 0}, {200, 0}, {300, 0}, {400, 0}}));
    // The nearest point of the new path along y = 0 lies straight above the centre, so the line
    // now ends at (200, 0). The finished path replaces the lines in one step, at the double click.
    EXPECT_EQ(t.cell->line_to_closest_path, (std::vector<double>{200, 200, 200, 0}));
    EXPECT_TRUE(t.c._freq_path_buffer.empty() && t.c._freq_path.empty() && t.c._freq_mouse_pos.empty());
    // Three clicks and the first click within the double click report the state twice each, eight
    // times in all. The finished path is then told once, and one more state follows it.
    Lines expected(8, "updated_state");
    expected.insert(expected.end(), {"tonotopyPathEdited(True)", "updated_state"});
    EXPECT_EQ(lines_except(log), expected);
    EXPECT_TRUE(t.c.annotating_freq_mode);
}

TEST(CanvasMousePath, ADoubleClickAloneGivesAPathOfOneVertexAndElsewhereDoesNothing) {
    PieceWithPath t;
    t.c.enableEditFreqMode();
    SignalLog log(t.c);
    // In edit mode a double click neither draws nor ends anything, and (900, 900) is about 510
    // pixels from the nearest vertex, so its presses pick none either.
    t.m.double_click(QPointF(900, 900));
    EXPECT_EQ(t.p.piece->freq_path, t.path);
    EXPECT_EQ(lines_except(log), Lines(3, "updated_state"));
    t.c.enableAnnotateFreqMode();
    t.m.double_click(QPointF(7, 8));
    EXPECT_EQ(t.p.piece->freq_path, (Piece::Path{{7, 8}}));
    EXPECT_FALSE(t.cell->line_to_closest_path);  // one vertex gives no lines
}

// Unlike a region of three vertices, a path drawn in part is not kept at a mode switch: both
// clicks are dropped and the earlier path returns. Enabling the draw mode again counts as such a
// switch. Escape brings the path back without a signal, while the switches tell the edited path
// before the new mode.
TEST(CanvasMousePath, AbandoningANewPathBringsTheEarlierOneBackWithItsLines) {
    struct Case {
        const char* name;
        void (W::*abandon)();
        Lines reported;
    };
    for (const Case& k : {Case{"escape", &W::resetAllAnnotationState, {}},
                          Case{"mode switch", &W::enableMoveMode, {"tonotopyPathEdited(True)", "modeChanged(MOVE MODE)"}},
                          Case{"same mode again", &W::enableAnnotateFreqMode,
                               {"tonotopyPathEdited(True)", "modeChanged(DRAW FREQ PATH MODE)"}}}) {
        SCOPED_TRACE(k.name);
        PieceWithPath t;
        t.c.enableAnnotateFreqMode();
        t.m.click(QPointF(5, 5));
        t.m.click(QPointF(9, 9));
        // With the line gone, the check below passes only if the canvas gives the cells their
        // lines again when it brings the path back, not merely the path.
        t.cell->clear_line_to_path();  // as if something had dropped it meanwhile
        SignalLog log(t.c);
        (t.c.*k.abandon)();
        EXPECT_EQ(t.p.piece->freq_path, t.path);
        EXPECT_EQ(t.cell->line_to_closest_path, (std::vector<double>{200, 200, 200, 400}));
        EXPECT_EQ(log.lines, k.reported);
        EXPECT_TRUE(t.c._freq_path_buffer.empty());
    }
}

// Every path the canvas keeps, drawn or dragged, is one the saved document
// holds and opens again. A drawing or a drag that ends on a path that
// cannot be sampled is refused: the earlier path comes back with its lines,
// and the window is told why.
TEST(CanvasMousePath, EveryPathTheCanvasKeepsSavesAndOpensAgainAndTheOthersAreRefused) {
    using Gesture = std::function<void(PieceWithPath&)>;
    // Drags vertex 1 of the fixture's path, the one at (500, 400), in a single move. Points are
    // given in image pixels and turned into widget positions by image_at, so a case can use a far
    // point at a small zoom.
    const auto drag_vertex_to = [](double x, double y) {
        return Gesture([x, y](PieceWithPath& t) {
            t.c.enableEditFreqMode();
            t.m.press(t.m.image_at(500, 400));
            t.m.move(t.m.image_at(x, y));
            t.m.release(t.m.image_at(x, y));
        });
    };
    // Clicks the vertices up to the last and double-clicks that one, which finishes the path. The
    // list needs at least one vertex, because back() is read without a check; with exactly one,
    // the loop does not run.
    const auto draw = [](std::vector<QPointF> vertices) {
        return Gesture([vertices](PieceWithPath& t) {
            t.c.enableAnnotateFreqMode();
            for (std::size_t i = 0; i + 1 < vertices.size(); ++i) t.m.click(t.m.image_at(vertices[i].x(), vertices[i].y()));
            t.m.double_click(t.m.image_at(vertices.back().x(), vertices.back().y()));
        });
    };
    struct Case {
        const char* name;
        double scale;
        Gesture gesture;
        bool refused;
    };
    // What counts is the path's length where the gesture ends, against a limit of 4000000 points a
    // pixel apart. A vertex at 1e5 gives about 200000 and passes; one at 5e6 gives about 10000000
    // and is refused. Passing through 5e6 on the way to 600 does no harm. A path 1000 long passes
    // even at 1e12, as does a single vertex, which has no length.
    const Case cases[] = {
        {"a vertex dragged a little", 1, drag_vertex_to(520, 380), false},
        {"a vertex dragged far, within what can be sampled", 0.01, drag_vertex_to(1e5, 400), false},
        {"a vertex dragged 5e6 pixels away", 0.01, drag_vertex_to(5e6, 400), true},
        {"a vertex dragged to a huge coordinate", 1e-6, drag_vertex_to(500, 1e300), true},
        {"a vertex dragged there and back", 0.01,
         [](PieceWithPath& t) {
             t.c.enableEditFreqMode();
             t.m.press(t.m.image_at(500, 400));
             t.m.move(t.m.image_at(5e6, 400));
             t.m.move(t.m.image_at(600, 400));
             t.m.release(t.m.image_at(600, 400));
         },
         false},
        {"a vertex dragged away and the mode switched before the release", 0.01,
         [](PieceWithPath& t) {
             t.c.enableEditFreqMode();
             t.m.press(t.m.image_at(500, 400));
             t.m.move(t.m.image_at(5e6, 400));
             // The switch ends the drag, so the refusal comes here. The release that follows must
             // not bring a second one, which the count of exactly 1 checks.
             t.c.enableMoveMode();
             t.m.release(t.m.image_at(5e6, 400));
         },
         true},
        {"a path drawn", 1, draw({{100, 0}, {200, 0}, {300, 50}}), false},
        {"a path drawn 5e6 pixels long", 0.01, draw({{0, 0}, {5e6, 0}}), true},
        {"a path drawn out to a huge coordinate", 1e-6, draw({{0, 0}, {1e300, 0}}), true},
        {"a short path drawn far from the image", 1e-6, draw({{1e12, 1e12}, {1e12 + 1000, 1e12}}), false},
        {"a single vertex at a huge coordinate", 1e-6, draw({{1e300, 1e300}}), false},
    };
    // The whole signal line is compared for equality, so a change in the wording of the message
    // has to be made here too.
    const std::string too_long =
        "freqPathRefused(The earlier path is kept: the frequency path is too long: sampled a pixel apart it takes more "
        "than 4000000 points)";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PieceWithPath t;
        // At zoom 0.01 the pick reach is about 141 image pixels, still less than the 500 between
        // neighbouring vertices, so the press on vertex 1 picks that one.
        t.c.scale = k.scale;
        t.c._pixmap_offset = QPointF(0, 0);
        SignalLog log(t.c);
        StdoutCatcher quiet;
        k.gesture(t);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), too_long), k.refused ? 1 : 0);
        EXPECT_TRUE(t.c._freq_path_buffer.empty());
        EXPECT_FALSE(t.c._freq_vertex_drag);
        if (k.refused) {
            EXPECT_EQ(t.p.piece->freq_path, t.path);
            EXPECT_EQ(t.cell->line_to_closest_path, (std::vector<double>{200, 200, 200, 400}));
        } else {
            EXPECT_NE(t.p.piece->freq_path, t.path);
        }
        // The round trip through JSON runs for refused cases as well, where the path that must
        // come back is the earlier one. Infinite or rounded coordinates would show as a
        // difference.
        const auto reopened = cochlea_from_json(cochlea_to_json(*t.p.cochlea));
        EXPECT_EQ(dynamic_cast<const Piece&>(*reopened.cochlea->children.at(0)).freq_path, t.p.piece->freq_path);
    }
}

TEST(CanvasMousePath, APathFinishedOnAnotherPieceLeavesTheFirstPieceItsOwn) {
    PieceWithPath t;
    PieceOnCochlea other(50, 50, 1);
    t.c.enableAnnotateFreqMode();
    t.m.click(QPointF(5, 5));
    // The piece is swapped under the drawing by setting the member directly. The vertices drawn so
    // far belong to the canvas, so (5, 5) goes with the new piece's path, and the first piece gets
    // back the path it had before the drawing.
    t.c.active_piece = other.piece;
    t.m.double_click(QPointF(9, 9));
    EXPECT_EQ(other.piece->freq_path, (Piece::Path{{5, 5}, {9, 9}}));
    EXPECT_EQ(t.p.piece->freq_path, t.path);
}

TEST(CanvasMousePath, AVertexIsPickedBelowTheRootOfTwoHundredOverTheZoom) {
    struct Case {
        double scale, distance;
        bool picks;
    };
    // The same reach as for region vertices, sqrt(200 / scale), again with equality left out:
    // 14.14 at zoom 1, 7.07 at zoom 4 and 20 at zoom 0.5. So 7 picks and 7.1 does not at zoom 4.
    for (const Case& k : {Case{1, 14, true}, Case{1, 15, false}, Case{4, 7, true}, Case{4, 7.1, false},
                          Case{0.5, 19.9, true}, Case{0.5, 20, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", distance " << k.distance);
        PieceWithPath t;
        t.c.scale = k.scale;
        t.c.enableEditFreqMode();
        t.m.press(t.m.image_at(500, 400 - k.distance));
        EXPECT_EQ(t.c._freq_vertex_drag && t.c._freq_vertex_drag->index == 1, k.picks);
    }
}

TEST(CanvasMousePath, ADraggedVertexMovesWithTheLeftButtonAndTheLinesFollowAtTheRelease) {
    PieceWithPath t;
    t.p.piece->freq_path->push_back({500, 400});  // a twin of vertex 1, later
    t.c.enableEditFreqMode();
    SignalLog log(t.c);
    t.m.press(QPointF(505, 400));
    ASSERT_TRUE(t.c._freq_vertex_drag);
    EXPECT_EQ(t.c._freq_vertex_drag->index, 1u);
    t.m.move(QPointF(200, 300));
    t.m.press(QPointF(200, 300), Qt::RightButton);
    t.m.move(QPointF(0, 0));  // two buttons: the vertex stays
    t.m.release(QPointF(0, 0), Qt::RightButton);
    // The vertex takes the pointer's place exactly, although it was picked 5 pixels to the side,
    // and the move made with both buttons down leaves it there.
    EXPECT_EQ((*t.p.piece->freq_path)[1], (tarnel::frequency::PathPoint{200, 300}));
    EXPECT_EQ(t.cell->line_to_closest_path, (std::vector<double>{200, 200, 200, 400}));  // not on every move
    t.m.release(QPointF(0, 0));
    // The dragged vertex at (200, 300) is now the nearest point to the cell's centre, 100 below
    // it. The release at (0, 0) recalculates the lines but does not carry the vertex along.
    EXPECT_EQ(t.cell->line_to_closest_path, (std::vector<double>{200, 200, 200, 300}));
    EXPECT_FALSE(t.c._freq_vertex_drag);
    EXPECT_EQ(lines_except(log), (Lines{"updated_state", "updated_state", "tonotopyPathEdited(True)",
                                        "updated_state"}));
}

// However a vertex drag ends (its release, a mode switch, Escape, another
// piece shown), the cells' lines are those of the path kept (the one
// dragged, or the earlier one when the drag is refused), as the path given
// afresh gives them, and the window is told once. The moves after it change
// no path: neither the piece's it began on nor another piece's shown since.
TEST(CanvasMousePath, EveryEndOfAVertexDragGivesTheCellsTheLinesTheReleaseGives) {
    using Lines4 = std::vector<std::optional<tarnel::Coords<4>>>;
    // Collects the lines in the order of the children map, so two results can be compared cell by
    // cell. An empty entry stands for a cell without a line. The cast to a reference throws if a
    // child is not a cell, so this suits pieces that hold cells alone.
    const auto lines_of = [](const Piece& piece) {
        Lines4 lines;
        for (const auto& [id, child] : piece.children)
            lines.push_back(dynamic_cast<const Cell&>(*child).line_to_closest_path);
        return lines;
    };
    const auto ends = every_end_of_a_drag<PieceWithPath>(
        &W::enableEditFreqMode, {calling<PieceWithPath>("a switch to drawing a path", &W::enableAnnotateFreqMode)});
    struct Drag {
        const char* name;
        double scale;
        double x, y;
        bool refused;
    };
    const Drag drags[] = {{"a little", 1, 520, 330, false},
                          {"across the cells", 1, 600, 100, false},
                          {"far, within what can be sampled", 0.01, 1e5, 1e4, false},
                          {"beyond what can be sampled", 0.01, 5e6, 400, true}};
    for (const Drag& d : drags) {
        // Holds the lines left by the first end tried for this drag; the remaining ends must give
        // the same. It is declared inside the outer loop because each drag moves the vertex
        // elsewhere and so has lines of its own.
        std::optional<Lines4> by_release;
        for (const DragEnd<PieceWithPath>& e : ends) {
            SCOPED_TRACE(testing::Message() << "dragged " << d.name << ", ended by " << e.name);
            PieceWithPath t;
            // Cells on both sides of the path and beside the dragged vertex.
            const std::vector<std::vector<double>> boxes = {
                {480, 280, 520, 320}, {650, 600, 700, 650}, {20, 420, 60, 460}};
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                // The ids start at 1 because the fixture's own cell already has id 0.
                auto cell = std::make_shared<Cell>(static_cast<std::int64_t>(i + 1), t.p.piece, 0.9, boxes[i], "IHC");
                cell->setGroundTruth(true);
                t.p.piece->add_child(cell);
            }
            // Given again now that the three further cells are children, so that they have lines
            // before the drag and the comparison with before covers them.
            t.p.piece->set_freq_path(t.path);
            // Another piece with a path of its own, which no end of the drag may touch.
            PieceOnCochlea other(1000, 1000, 1);
            const Piece::Path others_path{{0, 300}, {500, 300}, {1000, 300}};
            other.piece->set_freq_path(others_path);
            const Lines4 before = lines_of(*t.p.piece);
            t.c.scale = d.scale;
            t.c._pixmap_offset = QPointF(0, 0);
            t.c.enableEditFreqMode();
            SignalLog log(t.c);
            StdoutCatcher quiet;
            t.m.press(t.m.image_at(500, 400));
            t.m.move(t.m.image_at(d.x, d.y));
            e.end(t, t.m.image_at(d.x, d.y), other.piece);
            // Moves after the end, with the button still held where it is.
            t.m.move(QPointF(40, 30));
            t.m.move(QPointF(60, 10));
            if (t.m.held & Qt::LeftButton) t.m.release(QPointF(60, 10));

            EXPECT_FALSE(t.c._freq_vertex_drag);
            EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "tonotopyPathEdited(True)"), 1);
            // rfind with position 0 tests whether the line begins with the text, so a refusal
            // counts whatever reason it gives.
            EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                    [](const std::string& l) { return l.rfind("freqPathRefused(", 0) == 0; }),
                      d.refused ? 1 : 0);
            ASSERT_TRUE(t.p.piece->freq_path);
            EXPECT_EQ(*t.p.piece->freq_path == t.path, d.refused);
            if (!d.refused) {
                EXPECT_EQ((*t.p.piece->freq_path)[1], (tarnel::frequency::PathPoint{d.x, d.y}));
            }
            EXPECT_EQ(other.piece->freq_path, others_path);
            const Lines4 lines = lines_of(*t.p.piece);
            // This holds both ways: a refused drag must give back the old lines, and an accepted
            // one must change at least one. The cell centred at (500, 300), close to the dragged
            // vertex, is there to feel such a change.
            EXPECT_EQ(lines == before, d.refused);
            if (by_release)
                EXPECT_EQ(lines, *by_release);
            else
                by_release = lines;
            // As the path kept, given afresh, gives them.
            const Piece::Path kept = *t.p.piece->freq_path;
            t.p.piece->clear_freq_path();
            t.p.piece->set_freq_path(Piece::Path(kept));
            EXPECT_EQ(lines, lines_of(*t.p.piece));
        }
    }
}

// A path replaced under a vertex drag is no longer the drag's: the moves
// after it leave it as it was replaced. Reversed by the canvas, it keeps
// the vertex where the drag left it, the drag ending first.
TEST(CanvasMousePath, APathReplacedUnderAVertexDragKeepsWhatReplacedIt) {
    using Replace = std::function<void(PieceWithPath&)>;
    struct Case {
        const char* name;
        Replace replace;
        // An unset path here means that the piece has none at all, which differs from a path
        // without vertices.
        std::optional<Piece::Path> kept;
        int told;  // tonotopyPathEdited
    };
    // The reversal is told twice: once for the end of the drag, once for the reversed path. Vertex
    // 0, dragged to (20, 380), is therefore last in the result. Clearing, or giving a path
    // straight to the piece, sends no such signal, and neither does the release after it.
    const Case cases[] = {
        {"cleared", [](PieceWithPath& t) { t.c.clearFreqPath(); }, std::nullopt, 0},
        {"given anew", [](PieceWithPath& t) { t.p.piece->set_freq_path(Piece::Path{{0, 600}, {1000, 600}}); },
         Piece::Path{{0, 600}, {1000, 600}}, 0},
        {"reversed", [](PieceWithPath& t) { t.c.reverseFreqPath(); },
         Piece::Path{{1000, 400}, {500, 400}, {20, 380}}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PieceWithPath t;
        t.c.enableEditFreqMode();
        SignalLog log(t.c);
        t.m.press(QPointF(0, 400));  // vertex 0
        t.m.move(QPointF(20, 380));
        k.replace(t);
        // The button is still down, so a drag still alive would write (700, 700) over vertex 0 of
        // the new path, or into a path that is gone.
        t.m.move(QPointF(700, 700));
        t.m.release(QPointF(700, 700));
        EXPECT_EQ(t.p.piece->freq_path, k.kept);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "tonotopyPathEdited(True)"), k.told);
        EXPECT_FALSE(t.c._freq_vertex_drag);
    }
}

TEST(CanvasMousePath, APickReleasedInPlaceStillReportsAndNoPathMeansNoPick) {
    PieceWithPath t;
    t.c.enableEditFreqMode();
    SignalLog log(t.c);
    t.m.click(QPointF(0, 400));
    // A pick without a move still counts as an edit: the release tells the path as edited even
    // though no vertex has changed place.
    EXPECT_EQ(lines_except(log), (Lines{"updated_state", "tonotopyPathEdited(True)", "updated_state"}));
    t.c.clearFreqPath();
    // Emptied so that what the clearing itself reports does not mix with the click below, which
    // has nothing to pick and reports just the state at its press and its release.
    log.lines.clear();
    t.m.click(QPointF(0, 400));
    EXPECT_FALSE(t.c._freq_vertex_drag);
    EXPECT_EQ(lines_except(log), Lines(2, "updated_state"));
}

}  // namespace
