#pragma once
// Shared pieces of the painting tests: a canvas that logs the layers a frame
// runs and lets tests call each layer, recordings of a layer or a frame, and
// cells and synapses on a piece.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/canvas/canvas_fixtures.h"
#include "tests/gui/canvas/paint_recorder.h"
#include "utils/errors.h"

namespace canvas_test {

class PaintProbe : public PieceViewerWidget {
public:
    // In one band, so that the log is one frame's order.
    explicit PaintProbe(std::shared_ptr<Piece> piece = nullptr) : PieceViewerWidget(std::move(piece)) {
        _most_bands = 1;
    }
    using PieceViewerWidget::_current_center_ratio;
    using PieceViewerWidget::_paint_active_synapse;
    using PieceViewerWidget::_paint_center_cross_overlay;
    using PieceViewerWidget::_paint_current_mode;
    using PieceViewerWidget::_paint_frame;
    using PieceViewerWidget::_paint_pixmap_corner_coords_overlay;

    std::vector<std::string> layers;  // the layers run, in order
    std::string fail_in;              // a layer that raises a KeyError when it runs

#define TARNEL_LOGGED_LAYER(name)         \
    void name() override {                \
        log(#name);                       \
        PieceViewerWidget::name();        \
    }
    TARNEL_LOGGED_LAYER(_paint_pixmap)
    TARNEL_LOGGED_LAYER(_calculate_center_ratio)
    TARNEL_LOGGED_LAYER(_paint_select_box)
    TARNEL_LOGGED_LAYER(_paint_center_cross)
    TARNEL_LOGGED_LAYER(_paint_cell_annotation_boxes)
    TARNEL_LOGGED_LAYER(_paint_bboxes)
    TARNEL_LOGGED_LAYER(_paint_synapses)
    TARNEL_LOGGED_LAYER(_paint_annotate_synapses)
    TARNEL_LOGGED_LAYER(_paint_freq_region)
    TARNEL_LOGGED_LAYER(_paint_cell_to_freq_path)
    TARNEL_LOGGED_LAYER(_paint_eval_region)
    TARNEL_LOGGED_LAYER(_paint_eval_window)
    TARNEL_LOGGED_LAYER(_paint_live_bboxes)
    TARNEL_LOGGED_LAYER(_paint_live_region)
    TARNEL_LOGGED_LAYER(_paint_cell_diagnostic)
#undef TARNEL_LOGGED_LAYER

private:
    void log(const std::string& name) {
        layers.push_back(name);
        if (name == fail_in) throw tarnel::KeyError("'box'");
    }
};

// What `draw` puts on a device of `size` through the canvas's painter,
// begun and scaled by the canvas's zoom as a frame does.
inline std::vector<PaintOp> recorded(PaintProbe& c, const std::function<void()>& draw,
                                     QSize size = QSize(200, 100)) {
    RecordingDevice device(size);
    c.painter = std::make_unique<QPainter>();
    c.painter->begin(&device);
    c.painter->scale(c.scale, c.scale);
    draw();
    c.painter->end();
    return device.engine.ops;
}

// A whole frame on a recording device.
inline std::vector<PaintOp> recorded_frame(PaintProbe& c, QSize size = QSize(200, 100)) {
    RecordingDevice device(size);
    c._paint_frame(&device);
    return device.engine.ops;
}

// Only the operations of one kind.
inline std::vector<PaintOp> only(const std::vector<PaintOp>& ops, const std::string& kind) {
    std::vector<PaintOp> out;
    for (const auto& op : ops)
        if (op.kind == kind) out.push_back(op);
    return out;
}

inline std::shared_ptr<Cell> add_cell(const std::shared_ptr<Piece>& piece, std::int64_t id, std::vector<double> box,
                                      const std::string& type = "OHC") {
    auto cell = std::make_shared<Cell>(id, piece, 0.9, std::move(box), type);
    piece->add_child(cell);
    return cell;
}

inline std::shared_ptr<Synapse> add_synapse(const std::shared_ptr<Piece>& piece, std::int64_t id, double x0, double y0,
                                            double x1, double y1) {
    auto synapse = std::make_shared<Synapse>(x0, y0, x1, y1, id, piece);
    piece->add_child(synapse);
    return synapse;
}

// A canvas of `size` showing the piece at zoom `scale` with its image's
// corner at `offset` (painter units).
inline void show_at(PieceViewerWidget& c, const std::shared_ptr<Piece>& piece, double scale,
                    QPointF offset = QPointF(0, 0), QSize size = QSize(200, 100)) {
    c.resize(size);
    c.setActivePiece(piece);
    c.scale = scale;
    c._pixmap_offset = offset;
}

}  // namespace canvas_test
