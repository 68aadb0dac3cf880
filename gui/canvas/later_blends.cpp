#include "gui/canvas/later_blends.h"

#include <QRect>

namespace tarnel::paint {

void LaterBlends::glyphs(const GlyphPixels& pixels, const PlacedGlyph* glyphs, std::size_t count, QRgb colour) {
    if (count == 0) return;
    // One band's labels blend into one image.
    if (!kept_.empty() && (pixels.bits != bits_ || pixels.stride != stride_)) done();
    bits_ = pixels.bits;
    stride_ = pixels.stride;
    Blend& b = kept_.emplace_back();
    b.what = glyphs;
    b.count = static_cast<std::uint32_t>(count);
    b.colour = colour;
    b.clip = {pixels.clip.left(), pixels.clip.top(), pixels.clip.right(), pixels.clip.bottom()};
}

void LaterBlends::dot(const PenPoints& pen, const QPointF& at) {
    if (!pen.blends(at)) {
        done();
        pen.draw(at);
        return;
    }
    Blend& b = kept_.emplace_back();
    b.what = &pen;
    b.count = kDot;
    b.colour = 0;
    b.at = {at.x(), at.y()};
}

void LaterBlends::done() {
    for (const Blend& b : kept_) {
        if (b.count == kDot) {
            static_cast<const PenPoints*>(b.what)->draw(QPointF(b.at.x, b.at.y));
            continue;
        }
        const GlyphPixels pixels{bits_, stride_, QRect(QPoint(b.clip.left, b.clip.top), QPoint(b.clip.right, b.clip.bottom))};
        blend_glyphs(pixels, static_cast<const PlacedGlyph*>(b.what), b.count, b.colour);
    }
    kept_.clear();
}

}  // namespace tarnel::paint
