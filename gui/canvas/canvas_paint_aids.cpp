// Drawing aids of the canvas: the selection box, the cross-hair of the
// annotate modes and the box being drawn.
#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"

using tarnel::paint::pen;
using tarnel::paint::screen_px;

void PieceViewerWidget::_paint_select_box() {
    if (!active_piece || !_select_region_corner_0 || !_select_region_corner_1) return;
    painter->setPen(pen(QColor(255, 255, 255), screen_px(1.0, scale)));
    // From corner to corner as dragged, not normalised: the outline runs
    // through both corners whichever way the drag went.
    painter->drawRect(QRectF(*_select_region_corner_0 + _pixmap_offset, *_select_region_corner_1 + _pixmap_offset));
}

void PieceViewerWidget::_paint_center_cross() {
    // Anchored to the canvas, not the image: the mouse and the canvas size in
    // painter units.
    const double x = mouse_position.x() / scale, y = mouse_position.y() / scale;
    const double w = width() / scale, h = height() / scale;
    painter->setPen(pen(QColor(255, 255, 255), screen_px(0.5, scale)));
    painter->drawLine(QLineF(0.0, y, w, y));
    painter->drawLine(QLineF(x, 0.0, x, h));
    if (!annotate_cell_box_mode) return;

    // End dots in the colour the next drawn cell will get, with whatever
    // alpha the held colour has now.
    painter->setPen(pen(_cell_type == "IHC" ? ihc_color : ohc_color, screen_px(4.0, scale), true));
    const double offset = 7.0 / scale;
    const QPointF dots[] = {{offset, y}, {w - offset, y}, {x, offset}, {x, h - offset}};
    painter->drawPoints(dots, 4);
}

void PieceViewerWidget::_paint_cell_annotation_boxes() {
    painter->setPen(pen(QColor(255, 0, 0), screen_px(2.0, scale)));
    if (!_cell_box_corner_0 || !_cell_box_corner_1) return;
    painter->drawRect(QRectF(*_cell_box_corner_0 + _pixmap_offset, *_cell_box_corner_1 + _pixmap_offset));
}
