#include "gui/canvas/image_blit.h"

#include <QRect>
#include <QRectF>
#include <QTransform>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "utils/parallel_rows.h"

namespace tarnel::paint {

namespace {

bool draw_zoomed(QPainter& painter, QPointF at, const ZoomSource& image, bool alone) {
    if (!engine_reproduced(FastPath::image_stepping)) return false;
    if (image.size.isEmpty() || !image.fill) return false;
    if (painter.testRenderHint(QPainter::SmoothPixmapTransform)) return false;
    const QTransform m = painter.deviceTransform();
    if (m.type() != QTransform::TxScale || m.m11() <= 0.0 || m.m22() <= 0.0) return false;
    const std::optional<PixelTarget> pixels = pixel_target_of(painter);
    if (!pixels) return false;
    const QRectF source(at, QSizeF(image.size));
    // Mapped corner by corner, as the engine maps it.
    const QRectF target(source.topLeft() * m, source.bottomRight() * m);
    // Beyond these the engine draws the image another way.
    constexpr double kFixedLimit = 0x7fff;
    if (source.width() > kFixedLimit || source.height() > kFixedLimit || target.left() < -kFixedLimit ||
        target.top() < -kFixedLimit || target.right() > kFixedLimit || target.bottom() > kFixedLimit ||
        target.width() > kFixedLimit || target.height() > kFixedLimit)
        return false;

    // The engine's stepping: image pixels per device pixel in 16.16, and the
    // place of the first device pixel drawn (its centre) in the image.
    const double sx = image.size.width() / target.width(), sy = image.size.height() / target.height();
    const int ix = static_cast<int>(0x00010000 * sx), iy = static_cast<int>(0x00010000 * sy);
    const QRect clip = pixels->clip & pixels->image->rect();
    const QRect drawn = target.normalized().toRect() & clip;
    uchar* const bits = pixels->image->bits();
    const qsizetype stride = pixels->image->bytesPerLine();
    // Alone, the pixels of the clip it does not draw are cleared.
    const auto clear = [&](const QRect& area) {
        if (!alone || area.isEmpty()) return;
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memset(bits + y * stride + area.left() * 4, 0, static_cast<std::size_t>(area.width()) * 4);
    };
    if (drawn.isEmpty()) {
        clear(clip);
        return true;
    }
    const int x1 = drawn.left(), y1 = drawn.top();
    int w = drawn.width(), h = drawn.height();
    const auto first_x = static_cast<std::uint32_t>(static_cast<int>(std::ceil((x1 + 0.5 - target.left()) * sx * 65536)) - 1);
    const auto first_y = static_cast<std::uint32_t>(static_cast<int>(std::ceil((y1 + 0.5 - target.top()) * sy * 65536)) - 1);
    // The last row or column goes where the stepping leaves the image.
    const std::int64_t last_y = (first_y + static_cast<std::uint32_t>(iy) * static_cast<std::uint32_t>(h - 1)) >> 16;
    if (last_y < 0 || last_y >= image.size.height()) --h;
    const std::int64_t last_x = (first_x + static_cast<std::uint32_t>(ix) * static_cast<std::uint32_t>(w - 1)) >> 16;
    if (last_x < 0 || last_x >= image.size.width()) --w;
    if (w <= 0 || h <= 0) {
        clear(clip);
        return true;
    }
    // The clip's rows above and below what is drawn, and its columns beside it.
    clear(QRect(clip.left(), clip.top(), clip.width(), y1 - clip.top()));
    clear(QRect(QPoint(clip.left(), y1 + h), clip.bottomRight()));
    const QRect left_of(QPoint(clip.left(), y1), QPoint(x1 - 1, y1 + h - 1));
    const QRect right_of(QPoint(x1 + w, y1), QPoint(clip.right(), y1 + h - 1));
    // Zoomed out, each pixel drawn reads a line of the image of its own:
    // it costs as much as several samples of a pass over the image.
    constexpr std::int64_t kSamplesAPixel = 8;
    tarnel::for_row_parts(0, h, std::int64_t{w} * kSamplesAPixel, [&](std::int64_t k0, std::int64_t k1) {
        // Where the engine's stepping has arrived at this part's first row.
        std::uint32_t y = first_y + static_cast<std::uint32_t>(iy) * static_cast<std::uint32_t>(k0);
        for (std::int64_t k = k0; k < k1; ++k, y += static_cast<std::uint32_t>(iy)) {
            auto* out = reinterpret_cast<std::uint32_t*>(bits + (y1 + k) * stride) + x1;
            image.fill(static_cast<int>(y >> 16), first_x, static_cast<std::uint32_t>(ix), w, out);
        }
        const int row = y1 + static_cast<int>(k0), rows = static_cast<int>(k1 - k0);
        clear(QRect(left_of.left(), row, left_of.width(), rows));
        clear(QRect(right_of.left(), row, right_of.width(), rows));
    });
    return true;
}

// The pixels of an opaque 32-bit image; none for another format or resolution.
ZoomSource source_of(const QImage& image) {
    if (image.isNull() || image.format() != QImage::Format_RGB32 || image.devicePixelRatio() != 1.0) return {};
    const uchar* const from = image.constBits();
    const qsizetype from_stride = image.bytesPerLine();
    return {image.size(), [from, from_stride](int row, std::uint32_t x, std::uint32_t step, int n, std::uint32_t* out) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(from + row * from_stride);
                for (int i = 0; i < n; ++i, x += step) out[i] = in[x >> 16];
            }};
}

}  // namespace

bool draw_image_zoomed(QPainter& painter, QPointF at, const QImage& image) {
    return draw_zoomed(painter, at, source_of(image), false);
}

bool draw_image_zoomed_alone(QPainter& painter, QPointF at, const QImage& image) {
    return draw_zoomed(painter, at, source_of(image), true);
}

bool draw_image_zoomed(QPainter& painter, QPointF at, const ZoomSource& source) {
    return draw_zoomed(painter, at, source, false);
}

bool draw_image_zoomed_alone(QPainter& painter, QPointF at, const ZoomSource& source) {
    return draw_zoomed(painter, at, source, true);
}

}  // namespace tarnel::paint
