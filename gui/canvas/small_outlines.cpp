#include "gui/canvas/small_outlines.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace tarnel::paint {

namespace {

// A coordinate of the class of `v` to draw the shape with: `v` itself on an
// edge, else inside its 128th, keeping its order with the other corner's
// `other` (the engine tells a rectangle of no width from a thin one).
double stand_in(double v, double other) {
    const double q = v * 128.0, f = std::floor(q);
    if (q == f) return v;
    if (corner_class(other) == corner_class(v) && other != v) return (f + (v < other ? 0.25 : 0.75)) / 128.0;
    return (f + 0.5) / 128.0;
}

int order(double a, double b) { return a < b ? 0 : a > b ? 1 : 2; }

constexpr int kBefore = 3;   // pixels kept before a shape's lower corner
constexpr int kScratch = 12; // pixels a side of the image a shape is drawn on

// A shape learned: its pixels from the shape's origin.
using Learned = ShapePixels;

}  // namespace

// The shapes a thread met, by key (SmallShape). A frame at the fit of a large
// piece meets tens of thousands of shapes a thread (a band at the fit of a
// 32,768² piece some 40,000: its boxes lie at every 128th of a pixel), and
// two zooms a wheel notch apart more; each learned again costs the engine a
// drawing, some hundred times what blending it costs: with half the room
// learning shapes again took near a quarter of the boxes' time, every frame.
// A key's set holds four, a shape new to its set taking the place of the one
// that came into it first. The set is one cache line: its four keys and, for
// each, the shape's pixels packed in a word where they fit (a box under a
// device pixel or two blends a few pixels), else where in a table beside its
// pixels lie. So a box at the fit asks for one line of shapes, not four; a
// band's boxes ask for more lines ahead of their turn than the processor
// keeps in flight, and the layer's pixels, asked for after them, came late.
class Shapes {
public:
    // The shape's pixels, learned from its corners where it is new.
    const Learned& find(const SmallShape& shape);
    // `large`: the shape may blend more pixels than a word holds.
    void ahead(std::uint64_t key, bool large) const {
        const std::size_t set = set_of(key);
        __builtin_prefetch(sets_.data() + set);
        if (!large || !large_at_) return;
        for (std::size_t w = 0; w < kWays; ++w) __builtin_prefetch(large_at_ + set * kWays + w);
    }

private:
    static constexpr int kSetBits = 14;
    static constexpr std::size_t kWays = 4, kSets = std::size_t{1} << kSetBits;
    struct alignas(64) Set {
        std::array<std::uint64_t, kWays> keys{};
        std::array<std::uint64_t, kWays> packed{};
    };
    struct alignas(64) Large {
        Learned learned;
    };
    static std::size_t set_of(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits); }
    Learned learn(const QPointF& a, const QPointF& b);
    // A shape's pixels in a word: whether they are in the table of large
    // ones, whether they were read, how many, the least x and y of their
    // places, and each pixel's place from those (two bits each) and times
    // less one (three bits). None where they do not fit.
    static constexpr std::uint64_t kLarge = std::uint64_t{1} << 63, kRead = std::uint64_t{1} << 62;
    static constexpr int kPacked = 7, kPixelBits = 7;
    static std::optional<std::uint64_t> pack(const Learned& learned);
    // Written in place: a copy of pixels written a byte at a time would be
    // read back wider than it was written.
    static void unpack(std::uint64_t packed, Learned& into);

    std::vector<Set> sets_ = std::vector<Set>(kSets);
    std::vector<std::uint8_t> next_ = std::vector<std::uint8_t>(kSets);  // each set's way to take next
    std::vector<Large> large_;  // each set's and way's, made at the first shape too large to pack
    // Their first, once made. Asked for through this pointer: GCC 12 at -O3
    // left out every prefetch of ahead() (the set's line too) when they were
    // asked for through the vector.
    const Large* large_at_ = nullptr;
    Learned unpacked_;          // the pixels find() last unpacked
    // What the engine draws a shape on, with a painter kept open on it:
    // beginning one costs several times the drawing.
    QImage scratch_{kScratch, kScratch, QImage::Format_ARGB32_Premultiplied};
    std::unique_ptr<QPainter> painter_;
};

Shapes& thread_shapes() {
    thread_local Shapes kept;
    return kept;
}

std::optional<std::uint64_t> Shapes::pack(const Learned& learned) {
    if (!learned.read) return std::uint64_t{0};
    if (learned.count > kPacked) return std::nullopt;
    int x0 = 15, y0 = 15;
    for (int k = 0; k < learned.count; ++k) {
        x0 = std::min(x0, learned.place[k] & 15);
        y0 = std::min(y0, learned.place[k] >> 4);
    }
    std::uint64_t packed = kRead | (std::uint64_t{learned.count} << 59) | (std::uint64_t(x0) << 55) |
                           (std::uint64_t(y0) << 51);
    for (int k = 0; k < learned.count; ++k) {
        const int dx = (learned.place[k] & 15) - x0, dy = (learned.place[k] >> 4) - y0, t = learned.times[k] - 1;
        if (dx > 3 || dy > 3 || t < 0 || t > 7) return std::nullopt;
        packed |= std::uint64_t(dx | (dy << 2) | (t << 4)) << (k * kPixelBits);
    }
    return packed;
}

void Shapes::unpack(std::uint64_t packed, Learned& learned) {
    learned.read = (packed & kRead) != 0;
    learned.count = 0;
    if (!learned.read) return;
    learned.count = static_cast<std::uint8_t>((packed >> 59) & 7);
    const int x0 = static_cast<int>((packed >> 55) & 15), y0 = static_cast<int>((packed >> 51) & 15);
    for (int k = 0; k < learned.count; ++k) {
        const auto pixel = static_cast<int>((packed >> (k * kPixelBits)) & 127);
        learned.place[k] = static_cast<std::uint8_t>((x0 + (pixel & 3)) | ((y0 + ((pixel >> 2) & 3)) << 4));
        learned.times[k] = static_cast<std::uint8_t>((pixel >> 4) + 1);
    }
}

const Learned& Shapes::find(const SmallShape& shape) {
    const std::uint64_t key = shape.key;
    const std::size_t set = set_of(key);
    Set& entries = sets_[set];
    for (std::size_t w = 0; w < kWays; ++w)
        if (entries.keys[w] == key) {
            if (entries.packed[w] & kLarge) return large_[set * kWays + w].learned;
            unpack(entries.packed[w], unpacked_);
            return unpacked_;
        }
    const std::size_t w = next_[set];
    next_[set] = static_cast<std::uint8_t>((w + 1) % kWays);
    entries.keys[w] = key;
    // Drawn from corners of the same classes, in the same order.
    const QPointF &a = shape.a, &b = shape.b;
    unpacked_ = learn(QPointF(stand_in(a.x(), b.x()), stand_in(a.y(), b.y())),
                      QPointF(stand_in(b.x(), a.x()), stand_in(b.y(), a.y())));
    if (const std::optional<std::uint64_t> packed = pack(unpacked_)) {
        entries.packed[w] = *packed;
    } else {
        if (large_.empty()) {
            large_.resize(kSets * kWays);
            large_at_ = large_.data();
        }
        large_[set * kWays + w].learned = unpacked_;
        entries.packed[w] = kLarge;
    }
    return unpacked_;
}

// What the engine blends for the rectangle with corners `a` and `b` on an
// image of its own, under a zoom (a half, which keeps every place exact) as
// the canvas draws, in a colour whose alpha over nothing tells how many
// times each pixel was blended.
Learned Shapes::learn(const QPointF& a, const QPointF& b) {
    std::memset(scratch_.bits(), 0, static_cast<std::size_t>(scratch_.sizeInBytes()));
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&scratch_);
        painter_->scale(0.5, 0.5);
        QPen pen(QColor(0, 0, 255, 128));
        pen.setWidthF(2.0);
        painter_->setPen(pen);
    }
    const QRectF rect(a * 2.0, QSizeF((b.x() - a.x()) * 2.0, (b.y() - a.y()) * 2.0));
    painter_->drawRects(&rect, 1);
    Learned learned;
    for (int y = 0; y < kScratch; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch_.constScanLine(y));
        for (int x = 0; x < kScratch; ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0) continue;
            // The alpha over nothing after one blend of it, two, three…
            constexpr int kAfter[] = {128, 192, 224, 240, 248};
            int times = 0;
            while (times < static_cast<int>(std::size(kAfter)) && kAfter[times] != alpha) ++times;
            if (times == static_cast<int>(std::size(kAfter))) return {};
            ++times;
            if (learned.count == Learned::kMost) return {};
            learned.place[learned.count] = static_cast<std::uint8_t>(x | (y << 4));
            learned.times[learned.count++] = static_cast<std::uint8_t>(times);
        }
    }
    learned.read = true;
    return learned;
}

bool small_shape(const QPointF& a, const QPointF& b, SmallShape& shape) {
    if (!(std::abs(b.x() - a.x()) < kSmallOutline && std::abs(b.y() - a.y()) < kSmallOutline)) return false;
    const double left = std::floor(std::min(a.x(), b.x())) - kBefore, top = std::floor(std::min(a.y(), b.y())) - kBefore;
    if (!(std::abs(left) < 1e9 && std::abs(top) < 1e9)) return false;
    // The shape a whole number of pixels from the image's origin: exact.
    const QPointF at(left, top);
    shape.a = a - at;
    shape.b = b - at;
    shape.origin = QPoint(static_cast<int>(left), static_cast<int>(top));
    std::uint64_t key = 1;
    for (const std::int64_t c : {corner_class(shape.a.x()), corner_class(shape.b.x()), corner_class(shape.a.y()), corner_class(shape.b.y())})
        key = (key << 12) | static_cast<std::uint64_t>(c & 4095);
    shape.key = (key << 4) | static_cast<std::uint64_t>(order(shape.a.x(), shape.b.x()) * 3 + order(shape.a.y(), shape.b.y()));
    return true;
}

const ShapePixels& small_shape_pixels(Shapes& shapes, const SmallShape& shape) { return shapes.find(shape); }

void small_shape_ahead(const Shapes& shapes, const SmallShape& shape) {
    // A box of a pixel or more across may blend more pixels than a word holds.
    shapes.ahead(shape.key, std::abs(shape.b.x() - shape.a.x()) >= 1.0 || std::abs(shape.b.y() - shape.a.y()) >= 1.0);
}

}  // namespace tarnel::paint
