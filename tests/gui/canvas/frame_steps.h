#pragma once
// Random sequences of the user's steps on a shown canvas (drags, wheel
// notches, the fit, a 4× zoom, CELL THRESHOLD and NMS steps, brightness and
// contrast steps, pointer moves, labels switched on or off, clicks that select a box), each step's frame compared with the frame
// a fresh canvas draws cold for the same view (once adjusted, from the
// finished adjustment), in settings of scene, size, labels, mode and pens.
// Each run takes new seeds; TARNEL_CANVAS_SEED=s starts them at s, as a
// failure names it, and TARNEL_CANVAS_SOAK=n runs n times as many sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/gui/canvas/frame_fixtures.h"
#include "tests/support/run_seed.h"

namespace canvas_test {

// What the frame drawn cold shows of the piece: once adjusted, its display
// buffer with every adjustment finished, as 32-bit pixels; or, where such a
// copy of a large piece would cost too much, at every step the pixmap a
// fresh canvas makes of the piece as it stands (the adjustments going on in
// the background), with its own pixels for the engine.
enum class Reference { finished_pixels, piece_anew };

// One sequence of the user's steps on a shown canvas, each step's frame
// compared with the frame drawn cold.
class StepSequence {
public:
    StepSequence(ShownCanvas& shown, unsigned seed, Reference reference)
        : shown_(shown), mouse_(*shown.canvas), random_(seed), reference_(reference) {}

    // Runs `steps` random steps (with `clicks_only`, clicks that select a
    // box alone); false, having reported the first frame that differs with
    // the steps that led to it, where one does.
    bool run(int steps, bool clicks_only = false) {
        for (int k = 0; k < steps; ++k) {
            if (clicks_only)
                select();
            else
                take_a_step();
            const std::string differs = frame_difference(shown_.on_screen(), cold_frame(*shown_.canvas, reference()));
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
    QPointF anywhere() { return shown_.at_device_pixels(below(canvas().width()), below(canvas().height())); }

    // The pixmap the frame drawn cold shows (none: the shown canvas's).
    const tarnel::paint::ShownImage* reference() {
        if (reference_ == Reference::piece_anew) {
            tarnel::paint::ShownImage anew = tarnel::paint::ShownImage::of(canvas().active_piece);
            // Pixels for the engine apart from the shown canvas's, faulted in once.
            if (finished_) anew.keep_engine_pixels_of(*finished_);
            finished_ = std::move(anew);
            return &*finished_;
        }
        if (!adjusted_) return nullptr;
        // Made anew after each adjustment only.
        if (!finished_) finished_ = finished_display(*canvas().active_piece);
        return &*finished_;
    }

    void take_a_step() {
        switch (below(18)) {
            case 0:
            case 1:
            case 2: drag(false); break;
            case 3:
            case 4: drag(true); break;
            case 5:
            case 6: wheel(); break;
            case 7:
            case 8: threshold(); break;
            case 9: nms(); break;
            case 10: pointer(); break;
            case 11:
            case 12: adjust(); break;
            case 13: zoom_four_times(); break;
            case 14: switch_labels(); break;
            case 15:
            case 16: select(); break;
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
        for (int k = 0; k < steps; ++k) moves.emplace_back((below(83) - 41) / ratio, (below(83) - 41) / ratio);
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

    // DIAGNOSTIC switched on or off, as the render style panel switches it.
    void switch_labels() {
        RenderHintDict hints = canvas().render_hints;
        hints.diagnostic = !hints.diagnostic;
        log_ << "\n  labels " << (hints.diagnostic ? "on" : "off");
        canvas().setRenderHint(hints);
        shown_.settle();
    }

    // Four screen pixels an image pixel about a point anywhere on the image
    // (its edges included), as going to a cell does.
    void zoom_four_times() {
        const QSize side = canvas().pixmap ? canvas().pixmap->size() : QSize(1, 1);
        const QPointF at(below(side.width() + 1), below(side.height() + 1));
        log_ << "\n  4x about " << at.x() << "," << at.y();
        canvas().zoomBy(4.0 / canvas().scale);
        canvas()._pixmap_offset =
            QPointF(canvas().width() / 2.0 / canvas().scale - at.x(), canvas().height() / 2.0 / canvas().scale - at.y());
        canvas().update();
    }

    // Steps of the cell threshold, as the evaluation panel's slider gives
    // them while it is dragged, each painted.
    void threshold() {
        Piece& piece = *canvas().active_piece;
        const double sizes[] = {0.005, 0.01, 0.02, 0.05};
        const double by = sizes[below(4)] * (below(2) ? 1 : -1);
        const int steps = 1 + below(3);
        log_ << "\n  cell threshold";
        for (int k = 0; k < steps; ++k) {
            const double thr = std::clamp(piece.cell_thr + by, 0.42, 0.95);
            log_ << " " << thr;
            piece.set_thresholds({piece.nms_thr, thr});
            canvas().update();
            shown_.settle();
        }
    }

    // A step of the NMS threshold, as the evaluation panel's slider gives it.
    void nms() {
        Piece& piece = *canvas().active_piece;
        const double by = (below(2) ? 1 : -1) * 0.05 * (1 + below(3));
        const double thr = std::clamp(piece.nms_thr + by, 0.1, 0.9);
        log_ << "\n  NMS threshold " << thr;
        piece.set_thresholds({thr, piece.cell_thr});
        canvas().update();
    }

    // Steps of a channel's brightness and contrast, as the adjustment
    // panel gives them with INSTANT APPLY while a slider is dragged, each
    // painted; the rest of the display follows in the background while the
    // next steps are taken.
    void adjust() {
        const int channel = below(static_cast<int>(canvas().active_piece->image.channels())), records = 1 + below(3);
        log_ << "\n  channel " << channel << " brightness/contrast";
        for (int k = 0; k < records; ++k) {
            auto record = ChannelAdjustment::piece_default(channel);
            record->brightness = tarnel::Number(below(121) - 60);
            record->contrast = tarnel::Number(below(81) - 40);
            log_ << " " << record->brightness.as_integer() << "/" << record->contrast.as_integer();
            canvas().adjustImage(record);
            shown_.settle();
        }
        adjusted_ = true;
        finished_.reset();
    }

    // Clicks with the left button, each painted: in the box edit and the
    // select-cell modes, on or beside a corner of a cell in view (or
    // anywhere), which selects a box near it; in the other modes a child
    // is selected as the outline selects it.
    void select() {
        const int clicks = 1 + below(3);
        log_ << "\n  select:";
        for (int k = 0; k < clicks; ++k) {
            if (canvas().edit_cell_box_mode || canvas().select_cell_box_mode) {
                const QPointF at = below(5) ? near_a_corner() : anywhere();
                log_ << " click " << at.x() << "," << at.y();
                mouse_.click(at);
            } else {
                Piece& piece = *canvas().active_piece;
                const auto child = std::next(piece.children.begin(), below(static_cast<int>(piece.children.size())))->second;
                log_ << " child " << child->id;
                piece.deselect_all();
                child->select();
                canvas().update();
            }
            shown_.settle();
        }
    }

    // A point of the widget at whole device pixels within a few of a corner
    // of a cell that has one in view; anywhere where none has.
    QPointF near_a_corner() {
        std::vector<QPointF> corners;
        const QRectF widget(QPointF(0, 0), QSizeF(canvas().size()));
        for (const auto& [id, child] : canvas().active_piece->children)
            if (const auto* cell = dynamic_cast<const Cell*>(child.get()))
                for (const auto& [x, y] : cell->_get_bbox_corners())
                    if (const QPointF at = canvas().to_widget(QPointF(x, y)); widget.contains(at)) corners.push_back(at);
        if (corners.empty()) return anywhere();
        const QPointF at = corners[static_cast<std::size_t>(below(static_cast<int>(corners.size())))] +
                           QPointF(below(7) - 3, below(7) - 3);
        return shown_.at_device_pixels(std::clamp(at.x(), 0.0, canvas().width() - 1.0),
                                       std::clamp(at.y(), 0.0, canvas().height() - 1.0));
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
    const Reference reference_;
    bool adjusted_ = false;
    std::optional<tarnel::paint::ShownImage> finished_;
};

// The canvas's modes the sequences run in; a drag pans with the right
// button where the left one draws or edits.
enum class Mode { move, box_drawing, box_edit, select };

inline void enter(PieceViewerWidget& canvas, Mode mode) {
    if (mode == Mode::box_drawing) canvas.enableAnnotateCellBoxMode();
    if (mode == Mode::box_edit) canvas.enableEditCellBoxMode();
    if (mode == Mode::select) canvas.enableSelectBoxMode();
}

inline const char* name_of(Mode mode) {
    return mode == Mode::move          ? "MOVE mode"
           : mode == Mode::box_drawing ? "box drawing mode"
           : mode == Mode::box_edit    ? "box edit mode"
                                       : "select-cell mode";
}

// The render style with every stroke given (screen pixels), as the render
// style panel sets them.
inline RenderStyleDict strokes(int ihc, int ohc, int freq_line, int eval_region) {
    RenderStyleDict style;
    style.ihc_stroke = ihc;
    style.ohc_stroke = ohc;
    style.freq_line_stroke = freq_line;
    style.eval_region_stroke = eval_region;
    return style;
}

// A shown canvas on a scene, as the sequences meet it.
struct Setting {
    CellScene& scene;
    QSize size;
    bool labels;
    Mode mode;
    RenderStyleDict style;
    double zoom = 0.0;  // screen pixels an image pixel about the image's middle; 0: the fit
};

// A sequence of `steps` in each of `settings` (TARNEL_CANVAS_SOAK=n: n
// rounds of them), each on a new seed, the shared scene put back as it was
// after each; with `clicks_only`, of clicks that select a box alone.
inline void run_sequences(const std::vector<Setting>& settings, int steps,
                          Reference reference = Reference::finished_pixels, bool clicks_only = false) {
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
                                            << ", zoom " << s.zoom
                                            << ", ratio " << shown.ratio());
            enter(*shown.canvas, s.mode);
            if (s.zoom > 0.0) {
                PieceViewerWidget& c = *shown.canvas;
                c.zoomBy(s.zoom / c.scale);
                const QPointF middle(c.active_piece->image.cols() / 2.0, c.active_piece->image.rows() / 2.0);
                c._pixmap_offset = QPointF(c.width() / 2.0 / c.scale, c.height() / 2.0 / c.scale) - middle;
                shown.settle();
            }
            Piece& piece = *s.scene.piece;
            const ThresholdPair thresholds{piece.nms_thr, piece.cell_thr};
            const tarnel::ImageArray display = piece.display_image_buffer();
            const ChannelAdjustmentList adjustments = piece.adjustments;
            const auto channels = piece._display_channels;
            const std::vector<std::int64_t> selected = piece.selected;
            StepSequence(shown, seed++, reference).run(steps, clicks_only);
            piece.selected = selected;
            piece.set_thresholds(thresholds);
            // The shared scene as it was: finished, then put back.
            piece.display_image_buffer();
            piece._display_image_buffer = display;
            piece.adjustments = adjustments;
            piece._display_channels = channels;
        }
}

}  // namespace canvas_test
