// The kept layers composed under the aids and laid on the device, pixel
// for pixel, in bands of rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/layer_pixels.h"

using tarnel::paint::LayerDevice;
using tarnel::paint::Pixels32;
using tarnel::paint::pixels_of;
using tarnel::paint::band_rows;
using tarnel::paint::copy_rect;
using tarnel::paint::fill_rect;
using tarnel::paint::lay_parts_over;

void PieceViewerWidget::_lay_on_device(const QImage& layer, const QRectF& widget_area, const QRectF& layer_area,
                                       int bands) {
    // The layer's pixels are the device's: laid over them one to one (the
    // device pixels the widget covers even in part, within the device's
    // clip), as the painter would draw them: a copy bound by memory.
    // The engine, given a place of part of a pixel, would pick the pixel beside.
    const std::optional<tarnel::paint::PixelTarget> target = tarnel::paint::pixel_target_in_parts(*painter);
    const QRect whole = layer_area.toAlignedRect();
    if (!target || painter->deviceTransform().mapRect(widget_area) != layer_area ||
        target->image->size() != layer.size()) {
        painter->drawImage(widget_area, layer, layer_area);
        return;
    }
    // A repaint of part of the widget lays only that part.
    QImage& device = *target->image;
    std::vector<QRect> areas;
    for (const QRect& part : target->parts)
        if (const QRect area = whole & part; !area.isEmpty()) areas.push_back(area);
    const Pixels32 to = pixels_of(device);
    const auto lay = [&](int k) {
        const auto [first, end_row] = band_rows(0, to.rect.height(), k, bands);
        lay_parts_over(to.bits, to.stride, device.format(), layer, QRect(0, first, to.rect.width(), end_row - first),
                       areas);
    };
    if (bands > 1)
        _band_workers->run(bands, lay);
    else
        lay(0);
}
bool PieceViewerWidget::_compose_under(bool part_drawn, const LayerKeys& keys, QPointF pan, const LayerDevice& device,
                                       int bands) {
    const auto key_of = [&](std::uint64_t marks) {
        tarnel::paint::FrameHash under_key;
        under_key.word(keys.image);
        under_key.word(marks);
        return under_key.value();
    };
    // After a threshold step that drew the marks anew only in parts, the
    // composite of the same image with the marks before it changes only there.
    const std::vector<QRect>* parts = nullptr;
    const std::vector<QRect> none;
    if (_frame_step && _frame_step->marks_in_parts &&
        _under_layer->rekey(key_of(_frame_step->before.marks), key_of(keys.marks), pan, device)) {
        parts = _frame_step->marks_same ? &none : &_frame_step->parts;
    } else if (!_under_layer->prepare(key_of(keys.marks), pan, device) && !part_drawn) {
        return false;
    }
    // Both parts are images of the device's size and format: the image's
    // pixels are copied, the marks laid over them pixel for pixel, so each
    // band of rows is composed on its own.
    QImage& under = _under_layer->image();
    const QImage& image = _image_layer->image();
    const QImage& marks = _marks_layer->image();
    const bool copy = image.size() == under.size() && image.format() == under.format();
    const bool marks_fit = marks.size() == under.size() && marks.format() == under.format();
    const std::vector<QRect> whole{under.rect()};
    const std::vector<QRect>& areas = parts ? *parts : whole;
    const Pixels32 to = pixels_of(under);
    const auto compose = [&](int k) {
        const auto [first, end_row] = band_rows(0, under.height(), k, bands);
        const QRect rows(0, first, under.width(), end_row - first);
        for (const QRect& area : areas) {
            const QRect a = area & rows;
            if (a.isEmpty()) continue;
            if (copy)
                copy_rect(to, image, a);
            else
                fill_rect(to, a, 0);
        }
        if (marks_fit) lay_parts_over(to.bits, to.stride, under.format(), marks, rows, areas);
    };
    if (bands > 1)
        _band_workers->run(bands, compose);
    else
        compose(0);
    return true;
}
