// Cell boxes with the mouse: dragging out a new ground-truth cell, and
// reshaping a cell's box by a corner, an edge or its centre, which every way
// the reshaping ends records as its release does. Boxes the user
// makes are kept with x0 <= x1 and y0 <= y1: the suppression of detector
// cells and the training boxes read them so.
#include <QRectF>
#include <optional>

#include "gui/canvas.h"
#include "gui/canvas/canvas_mouse_support.h"

namespace {

// Screen pixels within which a corner, an edge or a centre is grabbed.
constexpr double grab_reach = 50.0;

}  // namespace

void PieceViewerWidget::_press_draw_cell_box(const QPointF& at) {
    if (!active_piece) return;
    _cell_box_corner_0 = at;
    // A corner left over from an interrupted drag would turn a plain click
    // into a box.
    _cell_box_corner_1.reset();
}

void PieceViewerWidget::_move_draw_cell_box(const QPointF& at) { _cell_box_corner_1 = at; }

void PieceViewerWidget::_release_draw_cell_box(const QPointF& at) {
    if (!_cell_box_corner_0 || !_cell_box_corner_1) return;
    const QPointF first = *_cell_box_corner_0;
    _cell_box_corner_0.reset();
    _cell_box_corner_1.reset();
    // A drag without width or height outlines no cell.
    if (first.x() == at.x() || first.y() == at.y() || !active_piece) return;
    const QRectF box = QRectF(first, at).normalized();
    addGTCellToParent(std::nullopt, std::vector<double>{box.left(), box.top(), box.right(), box.bottom()});
}

void PieceViewerWidget::_press_edit_cell_box(const QPointF& at) {
    // An edit whose release never came ends here as its release ends it;
    // the press reports the state.
    _end_cell_box_edit();
    if (!active_piece) return;
    const double x = at.x(), y = at.y(), reach = grab_reach / scale;
    using tarnel::canvas_mouse::first_cell_within;
    // Only cells near the press can be grabbed: found from the cell index,
    // in the piece's order, not by a walk over every child.
    const std::vector<const Cell*> near = tarnel::canvas_mouse::cells_near(_cell_index(), at, reach);
    // A corner of any cell goes before every edge, an edge before a centre;
    // each search takes the first cell within reach in the piece's order,
    // not the nearest, so that a corner is grabbed from on or inside it,
    // where its edges are always at least as near.
    if (const Cell* cell =
            first_cell_within(near, reach, [&](const Cell& c) { return c.dist_to_closest_corner(x, y).first; })) {
        _opposite_corner_of_editable_box = cell->get_opposite_corner_by_index(cell->dist_to_closest_corner(x, y).second);
        _grab_cell_alone(tarnel::canvas_mouse::held(cell));
        return;
    }
    if (const Cell* cell =
            first_cell_within(near, reach, [&](const Cell& c) { return c.dist_to_closest_edge(x, y).first; })) {
        _cell_held_edge = cell->dist_to_closest_edge(x, y).second;
        _grab_cell_alone(tarnel::canvas_mouse::held(cell));
        return;
    }
    // Only a cell already selected moves as a whole; the selection stays as it is.
    for (const auto& item : active_piece->get_selected_children()) {
        auto cell = std::dynamic_pointer_cast<Cell>(item);
        if (!cell || !(cell->dist_to_bbox_center(x, y) < reach)) continue;
        _cell_to_edit = cell;
        _cell_bbox_at_grab = cell->bbox;
        _cell_bbox_start = cell->bbox;
        return;
    }
}

void PieceViewerWidget::_grab_cell_alone(const std::shared_ptr<Cell>& cell) {
    _cell_to_edit = cell;
    _cell_bbox_at_grab = cell->bbox;
    _select_alone(*cell);
    emit updated_state();
}

void PieceViewerWidget::_move_edit_cell_box(const QPointF& at) {
    if (!_cell_to_edit) return;
    Cell& cell = *_cell_to_edit;
    const double x = at.x(), y = at.y();
    if (_opposite_corner_of_editable_box) {
        // The box spanned by the fixed corner and the pointer, on whichever side.
        const auto [ox, oy] = *_opposite_corner_of_editable_box;
        cell.bbox = {x, y, ox, oy};
        cell.score = 1.0;
        cell._correct_bbox_order();
    }
    if (_cell_held_edge) {
        const int edge = *_cell_held_edge;
        const bool along_x = edge % 2 == 0;
        cell.bbox.at(static_cast<std::size_t>(edge)) = along_x ? x : y;
        // Dragged past the opposite side, the edge becomes that side's element,
        // so the box stays in order and the opposite side stays where it was.
        const bool crossed = along_x ? cell.bbox[0] > cell.bbox[2] : cell.bbox[1] > cell.bbox[3];
        cell._correct_bbox_order();
        if (crossed) _cell_held_edge = (edge + 2) % 4;
    }
    if (_cell_bbox_start) {
        // The middle of the box at the press comes under the pointer; the size stays.
        const tarnel::Coords<4>& start = *_cell_bbox_start;
        const double dx = (start[0] + start[2]) / 2.0 - x;
        const double dy = (start[1] + start[3]) / 2.0 - y;
        cell.bbox = {start[0] - dx, start[1] - dy, start[2] - dx, start[3] - dy};
    }
    StateItem::changed();
}

void PieceViewerWidget::_release_edit_cell_box() { _end_cell_box_edit(); }

bool PieceViewerWidget::_end_cell_box_edit() {
    const std::shared_ptr<Cell> cell = _cell_to_edit;
    const bool changed = cell && _cell_bbox_at_grab && cell->bbox != *_cell_bbox_at_grab;
    _clear_cell_box_state();
    if (!changed) return false;
    // The table and the document tell a box the user reshaped by this mark.
    cell->set_as_edited();
    // The cell has moved: its line to the frequency path must follow, on
    // the piece it lies on, whichever is shown by now.
    _refresh_lines_to_path(std::dynamic_pointer_cast<Piece>(cell->get_parent()));
    return true;
}
