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
    if (own.size() != layer.size() || own.format() != layer.format()) own = QImage(layer.size(), layer.format());
    own.setDevicePixelRatio(layer.devicePixelRatio());
    own.setDotsPerMeterX(layer.dotsPerMeterX());
    own.setDotsPerMeterY(layer.dotsPerMeterY());
    return own;
}

void PieceViewerWidget::_draw_layer_whole(QImage& whole, const LayerDevice& device, const std::vector<LayerStep>& steps,
                                          std::array<QColor, 3>& colours, int bands, const LabelsPass* labels) {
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
    // The widget's rows [from, to) copied from `source` to `bits`.
    const auto copy_rows = [&](uchar* bits, const uchar* source, int from, int to) {
        const auto [first, end_row] = device_rows(from, to);
        if (end_row > first && bits != source)
            std::memcpy(bits + first * stride, source + first * stride, static_cast<std::size_t>((end_row - first) * stride));
    };
    // Where kept labels are drawn over, the layer starts as they are rather than cleared.
    const uchar* const start = labels && labels->from ? labels->from->constBits() : nullptr;
    const auto start_rows = [&](uchar* bits, int from, int to) {
        if (start)
            copy_rows(bits, start, from, to);
        else
            clear_rows(bits, from, to);
    };
    // The pixels the labels' step (the first) leaves, kept where asked.
    uchar* const keep = labels && labels->keep ? labels->keep->bits() : nullptr;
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
                _band_workers->run(bands, [&](int k) { start_rows(pixels, edges[k], edges[k + 1]); });
            else if (!cleared && !step_clears)
                start_rows(pixels, 0, height());
            cleared = true;
            tarnel::paint::BandState state{nullptr, colours, bands == 0 ? _label_cache.get() : _band_labels[0].get(),
                                           QRectF()};
            if (labels) state.cells_from = labels->cells_from;
            if (step_clears) state.clear_rows = [&] { clear_rows(pixels, 0, height()); };
            // A whole step is drawn by the first worker, or here where only this thread may draw it.
            const auto draw = [&](int) { _draw_steps(shared, how, {&steps[s], 1}, state); };
            if (bands == 0)
                draw(0);
            else
                _band_workers->run(1, draw);
            if (step_clears && !state.rows_cleared) clear_rows(pixels, 0, height());
            if (keep && s == 0) copy_rows(keep, pixels, 0, height());
            colours = state.colours;
            ++s;
            continue;
        }
        // The steps drawn in bands from here on, one after the other in each band.
        std::size_t end = s;
        while (end < steps.size() && steps[end].banded) ++end;
        // Each band draws with the widget's clip, as the whole layer is drawn
        // (what the engine draws of a mark may follow from the clip it starts
        // with; only thin lines are probed alike under a further clip of
        // whole pixels, "thin lines in parts"), on an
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
                start_rows(own.bits(), edges[k], edges[k + 1]);
            else if (bytes)
                std::memcpy(own.bits() + first * stride, pixels + first * stride, bytes);
            // Its rows in painter units (image pixels), which the layers leave out what lies far from.
            const QRectF area(0.0, edges[k] / scale, width() / scale, (edges[k + 1] - edges[k]) / scale);
            tarnel::paint::BandState state{nullptr, colours, _band_labels[static_cast<std::size_t>(k)].get(), area};
            state.kept = QRect(0, first, own.width(), std::max(end_row - first, 0));
            if (labels) state.cells_from = labels->cells_from;
            // The labels' pixels kept between their step and the next.
            const std::size_t before_keep = keep && s == 0 ? 1 : 0;
            _draw_steps(own, how, {&steps[s], before_keep}, state);
            if (before_keep) copy_rows(keep, own.constBits(), edges[k], edges[k + 1]);
            _draw_steps(own, how, {&steps[s + before_keep], end - s - before_keep}, state);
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
