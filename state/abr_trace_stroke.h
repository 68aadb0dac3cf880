#pragma once
// A trace stroked with the pixels of QPainter::drawPath, made cheaply: the
// stroke of a trace 1,000 samples wide is most of a frame of the ABR viewer.
#include <QRect>
#include <vector>

class QPainter;
class QPen;
class QPointF;

// Strokes the polyline through the finite `vertices` with `pen` (solid, wider
// than a pixel) on `p`, where the pixels
// can only fall within `area` (painter units): the pixels are those of
// drawPath of the same polyline. `p` must be an aliased raster painter moved
// by a translation at most, without a clip of its own (this sets the clip and
// leaves it off); its pen may change.
void stroke_in_tiles(QPainter& p, const QRect& area, const std::vector<QPointF>& vertices, const QPen& pen);
