// The layers a frame draws, in order, as the steps of the kept layers.
#include "gui/canvas.h"

void PieceViewerWidget::_paint_under_aids() {
    _paint_under_image();
    _paint_under_marks();
}

void PieceViewerWidget::_paint_under_image() {
    if (active_piece || live_eval_mode) {
        _paint_pixmap();
        _calculate_center_ratio();
    }
}

void PieceViewerWidget::_paint_image_pixels() {
    if (active_piece || live_eval_mode) _paint_pixmap();
}

void PieceViewerWidget::_paint_under_marks() {
    _paint_marks_before_lines();
    _paint_cell_lines();
}

void PieceViewerWidget::_paint_marks_before_lines() {
    if (active_piece && !live_eval_mode) {
        _paint_select_box();
        _paint_annotate_synapses();
        // A path being drawn shows whatever the hint says.
        if (render_hints.freq_region || !_freq_path_buffer.empty()) _paint_freq_region();
    } else if (live_eval_mode) {
        _paint_live_bboxes();
        _paint_live_region();
    }
}

void PieceViewerWidget::_paint_cell_lines() {
    if (active_piece && !live_eval_mode && (render_hints.freq_region || !_freq_path_buffer.empty()))
        _paint_cell_to_freq_path();
}

void PieceViewerWidget::_paint_aids() {
    if (!active_piece || live_eval_mode || !(annotate_cell_box_mode || annotate_synapse_mode)) return;
    _paint_center_cross();
    _paint_cell_annotation_boxes();
    // Again, so that the synapse being drawn lies over the cross-hair.
    _paint_annotate_synapses();
}

void PieceViewerWidget::_paint_over_aids() {
    _paint_over_labels();
    _paint_over_cells();
    _paint_over_regions();
}

void PieceViewerWidget::_paint_over_labels() {
    if (active_piece && !live_eval_mode && render_hints.diagnostic) _paint_cell_diagnostic();
}

void PieceViewerWidget::_paint_over_cells() {
    if (!active_piece || live_eval_mode) return;
    if (render_hints.synapse) _paint_synapses();
    if (render_hints.box) _paint_bboxes();
}

void PieceViewerWidget::_paint_over_regions() {
    // A region being drawn or edited shows whatever the hint says.
    if (active_piece && !live_eval_mode &&
        (render_hints.eval_region || draw_eval_region_mode || edit_eval_region_mode))
        _paint_eval_region();
    _paint_eval_window();
}
