#include "gui/canvas/canvas_layers.h"

#include <cmath>
#include <cstdint>

#include "gui/canvas/rgb32_image.h"

namespace tarnel::paint {

namespace {

QImage blank(const LayerDevice& device) {
    // Transparent with no fill: a new layer of a large screen would spend
    // most of its first frame in page faults.
    QImage image = zeroed_image(device.pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(device.ratio);
    // Fonts given in points take their pixel size from the image's resolution.
    image.setDotsPerMeterX(static_cast<int>(std::lround(device.dpi.x() / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(device.dpi.y() / 0.0254)));
    return image;
}

}  // namespace


bool LayerDevice::operator==(const LayerDevice& other) const {
    return logical == other.logical && ratio == other.ratio && dpi == other.dpi && pixels == other.pixels &&
           same_point(place, other.place);
}

bool KeptLayer::holds(std::uint64_t key, QPointF pan, const LayerDevice& device) const {
    return key_ == key && same_point(pan_, pan) && device_ == device && !image_.isNull();
}

bool KeptLayer::rekey(std::uint64_t from, std::uint64_t to, QPointF pan, const LayerDevice& device) {
    if (!holds(from, pan, device)) return false;
    key_ = to;
    return true;
}

bool KeptLayer::prepare(std::uint64_t key, QPointF pan, const LayerDevice& device) {
    if (holds(key, pan, device)) return false;
    // The pixels of a layer of the same device are reused: a new image of
    // this size costs the system fresh pages.
    if (image_.isNull() || !(device_ == device)) image_ = blank(device);
    key_ = key;
    pan_ = pan;
    device_ = device;
    return true;
}

QPointF layer_place(const LayerDevice& device) {
    // The nearest quotient, or one a rounding step beside it, that the ratio
    // scales to exactly the place: a layer's marks then lie where the
    // device's own transform puts them.
    const auto axis = [&](double place) {
        const double quotient = place / device.ratio;
        for (const double candidate : {quotient, std::nextafter(quotient, -HUGE_VAL), std::nextafter(quotient, HUGE_VAL)})
            if (candidate * device.ratio == place) return candidate;
        return quotient;
    };
    return {axis(device.place.x()), axis(device.place.y())};
}

void KeptLayer::clear() {
    image_ = QImage();
    key_.reset();
}

}  // namespace tarnel::paint
