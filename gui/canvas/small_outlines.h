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
#include <array>
#include <cmath>
#include <cstdint>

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

inline constexpr double kSmallOutline = 4.0;

// An outline's shape: its key (its corners' classes, kBefore pixels and less
// than a pixel past the pixel edge before the lower corner on each axis, and
// their order; never 0), and its corners a whole number of pixels from
// `origin`, where its pixels are placed.
struct SmallShape {
    std::uint64_t key = 0;
    QPoint origin;
    QPointF a, b;
};
// The shape of a rectangle's outline drawn alone, under a plain zoom, with a
// solid one-device-pixel pen of square caps and bevel joins, without
// antialiasing, where its corners `a` and `b` (the first and the opposite
// one, as the engine maps them to the device) lie less than `kSmallOutline`
// device pixels apart on each axis; false where they do not.
bool small_shape(const QPointF& a, const QPointF& b, SmallShape& shape);

// The pixels the stroker blends for a shape, from its origin: `count` places
// (x in the low four bits, y in the high) and how many times each is blended,
// in the engine's order; `read` false where the engine's drawing of it could
// not be read (the engine then draws the outline).
struct ShapePixels {
    static constexpr int kMost = 20;
    bool read = false;
    std::uint8_t count = 0;
    std::array<std::uint8_t, kMost> place{};
    std::array<std::uint8_t, kMost> times{};
};
// `shapes` are the calling thread's (thread_shapes), found once by a caller
// that draws many outlines; the caller keeps the corners four pixels or more
// inside the device and its clip. The pixels stay valid until the next call.
class Shapes;
Shapes& thread_shapes();
const ShapePixels& small_shape_pixels(Shapes& shapes, const SmallShape& shape);
// Asks for the memory small_shape_pixels reads for the shape, for a caller
// that knows its outlines a few ahead of their turn: the shapes met lie far
// apart.
void small_shape_ahead(const Shapes& shapes, const SmallShape& shape);

}  // namespace tarnel::paint
