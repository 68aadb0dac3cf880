// Cell boxes with the mouse: dragging out a new ground-truth cell, and
// reshaping a cell's box by a corner, an edge or its centre. Boxes the user
// makes are kept with x0 <= x1 and y0 <= y1: the suppression of detector
// cells and the training boxes read them so.
#include <QRectF>

#include "gui/canvas.h"
#include "gui/canvas_mouse_support.h"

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
    if (!active_piece) return;
    _clear_cell_box_state();
    const double x = at.x(), y = at.y(), reach = grab_reach / scale;
    using tarnel::canvas_mouse::first_within;
    const auto grab = [this](const std::shared_ptr<Cell>& cell) {
        _cell_to_edit = cell;
        active_piece->deselect_all();
        cell->select();
        emit updated_state();
    };

    // A corner of any cell wins over every edge; the earlier cell wins over a nearer later one.
    if (auto cell = first_within<Cell>(active_piece->children, reach,
                                       [&](const Cell& c) { return c.dist_to_closest_corner(x, y).first; })) {
        _opposite_corner_of_editable_box = cell->get_opposite_corner_by_index(cell->dist_to_closest_corner(x, y).second);
        grab(cell);
        return;
    }
    if (auto cell = first_within<Cell>(active_piece->children, reach,
                                       [&](const Cell& c) { return c.dist_to_closest_edge(x, y).first; })) {
        _cell_held_edge = cell->dist_to_closest_edge(x, y).second;
        grab(cell);
        return;
    }
    // Only a cell already selected moves as a whole; the selection stays.
    for (const auto& child : active_piece->get_selected_children()) {
        auto cell = std::dynamic_pointer_cast<Cell>(child);
        if (cell && cell->dist_to_bbox_center(x, y) < reach) {
            _cell_bbox_start = cell->bbox;
            _cell_to_edit = cell;
            return;
        }
    }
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
}

void PieceViewerWidget::_release_edit_cell_box() {
    const std::shared_ptr<Cell> cell = _cell_to_edit;
    _clear_cell_box_state();
    // The cell has moved: its line to the frequency path must follow.
    if (cell) _refresh_lines_to_path(std::dynamic_pointer_cast<Piece>(cell->get_parent()));
}
