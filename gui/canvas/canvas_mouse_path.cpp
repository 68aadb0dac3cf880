// The frequency path with the mouse: every press adds a vertex, a double
// click hands the path to the piece, and in edit mode a vertex is dragged,
// on the piece the drag began on and no other.
// Whenever the path changes the cells' lines to it are computed again; a
// new path replaces the piece's old one, which comes back when the new
// drawing is abandoned. A drawing or a drag that ends on a path the saved
// document could not hold is refused, and the earlier path comes back.
#include <optional>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_mouse_support.h"
#include "platform/frequency_path.h"
#include "utils/errors.h"

namespace {

// A vertex is picked below this squared distance in image pixels over the zoom.
constexpr double vertex_reach = 200.0;

QPointF point_of(const tarnel::frequency::PathPoint& v) { return QPointF(v[0], v[1]); }

// Why the saved document's reader would refuse `path` (it checks that the
// path can be sampled), as a sentence for the status line; none when it
// would take it.
std::optional<QString> refusal_of(const Piece::Path& path) {
    try {
        tarnel::frequency::check_path(path);
        return std::nullopt;
    } catch (const tarnel::ValueError& e) {
        return QString("The earlier path is kept: %1").arg(QString::fromUtf8(e.what()));
    }
}

}  // namespace

void PieceViewerWidget::_refresh_lines_to_path(const std::shared_ptr<Piece>& piece) {
    if (!piece || !piece->freq_path || piece->freq_path->empty()) return;
    piece->set_freq_path(Piece::Path(*piece->freq_path));
}

void PieceViewerWidget::_press_draw_freq_path(const QPointF& at) {
    if (!active_piece) return;
    if (_freq_path_buffer.empty()) {
        // The first vertex of a new path: the old one is no longer shown, but
        // its cells keep their lines until the new path is finished.
        _freq_path_before_drawing = FreqPathBeforeDrawing{active_piece, active_piece->freq_path};
        if (active_piece->freq_path && !active_piece->freq_path->empty()) active_piece->freq_path = Piece::Path{};
        StateItem::changed();
    }
    _freq_path_buffer.push_back({at.x(), at.y()});
}

void PieceViewerWidget::_move_draw_freq_path(const QPointF& at) { _freq_mouse_pos = {at.x(), at.y()}; }

void PieceViewerWidget::_double_click_freq_path() {
    if (!active_piece) return;
    // A path no document could hold ends the drawing, and the earlier one comes back.
    if (const auto refusal = refusal_of(_freq_path_buffer)) {
        _freq_path_buffer = {};
        _freq_mouse_pos = {};
        _restore_freq_path_before_drawing();
        emit freqPathRefused(*refusal);
        return;
    }
    _freq_path = _freq_path_buffer;
    active_piece->clear_freq_path();
    active_piece->set_freq_path(Piece::Path(_freq_path));
    // A piece left during the drawing gets its own path back.
    _restore_freq_path_before_drawing(true);
    emit tonotopyPathEdited(true);
    _freq_path = {};
    _freq_path_buffer = {};
    _freq_mouse_pos = {};
}

void PieceViewerWidget::_press_edit_freq_path(const QPointF& at) {
    if (!active_piece || !active_piece->freq_path || active_piece->freq_path->empty()) return;
    const auto index =
        tarnel::canvas_mouse::nearest_vertex_within(*active_piece->freq_path, at, vertex_reach / scale, point_of);
    if (!index) return;
    const Piece::Path& path = *active_piece->freq_path;
    _freq_vertex_drag = FreqVertexDrag{active_piece, static_cast<std::size_t>(*index), path, path.stamp()};
}

void PieceViewerWidget::_move_edit_freq_path(const QPointF& at) {
    if (!_freq_vertex_drag) return;
    const std::shared_ptr<Piece> piece = _freq_vertex_drag->piece.lock();
    // The drag writes only the path it picked the vertex of, on the piece it
    // began on: another piece shown, or that path replaced, ends it.
    if (!piece || piece != active_piece || !piece->freq_path || piece->freq_path->stamp() != _freq_vertex_drag->stamp) {
        _end_freq_vertex_drag();
        return;
    }
    piece->freq_path->set(_freq_vertex_drag->index, {at.x(), at.y()});
    _freq_vertex_drag->stamp = piece->freq_path->stamp();
    StateItem::changed();
}

void PieceViewerWidget::_release_edit_freq_path() { _end_freq_vertex_drag(); }

void PieceViewerWidget::_end_freq_vertex_drag() {
    if (!_freq_vertex_drag) return;
    FreqVertexDrag drag = std::move(*_freq_vertex_drag);
    _freq_vertex_drag.reset();
    const std::shared_ptr<Piece> piece = drag.piece.lock();
    // A path replaced under the drag holds nothing of it; whoever replaced it
    // gave the cells their lines.
    if (!piece || !piece->freq_path || piece->freq_path->stamp() != drag.stamp) return;
    // The moves write the vertex in place, unchecked: the path is checked
    // once, as the drag ends, however it ends.
    if (const auto refusal = refusal_of(*piece->freq_path)) {
        piece->freq_path = std::move(drag.at_grab);
        StateItem::changed();
        emit freqPathRefused(*refusal);
    }
    // The moves left the cells' lines to the path at the press.
    _refresh_lines_to_path(piece);
    emit tonotopyPathEdited(true);
}

void PieceViewerWidget::_restore_freq_path_before_drawing(bool unless_active) {
    tarnel::canvas_mouse::put_back_kept(_freq_path_before_drawing, active_piece, unless_active,
                                        [](const std::shared_ptr<Piece>& piece, FreqPathBeforeDrawing& kept) {
                                            piece->freq_path.swap(kept.path);
                                            StateItem::changed();
                                            _refresh_lines_to_path(piece);
                                        });
}
