// Drawing aids of the canvas: the selection box, the cross-hair of the
// annotate modes and the box being drawn.
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/mark_pens.h"

void PieceViewerWidget::_paint_select_box() {
    if (!active_piece || !_select_region_corner_0 || !_select_region_corner_1) return;
    painter->setPen(tarnel::paint::select_box_pen(scale));
    // From corner to corner as dragged, not normalised: the outline runs
    // through both corners whichever way the drag went.
    const QPointF offset = _pixmap_offset;
    painter->drawRect(QRectF(*_select_region_corner_0 + offset, *_select_region_corner_1 + offset));
}

void PieceViewerWidget::_paint_center_cross() {
    // Anchored to the canvas, not the image: the mouse and the canvas size in
    // painter units.
    const double x = mouse_position.x() / scale, y = mouse_position.y() / scale;
    const double w = width() / scale, h = height() / scale;
    painter->setPen(tarnel::paint::cross_hair_pen(scale));
    painter->drawLine(QLineF(0.0, y, w, y));
    painter->drawLine(QLineF(x, 0.0, x, h));
    if (!annotate_cell_box_mode) return;

    // End dots in the colour the next drawn cell will get, with whatever
    // alpha the held colour has now.
    painter->setPen(tarnel::paint::cross_hair_dot_pen(_cell_type == "IHC" ? ihc_color : ohc_color, scale));
    const double offset = 7.0 / scale;
    const QPointF dots[] = {{offset, y}, {w - offset, y}, {x, offset}, {x, h - offset}};
    painter->drawPoints(dots, 4);
}

void PieceViewerWidget::_paint_cell_annotation_boxes() {
    painter->setPen(tarnel::paint::drawn_box_pen(scale));
    if (!_cell_box_corner_0 || !_cell_box_corner_1) return;
    painter->drawRect(QRectF(*_cell_box_corner_0 + _pixmap_offset, *_cell_box_corner_1 + _pixmap_offset));
}

std::optional<QRegion> PieceViewerWidget::_aids_region() const {
    if (!active_piece || live_eval_mode || !(annotate_cell_box_mode || annotate_synapse_mode)) return QRegion();
    if (tarnel::paint::has_xy(_synapse_pos_0) && tarnel::paint::has_xy(_synapse_pos_1)) return std::nullopt;
    constexpr int kReach = tarnel::paint::aids_reach;
    const int x = static_cast<int>(std::floor(mouse_position.x())), y = static_cast<int>(std::floor(mouse_position.y()));
    QRegion aids(QRect(0, y - kReach, width(), 2 * kReach + 1));
    aids += QRect(x - kReach, 0, 2 * kReach + 1, height());
    if (_cell_box_corner_0 && _cell_box_corner_1) {
        const QRectF box = QRectF(*_cell_box_corner_0 + _pixmap_offset, *_cell_box_corner_1 + _pixmap_offset).normalized();
        const QRectF on_widget(box.topLeft() * scale, box.size() * scale);
        aids += on_widget.toAlignedRect().adjusted(-kReach, -kReach, kReach, kReach);
    }
    return aids & rect();
}

std::array<std::uint64_t, 3> PieceViewerWidget::_inputs_but_aids() const {
    // Any one device serves: a move changes none of it.
    const LayerKeys keys = _layer_keys(tarnel::paint::LayerDevice{});
    tarnel::paint::FrameHash view;
    view.number(_pixmap_offset.x());
    view.number(_pixmap_offset.y());
    view.number(scale);
    view.word(keys.image);
    return {view.value(), keys.marks, keys.over};
}

void PieceViewerWidget::_update_after_move(const std::array<std::uint64_t, 3>& inputs_before,
                                           const std::optional<QRegion>& aids_before) {
    // Only a frame of kept layers draws no more than the region: drawn
    // straight, a clip could move the pixels of slanted lines within it.
    const std::optional<QRegion> aids_now = _aids_region();
    if (_keeps_layers && _window_frame_kept && aids_before && aids_now && _inputs_but_aids() == inputs_before)
        update(*aids_before + *aids_now);
    else
        update();
}
