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
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/image_blit.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/layer_bands.h"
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

// Past this many parts a threshold step reached, each drawn on its own would
// walk every mark in view again: they are drawn by bands of rows instead.
constexpr std::size_t kMostPartsApart = 4;
// A pan's parts are strips along the widget's edges, a few rectangles each,
// which are drawn apart; past this many (marks cut at the edges along long
// lines) they are drawn by bands of rows too.
constexpr std::size_t kMostPanPartsApart = 16;
// The tiles (device pixels a side) by which a band drawing many parts leaves
// out the marks that reach none of them.
constexpr int kDrawnTileSide = 16;

// Rows [first, end) of band k of n over `rows` rows from `top`.
std::pair<int, int> band_rows(int top, int rows, int k, int n) {
    return {top + static_cast<int>(static_cast<std::int64_t>(rows) * k / n),
            top + static_cast<int>(static_cast<std::int64_t>(rows) * (k + 1) / n)};
}

// The pixels `areas` of `over` within `rows` drawn over the same pixels of
// the 32-bit rows at `bits`, as drawImage lays an image one to one: through
// an image of its own over those rows, as an image takes one painter at a time.
void lay_parts_over(uchar* bits, qsizetype stride, QImage::Format format, const QImage& over, const QRect& rows,
                    const std::vector<QRect>& areas) {
    if (rows.isEmpty()) return;
    QImage on(bits + rows.top() * stride, rows.width(), rows.height(), stride, format);
    // Its pixels as they are, one device pixel each, whatever ratio it was drawn at.
    const QImage pixels(over.constBits(), over.width(), over.height(), over.bytesPerLine(), over.format());
    QPainter painter(&on);
    for (const QRect& area : areas)
        if (const QRect a = area & rows; !a.isEmpty()) painter.drawImage(a.topLeft() - rows.topLeft(), pixels, a);
}

// The pixels of a 32-bit image that bands write side by side, taken once on
// the calling thread (the image's writing accessors check on every call
// whether it is shared, which bands must not do at once).
struct Pixels32 {
    uchar* bits;
    qsizetype stride;
    QRect rect;
};
Pixels32 pixels_of(QImage& image) { return {image.bits(), image.bytesPerLine(), image.rect()}; }

// The pixels `area` of `to` set to `value`.
void fill_rect(const Pixels32& to, const QRect& area, std::uint32_t value) {
    const QRect a = area & to.rect;
    for (int y = a.top(); y <= a.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(to.bits + y * to.stride) + a.left();
        std::fill(row, row + a.width(), value);
    }
}

// The pixels `area` of `from` copied to the same pixels of `to` (both 32-bit).
void copy_rect(const Pixels32& to, const QImage& from, const QRect& area) {
    const QRect a = area & to.rect & from.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        std::memcpy(to.bits + y * to.stride + a.left() * 4, from.constScanLine(y) + a.left() * 4,
                    static_cast<std::size_t>(a.width()) * 4);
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

void PieceViewerWidget::_paint_image_pixels() {
    if (active_piece || live_eval_mode) _paint_pixmap();
}

void PieceViewerWidget::_paint_under_marks() {
    _paint_marks_before_lines();
    _paint_cell_lines();
}

void PieceViewerWidget::_paint_marks_before_lines() {
    if (active_piece && !live_eval_mode) {
        _paint_select_box();
        _paint_annotate_synapses();
        // A path being drawn shows whatever the hint says.
        if (render_hints.freq_region || !_freq_path_buffer.empty()) _paint_freq_region();
    } else if (live_eval_mode) {
        _paint_live_bboxes();
        _paint_live_region();
    }
}

void PieceViewerWidget::_paint_cell_lines() {
    if (active_piece && !live_eval_mode && (render_hints.freq_region || !_freq_path_buffer.empty()))
        _paint_cell_to_freq_path();
}

void PieceViewerWidget::_paint_aids() {
    if (!active_piece || live_eval_mode || !(annotate_cell_box_mode || annotate_synapse_mode)) return;
    _paint_center_cross();
    _paint_cell_annotation_boxes();
    // Again, so that the synapse being drawn lies over the cross-hair.
    _paint_annotate_synapses();
}

void PieceViewerWidget::_paint_over_aids() {
    _paint_over_cells();
    _paint_over_regions();
}

void PieceViewerWidget::_paint_over_cells() {
    if (!active_piece || live_eval_mode) return;
    if (render_hints.diagnostic) _paint_cell_diagnostic();
    if (render_hints.synapse) _paint_synapses();
    if (render_hints.box) _paint_bboxes();
}

void PieceViewerWidget::_paint_over_regions() {
    // A region being drawn or edited shows whatever the hint says.
    if (active_piece && !live_eval_mode &&
        (render_hints.eval_region || draw_eval_region_mode || edit_eval_region_mode))
        _paint_eval_region();
    _paint_eval_window();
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
    // The image in view shows the piece's display buffer as it is now.
    _bring_pixmap_to_view();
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
    const QPointF pan = _layer_origin(device).device;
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
    const bool over_drawn =
        _bring_layer(*_over_layer, keys.over, pan, device,
                     {{&PieceViewerWidget::_paint_over_cells, true}, {&PieceViewerWidget::_paint_over_regions, true}},
                     &_over_colours, bands);
    _lay_on_device(_over_layer->image(), widget_area, layer_area, over_drawn ? pixel_bands : 1);
}

bool PieceViewerWidget::_bring_image_and_marks(const LayerDevice& device, const LayerKeys& keys, QPointF pan,
                                               int bands) {
    // The image layer is drawn from an image sharing the pixmap's pixels,
    // which any thread may read (a pixmap only this one); it is let go with
    // the frame, so that writing the pixmap later copies nothing.
    _frame_image = pixmap ? pixmap->toImage() : QImage();
    struct ReleaseOnExit {
        QImage& image;
        ~ReleaseOnExit() { image = QImage(); }
    } release_frame_image{_frame_image};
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
    const bool marks_drawn =
        _bring_layer(*_marks_layer, keys.marks, pan, device,
                     {{&PieceViewerWidget::_paint_marks_before_lines, false}, {&PieceViewerWidget::_paint_cell_lines, true}},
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

void PieceViewerWidget::_start_band_workers(int workers) {
    _band_workers = std::make_unique<tarnel::paint::BandWorkers>(workers);
    // Each worker lays labels out in its own cache (this thread in the
    // canvas's) and draws its band on an image of its own.
    while (static_cast<int>(_band_labels.size()) < _band_workers->bands())
        _band_labels.push_back(std::make_unique<tarnel::paint::LabelCache>());
    _band_images.resize(std::max(_band_images.size(), static_cast<std::size_t>(_band_workers->bands())));
}

int PieceViewerWidget::_layer_bands(const LayerDevice& device) {
    // The workers are made with the canvas: a frame makes no thread.
    if (!_label_cache) _label_cache = std::make_unique<tarnel::paint::LabelCache>();
    // Zoomed in, the marks in view are few and long: each band would step
    // most of the same lines again, and every span the engine blends takes
    // one lock of the whole process, which the bands would queue for.
    if (scale * device.ratio > 1.0) return 1;
    constexpr int kLeastRows = 24;  // below this a band costs more than it saves
    const int wanted = std::min(_most_bands, device.logical.height() / kLeastRows);
    if (wanted <= 1) return 1;
    return std::min(wanted, _band_workers->bands());
}

std::vector<int> PieceViewerWidget::_band_edges(int bands) {
    // The cells' centres, widget rows: most of what a layer draws is at its cells.
    std::vector<double> at;
    if (active_piece && !live_eval_mode) {
        const auto& bounds = _cell_index().box_bounds();
        at.reserve(bounds.size());
        for (const auto& b : bounds) at.push_back(((b[1] + b[3]) / 2.0 + _pixmap_offset.y()) * scale);
    }
    return tarnel::paint::band_edges(height(), bands, std::move(at));
}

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
    // Moved by a pan of whole device pixels, only the pixels it uncovers are drawn.
    const std::optional<QPoint> moved =
        bands > 0 && colours_kept && !stepped ? layer.move_to(key, pan, device) : std::nullopt;
    // The parts drawn anew on the kept pixels, if they serve.
    std::optional<std::vector<QRect>> parts;
    if (stepped) {
        parts = _frame_step->parts;
        if (&layer == _marks_layer.get()) _frame_step->marks_in_parts = true;
    } else if (moved) {
        // The pixels the widget covers in part are clipped as the edge
        // passes them, not as the drawing inside does: drawn anew too.
        const QRectF widget(device.place, QSizeF(size()) * device.ratio);
        const QRect inside(QPoint(static_cast<int>(std::ceil(widget.left())), static_cast<int>(std::ceil(widget.top()))),
                           QPoint(static_cast<int>(std::floor(widget.right())) - 1,
                                  static_cast<int>(std::floor(widget.bottom())) - 1));
        parts = tarnel::paint::uncovered_by_move(_widget_on_layer(device), inside, *moved);
        for (const QRect& edge : _edge_bound_parts(layer.image(), device, *moved, &layer == _over_layer.get()))
            parts->push_back(edge);
    }
    if (parts) {
        // With nothing to draw, the colours are those the kept drawing left.
        if (parts->empty()) colours = left ? **left : colours;
        if (parts->size() > (stepped ? kMostPartsApart : kMostPanPartsApart))
            _draw_layer_tiles(layer.image(), device, steps, colours, *parts);
        else
            _draw_layer_parts(layer.image(), device, steps, colours, *parts);
    } else {
        layer.prepare(key, pan, device);
        _draw_layer_whole(layer.image(), device, steps, colours, bands);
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

void PieceViewerWidget::_draw_steps(QImage& on, const LayerPainting& how, std::span<const LayerStep> steps,
                                    tarnel::paint::BandState& band) {
    // Each step with a painter of its own, begun as on the widget and clipped
    // to the widget as the device clips a widget's painting.
    for (const LayerStep& step : steps) {
        QPainter band_painter(&on);
        band.painter = &band_painter;
        band.pan = how.pan;
        const tarnel::paint::BandScope scope(band);
        band_painter.translate(how.place);
        band_painter.setFont(how.font);
        band_painter.setPen(how.pen);
        band_painter.setClipRect(how.widget);
        // The image's origin where the pan puts it, whole device pixels from
        // that of any pan a whole number of pixels away; the marks are drawn
        // at their image points (_offset_drawn).
        band_painter.setWorldTransform(QTransform(scale, 0, 0, scale, how.origin.x(), how.origin.y()));
        struct EndOnExit {
            QPainter& p;
            ~EndOnExit() {
                if (p.isActive()) p.end();
            }
        } end{band_painter};
        (this->*step.draw)();
        band_painter.end();
    }
}

QImage& PieceViewerWidget::_band_image(int k, const QImage& layer) {
    QImage& own = _band_images[static_cast<std::size_t>(k)];
    if (own.size() != layer.size() || own.format() != layer.format()) own = QImage(layer.size(), layer.format());
    own.setDevicePixelRatio(layer.devicePixelRatio());
    own.setDotsPerMeterX(layer.dotsPerMeterX());
    own.setDotsPerMeterY(layer.dotsPerMeterY());
    return own;
}

void PieceViewerWidget::_draw_layer_whole(QImage& whole, const LayerDevice& device, const std::vector<LayerStep>& steps,
                                          std::array<QColor, 3>& colours, int bands) {
    // Where the bands meet, found once a frame (both banded layers draw at the cells).
    if (bands > 1 && (!_frame_edges || static_cast<int>(_frame_edges->size()) != bands + 1))
        _frame_edges = _band_edges(bands);
    const std::vector<int> edges = bands > 1 ? *_frame_edges : std::vector<int>{0, height()};
    const LayerPainting how = _layer_painting(device);
    uchar* const pixels = whole.bits();
    const qsizetype stride = whole.bytesPerLine();
    // The device rows of the widget's rows [from, to): those it covers even
    // in part, the bands meeting at whole device rows.
    const auto device_row = [&](int at) {
        const double row = device.place.y() + at * device.ratio;
        return static_cast<int>(at >= height() ? std::ceil(row) : std::floor(row));
    };
    const auto device_rows = [&](int from, int to) {
        return std::make_pair(std::max(device_row(from), 0), std::min(device_row(to), whole.height()));
    };
    // The widget's rows [from, to) of the layer cleared (the layer's pixels
    // beside the widget are never shown).
    const auto clear_rows = [&](uchar* bits, int from, int to) {
        const auto [first, end_row] = device_rows(from, to);
        if (end_row > first) std::memset(bits + first * stride, 0, static_cast<std::size_t>((end_row - first) * stride));
    };
    // The layer's pixels under a painter of their own.
    QImage shared(pixels, whole.width(), whole.height(), stride, whole.format());
    shared.setDevicePixelRatio(whole.devicePixelRatio());
    shared.setDotsPerMeterX(whole.dotsPerMeterX());
    shared.setDotsPerMeterY(whole.dotsPerMeterY());
    bool cleared = false;
    for (std::size_t s = 0; s < steps.size();) {
        if (!steps[s].banded || bands <= 1) {
            // Cleared in bands where there are bands to do it.
            // The image layer's step draws the image over its rows, clearing
            // what it does not cover in the same pass where it can.
            const bool step_clears = !cleared && bands == 0;
            if (!cleared && bands > 1)
                _band_workers->run(bands, [&](int k) { clear_rows(pixels, edges[k], edges[k + 1]); });
            else if (!cleared && !step_clears)
                clear_rows(pixels, 0, height());
            cleared = true;
            tarnel::paint::BandState state{nullptr, colours, bands == 0 ? _label_cache.get() : _band_labels[0].get(),
                                           QRectF()};
            if (step_clears) state.clear_rows = [&] { clear_rows(pixels, 0, height()); };
            // A whole step is drawn by the first worker, or here where only this thread may draw it.
            const auto draw = [&](int) { _draw_steps(shared, how, {&steps[s], 1}, state); };
            if (bands == 0)
                draw(0);
            else
                _band_workers->run(1, draw);
            if (step_clears && !state.rows_cleared) clear_rows(pixels, 0, height());
            colours = state.colours;
            ++s;
            continue;
        }
        // The steps drawn in bands from here on, one after the other in each band.
        std::size_t end = s;
        while (end < steps.size() && steps[end].banded) ++end;
        // Each band draws with the widget's clip, as the whole layer is drawn
        // (a clip at the band's edge would move the pixels of thin lines across
        // it: the engine starts such a line where it enters the clip), on an
        // image of its own that holds the layer's band rows as they are (or
        // none, before anything is drawn); those rows are then the layer's. A
        // band reads and writes only its own rows of the layer, so the bands
        // need not wait for one another.
        std::array<QColor, 3> left_by_first = colours;
        const std::function<void(int)> draw_band = [&](int k) {
            QImage& own = _band_image(k, whole);
            const auto [first, end_row] = device_rows(edges[k], edges[k + 1]);
            const std::size_t bytes = end_row > first ? static_cast<std::size_t>((end_row - first) * stride) : 0;
            if (!cleared)
                clear_rows(own.bits(), edges[k], edges[k + 1]);
            else if (bytes)
                std::memcpy(own.bits() + first * stride, pixels + first * stride, bytes);
            // Its rows in painter units (image pixels), which the layers leave out what lies far from.
            const QRectF area = QRectF(0.0, edges[k] / scale, width() / scale, (edges[k + 1] - edges[k]) / scale)
                                    .translated(-_pixmap_offset);
            tarnel::paint::BandState state{nullptr, colours, _band_labels[static_cast<std::size_t>(k)].get(), area};
            state.kept = QRect(0, first, own.width(), std::max(end_row - first, 0));
            _draw_steps(own, how, {&steps[s], end - s}, state);
            if (bytes) std::memcpy(pixels + first * stride, own.constBits() + first * stride, bytes);
            if (k == 0) left_by_first = state.colours;
        };
        _band_workers->run(bands, draw_band);
        // Every band changes the colours alike; the first band's are the layer's.
        colours = left_by_first;
        cleared = true;
        s = end;
    }
}

void PieceViewerWidget::_draw_layer_parts(QImage& layer, const LayerDevice& device, const std::vector<LayerStep>& steps,
                                          std::array<QColor, 3>& colours, const std::vector<QRect>& uncovered) {
    // Each part is drawn as a band is: every step, under the widget's clip,
    // on an image of its own where the part starts cleared, leaving out what
    // lies far from it; its pixels are then the layer's. The parts are
    // drawn side by side, each whole: split further, each piece would draw
    // again the marks no band leaves out, which costs more than it saves.
    // Each pixel once, however the parts overlap.
    QRegion region;
    for (const QRect& u : uncovered) region += u;
    const std::vector<QRect> parts(region.begin(), region.end());
    const LayerPainting how = _layer_painting(device);
    const int workers = std::min(static_cast<int>(parts.size()), _band_workers->bands());
    std::array<QColor, 3> left_by_first = colours;
    const Pixels32 to = pixels_of(layer);
    const std::function<void(int)> draw_parts = [&](int k) {
        QImage& own = _band_image(k, layer);
        tarnel::paint::BandState state{nullptr, colours, _band_labels[static_cast<std::size_t>(k)].get(), QRectF()};
        for (std::size_t i = static_cast<std::size_t>(k); i < parts.size(); i += static_cast<std::size_t>(workers)) {
            fill_rect(pixels_of(own), parts[i], 0);
            state.colours = colours;
            state.area = _painter_area(parts[i], device);
            state.kept = parts[i];
            _draw_steps(own, how, steps, state);
            copy_rect(to, own, parts[i]);
        }
        if (k == 0) left_by_first = state.colours;
    };
    if (workers > 0) _band_workers->run(workers, draw_parts);
    colours = left_by_first;
}

void PieceViewerWidget::_draw_layer_tiles(QImage& layer, const LayerDevice& device, const std::vector<LayerStep>& steps,
                                          std::array<QColor, 3>& colours, const std::vector<QRect>& parts) {
    // Many small parts (the tiles a threshold step reached): each band of
    // rows draws once every mark that reaches its parts, as a band is drawn,
    // on an image of its own where its parts start cleared; its parts'
    // pixels are then the layer's.
    // Bands of rows that hold about as much of the parts each: a point a tile.
    std::vector<double> at;
    for (const QRect& part : parts)
        for (int y = part.top(); y <= part.bottom(); y += kDrawnTileSide)
            for (int x = part.left(); x <= part.right(); x += kDrawnTileSide) at.push_back(y);
    const std::vector<int> edges =
        tarnel::paint::band_edges(layer.height(), std::min(_most_bands, _band_workers->bands()), std::move(at));
    const int bands = static_cast<int>(edges.size()) - 1;
    const LayerPainting how = _layer_painting(device);
    const QTransform painter_to_device = _painter_to_device(device);
    std::vector<std::optional<std::array<QColor, 3>>> left(static_cast<std::size_t>(bands));
    const Pixels32 to = pixels_of(layer);
    const std::function<void(int)> draw_band = [&](int k) {
        const QRect rows(0, edges[k], layer.width(), edges[k + 1] - edges[k]);
        std::vector<QRect> mine;
        QRect bounds;
        for (const QRect& part : parts)
            if (const QRect in = part & rows; !in.isEmpty()) {
                mine.push_back(in);
                bounds |= in;
            }
        if (mine.empty()) return;
        tarnel::paint::TileMarks tiles(bounds, kDrawnTileSide);
        for (const QRect& part : mine) tiles.mark(part);
        QImage& own = _band_image(k, layer);
        const Pixels32 own_pixels = pixels_of(own);
        for (const QRect& part : mine) fill_rect(own_pixels, part, 0);
        tarnel::paint::BandState state{nullptr, colours, _band_labels[static_cast<std::size_t>(k)].get(),
                                       _painter_area(bounds, device), &tiles, painter_to_device};
        state.kept = bounds;
        _draw_steps(own, how, steps, state);
        for (const QRect& part : mine) copy_rect(to, own, part);
        left[static_cast<std::size_t>(k)] = state.colours;
    };
    _band_workers->run(bands, draw_band);
    // Every band changes the colours alike; the first band that drew gives the layer's.
    for (const auto& l : left)
        if (l) {
            colours = *l;
            break;
        }
}

QColor& PieceViewerWidget::_ihc_held() {
    auto* band = tarnel::paint::band_now();
    return band ? band->colours[0] : ihc_color;
}

QColor& PieceViewerWidget::_ohc_held() {
    auto* band = tarnel::paint::band_now();
    return band ? band->colours[1] : ohc_color;
}

QColor& PieceViewerWidget::_region_held() {
    auto* band = tarnel::paint::band_now();
    return band ? band->colours[2] : eval_region_color;
}

std::vector<double> PieceViewerWidget::_window_drawn(double reach) const {
    std::vector<double> window = _window_at(_pan_drawn());
    const tarnel::paint::BandState* drawn = tarnel::paint::band_now();
    if (!drawn || drawn->area.isNull()) return window;
    // The band's pixels in image pixels, widened by what a mark drawn outside
    // them can still reach into them.
    const QRectF band = drawn->area.translated(-_offset_drawn());
    window[0] = std::max(window[0], band.left() - reach);
    window[1] = std::max(window[1], band.top() - reach);
    window[2] = std::min(window[2], band.right() + reach);
    window[3] = std::min(window[3], band.bottom() + reach);
    return window;
}

bool PieceViewerWidget::_reaches_drawn(const std::array<double, 4>& bounds, double reach) const {
    const tarnel::paint::BandState* drawn = tarnel::paint::band_now();
    if (!drawn || !drawn->tiles) return true;
    return drawn->reaches(QRectF(QPointF(bounds[0] - reach, bounds[1] - reach) + _offset_drawn(),
                                 QPointF(bounds[2] + reach, bounds[3] + reach) + _offset_drawn()));
}

QPointF PieceViewerWidget::_offset_drawn() const {
    // Every kept layer is drawn by a band (_draw_steps).
    return tarnel::paint::band_now() ? QPointF(0, 0) : _pixmap_offset;
}

QPointF PieceViewerWidget::_pan_drawn() const {
    const tarnel::paint::BandState* band = tarnel::paint::band_now();
    return band ? band->pan : _pixmap_offset;
}

QPointF PieceViewerWidget::_widget_point_drawn(const QPointF& widget_point) const {
    return widget_point / scale - _pan_drawn() + _offset_drawn();
}

const tarnel::paint::CellIndex& PieceViewerWidget::_cell_index() {
    if (!_cells) _cells = std::make_unique<tarnel::paint::CellIndex>();
    if (tarnel::paint::band_now()) return *_cells;
    // After a threshold step and nothing else, only the cells it moved.
    const auto& step = active_piece->last_threshold_step();
    if (step && step->to == StateItem::revision())
        _cells->bring(*active_piece, _annotations_key(), _annotations_key(step->from), step->cells);
    else
        _cells->bring(*active_piece, _annotations_key());
    return *_cells;
}

tarnel::paint::LabelCache& PieceViewerWidget::_labels_held() {
    if (auto* band = tarnel::paint::band_now()) return *band->labels;
    if (!_label_cache) _label_cache = std::make_unique<tarnel::paint::LabelCache>();
    return *_label_cache;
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
    if (_frame_step && _frame_step->marks_in_parts &&
        _under_layer->rekey(key_of(_frame_step->before.marks), key_of(keys.marks), pan, device))
        parts = &_frame_step->parts;
    else if (!_under_layer->prepare(key_of(keys.marks), pan, device) && !part_drawn)
        return false;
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

void PieceViewerWidget::_paint_pixmap() {
    if (!pixmap) return;
    // One painter unit per image pixel: the frame's scaling zooms the image,
    // without smoothing, which would cost a pass over the whole pixmap. A
    // kept layer draws the frame's image of the pixmap, pixel for pixel the same.
    // A layer of the image alone whose rows were left uncleared: cleared
    // in the same pass as the image is drawn, or else before it.
    tarnel::paint::BandState* band = tarnel::paint::band_now();
    const bool alone = band && band->clear_rows;
    const auto clear_first = [&] {
        if (!alone || band->rows_cleared) return;
        band->clear_rows();
        band->rows_cleared = true;
    };
    if (!_frame_image.isNull()) {
        // On the cores where it can be drawn straight into the pixels: the
        // engine steps a zoomed image on one thread. Zoomed out it is drawn
        // beside the bands; zoomed in the marks are drawn in one band after
        // it, so its threads have the cores to themselves.
        if (alone && tarnel::paint::draw_image_zoomed_alone(*painter, _offset_drawn(), _frame_image)) {
            band->rows_cleared = true;
        } else {
            clear_first();
            if (!tarnel::paint::draw_image_zoomed(*painter, _offset_drawn(), _frame_image))
                painter->drawImage(_offset_drawn(), _frame_image);
        }
    } else {
        clear_first();
        painter->drawPixmap(_offset_drawn(), *pixmap);
    }
    painter->setClipping(true);
}

void PieceViewerWidget::_calculate_center_ratio() {
    if (!pixmap || pixmap->isNull()) return;
    const QPointF from_corner = _get_viewport_size() / 2.0 - _pixmap_offset;
    _current_center_ratio = QPointF(from_corner.x() / pixmap->width(), from_corner.y() / pixmap->height());
}
