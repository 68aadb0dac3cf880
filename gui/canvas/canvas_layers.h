#pragma once
// The kept layers of the canvas. A frame is three layers over each other:
// what lies under the drawing aids (the image, the selection box, the
// frequency path with the cells' lines to it; in live mode the whole live
// view), the aids that follow the pointer (cross-hair, the box or synapse
// being drawn), and what lies over them (labels, synapses, boxes, the
// evaluation region and window). The first and the last are kept: each is
// drawn on a transparent image of the device's pixels and drawn again only
// when a value it is drawn from (its key) changes; the aids are drawn on the
// device in every frame, between them.
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::paint {

// A running 64-bit hash of the values a layer is drawn from.
class FrameHash {
public:
    // Each step is a bijection of the running value (xor, then a product
    // with an odd number), so one changed word always changes the hash; one
    // multiply a word keeps the walk over every cell of a frame cheap.
    void word(std::uint64_t v) { h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ull; }
    void number(double v) { word(std::bit_cast<std::uint64_t>(v)); }
    void flag(bool v) { word(v ? 0x51u : 0x50u); }
    void text(const std::string& s) {
        word(s.size());
        word(std::hash<std::string>{}(s));
    }
    // Mixed at the end, so that the high bits of every word reach the low ones.
    std::uint64_t value() const { return (h_ ^ (h_ >> 29)) * 0xBF58476D1CE4E5B9ull; }

private:
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

// The device a frame is composed on, as a kept layer must match it.
// A kept layer is an image of the device's own size with the widget at its
// own place, so every drawing call meets the device it would meet drawn
// straight (some take another path near the device's edges).
struct LayerDevice {
    QSize logical;       // the widget's size
    double ratio = 1.0;  // device pixels per widget pixel
    QPoint dpi;          // logical dots per inch, which fonts are sized by
    QSize pixels;        // the device's size, device pixels
    QPointF place;       // the widget's top-left corner on it, device pixels
    bool operator==(const LayerDevice&) const = default;
};

// Where a kept layer's painter puts the image's point (0, 0): the pan
// (`pan`, device pixels: the offset times the zoom and the ratio) on a grid
// of 1/1024 of a device pixel, past the widget's place. A layer's marks are
// drawn at their image points under this translation, so every mark of two
// frames whose origins lie whole device pixels apart lies exactly as many
// pixels apart (an offset added to each point would round each sum anew,
// and a mark on a pixel's edge would fall to either side); pans that reach
// the same point by other sums of pointer steps reach the same origin.
struct LayerOrigin {
    QPointF painter;  // the painter's translation, before the device's ratio scales it
    QPointF device;   // where the ratio takes it: the origin, device pixels
    bool operator==(const LayerOrigin&) const = default;
};
LayerOrigin layer_origin(QPointF pan, const LayerDevice& device);

// The pixels of `image` moved by `by`: each goes `by` further, those moved
// in from outside it transparent. A move along rows (by.y() 0) may move
// rows [first, end) alone, apart from the others (side by side).
void move_pixels(QImage& image, QPoint by);
void move_pixels(uchar* bits, qsizetype stride, QSize size, QPoint by, int first, int end);

// The parts of `area` that the pixels `kept` of it, moved by `by`, do not
// cover: at most a band of rows and a band of columns beside them (all of
// `area` when the move leaves nothing of them in it).
std::vector<QRect> uncovered_by_move(const QRect& area, const QRect& kept, QPoint by);

class KeptLayer {
public:
    // Brings the layer to the frame about to be drawn from `key` (every
    // input but the pan) with the image's origin at `pan` device pixels
    // (layer_origin). Returns whether it must be drawn (its pixels are then
    // to be cleared); false when the kept pixels serve.
    bool prepare(std::uint64_t key, QPointF pan, const LayerDevice& device);
    // Whether the kept pixels serve that frame as they are.
    bool holds(std::uint64_t key, QPointF pan, const LayerDevice& device) const;
    // Brings the kept pixels to a frame that differs from theirs only by an
    // origin exactly whole device pixels away, moving them by as much:
    // returns the move, the pixels it uncovers cleared, for the caller to
    // draw. None (nothing changed) where the frame differs otherwise, by
    // part of a pixel, or by as much as the whole image.
    std::optional<QPoint> move_to(std::uint64_t key, QPointF pan, const LayerDevice& device);
    // The same, leaving the pixels for the caller to move (move_pixels) before any is read.
    std::optional<QPoint> move_to_unmoved(std::uint64_t key, QPointF pan, const LayerDevice& device);
    // The move move_to would make; none where it would make none.
    std::optional<QPoint> move_for(std::uint64_t key, QPointF pan, const LayerDevice& device) const;
    // Takes the kept pixels, drawn from `from` at this pan and device, as
    // the layer of `to`, for the caller to draw anew where the two differ;
    // false (nothing changed) where it holds anything else.
    bool rekey(std::uint64_t from, std::uint64_t to, QPointF pan, const LayerDevice& device);
    QImage& image() { return image_; }
    void clear();

    // Where the frame that brought it last moved it: the move, and the
    // pixels (device pixels) drawn anew after it, all others the moved ones;
    // none where that frame kept it, drew it whole or drew it otherwise.
    // Set by whoever brings it.
    std::optional<std::pair<QPoint, std::vector<QRect>>> moved_anew;

private:
    QImage image_;
    std::optional<std::uint64_t> key_;
    QPointF pan_;
    LayerDevice device_;
};

}  // namespace tarnel::paint
