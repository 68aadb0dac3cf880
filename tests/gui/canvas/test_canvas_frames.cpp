// Whatever sequence of drags, wheel notches, the fit, 4x zooms, CELL
// THRESHOLD and NMS steps, brightness and contrast steps, pointer moves and
// clicks that select a box led to it, a shown canvas shows the frame a fresh
// canvas draws cold for the same view (once adjusted, from the finished
// adjustment), pixel for pixel: on dense and sparse scenes, at several canvas
// sizes, with labels on and off, pens of 1 to 4 screen pixels, in the MOVE,
// box drawing, box edit and select-cell modes, at the screen's device pixel ratio (the test runs again on
// screens of ratios 1.25 to 3). Each run takes new seeds; TARNEL_CANVAS_SEED=s
// starts them at s, as a failure names it, and TARNEL_CANVAS_SOAK=n runs n
// times as many sequences.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/gui/canvas/frame_fixtures.h"
#include "gui/canvas/layer_bands.h"
#include "tests/gui/canvas/frame_steps.h"
#include "tests/support/run_seed.h"

using namespace canvas_test;

namespace {

// The canvas at `zoom` times a screen pixel an image pixel from `offset`;
// at 0, fitted to the view.
void show_zoomed(ShownCanvas& shown, double zoom, QPointF offset) {
    PieceViewerWidget& c = *shown.canvas;
    c.resetImageToViewport();
    if (zoom > 0.0) {
        c.zoomBy(zoom / c.scale);
        c._pixmap_offset = offset;
        c.update();
    }
    shown.settle();
}

// Drags on from `at`, pressed there, by each of `moves` (device pixels):
// each frame is the one drawn cold.
void pans_show_cold_frames(ShownCanvas& shown, Mouse& mouse, QPointF& at, std::span<const QPoint> moves,
                           const std::string& what) {
    for (const QPoint& by : moves) {
        at += QPointF(by) / shown.ratio();
        mouse.move(at);
        EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(*shown.canvas)), "")
            << what << ", pan by " << by.x() << "," << by.y() << " device pixels, ratio " << shown.ratio();
    }
}

TEST(CanvasFrames, AnySequenceOfStepsShowsTheFrameDrawnCold) {
    run_sequences(
        {
            {dense_scene(), QSize(320, 240), true, Mode::move, {}},
            {dense_scene(), QSize(431, 317), false, Mode::box_drawing, {}},
            {sparse_scene(), QSize(431, 317), true, Mode::move, {}},
            {sparse_scene(), QSize(320, 240), false, Mode::box_drawing, {}},
            // Wide pens, and the selected boxes' handles.
            {dense_scene(), QSize(320, 240), false, Mode::move, strokes(2, 4, 3, 2)},
            {dense_scene(), QSize(431, 317), true, Mode::box_edit, strokes(3, 2, 2, 1)},
            {sparse_scene(), QSize(320, 240), false, Mode::box_edit, {}},
            {dense_scene(), QSize(320, 240), true, Mode::select, strokes(1, 3, 1, 1)},
        },
        20);
}

// Clicks that select a box, one after another with nothing between, in the
// box edit and the select-cell modes, with labels on and off, at the fit
// and zoomed (a click's box drawn anew only where the boxes whose selection
// changed reach): each shows the frame drawn cold.
TEST(CanvasFrames, ClicksThatSelectABoxShowTheFrameDrawnCold) {
    for (const double zoom : {0.0, 3.0}) {  // 0: the fit
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        run_sequences(
            {
                {dense_scene(), QSize(320, 240), false, Mode::box_edit, {}, zoom},
                {dense_scene(), QSize(431, 317), true, Mode::box_edit, strokes(3, 2, 2, 1), zoom},
                {sparse_scene(), QSize(431, 317), true, Mode::select, {}, zoom},
                {dense_scene(), QSize(320, 240), false, Mode::select, strokes(2, 4, 1, 1), zoom},
            },
            12, Reference::finished_pixels, true);
    }
}

// Pans by whole device pixels at the fit of the dense scene, with pens of 1
// to 4 screen pixels and the selected boxes' handles shown, at two sizes
// (zooms of 240 and 317 over 1024, which put the boxes' pen edges on
// different fractions of a pixel): each shows the frame drawn cold. The
// moves, of sizes up to 29 device pixels either way, take those edges
// across the powers of two the widget spans.
TEST(CanvasFrames, WholePixelPansAtTheFitShowTheFrameDrawnCold) {
    for (const QSize size : {QSize(320, 240), QSize(431, 317)})
        for (int stroke = 1; stroke <= 4; ++stroke) {
            ShownCanvas shown(dense_scene(), size, false);
            PieceViewerWidget& c = *shown.canvas;
            c.setRenderParams(strokes(stroke, stroke, stroke, stroke));
            enter(c, Mode::box_edit);
            c.resetImageToViewport();
            shown.settle();
            Mouse mouse(c);
            QPointF at = shown.at_device_pixels(size.width() / 2, size.height() / 2);
            mouse.press(at, Qt::RightButton);
            for (int k = 0; k < 8; ++k) {
                // Device pixels, back and forth about the fit.
                const int dx = (k % 2 ? -1 : 1) * (1 + (k * 7 + stroke * 5) % 29);
                const int dy = (k % 4 < 2 ? 1 : -1) * (1 + (k * 11 + stroke * 3) % 23);
                at += QPointF(dx, dy) / shown.ratio();
                mouse.move(at);
                EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(c)), "")
                    << size.width() << "x" << size.height() << ", pens of " << stroke << ", pan " << k << " by " << dx
                    << "," << dy << " device pixels, ratio " << shown.ratio();
            }
            mouse.release(at, Qt::RightButton);
        }
}

// Labels cut by their boxes at the widget's top and left edges, and cells
// whose boxes leave the view or come into it, with labels on, at the fit
// and zoomed in (where a label's box reaches ten image pixels past its
// centre, into view from a cell above or left of it): each pan by whole
// device pixels (along x, along y and both, each way) shows the frame drawn
// cold.
TEST(CanvasFrames, PansThatCutLabelsAtTheCornerShowTheFrameDrawnCold) {
    for (const double zoom : {0.0, 3.0}) {  // 0: the fit
        // Wide enough that the labels near the left edge reach no other.
        ShownCanvas shown(dense_scene(), QSize(640, 480), true);
        PieceViewerWidget& c = *shown.canvas;
        show_zoomed(shown, zoom, QPointF(-3.5, -2.25));
        Mouse mouse(c);
        QPointF at = shown.at_device_pixels(320, 240);
        mouse.press(at, Qt::RightButton);
        if (zoom == 0.0) {
            // The image's corner up and left of the widget's, its cells across both edges.
            at -= QPointF(120, 45) / shown.ratio();
            mouse.move(at);
        }
        EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(c)), "") << "zoom " << zoom << ", ratio " << shown.ratio();
        const QPoint moves[] = {{9, 0}, {-23, 0}, {0, 7}, {0, -19}, {13, 11}, {-5, -17}, {31, 0}, {0, 29}, {-25, -25}};
        pans_show_cold_frames(shown, mouse, at, moves, "zoom " + std::to_string(zoom));
        mouse.release(at, Qt::RightButton);
    }
}

// Labels of short and long ids and frequencies, cut by their boxes at the
// widget's top and left edges or wrapped there, on cells about the widget's
// top-left corner, some just out of view, at a seeded zoom: a seeded run of
// pans by whole device pixels along x, along y and both, each way, each
// shows the frame drawn cold. But at one zoom the widget lies in its
// window where its device pixels, and those the pans reach, lie between two
// powers of two; at that one, where the usual place has them cross many.
TEST(CanvasFrames, SeededPansOfLabelsCutAtTheCornerShowTheFrameDrawnCold) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE(testing::Message() << "TARNEL_CANVAS_SEED=" << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QSize size(640, 200);
    // The least power of two that takes the widget with room for the pans,
    // and a place a multiple of four pixels from the usual one, which
    // every ratio takes to whole device pixels.
    const double ratio = qApp->devicePixelRatio();
    const auto place_along = [&](int side, int usual) {
        double power = 1.0;
        while (power <= (side + 40) * ratio) power *= 2.0;
        return usual + 4 * static_cast<int>(std::ceil(((power + 40.0) / ratio - usual) / 4.0));
    };
    const QPoint place(place_along(size.width(), kCanvasPlace.x()), place_along(size.height(), kCanvasPlace.y()));
    for (const double zoom : {0.3, 0.7, 1.0, 2.5}) {
        auto cochlea = std::make_shared<Cochlea>(0, nullptr);
        auto piece = std::make_shared<Piece>(
            tarnel::ImageArray::from_values(1024, 1024, 3, std::vector<std::uint8_t>(1024 * 1024 * 3, 90)),
            "corner.tif", 0, cochlea);
        cochlea->add_child(piece);
        // The widget's corner at image pixel (300, 300); centres from 40
        // screen pixels left of and above it to 160 right of and below it,
        // or as far right as the widget along its top edge.
        const QPointF corner(300.0, 300.0);
        std::vector<StateItem::Ptr> cells;
        for (std::int64_t k = 0; k < 60; ++k) {
            const double cx = corner.x() + (unit(random) * (k % 2 ? 680.0 : 200.0) - 40.0) / zoom;
            const double cy = corner.y() + (unit(random) * (k % 2 ? 100.0 : 200.0) - 40.0) / zoom;
            const double w = 2.0 + unit(random) * 40.0, h = 2.0 + unit(random) * 40.0;
            const std::int64_t id = k % 3 == 0 ? 123456789012345 + k : k;
            auto cell = std::make_shared<Cell>(id, piece, 0.9,
                                               std::vector<double>{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2},
                                               random() % 2 ? "OHC" : "IHC");
            if (k % 2) cell->frequency = k % 4 == 1 ? 1.0 + unit(random) * 70.0 : 1e9 * unit(random);
            cells.push_back(cell);
        }
        piece->add_children(cells);
        ShownCanvas shown(piece, size, true, zoom == 1.0 ? kCanvasPlace : place);
        show_zoomed(shown, zoom, -corner);
        Mouse mouse(*shown.canvas);
        QPointF at = shown.at_device_pixels(size.width() / 2, size.height() / 2);
        mouse.press(at, Qt::RightButton);
        std::vector<QPoint> moves;
        for (int k = 0; k < 8; ++k) {
            const int dx = static_cast<int>(random() % 61) - 30, dy = static_cast<int>(random() % 61) - 30;
            const int axes = static_cast<int>(random() % 3);  // along x, along y, both
            const QPoint by(axes == 1 ? 0 : dx, axes == 0 ? 0 : dy);
            if (!by.isNull()) moves.push_back(by);
        }
        pans_show_cold_frames(shown, mouse, at, moves, "zoom " + std::to_string(zoom));
        mouse.release(at, Qt::RightButton);
    }
}

// Pans along one axis alone, with the long slanted lines to the path,
// boxes and the region's sides cut by the edges they run along: at the fit
// and zoomed in (4x and off the powers of two), on the scenes of long lines
// and of many boxes, each pan along x or along y shows the frame drawn cold.
TEST(CanvasFrames, PansAlongOneAxisShowTheFrameDrawnCold) {
    for (CellScene* scene : {&sparse_scene(), &dense_scene()})
        for (const double zoom : {0.0, 4.0, 2.7}) {  // 0: the fit
            ShownCanvas shown(*scene, QSize(431, 317), false);
            show_zoomed(shown, zoom, QPointF(-410.3, -377.6));
            Mouse mouse(*shown.canvas);
            QPointF at = shown.at_device_pixels(215, 158);
            mouse.press(at, Qt::RightButton);
            const QPoint moves[] = {{50, 0}, {-50, 0}, {-17, 0}, {0, 23}, {0, -41}, {33, 0}, {0, 9}};
            pans_show_cold_frames(shown, mouse, at, moves, scene->name + ", zoom " + std::to_string(zoom));
            mouse.release(at, Qt::RightButton);
        }
}

// Pans a rounding apart (a drag there and back sums its steps over the
// zoom) show the frame each draws cold: a label whose box, which grows with
// the pan, ends on a pixel's edge is cut as a cold frame cuts it at each.
TEST(CanvasFrames, PansARoundingApartShowTheSameFrame) {
    ShownCanvas shown(dense_scene(), QSize(320, 240), true);
    PieceViewerWidget& c = *shown.canvas;
    c.resetImageToViewport();
    const QPointF fit = c._pixmap_offset;
    const QPointF back(std::nextafter(std::nextafter(fit.x(), 1e9), 1e9), fit.y() - 4.2632564145606011e-14);
    for (const auto& [drawn, shown_at] : {std::pair{back, fit}, std::pair{fit, back}}) {
        // Drawn whole at one, then shown at the other.
        c._pixmap_offset = drawn;
        c.setRenderHint(RenderHintDict{true, false, true, true, true});
        shown.settle();
        c.setRenderHint(RenderHintDict{true, true, true, true, true});
        shown.settle();
        c._pixmap_offset = shown_at;
        c.update();
        EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(c)), "") << "ratio " << shown.ratio();
    }
}

// A cell whose centre lies more than ten image pixels left of (or above) the
// widget, zoomed out, has a label box of no width (or height) while its box
// still reaches into view: a threshold step that drops it, and one that
// takes it back, shows the frame drawn cold, its label's ink included.
TEST(CanvasFrames, AStepOverACellWhoseLabelBoxHasNoWidthShowsTheFrameDrawnCold) {
    struct Case {
        const char* what;
        double cx, cy;  // the stepped cell's centre, image pixels from the widget's corner
        double scale;
    };
    const Case cases[] = {
        {"left of the widget, far zoomed out", -30.0, 60.0, 0.08},
        {"just over ten pixels left", -10.5, 40.0, 0.5},
        {"above the widget", 60.0, -25.0, 0.08},
        {"left of and above the widget", -14.0, -12.0, 0.3},
        {"just within ten pixels left", -9.5, 40.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cochlea = std::make_shared<Cochlea>(0, nullptr);
        auto piece = std::make_shared<Piece>(
            tarnel::ImageArray::from_values(512, 512, 3, std::vector<std::uint8_t>(512 * 512 * 3, 90)), "edge.tif", 0,
            cochlea);
        cochlea->add_child(piece);
        const QPointF offset(-100.0, -100.0);  // the widget's corner at image pixel (100, 100)
        const double x = c.cx - offset.x(), y = c.cy - offset.y();
        // The stepped cell (score 0.5) between two the steps keep, whose
        // labels it lies over and under.
        piece->add_children({
            std::make_shared<Cell>(1, piece, 0.9, std::vector<double>{x - 60, y - 30, x + 20, y + 40}, "OHC"),
            std::make_shared<Cell>(2, piece, 0.5, std::vector<double>{x - 80, y - 70, x + 80, y + 70}, "IHC"),
            std::make_shared<Cell>(3, piece, 0.9, std::vector<double>{x - 40, y - 5, x + 90, y + 60}, "OHC"),
        });
        piece->set_thresholds({piece->nms_thr, 0.3});
        ShownCanvas shown(piece, QSize(320, 240), true);
        PieceViewerWidget& canvas = *shown.canvas;
        canvas.scale = c.scale;
        canvas._pixmap_offset = offset;
        canvas.update();
        shown.settle();
        for (const double thr : {0.6, 0.3}) {
            piece->set_thresholds({piece->nms_thr, thr});
            canvas.update();
            EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(canvas)), "")
                << "threshold " << thr << ", ratio " << shown.ratio();
        }
    }
}

// A canvas that counts the labels' steps drawn over kept labels.
struct CountingCanvas : PieceViewerWidget {
    CountingCanvas() : PieceViewerWidget(nullptr) {}
    using PieceViewerWidget::_most_bands;
    std::atomic<int> over_kept{0};
    void _paint_cell_diagnostic() override {
        if (const auto* band = tarnel::paint::band_now(); band && band->cells_from > 0) ++over_kept;
        PieceViewerWidget::_paint_cell_diagnostic();
    }
};

// At the fit of a piece of many cells, where a threshold step reaches most
// of the view and the layer over the aids starts from the labels kept after
// the step before, thresholds stepped up and down (a seeded walk of steps of
// many sizes, some taken back as a slider dragged back takes them) show the
// frame drawn cold, with the pens and modes a user picks, in bands and in one.
TEST(CanvasFrames, ThresholdStepsOverKeptLabelsShowTheFrameDrawnCold) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE(testing::Message() << "TARNEL_CANVAS_SEED=" << seed);
    struct Case {
        QSize size;
        Mode mode;
        RenderStyleDict style;
        int most_bands;
    };
    const Case cases[] = {
        {QSize(320, 240), Mode::move, {}, 8},
        {QSize(431, 317), Mode::box_edit, strokes(3, 2, 2, 1), 8},
        {QSize(320, 240), Mode::box_drawing, strokes(1, 4, 1, 3), 1},
    };
    std::mt19937 random(seed);
    const double sizes[] = {0.005, 0.01, 0.03, 0.1};
    for (const Case& c : cases) {
        CellScene scene("steps", 1024, 40, 40, CellScene::Layout::grid, seed);
        auto* canvas = new CountingCanvas;
        canvas->_most_bands = c.most_bands;
        ShownCanvas shown(scene.piece, c.size, true, kCanvasPlace, canvas);
        canvas->setRenderParams(c.style);
        enter(*canvas, c.mode);
        Piece& piece = *scene.piece;
        std::ostringstream log;
        double last_by = 0.0;
        for (int k = 0; k < 24; ++k) {
            // Half the time the step before taken back, else a step either way.
            const bool back = last_by != 0.0 && random() % 2 == 0;
            const double by = back ? -last_by : sizes[random() % 4] * (random() % 2 ? 1 : -1);
            const double thr = std::clamp(piece.cell_thr + by, 0.42, 0.95);
            last_by = thr - piece.cell_thr;
            log << " " << thr;
            piece.set_thresholds({piece.nms_thr, thr});
            canvas->update();
            const std::string differs = frame_difference(shown.on_screen(), cold_frame(*canvas));
            ASSERT_EQ(differs, "") << c.size.width() << "x" << c.size.height() << ", " << name_of(c.mode) << ", "
                                   << c.most_bands << " bands, ratio " << shown.ratio() << ", thresholds" << log.str();
        }
        EXPECT_GT(canvas->over_kept.load(), 0) << "no step drew over kept labels";
    }
}

}  // namespace

namespace {

// At the fit of a piece of many cells, where the labels are drawn in bands
// and a label drawn again is known by its text's stamp, cells whose type or
// frequency changed (a seeded choice, some changed and back again) show
// their new labels: each frame as drawn cold.
TEST(CanvasFrames, LabelTextsChangedAtTheFitShowTheFrameDrawnCold) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE(testing::Message() << "TARNEL_CANVAS_SEED=" << seed);
    CellScene scene("texts", 1024, 24, 24, CellScene::Layout::grid, seed);
    ShownCanvas shown(scene, QSize(320, 240), true);
    PieceViewerWidget& canvas = *shown.canvas;
    std::vector<Cell*> cells;
    for (const auto& [id, child] : scene.piece->children)
        if (auto* cell = dynamic_cast<Cell*>(child.get())) cells.push_back(cell);
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> any(0, cells.size() - 1);
    for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < 12; ++k) {
            Cell& cell = *cells[any(random)];
            if (k % 3 == 0) {
                cell.set_type(cell.type == "OHC" ? "IHC" : "OHC");
            } else {
                cell.frequency = k % 3 == 1 ? std::optional<double>(round + k * 1.25) : std::nullopt;
                StateItem::changed();
            }
        }
        canvas.update();
        EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(canvas)), "")
            << "round " << round << ", ratio " << shown.ratio();
    }
}

}  // namespace
