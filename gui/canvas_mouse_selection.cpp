// Selecting with the mouse: a click near a cell's box edge selects that cell
// (select-cell mode), and a rubber band selects the cells or the synapses
// inside it. Every selection replaces the piece's whole selection.
#include <QRectF>
#include <cmath>

#include "gui/canvas.h"
#include "gui/canvas_mouse_support.h"

namespace {

constexpr double click_reach = 200.0;   // screen pixels from a box edge
constexpr double smallest_band = 20.0;  // times the zoom, square image pixels

}  // namespace

void PieceViewerWidget::_press_select(const QPointF& at) {
    if (!active_piece) return;
    _select_region_corner_0 = at;
    if (!select_cell_box_mode) return;
    const double x = at.x(), y = at.y();
    auto cell = tarnel::canvas_mouse::first_within<Cell>(
        active_piece->children, click_reach / scale, [&](const Cell& c) { return c.dist_to_closest_edge(x, y).first; });
    if (!cell) return;
    active_piece->deselect_all();
    cell->select();
    emit updated_state();
}

void PieceViewerWidget::_move_select(const QPointF& at) {
    if (_select_region_corner_0) _select_region_corner_1 = at;
}

void PieceViewerWidget::_release_select(const QPointF& at) {
    if (!_select_region_corner_0) return;
    const QPointF first = *_select_region_corner_0;
    _select_region_corner_0.reset();
    _select_region_corner_1.reset();
    // A click, or a band too small to mean one, selects nothing.
    const QRectF band(first, at);
    if (!(std::abs(band.width() * band.height()) > smallest_band * scale) || !active_piece) return;
    active_piece->set_selected_from_regionbox(band.bottomLeft(), band.topRight(),
                                              select_cell_box_mode ? Piece::StateType::Cell
                                                                   : Piece::StateType::Synapse);
    emit selected_child_changed(active_piece->get_selected_children());
}
