// Selecting with the mouse: a click inside or near a cell's box selects that
// cell (select-cell mode), and a rubber band selects the cells or the synapses
// inside it. Every selection replaces the piece's whole selection.
#include <QRectF>
#include <cmath>
#include <optional>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_mouse_support.h"

namespace {

constexpr double click_reach = 200.0;   // screen pixels from a box edge
constexpr double smallest_band = 20.0;  // times the zoom, square image pixels

}  // namespace

void PieceViewerWidget::_press_select(const QPointF& at) {
    if (!active_piece) return;
    _select_region_corner_0 = at;
    if (!select_cell_box_mode) return;
    const double x = at.x(), y = at.y(), reach = click_reach / scale;
    // Among the cells within reach (found from the cell index), one whose
    // box holds the click wins (the smallest of them), so a click inside a
    // small cell never picks a neighbour; otherwise the cell whose edge is
    // nearest.
    const Cell* cell = tarnel::canvas_mouse::best_cell_of(
        tarnel::canvas_mouse::cells_near(_cell_index(), at, reach),
        [&](const Cell& c) -> std::optional<std::pair<bool, double>> {
            const double d = c.dist_to_closest_edge(x, y).first;
            if (!(d < reach)) return std::nullopt;
            if (c.mouse_in_cell(x, y)) return std::pair{false, std::abs((c.bbox[2] - c.bbox[0]) * (c.bbox[3] - c.bbox[1]))};
            return std::pair{true, d};
        });
    if (!cell) return;
    _select_alone(*cell);
    emit updated_state();
}

void PieceViewerWidget::_select_alone(const Cell& cell) {
    // Two counts of the items' revision, the selection's alone: a frame
    // after them draws anew only where the selection's marks changed.
    const std::uint64_t before = StateItem::revision();
    active_piece->deselect_all();
    tarnel::canvas_mouse::held(&cell)->select();
    _selection_run.note(before, StateItem::revision(), 2);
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
