#pragma once
// Blends of a walk over many cells kept in drawing order and done after it.
// The walk reads each cell's label and its glyphs' places, scattered in
// memory, and the blends read and write the band's rows; done side by side,
// each evicts what the other reads next. Only the canvas's own blends are
// kept (labels from kept glyphs, dots blended straight): anything else draws
// after the kept ones are done, so every pixel takes its blends in the order
// they were asked for.
#include <QPointF>
#include <QRgb>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/label_glyphs.h"

namespace tarnel::paint {

class LaterBlends {
public:
    // A label's glyphs, copied: the walk may place the next label's in the same room.
    void glyphs(const GlyphPixels& pixels, const PlacedGlyph* glyphs, std::size_t count, QRgb colour);
    // A dot of `pen`, which must last until done; one the pen gives to the
    // engine is drawn now, after those kept.
    void dot(const PenPoints& pen, const QPointF& at);
    // Does every blend kept, in order.
    void done();

private:
    struct Clip {
        int left, top, right, bottom;
    };
    struct At {
        double x, y;
    };
    // A label's glyphs (`count` of `placed_` from `from`) in their clip, or
    // a pen's dot (count kDot) at its place.
    struct Blend {
        const PenPoints* pen;
        std::uint32_t from, count;
        QRgb colour;
        union {
            Clip clip;
            At at;
        };
    };
    static constexpr std::uint32_t kDot = ~std::uint32_t(0);
    static constexpr std::size_t kRun = 4096;  // glyphs kept before they are done
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    // Their room kept from walk to walk: as much as the labels of one band's walk take.
    std::vector<Blend> kept_;
    std::vector<PlacedGlyph> placed_;
};

}  // namespace tarnel::paint
