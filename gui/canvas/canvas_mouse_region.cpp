// The evaluation region with the mouse: every press adds a vertex, a double
// click closes and tiles the polygon, and in edit mode a vertex is dragged
// and the polygon tiled again when it is dropped (on the piece the drag
// began on, whichever is shown by then). A new region replaces the
// piece's old one; the old one comes back when the new drawing is abandoned.
#include "gui/canvas.h"
#include "gui/canvas/canvas_mouse_support.h"
#include "utils/qt_guard.h"

namespace {

// A vertex is grabbed below this squared distance in image pixels over the zoom.
constexpr double vertex_reach = 200.0;

// Fewer vertices enclose no area.
constexpr std::size_t polygon_vertices = 3;

// Tiles a region by its piece's present size: tiled ones again (a size that
// gives no tiles keeps the old ones, as the piece's rule has it), untiled ones
// when the size tiles them.
void retile_kept_region(Piece& piece) {
    if (piece.eval_region_boxes.empty()) {
        piece.tile_untiled_eval_region();
        return;
    }
    tarnel::guarded("the evaluation region keeps its tiles", [&] { piece.set_xy_pixel_size(piece.pixel_size_xy); });
}

QPointF itself(const QPointF& p) { return p; }

}  // namespace

void PieceViewerWidget::_press_draw_eval_region(const QPointF& at, const QPointF& widget_at) {
    if (!active_piece) return;
    _eval_mouse_position = widget_at;
    if (!_is_drawing_eval_region) {
        _eval_region_before_drawing =
            EvalRegionBeforeDrawing{active_piece, active_piece->eval_region, active_piece->eval_region_boxes,
                                    active_piece->pixel_size_xy};
        if (!active_piece->eval_region.empty()) active_piece->clear_eval_region();
        _is_drawing_eval_region = true;
    }
    _mark_eval_region_unfinished();
    active_piece->eval_region.push_back(at);
    StateItem::changed();
}

void PieceViewerWidget::_move_draw_eval_region(const QPointF& widget_at) {
    if (active_piece && !active_piece->eval_region.empty()) _eval_mouse_position = widget_at;
}

void PieceViewerWidget::_double_click_eval_region() { _close_eval_region(); }

void PieceViewerWidget::_press_edit_eval_region(const QPointF& at) {
    if (!active_piece || active_piece->eval_region.empty()) return;
    const auto index =
        tarnel::canvas_mouse::nearest_vertex_within(active_piece->eval_region, at, vertex_reach / scale, itself);
    if (!index) return;
    _region_vertex_drag = RegionVertexDrag{active_piece, static_cast<std::size_t>(*index)};
    // The tiles of the old polygon go while the vertex moves.
    active_piece->set_eval_region_boxes({});
}

void PieceViewerWidget::_move_edit_eval_region(const QPointF& at) {
    if (!_region_vertex_drag) return;
    const std::shared_ptr<Piece> piece = _region_vertex_drag->piece.lock();
    // The drag writes only the region of the piece it began on: another piece shown ends it there.
    if (!piece || piece != active_piece) {
        _end_region_vertex_drag();
        return;
    }
    const std::size_t index = _region_vertex_drag->index;
    // The region may have been replaced under the drag.
    if (index >= piece->eval_region.size()) return;
    piece->eval_region[index] = at;
    StateItem::changed();
}

void PieceViewerWidget::_release_edit_eval_region() { _end_region_vertex_drag(); }

void PieceViewerWidget::_end_region_vertex_drag() {
    if (!_region_vertex_drag) return;
    const std::shared_ptr<Piece> piece = _region_vertex_drag->piece.lock();
    _region_vertex_drag.reset();
    if (piece) _tile_eval_region(*piece);
}

bool PieceViewerWidget::_eval_region_drawing_is_stray() const {
    if (!_eval_region_before_drawing || _eval_region_before_drawing->region.empty()) return false;
    return !active_piece || active_piece->eval_region.size() < polygon_vertices;
}

void PieceViewerWidget::_drop_eval_region_drawing() {
    // A vertex drag is not dropped: it ends as its release ends it.
    _end_region_vertex_drag();
    if (_is_drawing_eval_region && active_piece) active_piece->remove_eval_roi();
    _clear_eval_region_unfinished();
    _eval_mouse_position.reset();
    _is_drawing_eval_region = false;
    _restore_eval_region_before_drawing();
}

void PieceViewerWidget::_restore_eval_region_before_drawing(bool unless_active) {
    tarnel::canvas_mouse::put_back_kept(_eval_region_before_drawing, active_piece, unless_active,
                                        [](const std::shared_ptr<Piece>& piece, EvalRegionBeforeDrawing& kept) {
                                            piece->set_eval_region(std::move(kept.region));
                                            piece->set_eval_region_boxes(std::move(kept.tiles));
                                            // A size given meanwhile (UPDATE) tiles the region that
                                            // comes back by its rule, as it would have tiled it.
                                            if (piece->pixel_size_xy != kept.pixel_size) retile_kept_region(*piece);
                                        });
}

void PieceViewerWidget::_mark_eval_region_unfinished() {
    if (active_piece->eval_region_unfinished) return;
    active_piece->eval_region_unfinished = true;
    _eval_region_drawn_on.push_back(active_piece);
}

void PieceViewerWidget::_clear_eval_region_unfinished() {
    for (const auto& drawn_on : _eval_region_drawn_on)
        if (const auto piece = drawn_on.lock()) piece->eval_region_unfinished = false;
    _eval_region_drawn_on.clear();
}
