#include "state/abr_trace_stroke.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPointF>
#include <algorithm>

#include "utils/raster_bands.h"

namespace {

QPainterPath polyline(const std::vector<QPointF>& vertices, std::size_t from, std::size_t to) {
    QPainterPath path;
    path.reserve(static_cast<int>(to - from) + 1);
    path.moveTo(vertices[from]);
    for (std::size_t i = from + 1; i <= to; ++i) path.lineTo(vertices[i]);
    return path;
}

}  // namespace

// drawPath with a pen wider than a pixel fills the outline of the stroke by
// winding, so a pixel is drawn exactly when it lies in one of the segments,
// joins or caps. The rasterizer's cost grows with the square of the edges
// that cross a pixel row, and a fill of more than about 95 spans can go
// through the raster engine's thread pool (utils/raster_bands.h). So the area
// is drawn in columns of 64 pixels: a column gets the stroke of just the
// segments that reach it, with a few pixels to spare, whose ends (and their
// caps) lie outside the column; inside it that stroke covers the same pixels
// as the whole one. A column taller than a band has that stroke's outline
// filled a band at a time. Where the vertices do not run left to right the
// polyline is drawn whole.
void stroke_in_tiles(QPainter& p, const QRect& area, const std::vector<QPointF>& vertices, const QPen& pen) {
    if (vertices.empty() || area.isEmpty()) return;
    p.setPen(pen);
    const bool left_to_right = std::is_sorted(vertices.begin(), vertices.end(),
                                              [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    if (!left_to_right || vertices.size() < 3) {
        p.drawPath(polyline(vertices, 0, vertices.size() - 1));
        return;
    }
    constexpr int tile = tarnel::raster::band_rows;
    const double reach = pen.widthF() / 2 + 4;  // of a segment's pixels beyond its ends, with rounding
    std::size_t first = 0;                      // segment i runs from vertex i to vertex i + 1
    for (int left = area.left(); left <= area.right(); left += tile) {
        const QRect column(left, area.top(), std::min(tile, area.right() + 1 - left), area.height());
        const double from = column.left() - reach, to = column.right() + 1 + reach;
        // The first segment that reaches the column (or the last one), then
        // every one that starts within reach.
        while (first + 2 < vertices.size() && vertices[first + 1].x() < from) ++first;
        std::size_t last = first + 1;
        while (last + 1 < vertices.size() && vertices[last].x() <= to) ++last;
        const QPainterPath part = polyline(vertices, first, last);
        if (column.height() <= tile) {
            p.setClipRect(column);
            p.drawPath(part);
            continue;
        }
        const QPainterPath outline = QPainterPathStroker(pen).createStroke(part);
        for (const QRect& band : tarnel::raster::row_bands(column, tile)) {
            p.setClipRect(band);
            p.fillPath(outline, pen.brush());
        }
    }
    p.setClipping(false);
}
