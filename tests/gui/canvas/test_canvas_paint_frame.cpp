// The canvas's render frame: which layers it runs in which order under the
// hints and the mode, the image layer, and frames that fail.
#include <gtest/gtest.h>

#include <QImage>

#include "tests/gui/canvas/paint_fixtures.h"

using namespace canvas_test;

namespace {

using Layers = std::vector<std::string>;

const Layers normal_start = {"_paint_pixmap", "_calculate_center_ratio", "_paint_select_box",
                             "_paint_annotate_synapses"};
const Layers live_frame = {"_paint_pixmap", "_calculate_center_ratio", "_paint_live_bboxes", "_paint_live_region",
                           "_paint_eval_window"};

Layers joined(std::initializer_list<Layers> parts) {
    Layers out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CanvasPaintFrame, RunsTheLayersOfItsBranchInOrderUnderHintsAndModes) {
    const RenderHintDict none{false, false, false, false, false};
    const RenderHintDict all{true, true, true, true, true};
    const Layers freq = {"_paint_freq_region", "_paint_cell_to_freq_path"};
    const Layers drawing_aids = {"_paint_center_cross", "_paint_cell_annotation_boxes", "_paint_annotate_synapses"};
    const Layers window = {"_paint_eval_window"};
    struct Case {
        const char* name;
        bool piece;
        RenderHintDict hints;
        void (PieceViewerWidget::*mode)();
        bool drawing_path;
        Layers expected;
    };
    const Case cases[] = {
        {"no piece: the window alone", false, all, &PieceViewerWidget::enableMoveMode, false, window},
        {"no piece, live", false, none, &PieceViewerWidget::enableLiveEvalmode, false, live_frame},
        {"live with a piece ignores every hint", true, all, &PieceViewerWidget::enableLiveEvalmode, true, live_frame},
        {"construction hints", true, RenderHintDict{}, &PieceViewerWidget::enableMoveMode, false,
         joined({normal_start, freq, {"_paint_synapses", "_paint_bboxes", "_paint_eval_region"}, window})},
        {"every hint on", true, all, &PieceViewerWidget::enableMoveMode, false,
         joined({normal_start, freq,
                 {"_paint_cell_diagnostic", "_paint_synapses", "_paint_bboxes", "_paint_eval_region"}, window})},
        {"every hint off", true, none, &PieceViewerWidget::enableMoveMode, false, joined({normal_start, window})},
        {"a path being drawn shows with its hint off", true, none, &PieceViewerWidget::enableAnnotateFreqMode, true,
         joined({normal_start, freq, window})},
        {"annotating cells: cross-hair, box and the synapse again", true, none,
         &PieceViewerWidget::enableAnnotateCellBoxMode, false, joined({normal_start, drawing_aids, window})},
        {"drawing synapses: the same", true, none, &PieceViewerWidget::enableAnnotateSynapseMode, false,
         joined({normal_start, drawing_aids, window})},
        {"editing cells draws no cross-hair", true, none, &PieceViewerWidget::enableEditCellBoxMode, false,
         joined({normal_start, window})},
        {"drawing a region shows it with its hint off", true, none, &PieceViewerWidget::enableDrawEvalRegionMode,
         false, joined({normal_start, {"_paint_eval_region"}, window})},
        {"editing a region: the same", true, none, &PieceViewerWidget::enableEditEvalRegionMode, false,
         joined({normal_start, {"_paint_eval_region"}, window})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PieceOnCochlea p(40, 60);
        PaintProbe c;
        if (k.piece) show_at(c, p.piece, 1.0);
        (c.*k.mode)();
        c.render_hints = k.hints;
        // Set after the mode switch, which empties it.
        if (k.drawing_path) c._freq_path_buffer = {{1, 2}};
        recorded_frame(c);
        EXPECT_EQ(c.layers, k.expected);
        EXPECT_FALSE(c.painter->isActive());
    }
}

TEST(CanvasPaintFrame, ScalesThePainterAndDrawsTheImageAtTheOffset) {
    PieceOnCochlea p(40, 60);
    PaintProbe c;
    show_at(c, p.piece, 2.0, QPointF(3, -4));
    const auto ops = recorded_frame(c);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(of(ops.front()), "pixmap (3.0, -4.0) (63.0, 36.0)");
    // The viewport centre (50, 25) lies at (47, 29) on the image of 60 × 40.
    ASSERT_TRUE(c._current_center_ratio);
    EXPECT_EQ(*c._current_center_ratio, QPointF(47.0 / 60.0, 29.0 / 40.0));

    // A pixmap held without a piece is not drawn, outside live evaluation.
    c.active_piece.reset();
    EXPECT_TRUE(only(recorded_frame(c), "pixmap").empty());
    c.live_eval_mode = true;
    EXPECT_EQ(only(recorded_frame(c), "pixmap").size(), 1u);
}

// Pixels of a real repaint, antialiasing off (the painter's default).
TEST(CanvasPaintFrame, ShowsTheImageOverGrayPixelForPixel) {
    PieceOnCochlea p(40, 60);
    PieceViewerWidget c;
    show_at(c, p.piece, 1.0, QPointF(10, 5), QSize(100, 60));
    const QImage shot = c.grab().toImage();
    EXPECT_EQ(shot.pixelColor(9, 20), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(10, 5), QColor(10, 20, 30));
    EXPECT_EQ(shot.pixelColor(69, 44), QColor(10, 20, 30));
    EXPECT_EQ(shot.pixelColor(70, 44), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(69, 45), QColor(128, 128, 128));

    // Zoomed in without smoothing: every image pixel is a block of one colour.
    c.scale = 4.0;
    c._pixmap_offset = QPointF(0, 0);
    const QImage close = c.grab().toImage();
    EXPECT_EQ(close.pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(close.pixelColor(99, 59), QColor(10, 20, 30));

    // Without a piece the canvas is gray, a held pixmap notwithstanding.
    c.active_piece.reset();
    EXPECT_EQ(c.grab().toImage().pixelColor(50, 30), QColor(128, 128, 128));
}

TEST(CanvasPaintFrame, AFailingLayerEndsItsFrameWithOneLineAndTheNextFrameDrawsAgain) {
    PieceOnCochlea p(40, 60);
    PaintProbe c;
    show_at(c, p.piece, 1.0, QPointF(0, 0), QSize(100, 60));
    c.fail_in = "_paint_synapses";
    std::string said;
    QImage shot;
    {
        StdoutCatcher out;
        shot = c.grab().toImage();
        said = out.text();
    }
    EXPECT_EQ(said, "paintEvent: KeyError: 'box'\n");
    EXPECT_EQ(c.layers, joined({normal_start, {"_paint_freq_region", "_paint_cell_to_freq_path", "_paint_synapses"}}));
    EXPECT_FALSE(c.painter->isActive());
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(10, 20, 30));  // drawn before the failure

    c.fail_in.clear();
    c.layers.clear();
    {
        StdoutCatcher out;
        shot = c.grab().toImage();
        said = out.text();
    }
    EXPECT_EQ(said, "");
    EXPECT_EQ(c.layers.back(), "_paint_eval_window");
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(10, 20, 30));
    EXPECT_FALSE(c.painter->isActive());
}

TEST(CanvasPaintFrame, MalformedRecordsAndStaleSelectionsAreSkippedNotRead) {
    // Each case spoils one record; the frame draws everything else, says
    // nothing and still reaches the evaluation window.
    struct Case {
        const char* name;
        std::function<void(PaintProbe&, Piece&, Cell&)> spoil;
    };
    // Boxes, lines to the path and the evaluation window hold four numbers by
    // their type, the path's vertices two.
    const Case cases[] = {
        {"a selected id that is no longer a child", [](PaintProbe&, Piece& piece, Cell&) { piece.selected = {99, 0, 1}; }},
        {"a synapse being drawn with one coordinate", [](PaintProbe& c, Piece&, Cell&) {
             c._synapse_pos_0 = {1};
             c._synapse_pos_1 = {2, 3};
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PieceOnCochlea p(40, 60);
        PaintProbe c;
        show_at(c, p.piece, 1.0);
        c.render_hints = RenderHintDict{true, true, true, true, true};
        auto spoilt = add_cell(p.piece, 0, {10, 10, 20, 20});
        add_cell(p.piece, 1, {30, 10, 40, 20});
        p.piece->selected = {0, 1};
        k.spoil(c, *p.piece, *spoilt);
        StdoutCatcher out;
        const auto ops = recorded_frame(c);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(c.layers.back(), "_paint_eval_window");
        // Cell 1 is drawn in both passes of the box layer whatever befell cell 0.
        int cell_1_boxes = 0;
        for (const auto& op : only(ops, "rect"))
            if (op.points.front() == QPointF(30, 10) && op.points.back() == QPointF(40, 20)) ++cell_1_boxes;
        EXPECT_EQ(cell_1_boxes, 2);
    }
}

TEST(CanvasPaintFrame, HintsArriveWholeOrNotAtAll) {
    // A map of hints without every key is refused before it reaches the
    // canvas, naming the key; the canvas keeps its hints.
    PieceViewerWidget c;
    c.setRenderHint(RenderHintDict{false, true, false, true, false});
    QVariantMap map = to_map(RenderHintDict{});
    map.remove("synapse");
    try {
        c.setRenderHint(render_hint_from_map(map));
        FAIL() << "no KeyError";
    } catch (const tarnel::KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("synapse"), std::string::npos) << e.what();
    }
    EXPECT_EQ(c.render_hints, (RenderHintDict{false, true, false, true, false}));
}

}  // namespace
