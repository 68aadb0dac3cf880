/*
 * Paints stripes across a widget for a warning or an error, and covers the middle again for a
 * warning alone; call it from the widget's paintEvent.
 */
#include "gui/render_mark.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "widgets/warning_stripes.h"

void paint_render_mark(QWidget& widget, bool warning, bool error, int alpha) {
    QPainter painter(&widget);
    if (!warning && !error) return;
    const QColor primary = warning ? QColor(247, 83, 20, alpha) : QColor(255, 0, 0, 60);
    const QColor secondary = warning ? QColor(200, 200, 200, alpha) : QColor(255, 255, 255, 60);
    paint_warning_stripes(painter, primary, secondary);
    if (error) return;
    // Only a 3 px band of stripes stays visible along the edges.
    QPainterPath face;
    // A widget of 100 by 50 gets a face of 94 by 44.
    face.addRect(QRectF(3, 3, widget.width() - 6, widget.height() - 6));
    painter.fillPath(face, widget.palette().color(widget.backgroundRole()));
}
