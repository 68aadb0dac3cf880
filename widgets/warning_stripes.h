#pragma once
// Diagonal hazard stripes, the one way every panel paints a warning state.
#include <QColor>

class QPainter;

// Where the strokes lie: the first begins at (start_x, 0); `pairs` pairs of
// strokes follow, each reaching `length` px to the right and down. The
// panels' stripes cover up to 1000 px; a small field needs fewer.
struct StripeSpan {
    int start_x = -500;
    int pairs = 100;
    int length = 1000;
};

// Draws 2 × span.pairs parallel 45-degree strokes (15 px pens, centre lines
// 20 px apart along x, alternating `first` and `second`) through a painter
// that is already active on the widget. The painter is neither opened,
// ended, saved nor restored: on return its pen is the `second` pen.
void paint_warning_stripes(QPainter& painter, const QColor& first, const QColor& second, const StripeSpan& span = {});
