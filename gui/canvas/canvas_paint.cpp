// The render frame of the canvas and its image layer.
#include <QPaintEvent>

#include "gui/canvas.h"
#include "gui/canvas/canvas_frame_cache.h"
#include "utils/qt_guard.h"

void PieceViewerWidget::paintEvent(QPaintEvent*) {
    // A frame that fails says so in one line and leaves the next frame free
    // to draw everything again.
    tarnel::guarded("paintEvent", [&] { _paint_frame(this); });
}

void PieceViewerWidget::_paint_frame(QPaintDevice* device) {
    painter = std::make_unique<QPainter>();
    struct End {
        QPainter& p;
        ~End() {
            if (p.isActive()) p.end();
        }
    } end{*painter};
    if (!painter->begin(device)) return;
    if (!_frame_cache) _frame_cache = std::make_unique<tarnel::paint::FrameCache>();
    if (const auto colours = _frame_cache->replay(
            *painter, size(), [&] { return _frame_view(); }, [&] { return _frame_inputs(); })) {
        // The kept frame is on the device; the layers' lasting effects follow.
        ihc_color = (*colours)[0];
        ohc_color = (*colours)[1];
        eval_region_color = (*colours)[2];
        painter->scale(scale, scale);
        if (active_piece || live_eval_mode) _calculate_center_ratio();
        painter->end();
        return;
    }
    painter->scale(scale, scale);

    // Later layers lie over earlier ones.
    if (active_piece && !live_eval_mode) {
        _paint_pixmap();
        _calculate_center_ratio();
        _paint_select_box();
        _paint_annotate_synapses();
        // A path being drawn shows whatever the hint says.
        if (render_hints.freq_region || !_freq_path_buffer.empty()) {
            _paint_freq_region();
            _paint_cell_to_freq_path();
        }
        if (annotate_cell_box_mode || annotate_synapse_mode) {
            _paint_center_cross();
            _paint_cell_annotation_boxes();
            // Again, so that the synapse being drawn lies over the cross-hair.
            _paint_annotate_synapses();
        }
        if (render_hints.diagnostic) _paint_cell_diagnostic();
        if (render_hints.synapse) _paint_synapses();
        if (render_hints.box) _paint_bboxes();
        // A region being drawn or edited shows whatever the hint says.
        if (render_hints.eval_region || draw_eval_region_mode || edit_eval_region_mode) _paint_eval_region();
    } else if (live_eval_mode) {
        _paint_pixmap();
        _calculate_center_ratio();
        _paint_live_bboxes();
        _paint_live_region();
    }
    _paint_eval_window();
    _frame_cache->keep(*painter, {ihc_color, ohc_color, eval_region_color});
    painter->end();
}

void PieceViewerWidget::_paint_pixmap() {
    if (!pixmap) return;
    // One painter unit per image pixel: the frame's scaling zooms the image,
    // without smoothing, which would cost a pass over the whole pixmap.
    painter->drawPixmap(_pixmap_offset, *pixmap);
    painter->setClipping(true);
}

void PieceViewerWidget::_calculate_center_ratio() {
    if (!pixmap || pixmap->isNull()) return;
    const QPointF from_corner = _get_viewport_size() / 2.0 - _pixmap_offset;
    _current_center_ratio = QPointF(from_corner.x() / pixmap->width(), from_corner.y() / pixmap->height());
}
