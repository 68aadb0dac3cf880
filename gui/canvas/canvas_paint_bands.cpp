// The band workers and the bands of rows a kept layer is drawn in, each
// step with a painter of its own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/rgb32_image.h"

using tarnel::paint::LayerDevice;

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
    // The cells' centres, widget rows: most of what a layer draws is at its
    // cells. Of many, an even share tells the rows as well and costs what
    // the bands draw, not what the piece holds.
    constexpr std::size_t kMostTold = 8192;
    std::vector<double> at;
    if (active_piece && !live_eval_mode) {
        const auto& bounds = _cell_index().box_bounds();
        const std::size_t every = bounds.size() / kMostTold + 1;
        at.reserve(bounds.size() / every + 1);
        for (std::size_t i = 0; i < bounds.size(); i += every)
            at.push_back(((bounds[i][1] + bounds[i][3]) / 2.0 + _pixmap_offset.y()) * scale);
    }
    return tarnel::paint::band_edges(height(), bands, std::move(at));
}
void PieceViewerWidget::_draw_steps(QImage& on, const LayerPainting& how, std::span<const LayerStep> steps,
                                    tarnel::paint::BandState& band) {
    // Each step with a painter of its own, begun as on the widget and clipped
    // to the widget as the device clips a widget's painting.
    for (const LayerStep& step : steps) {
        QPainter band_painter(&on);
        band.painter = &band_painter;
        const tarnel::paint::BandScope scope(band);
        band_painter.translate(how.place);
        band_painter.setFont(how.font);
        band_painter.setPen(how.pen);
        band_painter.setClipRect(how.widget);
        // Scaled as a frame on the device is, the marks at their image
        // points plus the pan.
        band_painter.setWorldTransform(QTransform(scale, 0, 0, scale, how.place.x(), how.place.y()));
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
    if (own.size() != layer.size() || own.format() != layer.format())
        own = tarnel::zeroed_image(layer.size(), layer.format());
    own.setDevicePixelRatio(layer.devicePixelRatio());
    own.setDotsPerMeterX(layer.dotsPerMeterX());
    own.setDotsPerMeterY(layer.dotsPerMeterY());
    return own;
}

// What the steps of a layer drawn whole share: the layer's pixels, the
// bands' edges, and the rows each band starts from.
struct PieceViewerWidget::WholeDrawing {
    QImage& whole;
    const LayerDevice& device;
    int widget_height;
    int bands;
    std::vector<int> edges;
    LayerPainting how;
    const LabelsPass* labels;
    std::array<QColor, 3>& colours;
    uchar* pixels;
    qsizetype stride;
    // Where kept labels are drawn over, the layer starts as they are rather than cleared.
    const uchar* start;
    // The pixels the labels' step (the first) leaves, kept where asked.
    uchar* keep;
    // The layer's pixels under a painter of their own.
    QImage shared{};
    bool cleared = false;

    // The device rows of the widget's rows [from, to): those it covers even
    // in part, the bands meeting at whole device rows.
    int device_row(int at) const {
        const double row = device.place.y() + at * device.ratio;
        return static_cast<int>(at >= widget_height ? std::ceil(row) : std::floor(row));
    }
    std::pair<int, int> device_rows(int from, int to) const {
        return {std::max(device_row(from), 0), std::min(device_row(to), whole.height())};
    }
    // The widget's rows [from, to) of the layer cleared (the layer's pixels
    // beside the widget are never shown).
    void clear_rows(uchar* bits, int from, int to) const {
        const auto [first, end_row] = device_rows(from, to);
        if (end_row > first) std::memset(bits + first * stride, 0, static_cast<std::size_t>((end_row - first) * stride));
    }
    // The widget's rows [from, to) copied from `source` to `bits`.
    void copy_rows(uchar* bits, const uchar* source, int from, int to) const {
        const auto [first, end_row] = device_rows(from, to);
        if (end_row > first && bits != source)
            std::memcpy(bits + first * stride, source + first * stride, static_cast<std::size_t>((end_row - first) * stride));
    }
    void start_rows(uchar* bits, int from, int to) const {
        if (start)
            copy_rows(bits, start, from, to);
        else
            clear_rows(bits, from, to);
    }
};

void PieceViewerWidget::_draw_layer_whole(QImage& whole, const LayerDevice& device, const std::vector<LayerStep>& steps,
                                          std::array<QColor, 3>& colours, int bands, const LabelsPass* labels) {
    // Where the bands meet, found once a frame (both banded layers draw at the cells).
    if (bands > 1 && (!_frame_edges || static_cast<int>(_frame_edges->size()) != bands + 1))
        _frame_edges = _band_edges(bands);
    WholeDrawing drawing{whole,
                         device,
                         height(),
                         bands,
                         bands > 1 ? *_frame_edges : std::vector<int>{0, height()},
                         _layer_painting(device),
                         labels,
                         colours,
                         whole.bits(),
                         whole.bytesPerLine(),
                         labels && labels->from ? labels->from->constBits() : nullptr,
                         labels && labels->keep ? labels->keep->bits() : nullptr};
    drawing.shared = QImage(drawing.pixels, whole.width(), whole.height(), drawing.stride, whole.format());
    drawing.shared.setDevicePixelRatio(whole.devicePixelRatio());
    drawing.shared.setDotsPerMeterX(whole.dotsPerMeterX());
    drawing.shared.setDotsPerMeterY(whole.dotsPerMeterY());
    const std::span<const LayerStep> all(steps);
    for (std::size_t s = 0; s < steps.size();) {
        if (!steps[s].banded || bands <= 1) {
            _draw_step_whole(drawing, steps[s], s == 0);
            ++s;
            continue;
        }
        // The steps drawn in bands from here on, one after the other in each band.
        std::size_t end = s;
        while (end < steps.size() && steps[end].banded) ++end;
        _draw_steps_in_bands(drawing, all.subspan(s, end - s), s == 0);
        s = end;
    }
}

void PieceViewerWidget::_draw_step_whole(WholeDrawing& drawing, const LayerStep& step, bool first) {
    WholeDrawing& d = drawing;
    const int bands = d.bands;
    // Cleared in bands where there are bands to do it.
    // The image layer's step draws the image over its rows, clearing
    // what it does not cover in the same pass where it can.
    const bool step_clears = !d.cleared && bands == 0;
    if (!d.cleared && bands > 1)
        _band_workers->run(bands, [&](int k) { d.start_rows(d.pixels, d.edges[k], d.edges[k + 1]); });
    else if (!d.cleared && !step_clears)
        d.start_rows(d.pixels, 0, height());
    d.cleared = true;
    tarnel::paint::BandState state{nullptr, d.colours, bands == 0 ? _label_cache.get() : _band_labels[0].get(),
                                   QRectF()};
    if (d.labels) state.cells_from = d.labels->cells_from;
    if (step_clears) state.clear_rows = [&] { d.clear_rows(d.pixels, 0, height()); };
    // A whole step is drawn by the first worker, or here where only this thread may draw it.
    const auto draw = [&](int) { _draw_steps(d.shared, d.how, {&step, 1}, state); };
    if (bands == 0)
        draw(0);
    else
        _band_workers->run(1, draw);
    if (step_clears && !state.rows_cleared) d.clear_rows(d.pixels, 0, height());
    if (d.keep && first) d.copy_rows(d.keep, d.pixels, 0, height());
    d.colours = state.colours;
}

void PieceViewerWidget::_draw_steps_in_bands(WholeDrawing& drawing, std::span<const LayerStep> steps, bool first) {
    // Each band draws with the widget's clip, as the whole layer is drawn
    // (what the engine draws of a mark may follow from the clip it starts
    // with; only thin lines are probed alike under a further clip of
    // whole pixels, "thin lines in parts"), on an
    // image of its own that holds the layer's band rows as they are (or
    // none, before anything is drawn); those rows are then the layer's. A
    // band reads and writes only its own rows of the layer, so the bands
    // need not wait for one another.
    std::array<QColor, 3> left_by_first = drawing.colours;
    const std::function<void(int)> draw_band = [&](int k) {
        std::array<QColor, 3> left = _draw_band(drawing, k, steps, first);
        if (k == 0) left_by_first = left;
    };
    _band_workers->run(drawing.bands, draw_band);
    // Every band changes the colours alike; the first band's are the layer's.
    drawing.colours = left_by_first;
    drawing.cleared = true;
}

std::array<QColor, 3> PieceViewerWidget::_draw_band(const WholeDrawing& drawing, int k,
                                                    std::span<const LayerStep> steps, bool first) {
    const WholeDrawing& d = drawing;
    const std::vector<int>& edges = d.edges;
    QImage& own = _band_image(k, d.whole);
    const auto [first_row, end_row] = d.device_rows(edges[k], edges[k + 1]);
    const std::size_t bytes = end_row > first_row ? static_cast<std::size_t>((end_row - first_row) * d.stride) : 0;
    if (!d.cleared)
        d.start_rows(own.bits(), edges[k], edges[k + 1]);
    else if (bytes)
        std::memcpy(own.bits() + first_row * d.stride, d.pixels + first_row * d.stride, bytes);
    // Its rows in painter units (image pixels), which the layers leave out what lies far from.
    const QRectF area(0.0, edges[k] / scale, width() / scale, (edges[k + 1] - edges[k]) / scale);
    tarnel::paint::BandState state{nullptr, d.colours, _band_labels[static_cast<std::size_t>(k)].get(), area};
    state.kept = QRect(0, first_row, own.width(), std::max(end_row - first_row, 0));
    if (d.labels) state.cells_from = d.labels->cells_from;
    // The labels' pixels kept between their step and the next.
    const std::size_t before_keep = d.keep && first ? 1 : 0;
    _draw_steps(own, d.how, steps.first(before_keep), state);
    if (before_keep) d.copy_rows(d.keep, own.constBits(), edges[k], edges[k + 1]);
    _draw_steps(own, d.how, steps.subspan(before_keep), state);
    if (bytes) std::memcpy(d.pixels + first_row * d.stride, own.constBits() + first_row * d.stride, bytes);
    return state.colours;
}
