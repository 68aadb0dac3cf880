// The render frame of the canvas and its image layer.
#include <QPaintEngine>
#include <QPaintEvent>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#include "gui/canvas.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_layers.h"
#include "utils/qt_guard.h"

using tarnel::paint::KeptLayer;
using tarnel::paint::LayerDevice;

namespace {

// The device a painter just begun draws on, when layers kept for it can be
// put on it pixel for pixel: a 32-bit raster image, the widget placed at
// whole device pixels, scaled (by the device pixel ratio) alike in x and y.
std::optional<LayerDevice> layer_device(const QPainter& painter, QSize logical) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    const QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    const auto f = static_cast<const QImage*>(device)->format();
    if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_RGB32) return std::nullopt;
    const QTransform m = painter.deviceTransform();
    const bool placed = m.type() <= QTransform::TxScale && m.m11() == m.m22() && m.m11() > 0 &&
                        m.dx() == std::floor(m.dx()) && m.dy() == std::floor(m.dy()) && std::abs(m.dx()) < 1e6 &&
                        std::abs(m.dy()) < 1e6;
    if (!placed || logical.isEmpty()) return std::nullopt;
    const QPaintDevice* target = painter.device();
    return LayerDevice{logical, m.m11(), QPoint(target->logicalDpiX(), target->logicalDpiY()),
                       static_cast<const QImage*>(device)->size(),
                       QPoint(static_cast<int>(m.dx()), static_cast<int>(m.dy()))};
}

}  // namespace

void PieceViewerWidget::paintEvent(QPaintEvent*) {
    // A frame that fails says so in one line and leaves the next frame free
    // to draw everything again.
    tarnel::guarded("paintEvent", [&] { _paint_frame(this); });
}

void PieceViewerWidget::_paint_under_aids() {
    _paint_under_image();
    _paint_under_marks();
}

void PieceViewerWidget::_paint_under_image() {
    if (active_piece || live_eval_mode) {
        _paint_pixmap();
        _calculate_center_ratio();
    }
}

void PieceViewerWidget::_paint_under_marks() {
    if (active_piece && !live_eval_mode) {
        _paint_select_box();
        _paint_annotate_synapses();
        // A path being drawn shows whatever the hint says.
        if (render_hints.freq_region || !_freq_path_buffer.empty()) {
            _paint_freq_region();
            _paint_cell_to_freq_path();
        }
    } else if (live_eval_mode) {
        _paint_live_bboxes();
        _paint_live_region();
    }
}

void PieceViewerWidget::_paint_aids() {
    if (!active_piece || live_eval_mode || !(annotate_cell_box_mode || annotate_synapse_mode)) return;
    _paint_center_cross();
    _paint_cell_annotation_boxes();
    // Again, so that the synapse being drawn lies over the cross-hair.
    _paint_annotate_synapses();
}

void PieceViewerWidget::_paint_over_aids() {
    if (active_piece && !live_eval_mode) {
        if (render_hints.diagnostic) _paint_cell_diagnostic();
        if (render_hints.synapse) _paint_synapses();
        if (render_hints.box) _paint_bboxes();
        // A region being drawn or edited shows whatever the hint says.
        if (render_hints.eval_region || draw_eval_region_mode || edit_eval_region_mode) _paint_eval_region();
    }
    _paint_eval_window();
}

void PieceViewerWidget::_paint_frame(QPaintDevice* device) {
    // The device's painter and, while a kept layer is drawn, the layer's
    // (in `painter`): both ended on every path.
    std::unique_ptr<QPainter> on_device = std::make_unique<QPainter>();
    painter = std::make_unique<QPainter>();
    struct End {
        std::unique_ptr<QPainter>& a;
        std::unique_ptr<QPainter>& b;
        ~End() {
            for (QPainter* p : {a.get(), b.get()})
                if (p && p->isActive()) p->end();
        }
    } end{painter, on_device};
    // The image in view shows the piece's display buffer as it is now.
    _bring_pixmap_to_view();
    if (!on_device->begin(device)) return;
    const std::optional<LayerDevice> kept_on = _keeps_layers ? layer_device(*on_device, size()) : std::nullopt;
    if (!kept_on) {
        // Every layer on the device, later ones over earlier ones.
        _image_layer.reset();
        _marks_layer.reset();
        _under_layer.reset();
        _over_layer.reset();
        _under_colours.reset();
        _over_colours.reset();
        painter = std::move(on_device);
        painter->scale(scale, scale);
        _paint_under_aids();
        _paint_aids();
        _paint_over_aids();
        painter->end();
        return;
    }

    for (auto* layer : {&_image_layer, &_marks_layer, &_under_layer, &_over_layer})
        if (!*layer) *layer = std::make_unique<KeptLayer>();
    const LayerKeys keys = _layer_keys(*kept_on);
    const QPointF pan = _pixmap_offset * scale * kept_on->ratio;
    const bool image_drawn =
        _bring_layer(*_image_layer, keys.image, pan, *kept_on, &PieceViewerWidget::_paint_under_image, nullptr);
    // The view's centre is kept by every frame, also one that draws nothing anew.
    if (!image_drawn && (active_piece || live_eval_mode)) _calculate_center_ratio();
    // Only in live mode do the marks under the aids write the colours (and
    // only then are they in their key).
    if (!live_eval_mode) _under_colours.reset();
    const bool marks_drawn =
        _bring_layer(*_marks_layer, keys.marks, pan, *kept_on, &PieceViewerWidget::_paint_under_marks,
                     live_eval_mode ? &_under_colours : nullptr);
    tarnel::paint::FrameHash under_key;
    under_key.word(keys.image);
    under_key.word(keys.marks);
    _compose_under(image_drawn || marks_drawn, under_key.value(), pan, *kept_on);
    // The widget's part of a layer, pixel for pixel.
    const QRectF widget_area(QPointF(0, 0), QSizeF(size()));
    const QRectF layer_area(QPointF(kept_on->place), QSizeF(size()) * kept_on->ratio);
    painter = std::move(on_device);
    painter->drawImage(widget_area, _under_layer->image(), layer_area);
    painter->save();
    painter->scale(scale, scale);
    _paint_aids();
    painter->restore();
    on_device = std::move(painter);
    _bring_layer(*_over_layer, keys.over, pan, *kept_on, &PieceViewerWidget::_paint_over_aids, &_over_colours);
    painter = std::move(on_device);
    painter->drawImage(widget_area, _over_layer->image(), layer_area);
    painter->end();
}

bool PieceViewerWidget::_bring_layer(KeptLayer& layer, std::uint64_t key, QPointF pan, const LayerDevice& device,
                                     void (PieceViewerWidget::*part)(), std::optional<std::array<QColor, 3>>* left) {
    if (!layer.prepare(key, pan, device) && (!left || *left)) {
        // The colours its drawing left behind.
        if (left) std::tie(ihc_color, ohc_color, eval_region_color) = std::tie((**left)[0], (**left)[1], (**left)[2]);
        return false;
    }
    // The widget on the layer where it is on the device.
    const QPointF place = QPointF(device.place) / device.ratio;
    const QRect widget_area(QPoint(0, 0), size());
    // A layer whose drawing fails is forgotten, so the next frame draws it anew.
    struct Reset {
        PieceViewerWidget& c;
        KeptLayer& layer;
        bool done = false;
        ~Reset() {
            if (c.painter && c.painter->isActive()) c.painter->end();
            if (!done) layer.clear();
        }
    } reset{*this, layer};
    painter = std::make_unique<QPainter>(&layer.image());
    painter->translate(place);
    painter->setCompositionMode(QPainter::CompositionMode_Clear);
    painter->fillRect(widget_area, Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // As a painter begun on the widget starts, clipped to the widget as the
    // device clips a widget's painting.
    painter->setFont(font());
    painter->setPen(QPen(palette().brush(foregroundRole()), 1));
    painter->setClipRect(widget_area);
    painter->scale(scale, scale);
    (this->*part)();
    painter->end();
    reset.done = true;
    if (left) *left = std::array<QColor, 3>{ihc_color, ohc_color, eval_region_color};
    return true;
}

void PieceViewerWidget::_compose_under(bool part_drawn, std::uint64_t key, QPointF pan, const LayerDevice& device) {
    if (!_under_layer->prepare(key, pan, device) && !part_drawn) return;
    // Both parts are images of the device's size and format: the image's
    // pixels are copied whole, the marks laid over them pixel for pixel.
    QImage& under = _under_layer->image();
    const QImage& image = _image_layer->image();
    if (image.size() == under.size() && image.format() == under.format())
        std::memcpy(under.bits(), image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
    else
        under.fill(Qt::transparent);
    QPainter on(&under);
    const QRectF pixels(QPointF(0, 0), QSizeF(device.pixels));
    on.drawImage(QRectF(QPointF(0, 0), QSizeF(device.pixels) / device.ratio), _marks_layer->image(), pixels);
}

void PieceViewerWidget::_paint_pixmap() {
    if (!pixmap) return;
    // One painter unit per image pixel: the frame's scaling zooms the image,
    // without smoothing, which would cost a pass over the whole pixmap.
    painter->drawPixmap(_pixmap_offset, *pixmap);
    painter->setClipping(true);
}

void PieceViewerWidget::_calculate_center_ratio() {
    if (!pixmap || pixmap->isNull()) return;
    const QPointF from_corner = _get_viewport_size() / 2.0 - _pixmap_offset;
    _current_center_ratio = QPointF(from_corner.x() / pixmap->width(), from_corner.y() / pixmap->height());
}
