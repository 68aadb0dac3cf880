// The live-evaluation layers of the canvas: the live cells, and the live
// square with the veil around it.
#include <QPainterPath>

#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/mark_pens.h"

void PieceViewerWidget::_paint_live_bboxes() {
    if (!active_piece) return;
    // The held colours keep these transparencies after the frame.
    QColor& ohc_held = _ohc_held();
    QColor& ihc_held = _ihc_held();
    ohc_held.setAlpha(ohc_transparency);
    const QPen ohc_pen = tarnel::paint::box_pen(ohc_held, ohc_stroke, scale);
    ihc_held.setAlpha(ihc_transparency);
    const QPen ihc_pen = tarnel::paint::box_pen(ihc_held, ihc_stroke, scale);
    tarnel::paint::draw_cell_boxes(*painter, tarnel::paint::cells_of(active_piece->live_children), ihc_pen, ohc_pen,
                                   _pixmap_offset, false);
}

void PieceViewerWidget::_paint_live_region() {
    if (!live_eval_mode || live_eval_square.size() != 4) return;
    // The view in painter units.
    const QRectF view(QPointF(0, 0), QSizeF(this->width() / scale, this->height() / scale));

    // A white line on a black one twice as wide, both in image pixels.
    const QPointF bl = QPointF(live_eval_square[0], live_eval_square[1]) + _pixmap_offset;
    const QPointF tr = QPointF(live_eval_square[2], live_eval_square[3]) + _pixmap_offset;
    const QRectF rect(bl, tr);
    painter->setPen(tarnel::paint::live_square_under_pen());
    painter->drawRect(rect);
    painter->setPen(tarnel::paint::live_square_pen());
    painter->drawRect(rect);

    // The veil: every point of the view outside the square, once. A side
    // where the square passes the view's edge gets a negative extent and
    // lies outside the view.
    const double x0 = bl.x(), y0 = bl.y(), x1 = tr.x(), y1 = tr.y();
    QPainterPath veil;
    const double left = view.left(), top = view.top(), right = view.right(), bottom = view.bottom();
    veil.addRect(left, top, right - left, y0 - top);
    veil.addRect(left, y1, right - left, bottom - y1);
    veil.addRect(left, y0, x0 - left, y1 - y0);
    veil.addRect(x1, y0, right - x1, y1 - y0);
    painter->fillPath(veil, QColor(255, 255, 255, 160));
}
