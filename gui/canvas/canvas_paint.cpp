// The render frame of the canvas and its image layer.
#include <QBackingStore>
#include <QPaintEngine>
#include <QRegion>
#include <QPaintEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <tuple>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/image_blit.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/layer_pixels.h"
#include "utils/parallel_rows.h"
#include "utils/qt_guard.h"

using tarnel::paint::KeptLayer;
using tarnel::paint::LayerDevice;

namespace {

// The device a painter just begun draws on, when layers kept for it can be
// put on it pixel for pixel: a 32-bit raster image, the widget scaled (by the
// device pixel ratio) alike in x and y. A layer is drawn with the device's
// own transform, the widget's place on it included (part of a pixel, at a
// fractional ratio), so its pixels are the ones drawn straight.
std::optional<LayerDevice> layer_device(const QPainter& painter, QSize logical) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    const QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    const auto f = static_cast<const QImage*>(device)->format();
    if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_RGB32) return std::nullopt;
    const QTransform m = painter.deviceTransform();
    const bool placed = m.type() <= QTransform::TxScale && m.m11() == m.m22() && m.m11() > 0 &&
                        std::abs(m.dx()) < 1e6 && std::abs(m.dy()) < 1e6;
    if (!placed || logical.isEmpty()) return std::nullopt;
    const QPaintDevice* target = painter.device();
    return LayerDevice{logical, m.m11(), QPoint(target->logicalDpiX(), target->logicalDpiY()),
                       static_cast<const QImage*>(device)->size(), QPointF(m.dx(), m.dy())};
}

}  // namespace

void PieceViewerWidget::paintEvent(QPaintEvent*) {
    // A frame that fails says so in one line and leaves the next frame free
    // to draw everything again.
    tarnel::guarded("paintEvent", [&] { _paint_frame(this); });
}

void PieceViewerWidget::_paint_frame(QPaintDevice* device) {
    // The device's painter, ended on every path.
    painter = std::make_unique<QPainter>();
    struct EndOnExit {
        tarnel::paint::PainterSlot& p;
        ~EndOnExit() {
            if (p && p->isActive()) p->end();
        }
    } end{painter};
    _frame_edges.reset();
    if (!painter->begin(device)) return;
    const std::optional<LayerDevice> kept_on = _keeps_layers ? layer_device(*painter, size()) : std::nullopt;
    // render() paints elsewhere through this same path.
    if (QBackingStore* store = backingStore(); store && painter->paintEngine()->paintDevice() == store->paintDevice())
        _window_frame_kept = kept_on.has_value();
    if (kept_on)
        _paint_kept_frame(*kept_on);
    else
        _paint_straight_frame();
    painter->end();
}

void PieceViewerWidget::_paint_straight_frame() {
    if (active_piece) _cell_index();
    // Every layer on the device, later ones over earlier ones; none is kept.
    _image_layer.reset();
    _marks_layer.reset();
    _under_layer.reset();
    _over_layer.reset();
    _under_colours.reset();
    _over_colours.reset();
    painter->scale(scale, scale);
    _paint_under_aids();
    _paint_aids();
    _paint_over_aids();
}

void PieceViewerWidget::_paint_kept_frame(const LayerDevice& device) {
    for (auto* layer : {&_image_layer, &_marks_layer, &_under_layer, &_over_layer})
        if (!*layer) *layer = std::make_unique<KeptLayer>();
    const LayerKeys keys = _layer_keys(device);
    _frame_step = _threshold_step_redraw(device);
    if (!_frame_step) _frame_step = _selection_step_redraw(device);
    // The selection this frame draws, which the next one may start from.
    _drawn_selection.reset();
    if (active_piece) _drawn_selection = DrawnSelection{active_piece.get(), StateItem::revision(), active_piece->selected};
    const QPointF pan = _pixmap_offset;
    const int bands = _layer_bands(device);
    const bool under_drawn = _bring_image_and_marks(device, keys, pan, bands);
    // Composing is pixel for pixel: in bands at any zoom.
    const int pixel_bands = std::min(_most_bands, _band_workers->bands());
    const bool composed = _compose_under(under_drawn, keys, pan, device, pixel_bands);
    // The widget's part of a layer, pixel for pixel. A layer kept from the
    // last frame (a pointer move, an expose) is laid by this thread alone,
    // which costs the least processor time; one drawn anew, with the workers
    // this frame has woken anyway, in the least wall time.
    const QRectF widget_area(QPointF(0, 0), QSizeF(size()));
    const QRectF layer_area(QPointF(device.place), QSizeF(size()) * device.ratio);
    _lay_on_device(_under_layer->image(), widget_area, layer_area, composed ? pixel_bands : 1);
    painter->save();
    painter->scale(scale, scale);
    _paint_aids();
    painter->restore();
    // After a step the tiles do not serve, the labels over the aids from those kept.
    _frame_labels = _frame_step ? std::nullopt : _labels_pass(device, pan);
    const bool over_drawn =
        _bring_layer(*_over_layer, keys.over, pan, device,
                     {{&PieceViewerWidget::_paint_over_labels, true},
                      {&PieceViewerWidget::_paint_over_cells, true},
                      {&PieceViewerWidget::_paint_over_regions, true}},
                     &_over_colours, bands);
    if (_frame_labels && _frame_labels->drawn) _keep_labels(*_frame_labels);
    _frame_labels.reset();
    _lay_on_device(_over_layer->image(), widget_area, layer_area, over_drawn ? pixel_bands : 1);
}

bool PieceViewerWidget::_bring_image_and_marks(const LayerDevice& device, const LayerKeys& keys, QPointF pan,
                                               int bands) {
    bool image_drawn = false;
    const auto bring_image = [&] {
        image_drawn = _bring_layer(*_image_layer, keys.image, pan, device,
                                   {{&PieceViewerWidget::_paint_image_pixels, false}}, nullptr, 0);
    };
    // Beside the marks when they are drawn in bands: on a thread of its own.
    std::optional<tarnel::paint::DrawingBeside> image_beside;
    if (bands > 1)
        image_beside.emplace(*_band_workers, bring_image);
    else
        bring_image();
    _gather_marks(bands);
    using Self = PieceViewerWidget;
    const bool marks_drawn = _bring_layer(
        *_marks_layer, keys.marks, pan, device,
        {{&Self::_paint_marks_before_lines, false}, {&Self::_paint_cell_lines, true}},
        live_eval_mode ? &_under_colours : nullptr, live_eval_mode ? 1 : bands);
    if (image_beside) image_beside->wait();
    return image_drawn || marks_drawn;
}

void PieceViewerWidget::_gather_marks(int bands) {
    // The marks are gathered here, beside the image, before any band reads them.
    if (active_piece) _cell_index();
    // The view's centre is kept by every frame.
    if (active_piece || live_eval_mode) _calculate_center_ratio();
    // Only in live mode do the marks under the aids write the colours (and
    // only then are they in their key).
    if (!live_eval_mode) _under_colours.reset();
    // Bands leave out the labels far from them by their shapes, gathered before any band runs.
    if (bands > 1 && active_piece && !live_eval_mode && render_hints.diagnostic) _cells->bring_label_shapes();
}


void PieceViewerWidget::_paint_pixmap() {
    if (!pixmap) return;
    // One painter unit per image pixel: the frame's scaling zooms the image,
    // without smoothing, which would cost a pass over the whole image.
    // A layer of the image alone whose rows were left uncleared: cleared
    // in the same pass as the image is drawn, or else before it.
    tarnel::paint::BandState* band = tarnel::paint::band_now();
    const bool alone = band && band->clear_rows;
    // On the cores where it can be drawn straight into the pixels: the
    // engine steps a zoomed image on one thread. Zoomed out it is drawn
    // beside the bands; zoomed in the marks are drawn in one band after
    // it, so its threads have the cores to themselves.
    if (alone && pixmap->draw_zoomed(*painter, _pixmap_offset, true)) {
        band->rows_cleared = true;
    } else {
        if (alone && !band->rows_cleared) {
            band->clear_rows();
            band->rows_cleared = true;
        }
        if (!pixmap->draw_zoomed(*painter, _pixmap_offset, false)) pixmap->draw_by_engine(*painter, _pixmap_offset);
    }
    painter->setClipping(true);
}

void PieceViewerWidget::_calculate_center_ratio() {
    if (!pixmap || pixmap->isNull()) return;
    const QPointF from_corner = _get_viewport_size() / 2.0 - _pixmap_offset;
    _current_center_ratio = QPointF(from_corner.x() / pixmap->width(), from_corner.y() / pixmap->height());
}
