// A kept layer brought to the frame: kept, moved by a pan, drawn anew in
// parts or whole; and where its painter puts the widget and the image.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/layer_bands.h"

using tarnel::paint::KeptLayer;
using tarnel::paint::LayerDevice;

namespace {

// Past this many parts a threshold step reached, each drawn on its own would
// walk every mark in view again: they are drawn by bands of rows instead.
constexpr std::size_t kMostPartsApart = 4;
// A pan's parts are strips along the widget's edges, a few rectangles each,
// which are drawn apart; past this many (tiles along the marks drawn anew)
// they are drawn by bands of rows too.
constexpr std::size_t kMostPanPartsApart = 16;

}  // namespace

bool PieceViewerWidget::_bring_layer(KeptLayer& layer, std::uint64_t key, QPointF pan, const LayerDevice& device,
                                     const std::vector<LayerStep>& steps, std::optional<std::array<QColor, 3>>* left,
                                     int bands) {
    layer.moved_anew.reset();
    // A layer that writes the colours serves only with the colours its drawing left.
    const bool colours_kept = !left || *left;
    if (colours_kept && layer.holds(key, pan, device)) {
        if (left) _take_colours(**left);
        return false;
    }
    // A layer whose drawing fails is forgotten, so the next frame draws it anew.
    struct ClearUnlessDone {
        KeptLayer& layer;
        bool done = false;
        ~ClearUnlessDone() {
            if (!done) layer.clear();
        }
    } reset{layer};
    // The image layer (bands 0, maybe drawn beside the others) neither reads nor writes the colours.
    std::array<QColor, 3> colours;
    if (bands > 0) colours = {ihc_color, ohc_color, eval_region_color};
    // After a threshold step and nothing else, only where the cells it changed reach.
    const bool stepped = bands > 0 && colours_kept && _frame_step && &layer != _image_layer.get() &&
                         layer.rekey(&layer == _marks_layer.get() ? _frame_step->before.marks : _frame_step->before.over,
                                     key, pan, device);
    // Moved by a pan of whole device pixels, only the pixels it uncovers are
    // drawn; the image, only where its steps changed, so an image drawn
    // without known steps (the engine's own way) is not moved but drawn whole.
    const bool image = &layer == _image_layer.get();
    const std::optional<QPoint> moved = (bands > 0 || (image && _image_steps)) && colours_kept && !stepped
                                            ? layer.move_to(key, pan, device)
                                            : std::nullopt;
    // The parts drawn anew on the kept pixels, if they serve.
    std::optional<std::vector<QRect>> parts;
    if (stepped) {
        const bool marks = &layer == _marks_layer.get();
        parts = marks && _frame_step->marks_same ? std::vector<QRect>{} : _frame_step->parts;
        if (marks) _frame_step->marks_in_parts = true;
    } else if (moved && !image) {
        // The pixels the widget covers in part are clipped as the edge
        // passes them, not as the drawing inside does: drawn anew too.
        const QRectF widget(device.place, QSizeF(size()) * device.ratio);
        const QRect inside(QPoint(static_cast<int>(std::ceil(widget.left())), static_cast<int>(std::ceil(widget.top()))),
                           QPoint(static_cast<int>(std::floor(widget.right())) - 1,
                                  static_cast<int>(std::floor(widget.bottom())) - 1));
        parts = tarnel::paint::uncovered_by_move(_widget_on_layer(device), inside, *moved);
        // Or the layer whole, where a mark's values cannot be bounded.
        if (const auto anew = _pan_parts(layer.image(), device, *moved, steps, &layer == _over_layer.get()))
            parts->insert(parts->end(), anew->begin(), anew->end());
        else
            parts.reset();
    }
    if (moved && parts) layer.moved_anew = std::pair{*moved, *parts};
    if (parts) {
        // With nothing to draw, the colours are those the kept drawing left.
        if (parts->empty()) colours = left ? **left : colours;
        if (parts->size() > (stepped ? kMostPartsApart : kMostPanPartsApart))
            _draw_layer_tiles(layer.image(), device, steps, colours, *parts);
        else
            _draw_layer_parts(layer.image(), device, steps, colours, *parts);
    } else {
        if (!moved) layer.prepare(key, pan, device);
        // The image's steps are the image layer's alone (drawn beside the others).
        const std::optional<tarnel::paint::ZoomSteps> before = image ? _image_steps : std::nullopt;
        // After a threshold step, the layer over the aids from the labels kept, where they serve.
        LabelsPass* labels = &layer == _over_layer.get() && !moved && _frame_labels ? &*_frame_labels : nullptr;
        _draw_layer_whole(layer.image(), device, steps, colours, bands, moved, labels);
        if (labels) labels->drawn = true;
        // The moved image is drawn anew where its lines changed, whatever drew it.
        if (moved && image && before && _image_steps)
            layer.moved_anew = std::pair{*moved, tarnel::paint::zoom_lines_changed(*before, *_image_steps, *moved)};
    }
    reset.done = true;
    if (bands == 0) return true;
    _take_colours(colours);
    if (left) *left = colours;
    return true;
}

void PieceViewerWidget::_take_colours(const std::array<QColor, 3>& colours) {
    std::tie(ihc_color, ohc_color, eval_region_color) = std::tie(colours[0], colours[1], colours[2]);
}

QRect PieceViewerWidget::_widget_on_layer(const LayerDevice& device) const {
    const QRect widget = QRectF(QPointF(device.place), QSizeF(size()) * device.ratio).toAlignedRect();
    return widget & QRect(QPoint(0, 0), device.pixels);
}

tarnel::paint::LayerOrigin PieceViewerWidget::_layer_origin(const LayerDevice& device) const {
    return tarnel::paint::layer_origin(_pixmap_offset * scale * device.ratio, device);
}

QTransform PieceViewerWidget::_painter_to_device(const LayerDevice& device) const {
    // As the painter's transform is made: the zoom times the ratio, and the origin.
    const double to_device = scale * device.ratio;
    const QPointF origin = _layer_origin(device).device;
    return QTransform(to_device, 0, 0, to_device, origin.x(), origin.y());
}

QRectF PieceViewerWidget::_painter_area(const QRect& part, const LayerDevice& device) const {
    return _painter_to_device(device).inverted().mapRect(QRectF(part.adjusted(-1, -1, 1, 1)));
}

PieceViewerWidget::LayerPainting PieceViewerWidget::_layer_painting(const LayerDevice& device) const {
    // The widget on the layer where it is on the device, and as a painter begun on it starts.
    const tarnel::paint::LayerOrigin origin = _layer_origin(device);
    return {QPointF(device.place) / device.ratio, QRect(QPoint(0, 0), size()), font(),
            QPen(palette().brush(foregroundRole()), 1), origin.painter,
            (origin.device - device.place) / (scale * device.ratio)};
}
