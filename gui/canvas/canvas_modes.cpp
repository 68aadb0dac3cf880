// Interaction modes of the canvas: switching, announcing, and dropping or
// finishing the gesture under way.
#include <iostream>

#include "gui/canvas.h"
#include "utils/errors.h"

void PieceViewerWidget::_enable_mode(bool PieceViewerWidget::*flag, const std::function<void()>& between) {
    disableAllInteractivityModes();
    this->*flag = true;
    if (between) between();
    emitCurrentMode();
    update();
}

void PieceViewerWidget::enableMoveMode() { _enable_mode(&PieceViewerWidget::move_mode); }
void PieceViewerWidget::enableAnnotateCellBoxMode() { _enable_mode(&PieceViewerWidget::annotate_cell_box_mode); }
void PieceViewerWidget::enableEditCellBoxMode() { _enable_mode(&PieceViewerWidget::edit_cell_box_mode); }
void PieceViewerWidget::enableDrawEvalRegionMode() { _enable_mode(&PieceViewerWidget::draw_eval_region_mode); }
void PieceViewerWidget::enableSelectBoxMode() { _enable_mode(&PieceViewerWidget::select_cell_box_mode); }
void PieceViewerWidget::enableSelectSynapseMode() { _enable_mode(&PieceViewerWidget::select_synapse_mode); }
void PieceViewerWidget::enableEditSynapseMode() { _enable_mode(&PieceViewerWidget::edit_synapse_mode); }
void PieceViewerWidget::enableAnnotateSynapseMode() { _enable_mode(&PieceViewerWidget::annotate_synapse_mode); }
void PieceViewerWidget::enableAnnotateFreqMode() { _enable_mode(&PieceViewerWidget::annotating_freq_mode); }
void PieceViewerWidget::enableEditFreqMode() { _enable_mode(&PieceViewerWidget::edit_freq_mode); }

void PieceViewerWidget::enableEditEvalRegionMode() {
    _enable_mode(&PieceViewerWidget::edit_eval_region_mode, [this] {
        if (active_piece) active_piece->deselect();
    });
}

void PieceViewerWidget::enableLiveEvalmode() {
    _enable_mode(&PieceViewerWidget::live_eval_mode, [this] { emit liveUpdateRegionChanged(live_eval_square); });
}

const char* PieceViewerWidget::_mode_name() const {
    // Tested in this order; the first flag that is on names the mode.
    static const std::pair<bool PieceViewerWidget::*, const char*> modes[] = {
        {&PieceViewerWidget::move_mode, "MOVE"},
        {&PieceViewerWidget::annotate_cell_box_mode, "ANNOTATE CELL BBOX"},
        {&PieceViewerWidget::edit_cell_box_mode, "EDIT CELL BBOX"},
        {&PieceViewerWidget::draw_eval_region_mode, "DRAW EVAL REGION"},
        {&PieceViewerWidget::edit_eval_region_mode, "EDIT EVAL REGION"},
        {&PieceViewerWidget::select_cell_box_mode, "SELECT CELL"},
        {&PieceViewerWidget::select_synapse_mode, "SELECT SYNAPSE"},
        {&PieceViewerWidget::edit_synapse_mode, "EDIT SYNAPSE"},
        {&PieceViewerWidget::annotate_synapse_mode, "DRAW SYNAPSE"},
        {&PieceViewerWidget::live_eval_mode, "LIVE EVAL"},
        {&PieceViewerWidget::annotating_freq_mode, "DRAW FREQ PATH"},
        {&PieceViewerWidget::edit_freq_mode, "EDIT FREQ PATH"},
    };
    for (const auto& [flag, name] : modes)
        if (this->*flag) return name;
    return nullptr;
}

void PieceViewerWidget::emitCurrentMode() {
    const char* name = _mode_name();
    if (!name) throw tarnel::RuntimeError("UNKOWN MODE");
    emit modeChanged(QString(name) + " MODE");
}

void PieceViewerWidget::_clear_cell_box_state() {
    _cell_box_corner_0.reset();
    _cell_box_corner_1.reset();
    _cell_held_edge.reset();
    _cell_bbox_start.reset();
    _cell_bbox_at_grab.reset();
    _cell_to_edit.reset();
    _opposite_corner_of_editable_box.reset();
}

bool PieceViewerWidget::_tile_eval_region(Piece& piece) {
    if (piece.eval_region.empty()) {
        piece.set_eval_region_boxes({});
        return true;
    }
    try {
        piece.set_eval_region_boxes(piece.tile_eval_region());
        return true;
    } catch (const std::exception& e) {
        // Tiles of another polygon would be wrong: the region stays untiled.
        piece.set_eval_region_boxes({});
        std::cout << "the evaluation region could not be tiled: " << tarnel::error_kind(e) << ": " << e.what()
                  << std::endl;
        emit evalRegionNotTiled(QString::fromUtf8(e.what()));
        return false;
    }
}

void PieceViewerWidget::_close_eval_region() {
    _end_region_vertex_drag();
    _is_drawing_eval_region = false;
    _clear_eval_region_unfinished();
    _eval_mouse_position.reset();
    // The region drawn replaces the earlier one of its piece; a piece left
    // during the drawing gets its own back.
    _restore_eval_region_before_drawing(true);
    // A region drawn while no piece is shown has nothing to close.
    if (!active_piece) return;
    _tile_eval_region(*active_piece);
    emit updated_state();
}

void PieceViewerWidget::disableAllInteractivityModes() {
    move_mode = false;
    select_cell_box_mode = false;
    annotate_cell_box_mode = false;
    edit_cell_box_mode = false;
    draw_eval_region_mode = false;
    edit_eval_region_mode = false;
    live_eval_mode = false;
    select_synapse_mode = false;
    annotate_synapse_mode = false;
    edit_synapse_mode = false;
    annotating_freq_mode = false;
    edit_freq_mode = false;

    // A box being reshaped is recorded as its release records it, and the
    // state reported as the release reports it; a box being drawn is dropped.
    if (_end_cell_box_edit()) emit updated_state();
    _end_region_vertex_drag();
    if (_is_drawing_eval_region) {
        // A stray click over an earlier region gives that region back; a
        // polygon drawn is kept.
        if (_eval_region_drawing_is_stray()) {
            _drop_eval_region_drawing();
            emit updated_state();
        } else {
            _close_eval_region();
        }
    }
    _select_region_corner_0.reset();
    _select_region_corner_1.reset();
    _synapse_pos_0.clear();
    _synapse_pos_1.clear();
    if (!_freq_path_buffer.empty()) {
        _freq_path_buffer.clear();
        _restore_freq_path_before_drawing();
        emit tonotopyPathEdited(true);
    }
    _freq_path.clear();
    _freq_mouse_pos.clear();
    _end_freq_vertex_drag();
}

void PieceViewerWidget::toggleShowCellBoxesMode() {
    show_cell_boxes_mode = !show_cell_boxes_mode;
    emitCurrentMode();
    update();
}

void PieceViewerWidget::toggleShowCellTypeMode() {
    show_cell_type_mode = !show_cell_type_mode;
    emitCurrentMode();
    update();
}

void PieceViewerWidget::resetAllAnnotationState() {
    // A box being reshaped is recorded as a mode switch records it; a box
    // being drawn is dropped.
    if (_end_cell_box_edit()) emit updated_state();
    // A half-drawn region is dropped from the piece it was drawn on, which
    // gets its earlier region back; a vertex being dragged stays where the
    // drag left it and the region is tiled, as a mode switch leaves it.
    _drop_eval_region_drawing();
    _select_region_corner_0.reset();
    _select_region_corner_1.reset();
    _synapse_pos_0.clear();
    _synapse_pos_1.clear();
    // Likewise a half-drawn path.
    if (!_freq_path_buffer.empty()) _restore_freq_path_before_drawing();
    _freq_path_buffer.clear();
    _freq_mouse_pos.clear();
    // A vertex of the path being dragged stays where the drag left it, as a
    // mode switch leaves it: later moves no longer move it.
    _end_freq_vertex_drag();
    update();
}

void PieceViewerWidget::_end_drags_on_piece_left() {
    _end_freq_vertex_drag();
    _end_region_vertex_drag();
    if (_end_cell_box_edit()) emit updated_state();
    // A band started on the piece left would select on the next one.
    _select_region_corner_0.reset();
    _select_region_corner_1.reset();
    _synapse_pos_0.clear();
    _synapse_pos_1.clear();
}
