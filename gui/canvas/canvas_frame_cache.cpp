/*
 * Puts a repeated frame's pixels back instead of having its layers drawn again. `replay` comes
 * before the layers and either paints the kept frame or sets `keeping_`; `keep` comes after them
 * on the same device and copies the result. Of four identical repaints from empty, the first
 * records the view, the second the inputs, the third is kept and the fourth is put back.
 */
#include "gui/canvas/canvas_frame_cache.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstring>

namespace tarnel::paint {

namespace {

// The image a painter draws on, when it is a 32-bit raster image whose
// pixels a copy gives back unchanged.
const QImage* raster_image(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    const QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    const QImage::Format f = image->format();
    return f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_RGB32 ? image : nullptr;
}

bool same_pixels(const QImage& device, const QRect& area, const QImage& kept) {
    // Four bytes a pixel, over the area alone: `kept` starts at its corner, `device` at its own
    // origin.
    const std::size_t bytes = static_cast<std::size_t>(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y)
        if (std::memcmp(device.constScanLine(area.y() + y) + static_cast<std::size_t>(area.x()) * 4,
                        kept.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

}  // namespace

std::optional<FrameCache::Colours> FrameCache::replay(QPainter& painter, QSize size,
                                                      const std::function<std::uint64_t()>& view,
                                                      const std::function<std::uint64_t()>& inputs) {
    keeping_ = false;
    const QImage* image = raster_image(painter);
    // The painter as begun: at most the widget's whole-pixel place on the device.
    const QTransform m = painter.deviceTransform();
    // A fractional shift would resample the pixels; the bound keeps the casts to int in range.
    const bool whole = m.type() <= QTransform::TxTranslate && m.dx() == std::floor(m.dx()) &&
                       m.dy() == std::floor(m.dy()) && std::abs(m.dx()) < 1e6 && std::abs(m.dy()) < 1e6;
    if (!image || !whole) {
        clear();
        return std::nullopt;
    }
    Key key;
    key.view = view();
    key.shift = QPoint(static_cast<int>(m.dx()), static_cast<int>(m.dy()));
    key.area = QRect(key.shift, size).intersected(image->rect());
    key.clip = painter.paintEngine()->systemClip();
    key.format = image->format();
    key.device_size = image->size();
    if (key.area.isEmpty()) {
        clear();
        return std::nullopt;
    }
    // Left unset, the inputs cannot match: the view or area already differs.
    if (last_ && last_->view == key.view && last_->area == key.area) key.inputs = inputs();
    // The pixel comparison comes last, as the costliest; equal areas also guarantee that `before_`
    // has the rows it reads.
    if (kept_ && last_ == key && same_pixels(*image, key.area, before_)) {
        painter.save();
        // Source mode replaces the pixels; blending would lay translucent ones over the background
        // twice.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The painter adds the shift again: at shift (-5, 0), area x 0 is drawn at 5.
        painter.drawImage(key.area.topLeft() - key.shift, after_);
        painter.restore();
        return colours_;
    }
    keeping_ = key.inputs && last_ == key;
    kept_ = false;
    last_ = key;
    // Must be copied before the layers draw over it.
    if (keeping_) before_ = image->copy(key.area);
    return std::nullopt;
}

void FrameCache::keep(QPainter& painter, const Colours& colours) {
    // After a replayed frame this is false, so the kept pixels stay.
    if (!keeping_) return;
    keeping_ = false;
    const QImage* image = raster_image(painter);
    if (!image || !last_) return;
    after_ = image->copy(last_->area);
    colours_ = colours;
    kept_ = true;
}

void FrameCache::clear() {
    last_.reset();
    kept_ = keeping_ = false;
    before_ = after_ = QImage();
}

}  // namespace tarnel::paint
