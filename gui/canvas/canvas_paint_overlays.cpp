// Overlays of the canvas that no frame draws: the mode text, the centre
// cross with the mouse position and the image corners with their positions.
// Each expects the frame's painter (begun, scaled by `scale`, not moved) and
// puts back the pen and font it found.
#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::paint::pen;
using tarnel::paint::screen_px;
using tarnel::text::fixed;

void PieceViewerWidget::_paint_current_mode() {
    QPainter& p = *painter;
    const QPointF screensize = QPointF(width(), height()) / scale;
    const double x = screensize.x() * 0.02, y = screensize.y() * 0.98;
    const QPen kept_pen = p.pen();
    const QFont kept_font = p.font();
    p.setPen(pen(QColor(255, 0, 0, 255), screen_px(10.0, scale), true));
    p.setFont(tarnel::paint::screen_font(scale, font()));
    const char* name = _mode_name();
    // The painter keeps the mode pen and font then.
    if (!name) throw tarnel::RuntimeError("UNKOWN MODE");
    p.drawText(QPointF(x, y), name);
    p.setPen(kept_pen);
    p.setFont(kept_font);
}

void PieceViewerWidget::_paint_center_cross_overlay() {
    QPainter& p = *painter;
    const QPen kept_pen = p.pen();
    const QFont kept_font = p.font();
    const QPointF screensize = QPointF(width(), height()) / scale;
    const double sx = screensize.x(), sy = screensize.y();
    p.setPen(pen(QColor(255, 255, 255), screen_px(0.5, scale)));
    p.drawLine(QLineF(sx / 2, 0.0, sx / 2, sy));
    p.drawLine(QLineF(0.0, sy / 2, sx, sy / 2));
    p.setPen(pen(QColor(255, 255, 255), screen_px(3.0, scale), true));
    p.setFont(tarnel::paint::screen_font(scale, font()));
    const QPointF point = QPointF(width(), height()) / scale / 2.0;
    p.drawPoint(point);
    // The mouse position as stored, in widget pixels.
    p.drawText(point, QString::fromStdString(" " + fixed(mouse_position.x(), 2) + ", " + fixed(mouse_position.y(), 2)));
    p.setPen(kept_pen);
    p.setFont(kept_font);
}

void PieceViewerWidget::_paint_pixmap_corner_coords_overlay() {
    if (!pixmap) return;
    QPainter& p = *painter;
    const QPen kept_pen = p.pen();
    const QFont kept_font = p.font();
    p.setPen(pen(QColor(255, 0, 0), screen_px(10.0, scale), true));
    p.setFont(tarnel::paint::screen_font(scale, font()));
    const double w = pixmap->width(), h = pixmap->height();
    // Top-left, top-right, bottom-left, bottom-right, labelled in painter units.
    for (const QPointF& corner : {QPointF(0.0, 0.0), QPointF(w, 0.0), QPointF(0.0, h), QPointF(w, h)}) {
        const QPointF point = _pixmap_offset + corner;
        p.drawPoint(point);
        p.drawText(point, QString::fromStdString("  " + fixed(point.x(), 1) + ", " + fixed(point.y(), 1)));
    }
    p.setPen(kept_pen);
    p.setFont(kept_font);
}
