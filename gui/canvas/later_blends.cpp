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
    b.pen = nullptr;
    b.from = static_cast<std::uint32_t>(placed_.size());
    b.count = static_cast<std::uint32_t>(count);
    placed_.insert(placed_.end(), glyphs, glyphs + count);
    b.colour = colour;
    b.clip = {pixels.clip.left(), pixels.clip.top(), pixels.clip.right(), pixels.clip.bottom()};
    // Done in runs that stay in the processor's cache: memory touched for
    // the first time costs more than the blends it would hold.
    if (placed_.size() >= kRun) done();
}

void LaterBlends::dot(const PenPoints& pen, const QPointF& at) {
    if (!pen.blends(at)) {
        done();
        pen.draw(at);
        return;
    }
    Blend& b = kept_.emplace_back();
    b.pen = &pen;
    b.from = 0;
    b.count = kDot;
    b.colour = 0;
    b.at = {at.x(), at.y()};
    if (kept_.size() >= kRun) done();
}

void LaterBlends::done() {
    for (const Blend& b : kept_) {
        if (b.count == kDot) {
            b.pen->draw(QPointF(b.at.x, b.at.y));
            continue;
        }
        const GlyphPixels pixels{bits_, stride_, QRect(QPoint(b.clip.left, b.clip.top), QPoint(b.clip.right, b.clip.bottom))};
        blend_glyphs(pixels, placed_.data() + b.from, b.count, b.colour);
    }
    kept_.clear();
    placed_.clear();
}

}  // namespace tarnel::paint
