#pragma once
// The canvas's painter as its drawing code reaches it (`painter->…`): the
// frame's own, or, while a kept layer is drawn in bands side by side, the
// painter of the band that this thread draws (gui/canvas/layer_bands.h).
#include <QPainter>
#include <memory>
#include <utility>

namespace tarnel::paint {

// The painter of the band this thread draws now; null when it draws none.
QPainter* band_painter();

class PainterSlot {
public:
    PainterSlot() = default;
    explicit PainterSlot(std::unique_ptr<QPainter> own) : own_(std::move(own)) {}
    PainterSlot& operator=(std::unique_ptr<QPainter> own) {
        own_ = std::move(own);
        return *this;
    }
    // Gives up the frame's painter.
    std::unique_ptr<QPainter> take() { return std::move(own_); }

    QPainter* get() const {
        if (QPainter* band = band_painter()) return band;
        return own_.get();
    }
    QPainter* operator->() const { return get(); }
    QPainter& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::unique_ptr<QPainter> own_;
};

}  // namespace tarnel::paint
