#pragma once
// Diagonal hazard stripes, the one way every panel paints a warning state.
#include <QColor>

class QPainter;

// Draws 200 parallel 45-degree strokes (15 px pens, centre lines 20 px apart
// along x, alternating `first` and `second`, starting at x = -500) through a
// painter that is already active on the widget. The painter is neither opened,
// ended, saved nor restored: on return its pen is the `second` pen.
void paint_warning_stripes(QPainter& painter, const QColor& first, const QColor& second);
