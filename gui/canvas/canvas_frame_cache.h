#pragma once
// The last whole frame of the canvas, kept for repaints that draw the same
// frame again (an expose, an update that changed nothing the frame shows).
//
// A frame is a function of what it is drawn from (the canvas's inputs, taken
// as a hash) and of the pixels under it before it is drawn (the widget's
// background). A frame drawn from the same inputs as the frame before it is
// kept with the pixels it found; a later frame from those inputs that finds
// the same pixels puts the kept ones back, which are then exactly what the
// layers would draw. Only frames on 32-bit raster images (a window's backing
// store, QWidget::render into an image) at whole-pixel places are kept.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QPainter;

namespace tarnel::paint {

// A running 64-bit hash of the values a frame is drawn from.
class FrameHash {
public:
    void word(std::uint64_t v) {
        h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 29;
    }
    void number(double v) { word(std::bit_cast<std::uint64_t>(v)); }
    void flag(bool v) { word(v ? 0x51u : 0x50u); }
    void text(const std::string& s) {
        word(s.size());
        for (unsigned char c : s) word(c);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

class FrameCache {
public:
    using Colours = std::array<QColor, 3>;

    // At the start of a frame, on `painter` just begun on its device for a
    // widget of `size`: when the frame is the kept one, draws it and returns
    // the colours the kept frame left behind; otherwise returns none and the
    // frame is to be drawn. `view` (cheap) is asked only on devices whose
    // frames can be kept, `inputs` (a walk over the annotations) only when
    // the view is the one of the frame before, so a pan pays for neither.
    std::optional<Colours> replay(QPainter& painter, QSize size, const std::function<std::uint64_t()>& view,
                                  const std::function<std::uint64_t()>& inputs);
    // At the end of a frame that was drawn: keeps it when it is the second in
    // a row from the same inputs, with the colours the layers left behind.
    void keep(QPainter& painter, const Colours& colours);
    // Forgets the kept frame.
    void clear();

private:
    struct Key {
        std::uint64_t view = 0;
        std::optional<std::uint64_t> inputs;  // none: not taken
        QRect area;                           // of the widget on the device, device pixels
        QPoint shift;
        QRegion clip;
        QImage::Format format = QImage::Format_Invalid;
        QSize device_size;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> last_;  // of the frame before
    bool kept_ = false;        // before_ and after_ hold the frame of last_
    bool keeping_ = false;     // the frame under way is to be kept
    QImage before_, after_;
    Colours colours_;
};

}  // namespace tarnel::paint
