#pragma once
// The pixels the raster engine's thin-line stroker blends for a rectangle's
// outline a few device pixels across, drawn alone with a solid pen of one
// device pixel. At the fit of a large piece a cell's box is about a pixel,
// and handing each of tens of thousands to the engine costs a pass through
// its thread pool's lock each; the pixels depend only on the corners'
// places within their pixels, so the engine draws each such shape once, on
// an image of its own, and the canvas blends what it drew.
#include <QPoint>
#include <QPointF>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnel::paint {

// The stroker rounds a device coordinate to 64ths of a pixel, at a 64th or
// half of one: coordinates of one class (the same 128th of a pixel, or both
// exactly on the edge of one) round alike, and coordinates whose classes lie
// 256 k apart round k pixels apart. An outline of a one-pixel pen drawn
// alone has its pixels from its corners' classes and their order alone.
inline std::int64_t corner_class(double v) {
    const double q = v * 128.0, f = std::floor(q);
    return 2 * static_cast<std::int64_t>(f) + (q == f ? 0 : 1);
}

// A pixel the stroker blends, and how many times.
struct BlendedPixel {
    QPoint at;
    int times = 0;
};

// Appends the device pixels that drawRects of one rectangle blends, under a
// plain zoom, with a solid one-device-pixel pen of square caps and bevel
// joins, without antialiasing, where its corners `a` and `b` (the first
// and the opposite one, as the engine maps them to the device) lie less
// than `kSmallOutline` device pixels apart on each axis (the caller keeps
// them four pixels or more inside the device and its clip). False, appending nothing, where the
// corners are not such or the engine's drawing could not be read.
inline constexpr double kSmallOutline = 4.0;
// `shapes` are the calling thread's (thread_shapes), found once by a caller
// that draws many outlines.
class Shapes;
Shapes& thread_shapes();
bool small_outline_pixels(Shapes& shapes, const QPointF& a, const QPointF& b, std::vector<BlendedPixel>& out);
// Asks for the memory small_outline_pixels reads for the same corners, for
// a caller that knows its outlines a few ahead of their turn: the shapes
// met lie far apart.
void small_outline_ahead(const Shapes& shapes, const QPointF& a, const QPointF& b);

}  // namespace tarnel::paint
