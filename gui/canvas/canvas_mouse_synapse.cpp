// Synapses with the mouse: a left drag draws one from the press to the
// release point; in edit mode a press near an end point of one of the
// piece's own synapses picks it and the end point follows the pointer.
#include "gui/canvas.h"
#include "gui/canvas/canvas_mouse_support.h"

namespace {

// The pick compares a squared distance in image pixels with this over the
// zoom, so the pick radius is the square root of that.
constexpr double pick_reach = 50.0;

}  // namespace

void PieceViewerWidget::_press_draw_synapse(const QPointF& at) {
    if (!active_piece) return;
    _synapse_pos_0 = {at.x(), at.y()};
    _synapse_pos_1 = {at.x(), at.y()};
}

void PieceViewerWidget::_move_draw_synapse(const QPointF& at) {
    if (!_synapse_pos_0.empty()) _synapse_pos_1 = {at.x(), at.y()};
}

void PieceViewerWidget::_release_draw_synapse(const QPointF& at) {
    if (_synapse_pos_0.empty()) return;
    const double x0 = _synapse_pos_0[0], y0 = _synapse_pos_0[1];
    _synapse_pos_0 = {};
    _synapse_pos_1 = {};
    if (active_piece) addSynapseToParent(x0, y0, at.x(), at.y());
}

void PieceViewerWidget::_press_edit_synapse(const QPointF& at) {
    // With the synapse layer hidden there is nothing to pick.
    if (!active_piece || !render_hints.synapse) return;
    const double x = at.x(), y = at.y();
    // Only the piece's own synapses, the first within reach in the piece's order.
    auto synapse = tarnel::canvas_mouse::first_within<Synapse>(
        active_piece->children, pick_reach / scale,
        [&](const Synapse& s) { return s.dist_to_closest_keypoint(x, y).first; });
    if (!synapse) return;
    _synapse_to_edit = synapse;
    _keypoint_index_of_edit = synapse->dist_to_closest_keypoint(x, y).second;
    active_piece->deselect_all();
    synapse->select();
    emit updated_state();
}

void PieceViewerWidget::_move_edit_synapse(const QPointF& at) {
    if (!_synapse_to_edit || !_keypoint_index_of_edit) return;
    if (*_keypoint_index_of_edit == 0) _synapse_to_edit->pos0 = {at.x(), at.y()};
    if (*_keypoint_index_of_edit == 1) _synapse_to_edit->pos1 = {at.x(), at.y()};
    StateItem::changed();
}

void PieceViewerWidget::_release_edit_synapse() {
    _synapse_to_edit.reset();
    _keypoint_index_of_edit.reset();
}
