// The mouse frame of the canvas: panning and zooming in every mode, the
// pointer report, and the fixed order in which each event is offered to the
// interaction modes. Each mode step is an independent test: a step that runs
// does not keep the later ones from being tested.
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "utils/qt_guard.h"

namespace {

constexpr Qt::MouseButtons left_only{Qt::LeftButton};

// Runs one mode step; a step that fails is reported and the handler goes on,
// so its end (the report of the state, the repaint) always comes.
template <typename F>
void step(const char* where, F&& body) {
    tarnel::guarded(where, std::forward<F>(body));
}

}  // namespace

void PieceViewerWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPointF at = to_image(pos);
    const Qt::MouseButtons buttons = event->buttons();

    // A pan with the middle or the right button, unless a left pan runs.
    if ((buttons == Qt::MiddleButton || buttons == Qt::RightButton) && !_dragging[0]) {
        _dragging[1] = true;
        _last_drag_pos = pos;
    }
    // A second button cancels a running pan, without a last step.
    if (buttons == (Qt::LeftButton | Qt::RightButton) && _dragging[1]) {
        _last_drag_pos = QPointF(0.0, 0.0);
        _dragging[1] = false;
    } else if ((buttons == (Qt::MiddleButton | Qt::LeftButton) || buttons == (Qt::LeftButton | Qt::RightButton)) &&
               _dragging[0]) {
        _last_drag_pos = QPointF(0.0, 0.0);
        _dragging[0] = false;
    }
    if (buttons != left_only) {
        update();
        return;
    }

    if (move_mode && !_dragging[1]) {
        _dragging[0] = true;
        _last_drag_pos = pos;
    }
    if (annotate_cell_box_mode) step("mousePressEvent: cell box", [&] { _press_draw_cell_box(at); });
    if (edit_cell_box_mode && render_hints.box) step("mousePressEvent: cell box edit", [&] { _press_edit_cell_box(at); });
    if (draw_eval_region_mode) step("mousePressEvent: region", [&] { _press_draw_eval_region(at, pos); });
    if (edit_eval_region_mode) step("mousePressEvent: region edit", [&] { _press_edit_eval_region(at); });
    if (edit_freq_mode) step("mousePressEvent: path edit", [&] { _press_edit_freq_path(at); });
    if (select_cell_box_mode || select_synapse_mode) step("mousePressEvent: selection", [&] { _press_select(at); });
    if (live_eval_mode) step("mousePressEvent: live square", [&] { _press_live_square(at); });
    if (annotate_synapse_mode) step("mousePressEvent: synapse", [&] { _press_draw_synapse(at); });
    if (edit_synapse_mode) step("mousePressEvent: synapse edit", [&] { _press_edit_synapse(at); });
    if (annotating_freq_mode) step("mousePressEvent: path", [&] { _press_draw_freq_path(at); });

    emit updated_state();
    update();
}

void PieceViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const std::array<std::uint64_t, 3> inputs_before = _inputs_but_aids();
    const std::optional<QRegion> aids_before = _aids_region();
    mouse_position = pos;
    const QPointF at = to_image(pos);
    emit mouse_position_signal(std::vector<double>{at.x(), at.y()});
    const Qt::MouseButtons buttons = event->buttons();
    const bool left = buttons == left_only;

    // A pan step: the image follows the pointer one to one on screen.
    if (((left && move_mode) || buttons == Qt::MiddleButton || buttons == Qt::RightButton) &&
        (_dragging[0] || _dragging[1])) {
        if (_last_drag_pos) {
            _pixmap_offset += (pos - *_last_drag_pos) / scale;
            _last_drag_pos = pos;
        }
        zoomBy(1.0);
    }

    if (left && annotate_cell_box_mode) step("mouseMoveEvent: cell box", [&] { _move_draw_cell_box(at); });
    if (left && edit_cell_box_mode) step("mouseMoveEvent: cell box edit", [&] { _move_edit_cell_box(at); });
    if (draw_eval_region_mode && _is_drawing_eval_region)
        step("mouseMoveEvent: region", [&] { _move_draw_eval_region(pos); });
    if (left && edit_eval_region_mode) step("mouseMoveEvent: region edit", [&] { _move_edit_eval_region(at); });
    if (left && edit_freq_mode) step("mouseMoveEvent: path edit", [&] { _move_edit_freq_path(at); });
    if (left && (select_cell_box_mode || select_synapse_mode))
        step("mouseMoveEvent: selection", [&] { _move_select(at); });
    if (left && live_eval_mode) step("mouseMoveEvent: live square", [&] { _move_live_square(at); });
    if (annotate_synapse_mode) step("mouseMoveEvent: synapse", [&] { _move_draw_synapse(at); });
    if (edit_synapse_mode) step("mouseMoveEvent: synapse edit", [&] { _move_edit_synapse(at); });
    if (!_freq_path_buffer.empty() && annotating_freq_mode) step("mouseMoveEvent: path", [&] { _move_draw_freq_path(at); });

    _update_after_move(inputs_before, aids_before);
}

void PieceViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPointF at = to_image(pos);
    const Qt::MouseButton button = event->button();
    const bool left = button == Qt::LeftButton;

    if ((button == Qt::MiddleButton || button == Qt::RightButton) && _dragging[1]) {
        if (_last_drag_pos) _pixmap_offset += (pos - *_last_drag_pos) / scale;
        _last_drag_pos = QPointF(0.0, 0.0);
        _dragging[1] = false;
        update();
    }
    // A left pan ends with its button, whatever the mode is by now: a pan
    // left running would move the view with the next middle or right drag.
    if (left && _dragging[0]) {
        if (_last_drag_pos && (_last_drag_pos->x() != 0.0 || _last_drag_pos->y() != 0.0))
            _pixmap_offset += (pos - *_last_drag_pos) / scale;
        _last_drag_pos = QPointF(0.0, 0.0);
        _dragging[0] = false;
        update();
    }

    if (left && annotate_cell_box_mode) step("mouseReleaseEvent: cell box", [&] { _release_draw_cell_box(at); });
    if (left && edit_cell_box_mode && _cell_to_edit)
        step("mouseReleaseEvent: cell box edit", [&] { _release_edit_cell_box(); });
    if (left && edit_eval_region_mode) step("mouseReleaseEvent: region edit", [&] { _release_edit_eval_region(); });
    if (left && edit_freq_mode) step("mouseReleaseEvent: path edit", [&] { _release_edit_freq_path(); });
    if (left && (select_cell_box_mode || select_synapse_mode))
        step("mouseReleaseEvent: selection", [&] { _release_select(at); });
    if (live_eval_mode && past_live_eval_mouse_pos) step("mouseReleaseEvent: live square", [&] { _release_live_square(); });
    if (left && annotate_synapse_mode) step("mouseReleaseEvent: synapse", [&] { _release_draw_synapse(at); });
    if (left && _keypoint_index_of_edit) step("mouseReleaseEvent: synapse edit", [&] { _release_edit_synapse(); });

    emit updated_state();
    update();
}

void PieceViewerWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of a double click has already reached mousePressEvent;
    // the second arrives only here. No end of its own: the release that
    // follows reports and repaints.
    if (event->buttons() == left_only && draw_eval_region_mode)
        step("mouseDoubleClickEvent: region", [&] { _double_click_eval_region(); });
    if (event->buttons() == left_only && !_freq_path_buffer.empty())
        step("mouseDoubleClickEvent: path", [&] { _double_click_freq_path(); });
}

void PieceViewerWidget::wheelEvent(QWheelEvent* event) {
    // One notch (120 eighths of a degree) or more is one full step of 10^∓0.1;
    // finer wheels and touchpads step in proportion.
    double s = event->angleDelta().y() / 8.0 / 15.0;
    s = s > 0 ? std::min(s, 0.1) : std::max(s, -0.1);
    step("wheelEvent", [&] { zoomBy(std::pow(0.1, s)); });
}
