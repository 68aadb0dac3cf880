#pragma once
// The pixels of the kept layers as the canvas's painting copies, clears and
// lays them, band by band: plain 32-bit rows, no painter but where an image
// is laid over another.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tarnel::paint {

// Rows [first, end) of band k of n over `rows` rows from `top`.
inline std::pair<int, int> band_rows(int top, int rows, int k, int n) {
    return {top + static_cast<int>(static_cast<std::int64_t>(rows) * k / n),
            top + static_cast<int>(static_cast<std::int64_t>(rows) * (k + 1) / n)};
}

// The pixels `areas` of `over` within `rows` drawn over the same pixels of
// the 32-bit rows at `bits`, as drawImage lays an image one to one: through
// an image of its own over those rows, as an image takes one painter at a time.
inline void lay_parts_over(uchar* bits, qsizetype stride, QImage::Format format, const QImage& over,
                           const QRect& rows, const std::vector<QRect>& areas) {
    if (rows.isEmpty()) return;
    QImage on(bits + rows.top() * stride, rows.width(), rows.height(), stride, format);
    // Its pixels as they are, one device pixel each, whatever ratio it was drawn at.
    const QImage pixels(over.constBits(), over.width(), over.height(), over.bytesPerLine(), over.format());
    QPainter painter(&on);
    for (const QRect& area : areas)
        if (const QRect a = area & rows; !a.isEmpty()) painter.drawImage(a.topLeft() - rows.topLeft(), pixels, a);
}

// The pixels of a 32-bit image that bands write side by side, taken once on
// the calling thread (the image's writing accessors check on every call
// whether it is shared, which bands must not do at once).
struct Pixels32 {
    uchar* bits;
    qsizetype stride;
    QRect rect;
};
inline Pixels32 pixels_of(QImage& image) { return {image.bits(), image.bytesPerLine(), image.rect()}; }

// The pixels `area` of `to` set to `value`.
inline void fill_rect(const Pixels32& to, const QRect& area, std::uint32_t value) {
    const QRect a = area & to.rect;
    for (int y = a.top(); y <= a.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(to.bits + y * to.stride) + a.left();
        std::fill(row, row + a.width(), value);
    }
}

// The pixels `area` of `from` copied to the same pixels of `to` (both 32-bit).
inline void copy_rect(const Pixels32& to, const QImage& from, const QRect& area) {
    const QRect a = area & to.rect & from.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        std::memcpy(to.bits + y * to.stride + a.left() * 4, from.constScanLine(y) + a.left() * 4,
                    static_cast<std::size_t>(a.width()) * 4);
}

}  // namespace tarnel::paint
