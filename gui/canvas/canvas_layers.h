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
    bool operator==(const LayerDevice& other) const;
};

// Points equal to the bit, not as QPointF's own comparison, which takes
// points a rounding apart for the same: a layer drawn at one of them is not
// the frame the other draws.
inline bool same_point(QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }

// The painter translation (widget pixels) that the device's ratio takes
// exactly to the widget's place on it, as the device's own transform puts it.
QPointF layer_place(const LayerDevice& device);

class KeptLayer {
public:
    // Brings the layer to the frame about to be drawn from `key` (every
    // input but the pan) at the pan `pan`. Returns whether it must be drawn
    // (its pixels are then to be cleared); false when the kept pixels serve.
    bool prepare(std::uint64_t key, QPointF pan, const LayerDevice& device);
    // Whether the kept pixels serve that frame as they are.
    bool holds(std::uint64_t key, QPointF pan, const LayerDevice& device) const;
    // Takes the kept pixels, drawn from `from` at this pan and device, as
    // the layer of `to`, for the caller to draw anew where the two differ;
    // false (nothing changed) where it holds anything else.
    bool rekey(std::uint64_t from, std::uint64_t to, QPointF pan, const LayerDevice& device);
    QImage& image() { return image_; }
    void clear();

private:
    QImage image_;
    std::optional<std::uint64_t> key_;
    QPointF pan_;
    LayerDevice device_;
};

}  // namespace tarnel::paint
