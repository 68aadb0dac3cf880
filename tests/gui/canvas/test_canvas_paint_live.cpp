// The canvas's live-evaluation layers and the overlays that no frame draws.
#include <gtest/gtest.h>

#include <QImage>

#include "tests/gui/canvas/paint_fixtures.h"

using namespace canvas_test;

namespace {

using Ops = std::vector<std::string>;

// The text the recorder gives for one rectangle inside a path: its corners clockwise from the top
// left, with the first repeated to close it. The leading space lets several of these be appended
// after "path".
std::string rect_path(double x, double y, double w, double h) {
    return " " + of(QPointF(x, y)) + " " + of(QPointF(x + w, y)) + " " + of(QPointF(x + w, y + h)) + " " +
           of(QPointF(x, y + h)) + " " + of(QPointF(x, y));
}

TEST(CanvasPaintLive, LiveBoxesThenTheSquareOnBlackThenTheVeilAroundIt) {
    PieceOnCochlea p(400, 400);
    PaintProbe c;
    show_at(c, p.piece, 1.0, QPointF(10, 20), QSize(300, 300));
    c.enableLiveEvalmode();
    // Puts a cell straight into the piece's live children, replacing one already held under the
    // same id.
    auto live = [&](std::int64_t id, std::vector<double> box, const std::string& type) {
        p.piece->live_children.insert_or_assign(id, std::make_shared<Cell>(id, p.piece, 0.9, std::move(box), type));
    };
    live(0, {0, 0, 10, 10}, "IHC");
    live(1, {20, 0, 30, 10}, "OHC");
    p.piece->live_children.at(1)->type = "";  // any text but "IHC" takes the OHC pen
    live(2, {3000, 0, 3010, 10}, "IHC");       // off screen: drawn all the same
    // One setting is changed per type, so a swapped pen shows: IHC gets alpha 40 at width 1, OHC
    // keeps alpha 128 at width 3.
    c.ihc_transparency = 40;
    c.ohc_stroke = 3;
    // Rows come in the order of the ids, with boxes shifted by the image offset (10, 20): cell 1's
    // (20, 0) to (30, 10) is expected at (30, 20) to (40, 30).
    const Ops boxes = {
        "rect (10.0, 20.0) (20.0, 30.0) | [255, 0, 255, 40] 1.0",
        "rect (30.0, 20.0) (40.0, 30.0) | [255, 255, 0, 128] 3.0",
        "rect (3010.0, 20.0) (3020.0, 30.0) | [255, 0, 255, 40] 1.0",
    };
    // The square is 255 a side from the offset, so it ends at (265, 275). The veil fills what is
    // left of the 300 by 300 view in four bands: 20 above, 25 below, 10 to the left and 35 to the
    // right. The side bands are 255 high, just the square's height, so no band overlaps another
    // and the translucent white is laid once.
    const Ops square = {
        "rect (10.0, 20.0) (265.0, 275.0) | [0, 0, 0, 255] 4.0",
        "rect (10.0, 20.0) (265.0, 275.0) | [255, 255, 255, 255] 2.0",
        "path" + rect_path(0, 0, 300, 20) + rect_path(0, 275, 300, 25) + rect_path(0, 20, 10, 255) +
            rect_path(265, 20, 35, 255) + " | fill [255, 255, 255, 160]",
    };
    Ops expected = boxes;
    expected.insert(expected.end(), square.begin(), square.end());
    EXPECT_EQ(of(recorded(c, [&] {
                  c._paint_live_bboxes();
                  c._paint_live_region();
              })),
              expected);
    // Drawing the boxes writes the transparency setting into the colour member itself, so the
    // alpha outlasts the frame.
    EXPECT_EQ(c.ihc_color.alpha(), 40);
    EXPECT_EQ(c.ohc_color.alpha(), 128);

    // Without a piece: the square and the veil, no boxes, the colours untouched.
    c.active_piece.reset();
    // A value other than the setting of 40, so that a layer which still wrote the alpha without a
    // piece would be noticed.
    c.ihc_color.setAlpha(255);
    EXPECT_EQ(of(recorded(c, [&] {
                  c._paint_live_bboxes();
                  c._paint_live_region();
              })),
              square);
    EXPECT_EQ(c.ihc_color.alpha(), 255);

    // A square of three or five numbers draws nothing; outside live mode neither.
    for (std::vector<double> bad : {std::vector<double>{0, 0, 5}, std::vector<double>{0, 0, 5, 5, 5}}) {
        c.live_eval_square = bad;
        EXPECT_TRUE(recorded(c, [&] { c._paint_live_region(); }).empty());
    }
    // Four numbers again, so that the empty result below can come from the mode alone.
    c.live_eval_square = {0, 0, 5, 5};
    c.live_eval_mode = false;
    EXPECT_TRUE(recorded(c, [&] { c._paint_live_region(); }).empty());
}

TEST(CanvasPaintLive, OutlineBandsAndVeilBlendPixelForPixel) {
    PieceOnCochlea p(40, 60);
    PieceViewerWidget c;
    // The view is larger than the image of 60 by 40, which leaves bare gray canvas at x = 70.
    show_at(c, p.piece, 1.0, QPointF(0, 0), QSize(80, 50));
    c.enableLiveEvalmode();
    c.live_eval_square = {10, 10, 30, 30};
    const QImage shot = c.grab().toImage();
    // White at 160 over the image (10, 20, 30) and over the gray canvas.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(164, 167, 171));
    // White at alpha 160 over gray 128 gives 160 + 128 × 95 / 255, about 208; over the image's red
    // of 10 the same sum gives 164.
    EXPECT_EQ(shot.pixelColor(70, 5), QColor(208, 208, 208));
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(10, 20, 30));
    // Across the left edge at x = 10: black veiled, white veiled, white,
    // black, then the image inside the square.
    const std::vector<QColor> band = {QColor(160, 160, 160), QColor(255, 255, 255), QColor(255, 255, 255),
                                      QColor(0, 0, 0), QColor(10, 20, 30)};
    // Both outlines straddle the edge: the black pen of 4 covers x = 8 to 11 and the white pen of
    // 2 lies over it at 9 and 10. The veil ends at x = 10, so it lightens 8 and 9.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(shot.pixelColor(8 + i, 20), band[static_cast<std::size_t>(i)]) << i;

    // A square across the canvas's corner: everything outside it veiled
    // once, nothing inside.
    c.live_eval_square = {-10, -10, 20, 20};
    const QImage corner = c.grab().toImage();
    EXPECT_EQ(corner.pixelColor(5, 5), QColor(10, 20, 30));
    // These points lie right of, below and diagonally past the square, all over the image. Where
    // two bands overlapped, a pixel would be veiled twice and come out lighter than 164.
    for (QPoint veiled : {QPoint(30, 5), QPoint(5, 30), QPoint(30, 30)})
        EXPECT_EQ(corner.pixelColor(veiled), QColor(164, 167, 171)) << veiled.x() << ", " << veiled.y();
}

TEST(CanvasPaintOverlays, ModeTextInRedNearTheBottomLeftCornerPuttingThePainterBack) {
    PaintProbe c;
    c.resize(200, 100);
    // The widget of 200 by 100 pixels is then 100 by 50 painter units, which puts the text's y of
    // 49 one unit above the bottom edge.
    c.scale = 2.0;
    struct Case {
        void (PieceViewerWidget::*mode)();
        const char* text;
    };
    const Case cases[] = {{&PieceViewerWidget::enableMoveMode, "MOVE"},
                          {&PieceViewerWidget::enableAnnotateCellBoxMode, "ANNOTATE CELL BBOX"},
                          {&PieceViewerWidget::enableLiveEvalmode, "LIVE EVAL"},
                          {&PieceViewerWidget::enableEditFreqMode, "EDIT FREQ PATH"}};
    for (const auto& k : cases) {
        (c.*k.mode)();
        // Despite their names, these hold the pen and font found after the layer has run; they
        // must equal what was set before it.
        QPen before_pen;
        QFont before_font;
        const auto ops = recorded(c, [&] {
            c.painter->setPen(QPen(QColor(1, 2, 3), 7));
            c._paint_current_mode();
            before_pen = c.painter->pen();
            before_font = c.painter->font();
        });
        EXPECT_EQ(of(ops), Ops{"text \"" + std::string(k.text) + "\" (2.0, 49.0) | [255, 0, 0, 255] 5.0 round"});
        EXPECT_EQ(before_pen, QPen(QColor(1, 2, 3), 7));
        EXPECT_EQ(before_font, QFont());
    }
    // Two flags on: the earlier row wins.
    c.enableLiveEvalmode();
    // Set directly, not through enableMoveMode, so that the live flag surely stays on beside it.
    c.move_mode = true;
    EXPECT_EQ(only(recorded(c, [&] { c._paint_current_mode(); }), "text").front().text, "MOVE");

    c.disableAllInteractivityModes();
    QPen left;
    // The exception is caught inside the callback, so the painter can still be asked for its pen
    // afterwards.
    recorded(c, [&] {
        try {
            c._paint_current_mode();
            ADD_FAILURE() << "no RuntimeError";
        } catch (const tarnel::RuntimeError& e) {
            EXPECT_STREQ(e.what(), "UNKOWN MODE");
        }
        left = c.painter->pen();
    });
    // On the throwing path the pen is not put back: the red set before the mode is looked up
    // remains.
    EXPECT_EQ(left.color(), QColor(255, 0, 0));
}

TEST(CanvasPaintOverlays, ActiveSynapseMarksTheFirstSelectedSynapseInCyan) {
    PieceOnCochlea p(100, 200);
    PaintProbe c;
    show_at(c, p.piece, 2.0, QPointF(1, 2));
    auto cell = add_cell(p.piece, 4, {50, 50, 60, 60});
    // The mark goes to the synapse's first two numbers plus the offset (1, 2), so (52, 53) is
    // expected at (53, 55), with the label 5 units to its right.
    cell->add_child(std::make_shared<Synapse>(52, 53, 58, 58, 7, cell));
    cell->add_child(std::make_shared<Synapse>(54, 55, 58, 58, 8, cell));
    auto own = add_synapse(p.piece, 9, 10, 11, 20, 20);
    const std::string cyan = " | [0, 250, 250, 255] 5.0 round";
    struct Case {
        std::vector<std::int64_t> in_piece, in_cell;
        Ops expected;
    };
    // In order: a selected cell leads to its own first selected synapse; a synapse lying directly
    // in the piece is marked itself; a cell with no synapse selected, and an empty selection, draw
    // nothing.
    const Case cases[] = {
        {{4}, {7, 8}, {"point (53.0, 55.0)" + cyan, "text \"Synapse 7\" (58.0, 55.0)" + cyan}},
        {{9, 4}, {}, {"point (11.0, 13.0)" + cyan, "text \"Synapse 9\" (16.0, 13.0)" + cyan}},
        {{4}, {}, {}},
        {{}, {}, {}},
    };
    for (const auto& k : cases) {
        p.piece->selected = k.in_piece;
        cell->selected = k.in_cell;
        QPen after;
        const auto ops = recorded(c, [&] {
            c.painter->setPen(QPen(QColor(1, 2, 3)));
            c._paint_active_synapse();
            after = c.painter->pen();
        });
        EXPECT_EQ(of(ops), k.expected);
        EXPECT_EQ(after, QPen(QColor(1, 2, 3)));
    }
    // No piece: the painter is not touched at all.
    c.active_piece.reset();
    // Still the default font afterwards, which shows that the layer returned before setting its
    // own.
    QFont font;
    recorded(c, [&] {
        c._paint_active_synapse();
        font = c.painter->font();
    });
    EXPECT_EQ(font, QFont());
}

TEST(CanvasPaintOverlays, CentreCrossWithTheMousePositionAndImageCorners) {
    PieceOnCochlea p(480, 640);
    PaintProbe c;
    show_at(c, p.piece, 2.0, QPointF(-12.3, 7.0), QSize(800, 600));
    c.mouse_position = QPointF(10.5, 20.25);
    const std::string white = " | [255, 255, 255, 255] 0.25", dot = " | [255, 255, 255, 255] 1.5 round";
    // The centre of 800 by 600 pixels at scale 2 is (200, 150) in painter units. The label is
    // drawn there but tells the mouse position, with two decimals.
    EXPECT_EQ(of(recorded(c, [&] { c._paint_center_cross_overlay(); })),
              (Ops{"line (200.0, 0.0) (200.0, 300.0)" + white, "line (0.0, 150.0) (400.0, 150.0)" + white,
                   "point (200.0, 150.0)" + dot, "text \" 10.50, 20.25\" (200.0, 150.0)" + dot}));

    const std::string red = " | [255, 0, 0, 255] 5.0 round";
    Ops corners;
    // Top-left, top-right, bottom-left, bottom-right, each labelled with its
    // painter position: -12.3 and 7.0, 627.7 and 7.0, and so on.
    for (const QPointF& corner : {QPointF(0, 0), QPointF(640, 0), QPointF(0, 480), QPointF(640, 480)}) {
        // Corners are in image pixels, 640 wide and 480 high, and only the offset is added: 640 -
        // 12.3 = 627.7.
        const QPointF at = QPointF(-12.3, 7.0) + corner;
        corners.push_back("point " + of(at) + red);
        corners.push_back("text \"  " + tarnel::text::fixed(at.x(), 1) + ", " + tarnel::text::fixed(at.y(), 1) +
                          "\" " + of(at) + red);
    }
    // The expected rows are built with a formatting helper, so two of them are pinned to text
    // written by hand.
    EXPECT_EQ(corners[1], "text \"  -12.3, 7.0\" (-12.3, 7.0)" + red);
    EXPECT_EQ(corners[3], "text \"  627.7, 7.0\" (627.7, 7.0)" + red);
    QPen after;
    const auto ops = recorded(c, [&] {
        c._paint_pixmap_corner_coords_overlay();
        after = c.painter->pen();
    });
    EXPECT_EQ(of(ops), corners);
    EXPECT_EQ(after, QPen());

    c.pixmap.reset();
    EXPECT_TRUE(recorded(c, [&] { c._paint_pixmap_corner_coords_overlay(); }).empty());
}

}  // namespace
