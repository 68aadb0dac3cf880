#include "gui/canvas/canvas_layers.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "utils/parallel_rows.h"

namespace tarnel::paint {

namespace {

QImage blank(const LayerDevice& device) {
    QImage image(device.pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(device.ratio);
    // Fonts given in points take their pixel size from the image's resolution.
    image.setDotsPerMeterX(static_cast<int>(std::lround(device.dpi.x() / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(device.dpi.y() / 0.0254)));
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

bool KeptLayer::holds(std::uint64_t key, QPointF pan, const LayerDevice& device) const {
    return key_ == key && pan_ == pan && device_ == device && !image_.isNull();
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

std::optional<QPoint> KeptLayer::move_for(std::uint64_t key, QPointF pan, const LayerDevice& device) const {
    if (key_ != key || !(device_ == device) || image_.isNull()) return std::nullopt;
    // Origins lie on a grid (layer_origin): a move between them is whole exactly or not at all.
    const QPointF by = pan - pan_;
    const QPoint whole(static_cast<int>(std::lround(by.x())), static_cast<int>(std::lround(by.y())));
    if (by.x() != whole.x() || by.y() != whole.y() || whole.isNull() || std::abs(whole.x()) >= image_.width() ||
        std::abs(whole.y()) >= image_.height())
        return std::nullopt;
    return whole;
}

std::optional<QPoint> KeptLayer::move_to_unmoved(std::uint64_t key, QPointF pan, const LayerDevice& device) {
    const std::optional<QPoint> by = move_for(key, pan, device);
    if (by) pan_ = pan;
    return by;
}

std::optional<QPoint> KeptLayer::move_to(std::uint64_t key, QPointF pan, const LayerDevice& device) {
    const std::optional<QPoint> by = move_to_unmoved(key, pan, device);
    if (by) move_pixels(image_, *by);
    return by;
}

LayerOrigin layer_origin(QPointF pan, const LayerDevice& device) {
    // Steps of the pointer summed over the zoom reach a pan a rounding error
    // away from where other steps reach it: the grid takes both to one origin.
    constexpr double kGrid = 1024.0;
    const auto axis = [&](double at, double place) {
        const double origin = place + std::round(at * kGrid) / kGrid;
        // The painter's translation that the ratio scales to exactly the origin:
        // the nearest quotient, or one a rounding step beside it.
        const double quotient = origin / device.ratio;
        double t = quotient;
        for (const double candidate : {quotient, std::nextafter(quotient, -HUGE_VAL), std::nextafter(quotient, HUGE_VAL)})
            if (candidate * device.ratio == origin) {
                t = candidate;
                break;
            }
        return std::pair{t, t * device.ratio};
    };
    const auto [tx, x] = axis(pan.x(), device.place.x());
    const auto [ty, y] = axis(pan.y(), device.place.y());
    return {QPointF(tx, ty), QPointF(x, y)};
}

void move_pixels(QImage& image, QPoint by) {
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const QSize size = image.size();
    if (by.y() != 0) {
        move_pixels(bits, stride, size, by, 0, size.height());
        return;
    }
    // Along rows each row moves within itself: on the cores, a copy bound by memory.
    tarnel::for_row_parts(0, size.height(), size.width(), [&](std::int64_t first, std::int64_t end) {
        move_pixels(bits, stride, size, by, static_cast<int>(first), static_cast<int>(end));
    });
}

void move_pixels(uchar* const bits, qsizetype stride, QSize size, QPoint by, int first, int end) {
    const int w = size.width(), h = size.height();
    const int keep = std::max(w - std::abs(by.x()), 0);
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    const auto move_row = [&](int to, int from) {
        uchar* const out = bits + to * stride;
        if (from < 0 || from >= h || keep == 0) {
            std::memset(out, 0, row_bytes);
            return;
        }
        const uchar* const in = bits + from * stride;
        const int to_x = std::max(by.x(), 0), from_x = std::max(-by.x(), 0);
        std::memmove(out + to_x * 4, in + from_x * 4, static_cast<std::size_t>(keep) * 4);
        // The columns moved in from outside.
        if (by.x() > 0) std::memset(out, 0, static_cast<std::size_t>(by.x()) * 4);
        if (by.x() < 0) std::memset(out + keep * 4, 0, static_cast<std::size_t>(-by.x()) * 4);
    };
    // Rows are read before they are written over: from the far end of the move.
    first = std::max(first, 0);
    end = std::min(end, h);
    if (by.y() > 0)
        for (int y = end - 1; y >= first; --y) move_row(y, y - by.y());
    else
        for (int y = first; y < end; ++y) move_row(y, y - by.y());
}

std::vector<QRect> uncovered_by_move(const QRect& area, const QRect& kept_before, QPoint by) {
    const QRect kept = area & kept_before.translated(by);
    if (kept.isEmpty()) return {area};
    std::vector<QRect> parts;
    // The rows above or below what is kept, across the whole area.
    if (kept.top() > area.top()) parts.emplace_back(area.left(), area.top(), area.width(), kept.top() - area.top());
    if (kept.bottom() < area.bottom())
        parts.emplace_back(area.left(), kept.bottom() + 1, area.width(), area.bottom() - kept.bottom());
    // The columns beside it, over the kept rows.
    if (kept.left() > area.left()) parts.emplace_back(area.left(), kept.top(), kept.left() - area.left(), kept.height());
    if (kept.right() < area.right())
        parts.emplace_back(kept.right() + 1, kept.top(), area.right() - kept.right(), kept.height());
    return parts;
}

void KeptLayer::clear() {
    image_ = QImage();
    key_.reset();
}

}  // namespace tarnel::paint
