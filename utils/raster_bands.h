#pragma once
// Qt's raster engine hands a fill of more than about 95 spans (pixel rows,
// for a plain shape) to its thread pool and waits for it. For a shape only a
// few pixels wide the hand-off costs many times the fill: 768 histogram bars
// of 200 rows took 70 ms that way. Painting that covers many rows is clipped
// to bands of `band_rows` rows instead; a clip of whole pixel rows leaves
// every pixel as the unclipped call draws it, which the painting's own tests
// check against the plain call.
#include <QRect>
#include <algorithm>
#include <vector>

namespace tarnel::raster {

inline constexpr int band_rows = 64;

// `area` cut into bands of at most `rows` whole rows, top to bottom.
inline std::vector<QRect> row_bands(const QRect& area, int rows = band_rows) {
    std::vector<QRect> out;
    if (area.isEmpty()) return out;
    rows = std::max(rows, 1);
    for (int top = area.top(); top <= area.bottom(); top += rows)
        out.emplace_back(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
    return out;
}

}  // namespace tarnel::raster
