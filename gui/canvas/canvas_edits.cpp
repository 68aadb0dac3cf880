// Edits the canvas makes to its active piece: cells and synapses drawn by the
// user, deletion of the selection, and clearing or reversing the evaluation
// region and the frequency path.
#include <iostream>

#include "gui/canvas.h"
#include "state/cochlea.h"
#include "utils/errors.h"

std::int64_t PieceViewerWidget::_free_child_id(const Piece& piece) {
    std::int64_t id = 0;
    while (piece._candidate_children.contains(id)) ++id;
    return id;
}

void PieceViewerWidget::addGTCellToParent(std::optional<PathPoints> verticies, std::optional<std::vector<double>> bbox) {
    if (!_has_active_piece("addGTCellToParent")) return;
    const std::int64_t id = _free_child_id(*active_piece);
    auto cell = std::make_shared<Cell>(id, active_piece, 1.0, bbox.value_or(std::vector<double>{}), std::nullopt,
                                       std::nullopt, std::move(verticies));
    cell->setGroundTruth(true);
    cell->set_type(_cell_type);
    cell->set_creator("user");
    // The cell keeps a copy: the piece's records change as the display is adjusted.
    cell->set_image_adjustments_at_creation(active_piece->adjustments);
    active_piece->add_child(cell);
    active_piece->set_selected_children({cell->id});

    auto cochlea = std::dynamic_pointer_cast<Cochlea>(active_piece->get_parent());
    if (_frequency_services.assert_validity(cochlea).first) _frequency_services.assign_frequency(cell);

    emit selected_child_changed(active_piece->get_selected_children());
    emit updated_state();
}

void PieceViewerWidget::addSynapseToParent(double x0, double y0, double x1, double y1) {
    if (!_has_active_piece("addSynapseToParent")) return;
    const std::int64_t id = _free_child_id(*active_piece);
    auto synapse = std::make_shared<Synapse>(x0, y0, x1, y1, id, active_piece, std::any{}, 1.0);
    active_piece->add_child(synapse);
    active_piece->set_selected_children({synapse->id});
    emit selected_child_changed(active_piece->get_selected_children());
    emit updated_state();
}

void PieceViewerWidget::deleteActiveChildren() {
    if (!_has_active_piece("deleteActiveChildren")) return;
    const ChildList chosen = active_piece->get_selected_children();
    if (chosen.empty()) return;
    ChildList removed;
    try {
        for (const auto& child : chosen) {
            auto parent = child->get_parent();
            if (!parent) throw tarnel::RuntimeError(child->text_form() + " has no parent to be removed from");
            removed.push_back(parent->remove_child(child->id));
        }
    } catch (...) {
        // Whoever shows the children must still learn of those already gone.
        if (!removed.empty()) emit children_removed(removed);
        throw;
    }
    emit children_removed(removed);
}

void PieceViewerWidget::clearROI() {
    if (!_has_active_piece("clearROI")) return;
    active_piece->remove_eval_roi();
    // Cleared on purpose: no earlier region comes back when a drawing is dropped.
    _eval_region_before_drawing.reset();
    update();
}

void PieceViewerWidget::clearFreqPath() {
    if (!_has_active_piece("clearFreqPath")) return;
    active_piece->clear_freq_path();
    _freq_path.clear();
    _freq_path_buffer.clear();
    _freq_mouse_pos.clear();
    _freq_path_before_drawing.reset();
    update();
}

void PieceViewerWidget::reverseFreqPath() {
    // A path being drawn is not reversed; the view is repainted in every case.
    if (_has_active_piece("reverseFreqPath") && _freq_path_buffer.empty()) {
        // The reversed path keeps a dragged vertex where it is: the drag ends
        // first, so that what it made is checked before it is kept.
        _end_freq_vertex_drag();
        active_piece->reverse_freq_path();
        emit tonotopyPathEdited(true);
    }
    update();
}
