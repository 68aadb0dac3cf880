// The canvas's cell layers: the accepted cell boxes with the selection and
// its handles, the diagnostic labels, and the alpha they leave in the held
// colours.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/label_margins.h"
#include "tests/gui/canvas/paint_fixtures.h"

using namespace canvas_test;

namespace {

// At zoom 2 with the image's corner at (1, 2), a 200 × 100 canvas shows the
// image window [-1, -2, 99, 48].
struct CellScene {
    PieceOnCochlea p{100, 200};
    PaintProbe c;
    std::shared_ptr<Cell> ihc, ohc, odd, far;

    CellScene() {
        show_at(c, p.piece, 2.0, QPointF(1, 2));
        ihc = add_cell(p.piece, 0, {10, 10, 20, 20}, "IHC");
        ihc->setGroundTruth(true);
        ohc = add_cell(p.piece, 1, {40, 10, 30, 20}, "OHC");  // stored right to left
        add_synapse(p.piece, 2, 5, 5, 6, 6);
        odd = add_cell(p.piece, 3, {50, 10, 60, 20}, "IHC");
        odd->type = "ihc";  // anything but "IHC" exactly takes the OHC pen
        far = add_cell(p.piece, 4, {150, 10, 160, 20}, "OHC");  // outside the window
    }
};

TEST(CanvasPaintBoxes, DrawsCellsInViewThenTheSelectionOpaqueWithDiagonalsAndHandles) {
    CellScene s;
    s.p.piece->selected = {1, 2, 4};  // a cell, a synapse, a cell outside the view
    s.c.enableEditCellBoxMode();
    const auto ops = of(recorded(s.c, [&] { s.c._paint_bboxes(); }));
    const std::string ihc_pen = " | [255, 0, 255, 128] 0.5", ohc_pen = " | [255, 255, 0, 128] 0.5";
    const std::string opaque = " | [255, 255, 0, 255] 1.0", x_pen = " | [255, 255, 255, 50] 1.0";
    auto handles = [](double x0, double y0, double x1, double y1, const std::string& pen) {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        std::vector<std::string> out;
        for (auto [x, y] : std::vector<std::pair<double, double>>{
                 {x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, cy}, {cx, y0}, {x1, cy}, {cx, y1}})
            out.push_back("point " + of(QPointF(x, y)) + pen);
        return out;
    };
    std::vector<std::string> expected = {
        "rect (11.0, 12.0) (21.0, 22.0)" + ihc_pen,
        "rect (11.0, 12.0) (13.0, 14.0)" + ihc_pen,  // ground-truth mark, 2 × 2 image pixels
        "rect (41.0, 12.0) (31.0, 22.0)" + ohc_pen,
        "rect (51.0, 12.0) (61.0, 22.0)" + ohc_pen,
        // cell 1 selected: box, then the X from its corners, then handles
        "rect (41.0, 12.0) (31.0, 22.0)" + opaque,
        "line (41.0, 12.0) (31.0, 22.0)" + x_pen,
        "line (41.0, 22.0) (31.0, 12.0)" + x_pen,
    };
    auto add = [&](const std::vector<std::string>& more) { expected.insert(expected.end(), more.begin(), more.end()); };
    // Handles of stroke 1: white discs 6 screen pixels across, black ones 4.5.
    add(handles(41, 12, 31, 22, " | [255, 255, 255, 255] 3.0 round"));
    add(handles(41, 12, 31, 22, " | [0, 0, 0, 255] 2.25 round"));
    add({"rect (151.0, 12.0) (161.0, 22.0)" + opaque, "line (151.0, 12.0) (161.0, 22.0)" + x_pen,
         "line (151.0, 22.0) (161.0, 12.0)" + x_pen});
    add(handles(151, 12, 161, 22, " | [255, 255, 255, 255] 3.0 round"));
    add(handles(151, 12, 161, 22, " | [0, 0, 0, 255] 2.25 round"));
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(s.c.ihc_color, QColor(255, 0, 255, 255));
    EXPECT_EQ(s.c.ohc_color, QColor(255, 255, 0, 255));
}

TEST(CanvasPaintBoxes, FollowTheStyleAndDrawNothingWithoutPieceOrHint) {
    CellScene s;
    s.p.piece->selected = {0};
    s.c.ihc_stroke = 3;
    s.c.ihc_transparency = 0;
    s.c.ihc_color = QColor(1, 2, 3, 40);
    const auto ops = recorded(s.c, [&] { s.c._paint_bboxes(); });
    // Invisible at transparency 0, the selected IHC cell still shows opaque
    // and (3 + 1) screen pixels wide; no handles outside edit mode.
    EXPECT_EQ(of(ops.front()), "rect (11.0, 12.0) (21.0, 22.0) | [1, 2, 3, 0] 1.5");
    EXPECT_EQ(of(ops[4]), "rect (11.0, 12.0) (21.0, 22.0) | [1, 2, 3, 255] 2.0");
    EXPECT_EQ(ops.size(), 7u);

    for (bool with_piece : {false, true}) {
        PaintProbe c;
        if (with_piece) show_at(c, s.p.piece, 1.0);
        c.render_hints.box = !with_piece;
        c.ihc_color.setAlpha(7);
        EXPECT_TRUE(recorded(c, [&] { c._paint_bboxes(); }).empty());
        EXPECT_EQ(c.ihc_color.alpha(), 7);
    }
}

TEST(CanvasPaintBoxes, EdgesBlendAtAlpha128PixelForPixel) {
    PieceOnCochlea p(40, 60);
    PieceViewerWidget c;
    show_at(c, p.piece, 1.0, QPointF(0, 0), QSize(60, 40));
    add_cell(p.piece, 0, {10, 10, 30, 20}, "OHC");
    add_cell(p.piece, 1, {40, 10, 50, 20}, "IHC");
    p.piece->selected = {1};
    const QImage shot = c.grab().toImage();
    // Yellow at 128 over (10, 20, 30): 128 + 10 × 127 / 255 and so on, rounded.
    const QColor yellow_edge(133, 138, 15);
    EXPECT_EQ(shot.pixelColor(10, 15), yellow_edge);
    EXPECT_EQ(shot.pixelColor(20, 10), yellow_edge);
    EXPECT_EQ(shot.pixelColor(30, 15), yellow_edge);
    EXPECT_EQ(shot.pixelColor(20, 20), yellow_edge);
    EXPECT_EQ(shot.pixelColor(20, 15), QColor(10, 20, 30));
    EXPECT_EQ(shot.pixelColor(9, 15), QColor(10, 20, 30));
    // The selected IHC box is opaque magenta.
    EXPECT_EQ(shot.pixelColor(40, 15), QColor(255, 0, 255));
}

TEST(CanvasPaintDiagnostic, LabelsCellsInViewWithIdTypeAndFrequency) {
    CellScene s;
    s.ohc->frequency = 23.456;
    s.ihc->frequency = 0.0;
    s.odd->frequency = -3.5;
    s.c.ohc_color.setAlpha(50);  // taken as the held colour stands
    const auto ops = recorded(s.c, [&] { s.c._paint_cell_diagnostic(); });

    std::vector<std::string> dots, labels;
    std::string label;
    for (const auto& op : ops) {
        if (op.kind == "point") {
            if (!label.empty()) labels.push_back(label);
            label.clear();
            dots.push_back(of(op));
        } else if (op.kind == "text") {
            label += op.text.toStdString() + "|";
            // The text keeps the default size on screen.
            EXPECT_EQ(op.font.pointSizeF(), QFont().pointSize() / 2.0);
        }
    }
    labels.push_back(label);
    EXPECT_EQ(dots, (std::vector<std::string>{"point (16.0, 17.0) | [255, 0, 255, 255] 2.0",
                                              "point (36.0, 17.0) | [255, 255, 0, 50] 2.0",
                                              "point (56.0, 17.0) | [255, 0, 255, 255] 2.0"}));
    EXPECT_EQ(labels, (std::vector<std::string>{" ID:0| IHC| -1.00kHz|", " ID:1| OHC| 23.46kHz|",
                                                " ID:3| ihc| -3.50kHz|"}));
    // Each label begins at its dot.
    EXPECT_EQ(only(ops, "text").front().points.front().x(), 16.0);
}

TEST(CanvasPaintDiagnostic, TheLabelBoxIsNeverGivenANegativeSizeAndStartsAtTheCentre) {
    struct Case {
        double cx, cy;
        QRectF rect;
    };
    const Case cases[] = {
        {40, 5, QRectF(40, 5, 50, 15)},   // grows with the distance from the corner
        {-15, 17, QRectF(-15, 17, 0, 27)},
        {-30, -12, QRectF(-30, -12, 0, 0)},
    };
    for (const auto& k : cases) EXPECT_EQ(tarnel::paint::diagnostic_label_rect(k.cx, k.cy), k.rect);

    // A wide cell reaching into the view with its centre 15 painter units
    // left of the canvas: the label still starts at the centre.
    PieceOnCochlea p(100, 200);
    PaintProbe c;
    show_at(c, p.piece, 2.0, QPointF(-100, 2));
    add_cell(p.piece, 0, {0, 10, 170, 20}, "OHC");
    const auto texts = only(recorded(c, [&] { c._paint_cell_diagnostic(); }), "text");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().points.front().x(), -15.0);
}

// Where a label can leave ink: its bounds with a margin in a box that takes
// them, else its box as far as it runs wrapped, or from a box without width
// as far as it would run.
TEST(CanvasPaintDiagnostic, ALabelLeavesInkWithinItsBoundsOrItsBox) {
    const tarnel::paint::LabelBound bound{20.0, 12.0, 4.0, 40.0};
    struct Case {
        QRectF box, ink;
    };
    const Case cases[] = {
        {QRectF(10, 10, 30, 30), QRectF(6, 6, 28, 20)},
        {QRectF(10, 10, 30, 14), QRectF(6, 6, 38, 22)},   // cut by a box too low
        {QRectF(10, 10, 15, 90), QRectF(6, 6, 23, 48)},   // wrapped: a box too narrow
        {QRectF(10, 10, 0, 90), QRectF(6, 6, 28, 48)},    // a box without width
    };
    for (const Case& c : cases) EXPECT_EQ(tarnel::paint::label_ink(c.box, bound), c.ink) << c.box.width();
}

TEST(CanvasPaintHeldColours, EachLayerLeavesOrTakesTheAlphaAsItsRuleSays) {
    CellScene s;
    auto dot_alpha = [&] {
        s.c.enableAnnotateCellBoxMode();
        const auto dots = only(recorded(s.c, [&] { s.c._paint_center_cross(); }), "point");
        return dots.empty() ? -1 : dots.front().pen.color().alpha();
    };
    s.c.ihc_transparency = 90;
    s.c.ohc_transparency = 60;
    // The live boxes leave the transparencies in the held colours ...
    recorded(s.c, [&] { s.c._paint_live_bboxes(); });
    EXPECT_EQ(s.c.ihc_color.alpha(), 90);
    EXPECT_EQ(s.c.ohc_color.alpha(), 60);
    EXPECT_EQ(dot_alpha(), 90);  // the next drawn cell is an IHC cell
    s.c._cell_type = "OHC";
    EXPECT_EQ(dot_alpha(), 60);
    // ... the cell boxes leave them opaque, on a piece without cells too ...
    PieceOnCochlea empty;
    s.c.active_piece = empty.piece;
    recorded(s.c, [&] { s.c._paint_bboxes(); });
    EXPECT_EQ(dot_alpha(), 255);
    // ... and the region layer writes its own transparency.
    s.c.eval_region_transparency = 33;
    empty.piece->set_eval_region(std::vector<QPointF>{{1, 1}, {5, 1}, {3, 4}});
    recorded(s.c, [&] { s.c._paint_eval_region(); });
    EXPECT_EQ(s.c.eval_region_color.alpha(), 33);
    // The style puts its own colours back.
    s.c.resetRenderParams();
    EXPECT_EQ(s.c.ohc_color.alpha(), 255);
}

}  // namespace
