// The canvas's drawing aids, synapse, frequency path and evaluation layers:
// pens, widths and order of what they draw.
#include <gtest/gtest.h>

#include "tests/gui/canvas/paint_fixtures.h"

using namespace canvas_test;

namespace {

using Ops = std::vector<std::string>;

// A 200 × 100 canvas at zoom 2 with the image's corner at (1, 2).
struct Scene {
    // Rows come first, then columns, so the image is 200 pixels wide and 100 high. At zoom 2 the
    // canvas has room for 100 × 50 of them, and tests use points beyond that to get something out
    // of view.
    PieceOnCochlea p{100, 200};
    PaintProbe c;
    // Expected coordinates are in painter units, which are image pixels shifted by the corner:
    // image point (10, 10) is recorded as (11, 12). Pen widths use the same unit, so 0.5 is one
    // screen pixel at zoom 2.
    Scene() { show_at(c, p.piece, 2.0, QPointF(1, 2)); }
    // Takes a pointer to one paint method and records that layer alone, so the operations of other
    // layers cannot slip into an expected list.
    Ops draw(void (PaintProbe::*layer)()) { return of(recorded(c, [&] { (c.*layer)(); })); }
};

TEST(CanvasPaintAids, SelectionBoxCrossHairAndTheBoxBeingDrawn) {
    Scene s;
    // Nothing until both corners are set; then the outline through them as dragged.
    s.c._select_region_corner_0 = QPointF(30, 20);
    EXPECT_EQ(s.draw(&PaintProbe::_paint_select_box), Ops{});
    s.c._select_region_corner_1 = QPointF(10, 5);
    // The corners are not sorted: (30, 20) becomes (31, 22) and stays first although it is the
    // lower right one. Sorting them in the layer would draw the same outline but fail here.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_select_box),
              Ops{"rect (31.0, 22.0) (11.0, 7.0) | [255, 255, 255, 255] 0.5"});

    // The red pen is set even when no box is being drawn.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_cell_annotation_boxes), Ops{});
    s.c._cell_box_corner_0 = QPointF(4, 4);
    s.c._cell_box_corner_1 = QPointF(8, 6);
    EXPECT_EQ(s.draw(&PaintProbe::_paint_cell_annotation_boxes),
              Ops{"rect (5.0, 6.0) (9.0, 8.0) | [255, 0, 0, 255] 1.0"});

    // The cross-hair follows the mouse across the canvas, not the image; the
    // end dots only in annotate-cell-box mode, 7 screen pixels inside the edges.
    s.c.mouse_position = QPointF(60, 40);
    // A quarter of a painter unit is half a screen pixel at zoom 2.
    const std::string white = " | [255, 255, 255, 255] 0.25";
    s.c.enableAnnotateSynapseMode();
    // The mouse is in widget pixels, so (60, 40) is divided by the zoom to give (30, 20), and the
    // image's corner is not added. The lines end at 200 / 2 = 100 and 100 / 2 = 50, the canvas
    // size in painter units.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_center_cross),
              (Ops{"line (0.0, 20.0) (100.0, 20.0)" + white, "line (30.0, 0.0) (30.0, 50.0)" + white}));
    s.c.enableAnnotateCellBoxMode();
    // The dots take the colour of the cell type being annotated, so "OHC" makes them yellow while
    // the lines stay white.
    s.c.setAnotatingCellType("OHC");
    const std::string dot = " | [255, 255, 0, 255] 2.0 round";
    // The 7 pixel inset is 3.5 painter units at zoom 2, which puts the far dots at 100 - 3.5 =
    // 96.5 and 50 - 3.5 = 46.5.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_center_cross),
              (Ops{"line (0.0, 20.0) (100.0, 20.0)" + white, "line (30.0, 0.0) (30.0, 50.0)" + white,
                   "point (3.5, 20.0)" + dot, "point (96.5, 20.0)" + dot, "point (30.0, 3.5)" + dot,
                   "point (30.0, 46.5)" + dot}));
}

TEST(CanvasPaintSynapses, AllThenTheSelectionLargerThenHandlesInEditMode) {
    Scene s;
    add_synapse(s.p.piece, 0, 10, 10, 20, 20);
    add_synapse(s.p.piece, 1, 30, 10, 40, 20);
    auto cell = add_cell(s.p.piece, 2, {50, 50, 60, 60});
    cell->add_child(std::make_shared<Synapse>(52, 52, 58, 58, 0, cell));  // under a cell: never drawn here
    // Id 2 is a cell, so of these two ids the synapse layer highlights just synapse 1.
    s.p.piece->selected = {2, 1};

    // The layer goes by kind, not by synapse: the lines first, then the green first ends, then the
    // red second ends. Ends therefore lie on top of lines, also where synapses cross.
    const Ops all = {
        "line (11.0, 12.0) (21.0, 22.0) | [100, 100, 100, 255] 1.0",
        "line (31.0, 12.0) (41.0, 22.0) | [100, 100, 100, 255] 1.0",
        "point (11.0, 12.0) | [0, 200, 0, 255] 2.5 round",
        "point (31.0, 12.0) | [0, 200, 0, 255] 2.5 round",
        "point (21.0, 22.0) | [200, 0, 0, 255] 2.5 round",
        "point (41.0, 22.0) | [200, 0, 0, 255] 2.5 round",
    };
    const Ops selected = {
        "line (31.0, 12.0) (41.0, 22.0) | [100, 100, 100, 255] 1.5",
        "point (31.0, 12.0) | [0, 200, 0, 255] 3.5 round",
        "point (41.0, 22.0) | [200, 0, 0, 255] 3.5 round",
    };
    // The selected synapse is drawn twice, once in the plain pass and again, wider, on top. The
    // highlight adds to the plain drawing and does not replace it.
    Ops expected = all;
    expected.insert(expected.end(), selected.begin(), selected.end());
    EXPECT_EQ(s.draw(&PaintProbe::_paint_synapses), expected);

    // Edit mode appends handles for the selected synapse: white discs first, then smaller black
    // ones at the same points, which leaves a white ring visible.
    s.c.enableEditSynapseMode();
    for (const char* more : {"point (31.0, 12.0) | [255, 255, 255, 255] 2.0 round",
                             "point (41.0, 22.0) | [255, 255, 255, 255] 2.0 round",
                             "point (31.0, 12.0) | [0, 0, 0, 255] 1.0 round",
                             "point (41.0, 22.0) | [0, 0, 0, 255] 1.0 round"})
        expected.push_back(more);
    EXPECT_EQ(s.draw(&PaintProbe::_paint_synapses), expected);

    // A selection of cells only, or none: no highlight and no handles.
    s.p.piece->selected = {2};
    EXPECT_EQ(s.draw(&PaintProbe::_paint_synapses), all);
    s.p.piece->selected.clear();
    EXPECT_EQ(s.draw(&PaintProbe::_paint_synapses), all);
}

TEST(CanvasPaintSynapses, TheSynapseBeingDrawnNeedsBothPoints) {
    Scene s;
    s.c._synapse_pos_0 = {5, 5};
    EXPECT_EQ(s.draw(&PaintProbe::_paint_annotate_synapses), Ops{});
    s.c._synapse_pos_1 = {8, 9};
    // The ends already have the larger 3.5 size of a selected synapse, while the line keeps the
    // plain width of 1.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_annotate_synapses),
              (Ops{"line (6.0, 7.0) (9.0, 11.0) | [100, 100, 100, 255] 1.0",
                   "point (6.0, 7.0) | [0, 200, 0, 255] 3.5 round", "point (9.0, 11.0) | [200, 0, 0, 255] 3.5 round"}));
    // Both points are still set here, so the missing piece alone is what stops the drawing.
    s.c.active_piece.reset();
    EXPECT_EQ(s.draw(&PaintProbe::_paint_annotate_synapses), Ops{});
}

TEST(CanvasPaintFrequencyPath, PathLabelsEndMarkersAndHandles) {
    Scene s;
    s.p.piece->set_freq_path(Piece::Path{{10, 10}, {20, 10}, {30, 20}});
    const std::string path_pen = " | [255, 255, 255, 255] 1.0";
    // Three vertices give two segments. The first vertex is the basal end with the blue marker and
    // the last the apical end with the red one; the markers follow the labels, so they lie on top.
    const Ops finished = {
        "line (11.0, 12.0) (21.0, 12.0)" + path_pen,
        "line (21.0, 12.0) (31.0, 22.0)" + path_pen,
        "text \" BASAL\" (11.0, 12.0)" + path_pen,
        "text \" APICAL\" (31.0, 22.0)" + path_pen,
        "point (11.0, 12.0) | [55, 126, 184, 255] 3.0 round",
        "point (31.0, 22.0) | [228, 26, 27, 255] 3.0 round",
    };
    EXPECT_EQ(s.draw(&PaintProbe::_paint_freq_region), finished);
    // The labels keep the default size on screen.
    const auto texts = only(recorded(s.c, [&] { s.c._paint_freq_region(); }), "text");
    // The painter is scaled by 2, so the font has to be halved to come out at its usual size;
    // without the division the labels would grow with the zoom.
    EXPECT_EQ(texts.front().font.pointSizeF(), QFont().pointSize() / 2.0);

    s.c.enableEditFreqMode();
    Ops edited = finished;
    // Colour is the outer loop because all the white discs come before the first black one. The
    // middle vertex gets a handle too, though it has no end marker.
    for (const char* colour : {"[255, 255, 255, 255] 2.0", "[0, 0, 0, 255] 1.5"})
        for (const char* at : {"(11.0, 12.0)", "(21.0, 12.0)", "(31.0, 22.0)"})
            edited.push_back(std::string("point ") + at + " | " + colour + " round");
    EXPECT_EQ(s.draw(&PaintProbe::_paint_freq_region), edited);
}

TEST(CanvasPaintFrequencyPath, ChoosesTheVerticesAndColourByWhatIsBeingDrawn) {
    struct Case {
        const char* name;
        // No path and an empty path are different inputs: the drawing cases start from an empty
        // one, the kept-path case from none.
        std::optional<Piece::Path> piece_path;
        Piece::Path buffer, kept;
        // In image coordinates, unlike the cross-hair's mouse: {20, 10} is drawn at (21, 12).
        // Empty means there is no mouse point to add, and a mouse point without any clicks draws
        // nothing.
        std::vector<double> mouse;
        Ops expected;
    };
    // In these cases grey goes with a buffer that holds clicks, even when the vertices drawn come
    // from the piece's own path; with an empty buffer the path is white.
    const std::string grey = " | [200, 200, 200, 255] 1.0", white = " | [255, 255, 255, 255] 1.0";
    const std::string basal = " | [55, 126, 184, 255] 3.0 round", apical = " | [228, 26, 27, 255] 3.0 round";
    const Case cases[] = {
        {"nothing anywhere", std::nullopt, {}, {}, {5, 5}, {}},
        {"drawing: the clicks, then the mouse, grey", Piece::Path{}, {{10, 10}}, {}, {20, 10},
         {"line (11.0, 12.0) (21.0, 12.0)" + grey, "text \" BASAL\" (11.0, 12.0)" + grey,
          "text \" APICAL\" (21.0, 12.0)" + grey, "point (11.0, 12.0)" + basal, "point (21.0, 12.0)" + apical}},
        {"one vertex: no segment, both ends there", Piece::Path{}, {{10, 10}}, {}, {},
         {"text \" BASAL\" (11.0, 12.0)" + grey, "text \" APICAL\" (11.0, 12.0)" + grey,
          "point (11.0, 12.0)" + basal, "point (11.0, 12.0)" + apical}},
        {"the piece's path comes first, grey while drawing", Piece::Path{{0, 0}, {2, 0}}, {{10, 10}}, {{7, 7}, {8, 8}},
         {}, {"line (1.0, 2.0) (3.0, 2.0)" + grey, "text \" BASAL\" (1.0, 2.0)" + grey,
              "text \" APICAL\" (3.0, 2.0)" + grey, "point (1.0, 2.0)" + basal, "point (3.0, 2.0)" + apical}},
        {"the canvas's kept path when the piece has none", std::nullopt, {}, {{7, 7}, {8, 8}}, {},
         {"line (8.0, 9.0) (9.0, 10.0)" + white, "text \" BASAL\" (8.0, 9.0)" + white,
          "text \" APICAL\" (9.0, 10.0)" + white, "point (8.0, 9.0)" + basal, "point (9.0, 10.0)" + apical}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new scene for each case keeps paths, buffer and mouse of one case out of the next.
        Scene s;
        s.p.piece->freq_path = k.piece_path;
        s.c._freq_path_buffer = k.buffer;
        s.c._freq_path = k.kept;
        s.c._freq_mouse_pos = k.mouse;
        EXPECT_EQ(s.draw(&PaintProbe::_paint_freq_region), k.expected);
        // Painting changes none of the lists.
        EXPECT_EQ(s.p.piece->freq_path, k.piece_path);
        // The mouse point is part of what is drawn in the second case, yet the buffer must still
        // hold its single click afterwards, or each repaint would lengthen the path.
        EXPECT_EQ(s.c._freq_path_buffer, k.buffer);
        EXPECT_EQ(s.c._freq_path, k.kept);
    }
}

TEST(CanvasPaintFrequencyPath, CellLinesInOneBatchUnlessZoomedFarOut) {
    Scene s;
    add_cell(s.p.piece, 0, {10, 10, 20, 20})->set_line_to_path(std::vector<double>{15, 15, 30, 40});
    add_cell(s.p.piece, 1, {30, 10, 40, 20});  // no line
    add_cell(s.p.piece, 2, {150, 90, 160, 95})->set_line_to_path(std::vector<double>{155, 92, 170, 99});  // off view
    // A synapse among the annotations must be passed over, as it has no line to the path.
    add_synapse(s.p.piece, 3, 1, 1, 2, 2);
    const std::string pen = " | [255, 255, 255, 100] 0.5";
    // The line off view leaves no pixel in it and is left out.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_cell_to_freq_path), (Ops{"line (16.0, 17.0) (31.0, 42.0)" + pen}));
    s.c.scale = 0.1;  // ten image pixels per screen pixel: still drawn, both in view
    EXPECT_EQ(only(recorded(s.c, [&] { s.c._paint_cell_to_freq_path(); }), "line").size(), 2u);
    // One screen pixel now covers about 10.1 image pixels, just past the limit, so the whole layer
    // is skipped. The limit itself, 0.1, still draws.
    s.c.scale = 0.099;
    EXPECT_EQ(s.draw(&PaintProbe::_paint_cell_to_freq_path), Ops{});
}

TEST(CanvasPaintEvaluation, RegionClosedThroughTheMouseTilesAndHandles) {
    Scene s;
    // Three vertices are stored; the fourth one in the polygon below is the mouse, (40, 50) / 2 =
    // (20, 25), again without the image's corner added.
    s.p.piece->set_eval_region(std::vector<QPointF>{{10, 10}, {30, 10}, {20, 30}});
    // Tiles stored in the piece: nothing at all without a region.
    s.p.piece->set_eval_region_boxes({{0, 0, 16, 16}, {190, 90, 16, 16}});
    s.c.enableEditEvalRegionMode();
    s.c._eval_mouse_position = QPointF(40, 50);  // widget pixels
    const std::string region = " | [200, 200, 200, 100] 2.0", tile = " | [200, 200, 200, 100] 0.5";
    Ops expected = {
        "polygon (11.0, 12.0) (31.0, 12.0) (21.0, 32.0) (20.0, 25.0)" + region,
        "rect (1.0, 2.0) (17.0, 18.0)" + tile,
        // pulled back inside the 200 × 100 image
        "rect (185.0, 86.0) (201.0, 102.0)" + tile,
    };
    // The handles include the mouse vertex, and as on the frequency path all white discs precede
    // the black ones.
    for (const char* pen : {" | [255, 255, 255, 255] 3.5 round", " | [0, 0, 0, 255] 3.0 round"})
        for (const char* at : {"(11.0, 12.0)", "(31.0, 12.0)", "(21.0, 32.0)", "(20.0, 25.0)"})
            expected.push_back(std::string("point ") + at + pen);
    EXPECT_EQ(s.draw(&PaintProbe::_paint_eval_region), expected);
    // Pulling the tile back happens for the drawing only; the stored tile keeps its position.
    EXPECT_EQ(s.p.piece->eval_region_boxes[1], (SquareTile{190, 90, 16, 16}));

    // Edit mode and the mouse position are still set, so this also shows that the mouse alone
    // makes no polygon and no handle.
    s.p.piece->set_eval_region(std::vector<QPointF>{});
    EXPECT_EQ(s.draw(&PaintProbe::_paint_eval_region), Ops{});
}

TEST(CanvasPaintEvaluation, TilesAreDrawnInsideTheImageEachSizeBoundByItsOwnAxis) {
    struct Case {
        // Unequal sizes catch a swap of the axes: x and width must be bound by cols, y and height
        // by rows. In the first case x becomes 1000 - 256 = 744 and y rises from -20 to 0. A side
        // shorter than the tile cuts it to the size less one, 200 - 1 = 199, and leaves the other
        // side at 256.
        std::int64_t rows, cols;
        SquareTile tile;
        std::string drawn;
    };
    const Case cases[] = {
        {1000, 1000, {900, -20, 256, 256}, "rect (744.0, 0.0) (1000.0, 256.0)"},
        {1000, 1000, {100, 200, 256, 256}, "rect (100.0, 200.0) (356.0, 456.0)"},
        // an image narrower than a tile: the tile is cut, not pushed outside
        {200, 1000, {0, 0, 256, 256}, "rect (0.0, 0.0) (256.0, 199.0)"},
        {1000, 200, {-5, 0, 256, 256}, "rect (0.0, 0.0) (199.0, 256.0)"},
    };
    for (const auto& k : cases) {
        PieceOnCochlea p(k.rows, k.cols);
        PaintProbe c;
        show_at(c, p.piece, 1.0);
        // The tiles need a region to be drawn at all; its polygon is filtered out below by keeping
        // just the rectangles.
        p.piece->set_eval_region(std::vector<QPointF>{{1, 1}, {2, 2}});
        p.piece->set_eval_region_boxes({k.tile});
        const auto rects = only(recorded(c, [&] { c._paint_eval_region(); }), "rect");
        // Must stop the test on failure, since the next line reads the first rectangle.
        ASSERT_EQ(rects.size(), 1u);
        // The width is 1 at zoom 1 and 0.5 at zoom 2 in the test above, so a tile's outline stays
        // one screen pixel wide.
        EXPECT_EQ(of(rects[0]), k.drawn + " | [200, 200, 200, 100] 1.0");
    }
}

TEST(CanvasPaintEvaluation, TheWindowInImageAxisOrderWithOrWithoutAPiece) {
    Scene s;
    // The values are x, y, w, h with x running down the image: left is 20 + 1 = 21, top 10 + 2 =
    // 12, right 21 + 40 = 61 and bottom 12 + 30 = 42.
    s.c.setEvalWindow({10, 20, 30, 40});
    // Left from y, top from x, width from h, height from w; 4 image pixels wide.
    EXPECT_EQ(s.draw(&PaintProbe::_paint_eval_window),
              Ops{"rect (21.0, 12.0) (61.0, 42.0) | [255, 255, 255, 255] 4.0"});
    s.c.active_piece.reset();
    EXPECT_EQ(s.draw(&PaintProbe::_paint_eval_window).size(), 1u);
    // A window with fewer than four values, here none or three, draws nothing.
    for (std::vector<double> bad : {std::vector<double>{}, std::vector<double>{1, 2, 3}}) {
        s.c.setEvalWindow(bad);
        EXPECT_EQ(s.draw(&PaintProbe::_paint_eval_window), Ops{});
    }
    s.c.clearEvalWindow();
    EXPECT_EQ(s.draw(&PaintProbe::_paint_eval_window), Ops{});
}

}  // namespace
