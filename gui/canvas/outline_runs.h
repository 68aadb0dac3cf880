#pragma once
// The pixels the raster engine fills when it strokes a rectangle's outline
// with a solid pen wider than a device pixel, found without the engine: the
// engine strokes each such outline as an area (an outer polygon with bevelled
// corners round an inner rectangle), which costs microseconds an outline.
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <vector>

namespace tarnel::paint {

// Appends the runs of device pixels that the raster engine, without
// antialiasing, fills for the outline of `rect` stroked with a solid pen of
// `width` painter units and bevel joins, under the plain zoom `m` (scale and
// shift, alike in x and y): exactly its pixels, each once, in no set order.
// Runs of rows alike (the rows between the corners, whose crossing edges
// are all upright) come as one rectangle spanning those rows; the rows of
// the bevelled corners as runs of one row each. False,
// appending nothing, for an outline it cannot vouch for: a rectangle of no
// positive size, one whose inside the stroke covers, or one whose stroke
// does not lie wholly within `bounds` (device pixels).
bool wide_outline_runs(const QRectF& rect, double width, const QTransform& m, const QRect& bounds,
                       std::vector<QRect>& runs);

}  // namespace tarnel::paint
