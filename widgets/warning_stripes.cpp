#include "widgets/warning_stripes.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

void paint_warning_stripes(QPainter& painter, const QColor& first, const QColor& second, const StripeSpan& span) {
    QPen pen_a;
    pen_a.setColor(first);
    pen_a.setWidth(15);
    QPen pen_b;
    pen_b.setColor(second);
    pen_b.setWidth(15);

    // 20 px apart along x is about 14.1 px across the stroke, less than the pen
    // width, so neighbouring strokes overlap and no background shows through.
    int x = span.start_x;
    for (int pass = 0; pass < span.pairs; ++pass) {
        painter.setPen(pen_a);
        painter.drawLine(QLineF(x, 0, x + span.length, span.length));
        x += 20;
        painter.setPen(pen_b);
        painter.drawLine(QLineF(x, 0, x + span.length, span.length));
        x += 20;
    }
}
