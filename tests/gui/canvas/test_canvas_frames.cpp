// Whatever sequence of drags, wheel notches, threshold steps, brightness and
// contrast steps and pointer moves led to it, a shown canvas shows the frame
// a fresh canvas draws cold for the same view (once adjusted, from the
// finished adjustment), pixel for pixel: on dense and sparse scenes, at several
// canvas sizes, with labels on and off, pens of 1 to 4 screen pixels, in the
// MOVE, box drawing and box edit modes, at the screen's device pixel ratio
// (the test runs again on screens of ratios 1.25 to 3). Each run takes new
// seeds; TARNEL_CANVAS_SEED=s starts them at s, as a failure names it, and
// TARNEL_CANVAS_SOAK=n runs n times as many sequences.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/gui/canvas/frame_fixtures.h"
#include "tests/support/run_seed.h"

using namespace canvas_test;

namespace {

// One sequence of the user's steps on a shown canvas, each step's frame
// compared with the frame drawn cold.
class StepSequence {
public:
    StepSequence(ShownCanvas& shown, unsigned seed) : shown_(shown), mouse_(*shown.canvas), random_(seed) {}

    // Runs `steps` random steps; false, having reported the first frame that
    // differs with the steps that led to it, where one does.
    bool run(int steps) {
        for (int k = 0; k < steps; ++k) {
            take_a_step();
            // Once adjusted, against the image as the finished adjustment shows it.
            const std::string differs = frame_difference(shown_.on_screen(), cold_frame(*shown_.canvas, adjusted_));
            if (!differs.empty()) {
                ADD_FAILURE() << "after step " << k << ": " << differs << "\nsteps:" << log_.str();
                return false;
            }
        }
        return true;
    }

private:
    PieceViewerWidget& canvas() { return *shown_.canvas; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // A point of the widget, at whole device pixels.
    QPointF anywhere() {
        return shown_.at_device_pixels(below(canvas().width()), below(canvas().height()));
    }

    void take_a_step() {
        switch (below(12)) {
            case 0:
            case 1:
            case 2: drag(false); break;
            case 3:
            case 4: drag(true); break;
            case 5:
            case 6: wheel(); break;
            case 7: threshold(); break;
            case 8: pointer(); break;
            case 9:
            case 10: adjust(); break;
            default:
                log_ << "\n  fit to window";
                canvas().resetImageToViewport();
        }
    }

    // A drag of the view of many steps of odd sizes, and as many back where
    // it is a round trip; in the box drawing mode with the right button.
    void drag(bool round_trip) {
        const Qt::MouseButton button = canvas().move_mode ? Qt::LeftButton : Qt::RightButton;
        const double ratio = shown_.ratio();
        QPointF at = anywhere();
        std::vector<QPointF> moves;
        const int steps = 1 + below(12);
        for (int k = 0; k < steps; ++k)
            moves.emplace_back((below(83) - 41) / ratio, (below(83) - 41) / ratio);
        log_ << "\n  " << (round_trip ? "round trip" : "drag") << " from " << at.x() << "," << at.y() << " by";
        for (const QPointF& m : moves) log_ << " " << m.x() << "," << m.y();
        mouse_.press(at, button);
        for (const QPointF& m : moves) {
            at += m;
            mouse_.move(at);
            shown_.settle();
        }
        if (round_trip)
            for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
                at -= *m;
                mouse_.move(at);
                shown_.settle();
            }
        mouse_.release(at, button);
    }

    // Notches in or out, each painted, kept within a range of zooms from
    // below the fit to several screen pixels an image pixel.
    void wheel() {
        const bool in = canvas().scale < 0.1 || (canvas().scale < 8.0 && below(3) > 0);
        const int notches = 1 + below(4);
        log_ << "\n  " << notches << " wheel notches " << (in ? "in" : "out");
        for (int k = 0; k < notches; ++k) {
            mouse_.wheel(in ? -120 : 120);
            shown_.settle();
        }
    }

    // A step of the cell threshold, as the evaluation panel's slider gives it.
    void threshold() {
        Piece& piece = *canvas().active_piece;
        const double steps[] = {0.005, 0.01, 0.02, 0.05};
        const double by = steps[below(4)] * (below(2) ? 1 : -1);
        const double thr = std::clamp(piece.cell_thr + by, 0.42, 0.95);
        log_ << "\n  cell threshold " << thr;
        piece.set_thresholds({piece.nms_thr, thr});
        canvas().update();
    }

    // A step of a channel's brightness or contrast, as the adjustment
    // panel gives it with INSTANT APPLY; the rest of the display follows
    // in the background while the next steps are taken.
    void adjust() {
        auto record = ChannelAdjustment::piece_default(below(3));
        record->brightness = tarnel::Number(below(121) - 60);
        record->contrast = tarnel::Number(below(81) - 40);
        log_ << "\n  channel " << record->channel << " brightness " << record->brightness.as_integer() << " contrast "
             << record->contrast.as_integer();
        canvas().adjustImage(record);
        adjusted_ = true;
    }

    // Moves of the pointer without a button.
    void pointer() {
        const int moves = 1 + below(5);
        log_ << "\n  pointer moves:";
        for (int k = 0; k < moves; ++k) {
            const QPointF at = anywhere();
            log_ << " " << at.x() << "," << at.y();
            mouse_.move(at);
            shown_.settle();
        }
    }

    ShownCanvas& shown_;
    Mouse mouse_;
    std::mt19937 random_;
    std::ostringstream log_;
    bool adjusted_ = false;
};

// The canvas's modes the sequences run in; a drag pans with the right
// button where the left one draws or edits.
enum class Mode { move, box_drawing, box_edit };

void enter(PieceViewerWidget& canvas, Mode mode) {
    if (mode == Mode::box_drawing) canvas.enableAnnotateCellBoxMode();
    if (mode == Mode::box_edit) canvas.enableEditCellBoxMode();
}

const char* name_of(Mode mode) {
    return mode == Mode::move ? "MOVE mode" : mode == Mode::box_drawing ? "box drawing mode" : "box edit mode";
}

// The render style with every stroke given (screen pixels), as the render
// style panel sets them.
RenderStyleDict strokes(int ihc, int ohc, int freq_line, int eval_region) {
    RenderStyleDict style;
    style.ihc_stroke = ihc;
    style.ohc_stroke = ohc;
    style.freq_line_stroke = freq_line;
    style.eval_region_stroke = eval_region;
    return style;
}

TEST(CanvasFrames, AnySequenceOfStepsShowsTheFrameDrawnCold) {
    struct Setting {
        CellScene& scene;
        QSize size;
        bool labels;
        Mode mode;
        RenderStyleDict style;
    };
    const Setting settings[] = {
        {dense_scene(), QSize(320, 240), true, Mode::move, {}},
        {dense_scene(), QSize(431, 317), false, Mode::box_drawing, {}},
        {sparse_scene(), QSize(431, 317), true, Mode::move, {}},
        {sparse_scene(), QSize(320, 240), false, Mode::box_drawing, {}},
        // Wide pens, and the selected boxes' handles.
        {dense_scene(), QSize(320, 240), false, Mode::move, strokes(2, 4, 3, 2)},
        {dense_scene(), QSize(431, 317), true, Mode::box_edit, strokes(3, 2, 2, 1)},
    };
    const int rounds = std::max(1, tarnel::testing::number_from_environment("TARNEL_CANVAS_SOAK", 1));
    const unsigned first = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    unsigned seed = first;
    for (int round = 0; round < rounds; ++round)
        for (const Setting& s : settings) {
            ShownCanvas shown(s.scene, s.size, s.labels);
            shown.canvas->setRenderParams(s.style);
            SCOPED_TRACE(testing::Message() << "again with TARNEL_CANVAS_SEED=" << first << "; seed " << seed << ", "
                                            << s.scene.name << ", " << s.size.width() << "x" << s.size.height()
                                            << (s.labels ? ", labels" : "") << ", " << name_of(s.mode)
                                            << ", strokes " << s.style.ihc_stroke << "/" << s.style.ohc_stroke
                                            << ", ratio " << shown.ratio());
            enter(*shown.canvas, s.mode);
            const double threshold = s.scene.piece->cell_thr;
            const tarnel::ImageArray display = s.scene.piece->display_image_buffer();
            const ChannelAdjustmentList adjustments = s.scene.piece->adjustments;
            const auto channels = s.scene.piece->_display_channels;
            StepSequence(shown, seed++).run(20);
            s.scene.piece->set_thresholds({s.scene.piece->nms_thr, threshold});
            // The shared scene as it was: finished, then put back.
            s.scene.piece->display_image_buffer();
            s.scene.piece->_display_image_buffer = display;
            s.scene.piece->adjustments = adjustments;
            s.scene.piece->_display_channels = channels;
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

// Pans a rounding apart (a drag there and back sums its steps over the
// zoom) share the kept layers, and show the frame either draws cold: a
// label whose box, which grows with the pan, ends on a pixel's edge is cut
// alike at both.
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

}  // namespace
