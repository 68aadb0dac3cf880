// The canvas's construction, size hints, view geometry, active piece and
// picture.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "tests/gui/canvas/canvas_fixtures.h"

using namespace canvas_test;

namespace {

// The constructor is given a piece and stores it, but builds no pixmap or image from it; that
// happens in setActivePiece. Code that makes a canvas this way must therefore cope with a piece
// that has no picture yet.
TEST(CanvasConstruction, StartsInMoveModeWithDefaultsAndNoPicture) {
    PieceOnCochlea p;
    PieceViewerWidget c(p.piece);
    EXPECT_EQ(c.active_piece, p.piece);
    EXPECT_FALSE(c.pixmap);
    EXPECT_FALSE(c.image);
    EXPECT_TRUE(c.move_mode);
    // Each mode flag except move_mode must start off, so a new mode that is off by default belongs
    // in this list too.
    for (bool flag : {c.draw_eval_region_mode, c.edit_eval_region_mode, c.select_cell_box_mode,
                      c.annotate_cell_box_mode, c.edit_cell_box_mode, c.select_synapse_mode, c.annotate_synapse_mode,
                      c.edit_synapse_mode, c.annotating_freq_mode, c.edit_freq_mode, c.live_eval_mode})
        EXPECT_FALSE(flag);
    EXPECT_TRUE(c.show_cell_boxes_mode);
    EXPECT_TRUE(c.show_cell_type_mode);
    EXPECT_EQ(c.scale, 1.0);
    EXPECT_EQ(c._pixmap_offset, QPointF(0, 0));
    EXPECT_EQ(c._last_drag_pos, QPointF(0, 0));
    EXPECT_EQ(c.render_hints, (RenderHintDict{true, false, true, true, true}));
    EXPECT_EQ(c._cell_type, "IHC");
    EXPECT_EQ(c.live_eval_square, (std::vector<double>{0, 0, 255, 255}));
    EXPECT_EQ(c.ihc_color, QColor(255, 0, 255));
    EXPECT_EQ(c.ohc_color, QColor(255, 255, 0));
    EXPECT_EQ(c.eval_region_color, QColor(200, 200, 200));
    EXPECT_EQ(c.basal_point_color, QColor(55, 126, 184));
    EXPECT_EQ(c.apex_point_color, QColor(228, 26, 27));
    EXPECT_EQ(c.freq_line_color, QColor(255, 255, 255, 255));
    // The numbers are compared as two lists, so a failure prints them all together. The match is
    // by position: 2 belongs to freq_line_stroke and the final 100 to eval_region_transparency,
    // and a field added to one list needs its value at the same place in the other.
    EXPECT_EQ(std::vector<int>({c.freq_line_stroke, c.ihc_stroke, c.ohc_stroke, c.ohc_transparency,
                                c.ihc_transparency, c.eval_region_stroke, c.eval_region_transparency}),
              std::vector<int>({2, 1, 1, 128, 128, 1, 100}));
    // A single value that is set makes the whole chain true and fails the check, so no corner,
    // held edge, dragged vertex or edit target may exist before the first mouse event.
    EXPECT_FALSE(c._cell_box_corner_0 || c._cell_box_corner_1 || c._cell_held_edge || c._cell_bbox_start ||
                 c._cell_to_edit || c._opposite_corner_of_editable_box || c._eval_mouse_position ||
                 c._region_vertex_drag || c._select_region_corner_0 || c._select_region_corner_1 ||
                 c._freq_vertex_drag || c._eval_window || c._synapse_to_edit || c._keypoint_index_of_edit ||
                 c.past_live_eval_mouse_pos || c._is_drawing_eval_region);
    EXPECT_TRUE(c._synapse_pos_0.empty() && c._synapse_pos_1.empty() && c._freq_path_buffer.empty() &&
                c._freq_path.empty() && c._freq_mouse_pos.empty());
    // Without mouse tracking Qt delivers move events only while a button is held down, and the
    // canvas would not hear of plain hovering.
    EXPECT_TRUE(c.hasMouseTracking());
    // Qt fills the widget with the palette's Window colour before painting, so this flag and the
    // gray below together give the background seen around the picture.
    EXPECT_TRUE(c.autoFillBackground());
    EXPECT_EQ(c.palette().color(QPalette::Window), QColor(128, 128, 128));
    EXPECT_EQ(c.minimumSizeHint(), QWidget().minimumSizeHint());
}

// The canvas asks for no room of its image: a zoomed-in image would grow the
// window past the screen.
TEST(CanvasSizeHints, FollowNeitherThePixmapNorTheZoom) {
    // The cases put the scaled picture below, at and far beyond a usual screen: 4096 pixels at
    // scale 4.0 would be 16384 wide, and still the hints must equal those of a bare QWidget.
    const struct {
        QSize pixmap;
        double scale;
    } cases[] = {{{400, 300}, 1.0}, {{4096, 4096}, 0.5}, {{4096, 4096}, 4.0}};
    for (const auto& k : cases) {
        PieceViewerWidget c;
        c.pixmap = tarnel::paint::ShownImage(QImage(k.pixmap, QImage::Format_RGB32));
        c.scale = k.scale;
        EXPECT_EQ(c.minimumSizeHint(), QWidget().minimumSizeHint()) << k.pixmap.width() << " at " << k.scale;
        EXPECT_EQ(c.sizeHint(), QWidget().sizeHint()) << k.pixmap.width() << " at " << k.scale;
    }
}

// The view geometry of an 800 × 600 canvas.
struct GeometryCase {
    const char* name;
    // Size of the pixmap put in the canvas before the operation; with none the canvas has no
    // pixmap at all.
    std::optional<QSize> image;
    double scale;
    // The pan is in image pixels, not widget pixels: a widget position is (image position +
    // offset) * scale.
    QPointF offset;
    // Holds either a member function such as zoomIn or a lambda, both called with the canvas under
    // test.
    std::function<void(PieceViewerWidget&)> op;
    double expected_scale;
    QPointF expected_offset;
    // The signals expected from the operation, in order and complete; an empty list means that it
    // must emit none.
    std::vector<std::string> expected_log;
    // Left, top, right and bottom of the visible area in image pixels; when it is absent the
    // window is not checked.
    std::optional<std::vector<double>> expected_window;
};

// The limits are tested against the scale before the step and only in the direction of the zoom:
// 19.5 may still grow to 21.45, while at 20 zoomIn is refused and zoomOut works. A refused zoom
// leaves scale and pan alone but still emits rescaled(1.0).
TEST(CanvasViewGeometry, ZoomFitAndCentreCases) {
    using W = PieceViewerWidget;
    // The pan after zooming by f from scale s and no pan: the centre stays.
    const auto pan = [](double s, double f) {
        // The canvas shows 800 / s image pixels across before the zoom and 800 / (s * f) after it,
        // and half of the difference goes to each side. For s = 1 and f = 2 that is -0.5 * (800 -
        // 400) = -200 and -0.5 * (600 - 300) = -150.
        return QPointF(-0.5 * (800 / s - 800 / (s * f)), -0.5 * (600 / s - 600 / (s * f)));
    };
    // The screen fits start from scale 1, whatever the zoom was: from 2.5 the signal carries
    // 0.888..., which is 800 / 900, and not the ratio to 2.5. A picture larger than the canvas in
    // some direction takes the smaller ratio; 160 x 100, smaller both ways, takes 600 / 100 = 6
    // rather than 5, so its sides are cut off. resetImageToViewport also centres the picture: at
    // 800 / 900 the view is 675 image pixels high, which leaves (675 - 300) / 2 = 187.5 above it.
    const GeometryCase cases[] = {
        {"zoomIn refused at 20", {}, 20.0, {5, 6}, &W::zoomIn, 20.0, {5, 6}, {"rescaled(1.0)"}, {}},
        {"zoomOut allowed at 20", {}, 20.0, {0, 0}, &W::zoomOut, 20.0 / 1.1, pan(20.0, 1 / 1.1),
         {"rescaled(0.9090909090909091)"}, {}},
        {"zoomIn from 19.5 passes the limit", {}, 19.5, {0, 0}, &W::zoomIn, 21.45, pan(19.5, 1.1), {"rescaled(1.1)"}, {}},
        {"zoomIn refused at 21.45", {}, 21.45, {0, 0}, &W::zoomIn, 21.45, {0, 0}, {"rescaled(1.0)"}, {}},
        {"zoomOut from 0.01 allowed once", {}, 0.01, {0, 0}, &W::zoomOut, 0.01 / 1.1, pan(0.01, 1 / 1.1),
         {"rescaled(0.9090909090909091)"}, {}},
        {"zoomOut refused below 0.01", {}, 0.009, {0, 0}, &W::zoomOut, 0.009, {0, 0}, {"rescaled(1.0)"}, {}},
        {"zoomIn works below 0.01", {}, 0.009, {0, 0}, &W::zoomIn, 0.0099, pan(0.009, 1.1), {"rescaled(1.1)"}, {}},
        {"zoomBy 2 about the centre", {}, 1.0, {0, 0}, [](W& c) { c.zoomBy(2.0); }, 2.0, {-200, -150},
         {"rescaled(2.0)"}, std::vector<double>{200, 150, 600, 450}},
        {"zoomBy 1 changes nothing", {}, 1.5, {7, 8}, [](W& c) { c.zoomBy(1.0); }, 1.5, {7, 8}, {"rescaled(1.0)"}, {}},
        {"zoomBy 0 is refused", {}, 1.5, {7, 8}, [](W& c) { c.zoomBy(0.0); }, 1.5, {7, 8}, {"rescaled(1.0)"}, {}},
        {"zoomBy NaN is refused", {}, 1.5, {7, 8}, [](W& c) { c.zoomBy(std::nan("")); }, 1.5, {7, 8},
         {"rescaled(1.0)"}, {}},
        {"zoomReset keeps the pan", {}, 3.0, {10, 20}, &W::zoomReset, 1.0, {10, 20}, {}, {}},
        {"zoomToScreen 900 x 300", QSize(900, 300), 1.0, {0, 0}, &W::zoomToScreen, 800.0 / 900.0, {50, 37.5},
         {"rescaled(0.8888888888888888)"}, std::vector<double>{-50, -37.5, 850, 637.5}},
        {"zoomToScreen 160 x 100 covers", QSize(160, 100), 1.0, {0, 0}, &W::zoomToScreen, 6.0,
         {-333.3333333333333, -250}, {"rescaled(6.0)"}, std::vector<double>{333.3333333333333, 250, 466.66666666666663, 350}},
        {"zoomToScreen 800 x 600", QSize(800, 600), 2.0, {0, 0}, &W::zoomToScreen, 1.0, {0, 0}, {"rescaled(1.0)"}, {}},
        {"zoomToScreen 800 x 601", QSize(800, 601), 1.0, {0, 0}, &W::zoomToScreen, 600.0 / 601.0,
         {-0.5 * (800 - 800 / (600.0 / 601.0)), -0.5 * (600 - 601)}, {"rescaled(0.9983361064891847)"}, {}},
        {"zoomToScreen without a pixmap", {}, 3.0, {4, 5}, &W::zoomToScreen, 1.0, {4, 5}, {"rescaled(1.0)"}, {}},
        {"resetImageToViewport 900 x 300", QSize(900, 300), 2.5, {9, 9}, &W::resetImageToViewport, 800.0 / 900.0,
         {0, 187.5}, {"rescaled(0.8888888888888888)", "rescaled(1.0)"}, std::vector<double>{0, -187.5, 900, 487.5}},
        {"resetImageToViewport 160 x 100", QSize(160, 100), 1.0, {0, 0}, &W::resetImageToViewport, 6.0,
         {-13.333333333333329, 0}, {"rescaled(6.0)", "rescaled(1.0)"}, {}},
        {"resetImageToViewport without a pixmap", {}, 2.0, {3, 4}, &W::resetImageToViewport, 1.0, {3, 4},
         {"rescaled(1.0)"}, std::vector<double>{-3, -4, 797, 596}},
        {"window without an image", {}, 1.0, {0, 0}, [](W&) {}, 1.0, {0, 0}, {}, std::vector<double>{0, 0, 800, 600}},
    };
    for (const GeometryCase& k : cases) {
        SCOPED_TRACE(k.name);
        PieceViewerWidget c;
        c.resize(800, 600);
        if (k.image) c.pixmap = tarnel::paint::ShownImage(QImage(*k.image, QImage::Format_RGB32));
        c.scale = k.scale;
        // Scale and pan are written straight to the fields, so a case can begin in a state such as
        // 0.009 that the zoom steps themselves would refuse to go further from.
        c._pixmap_offset = k.offset;
        // The log is attached after the setup and right before the operation, so its lines belong
        // to the operation alone.
        SignalLog log(c);
        k.op(c);
        EXPECT_NEAR(c.scale, k.expected_scale, 1e-12);
        // The tolerance grows with the expected value but never falls below 1e-9, so an expected
        // pan of 0 still has some room for rounding.
        EXPECT_NEAR(c._pixmap_offset.x(), k.expected_offset.x(), 1e-9 * std::max(1.0, std::abs(k.expected_offset.x())));
        EXPECT_NEAR(c._pixmap_offset.y(), k.expected_offset.y(), 1e-9 * std::max(1.0, std::abs(k.expected_offset.y())));
        EXPECT_EQ(log.lines, k.expected_log);
        if (k.expected_window) {
            // The window is the negated pan plus the canvas size over the scale: a pan of (3, 4)
            // at scale 1 gives -3, -4, 797, 596.
            const auto w = c.getCurrentWindowCoords();
            // A wrong size ends the test here, before the loop indexes four elements.
            ASSERT_EQ(w.size(), 4u);
            for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(w[i], (*k.expected_window)[i], 1e-9) << i;
        }
    }
}

// With the pan of (-30, 12) at scale 1 the centre shows image point (430, 288). It must stay there
// through a zoom in and a zoom out that do not cancel, ending at 1.7 / 1.1, or about 1.545.
TEST(CanvasViewGeometry, ZoomKeepsTheImagePointUnderTheCentreAndMapsBothWays) {
    PieceViewerWidget c;
    c.resize(800, 600);
    c._pixmap_offset = QPointF(-30, 12);
    const QPointF centre(400, 300);
    const QPointF before = c.to_image(centre);
    c.zoomBy(1.7);
    c.zoomOut();
    EXPECT_NEAR(c.to_image(centre).x(), before.x(), 1e-9);
    EXPECT_NEAR(c.to_image(centre).y(), before.y(), 1e-9);
    EXPECT_NEAR(c.to_widget(c.to_image(QPointF(13, 17))).x(), 13, 1e-9);
    EXPECT_EQ(c._get_viewport_size(), QPointF(800 / c.scale, 600 / c.scale));
}

// The canvas is shown first because Qt sends no paint events to a hidden widget. zoomReset starts
// from the scale zoomIn left, so it does change the scale and still asks for no repaint; a caller
// that wants the result on screen must ask for one.
TEST(CanvasViewGeometry, ZoomRepaintsAndZoomResetDoesNot) {
    CountingCanvas c;
    c.resize(800, 600);
    show_and_settle(c);
    EXPECT_TRUE(repaints(c, [&] { c.zoomIn(); }));
    EXPECT_FALSE(repaints(c, [&] { c.zoomReset(); }));
}

// The fixture takes rows before columns, so (300, 900) becomes a pixmap 900 wide and 300 high. The
// earlier zoom of 3 must leave no trace in either scale or pan.
TEST(CanvasActivePiece, IsShownFittedAndCentredWhateverTheZoomWas) {
    PieceOnCochlea p(300, 900);
    PieceViewerWidget c;
    c.resize(800, 600);
    c.zoomBy(3.0);
    c.setActivePiece(p.piece);
    EXPECT_EQ(c.active_piece, p.piece);
    ASSERT_TRUE(c.pixmap);
    EXPECT_FALSE(c.image);  // no packed copy of the piece beside the pixmap
    EXPECT_EQ(c.pixmap->size(), QSize(900, 300));
    EXPECT_NEAR(c.scale, 800.0 / 900.0, 1e-12);
    EXPECT_NEAR(c._pixmap_offset.x(), 0.0, 1e-9);
    EXPECT_NEAR(c._pixmap_offset.y(), 187.5, 1e-9);
}

TEST(CanvasActivePiece, GotoCellKeepsTheZoomAndCentresTheFirstSelectedChild) {
    // The same box is given with its corners in both orders; its centre is (120, 60) either way,
    // so the centring may not rely on the first corner being the upper left one.
    for (const auto& box : {std::vector<double>{100, 40, 140, 80}, std::vector<double>{140, 80, 100, 40}}) {
        PieceOnCochlea p(300, 900);
        auto first = std::make_shared<Cell>(1, p.piece, 0.9, box, "OHC");
        // The second selected cell lies far off, centred at (510, 210), so centring on it or on
        // the mean of both would fail the checks.
        auto second = std::make_shared<Cell>(2, p.piece, 0.9, std::vector<double>{500, 200, 520, 220}, "OHC");
        p.piece->add_children({first, second});
        p.piece->set_selected_children({1, 2});
        PieceViewerWidget c;
        c.resize(800, 600);
        c.zoomBy(2.5);
        SignalLog log(c);
        c.setActivePiece(p.piece, true);
        EXPECT_NEAR(c.scale, 2.5, 1e-12);
        // At scale 2.5 the pan has to be 400 / 2.5 - 120 = 40 across and 300 / 2.5 - 60 = 60 down.
        EXPECT_NEAR((120 + c._pixmap_offset.x()) * c.scale, 400, 1e-9);
        EXPECT_NEAR((60 + c._pixmap_offset.y()) * c.scale, 300, 1e-9);
    }
}

// With no cell to go to, the middle of the picture, (450, 150), goes to the middle of the canvas.
// At scale 2 that is a pan of (-250, 0).
TEST(CanvasActivePiece, GotoCellWithoutASelectionKeepsTheZoomAndStaysCentred) {
    PieceOnCochlea p(300, 900);
    PieceViewerWidget c;
    c.resize(800, 600);
    c.zoomBy(2.0);
    c.setActivePiece(p.piece, true);
    EXPECT_NEAR(c.scale, 2.0, 1e-12);
    EXPECT_NEAR((450 + c._pixmap_offset.x()) * c.scale, 400, 1e-9);
    EXPECT_NEAR((150 + c._pixmap_offset.y()) * c.scale, 300, 1e-9);
}

TEST(CanvasActivePiece, NoPieceGivenChangesNothingAndSaysSo) {
    PieceOnCochlea p;
    PieceViewerWidget c;
    c.setActivePiece(p.piece);
    // The catcher is made just before the call with no piece, so the text it finds cannot come
    // from the first setActivePiece.
    StdoutCatcher out;
    c.setActivePiece(nullptr);
    EXPECT_EQ(c.active_piece, p.piece);
    EXPECT_NE(out.text().find("setActivePiece"), std::string::npos);
}

TEST(CanvasActivePiece, AdjustImageRebuildsThePixmapFromTheDisplayBuffer) {
    PieceOnCochlea p(20, 30);
    CountingCanvas c;
    c.resize(300, 200);
    c.setActivePiece(p.piece);
    show_and_settle(c);
    // Kept to show that rebuilding the pixmap does not fit the picture to the canvas again, which
    // would throw away the user's zoom.
    const double zoom = c.scale;
    auto brighter = ChannelAdjustment::piece_default(0);
    brighter->brightness = tarnel::Number(int64_t{50});
    brighter->contrast = tarnel::Number(int64_t{0});
    EXPECT_TRUE(repaints(c, [&] { c.adjustImage(brighter); }));
    EXPECT_EQ(p.piece->adjustments[0], brighter);
    const QImage shown = c.pixmap->toImage();
    EXPECT_EQ(qRed(shown.pixel(3, 3)), 60);  // 10 + 50 at contrast 0 (gain 1)
    // The adjustment is for channel 0 alone, so green keeps its value.
    EXPECT_EQ(qGreen(shown.pixel(3, 3)), 20);
    EXPECT_EQ(c.scale, zoom);
}

TEST(CanvasActivePiece, AdjustImageAndResetPixmapWithoutAPieceDoNothing) {
    CountingCanvas c;
    show_and_settle(c);
    EXPECT_FALSE(repaints(c, [&] { c.adjustImage(ChannelAdjustment::piece_default(0)); }));
    EXPECT_FALSE(repaints(c, [&] { c.resetPixmapFromActivePiece(); }));
    EXPECT_FALSE(c.pixmap);
}

// A canvas starts with live_eval_mode off, so this reset takes the path that clears both the live
// children and their candidates, while the piece's display buffer stays equal to what it was.
TEST(CanvasActivePiece, ResetPixmapOutsideLiveModeDropsLiveChildrenAndKeepsTheBuffer) {
    PieceOnCochlea p(20, 30);
    PieceViewerWidget c;
    c.setActivePiece(p.piece);
    p.piece->set_live_children({std::make_shared<Cell>(0, p.piece, 0.9, std::vector<double>{1, 1, 5, 5}, "OHC")});
    const tarnel::ImageArray buffer = p.piece->display_image_buffer();
    // The pixmap is dropped first, so the one found afterwards must have been built by the reset.
    c.pixmap.reset();
    c.resetPixmapFromActivePiece();
    EXPECT_TRUE(p.piece->live_children.empty());
    EXPECT_TRUE(p.piece->_candidate_live_children.empty());
    EXPECT_EQ(p.piece->display_image_buffer(), buffer);
    ASSERT_TRUE(c.pixmap);
    EXPECT_EQ(c.pixmap->size(), QSize(30, 20));
}

// The reset divides the state in two: what belongs to the piece and to unfinished input goes,
// while the user's zoom, mode and stroke stay for the next piece.
TEST(CanvasActivePiece, ResetImageViewerEmptiesTheViewerButKeepsZoomModeAndStyle) {
    PieceOnCochlea p;
    PieceViewerWidget c;
    c.resize(800, 600);
    c.setActivePiece(p.piece);
    c.enableSelectBoxMode();
    c.ihc_stroke = 7;
    c._synapse_pos_0 = {1, 2};
    const double zoom = c.scale;
    c.resetImageViewer();
    // The last drag position becomes empty here, whereas a new canvas starts with it at (0, 0);
    // code that reads it has to handle both.
    EXPECT_FALSE(c.active_piece || c.image || c.pixmap || c._last_drag_pos);
    EXPECT_EQ(c._pixmap_offset, QPointF(0, 0));
    EXPECT_EQ(c.scale, zoom);
    EXPECT_TRUE(c.select_cell_box_mode);
    EXPECT_EQ(c.ihc_stroke, 7);
    EXPECT_TRUE(c._synapse_pos_0.empty());
    EXPECT_FALSE(c.painter->isActive());
    EXPECT_EQ(c.sizeHint(), c.minimumSizeHint());
    EXPECT_EQ(c.minimumSizeHint(), QWidget().minimumSizeHint());
}

TEST(CanvasPicture, ShowsTheImageFittedAndCentredOverGray) {
    // Left half red, right half blue, 1600 × 300: fitted at 0.5 it is 800 × 150,
    // rows 225 to 375 of the canvas.
    const std::int64_t rows = 300, cols = 1600;
    std::vector<std::uint8_t> values(static_cast<std::size_t>(rows * cols * 3), 0);
    // The values are interleaved, three to a pixel, and each pixel sets one of them: index 0 for
    // red left of column 800, index 2 for blue from there on. Row 0, column 800 writes element 800
    // * 3 + 2 = 2402.
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t col = 0; col < cols; ++col)
            values[static_cast<std::size_t>((r * cols + col) * 3 + (col < cols / 2 ? 0 : 2))] = 255;
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(rows, cols, 3, std::move(values)), "p", 0,
                                         cochlea);
    PieceViewerWidget c;
    c.resize(800, 600);
    c.setActivePiece(piece);
    // grab() renders the widget into a pixmap at once, so the canvas need not be shown.
    const QImage shot = c.grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 300), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(600, 300), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(400, 100), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(400, 500), QColor(128, 128, 128));
    // The rows sampled lie about two pixels on either side of the picture's edges at 225 and 375,
    // so the result does not hang on how the edge rows themselves are blended.
    EXPECT_EQ(shot.pixelColor(200, 223), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(200, 227), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(700, 373), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(700, 377), QColor(128, 128, 128));
    // The canvas keeps its painter between frames, so each paint must end it; Qt allows only one
    // active painter on a device at a time.
    EXPECT_FALSE(c.painter->isActive());
}

}  // namespace
