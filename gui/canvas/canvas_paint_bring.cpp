// A kept layer brought to the frame: kept, drawn anew in parts or whole;
// and where its painter puts the widget.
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

}  // namespace

bool PieceViewerWidget::_bring_layer(KeptLayer& layer, std::uint64_t key, QPointF pan, const LayerDevice& device,
                                     const std::vector<LayerStep>& steps, std::optional<std::array<QColor, 3>>* left,
                                     int bands) {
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
    if (stepped) {
        const bool marks = &layer == _marks_layer.get();
        const std::vector<QRect> parts = marks && _frame_step->marks_same ? std::vector<QRect>{} : _frame_step->parts;
        if (marks) _frame_step->marks_in_parts = true;
        // With nothing to draw, the colours are those the kept drawing left.
        if (parts.empty()) colours = left ? **left : colours;
        if (parts.size() > kMostPartsApart)
            _draw_layer_tiles(layer.image(), device, steps, colours, parts);
        else
            _draw_layer_parts(layer.image(), device, steps, colours, parts);
    } else {
        layer.prepare(key, pan, device);
        // After a threshold step, the layer over the aids from the labels kept, where they serve.
        LabelsPass* labels = &layer == _over_layer.get() && _frame_labels ? &*_frame_labels : nullptr;
        _draw_layer_whole(layer.image(), device, steps, colours, bands, labels);
        if (labels) labels->drawn = true;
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

QTransform PieceViewerWidget::_painter_to_device(const LayerDevice& device) const {
    // As the painter's transform is made: the zoom times the ratio, and the widget's place.
    const double to_device = scale * device.ratio;
    return QTransform(to_device, 0, 0, to_device, device.place.x(), device.place.y());
}

QRectF PieceViewerWidget::_painter_area(const QRect& part, const LayerDevice& device) const {
    return _painter_to_device(device).inverted().mapRect(QRectF(part.adjusted(-1, -1, 1, 1)));
}

PieceViewerWidget::LayerPainting PieceViewerWidget::_layer_painting(const LayerDevice& device) const {
    // The widget on the layer where it is on the device, and as a painter begun on it starts.
    return {tarnel::paint::layer_place(device), QRect(QPoint(0, 0), size()), font(),
            QPen(palette().brush(foregroundRole()), 1)};
}
