// What the layers read while a band draws them: the held colours, the
// window and the label layouts of the band, else of the canvas.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/layer_bands.h"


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
    return _window_drawn(QMarginsF(reach, reach, reach, reach));
}

std::vector<double> PieceViewerWidget::_window_drawn(const QMarginsF& reach) const {
    std::vector<double> window = getCurrentWindowCoords();
    const tarnel::paint::BandState* drawn = tarnel::paint::band_now();
    if (!drawn || drawn->area.isNull()) return window;
    // The band's pixels in image pixels, widened by what a mark drawn outside
    // them can still reach into them.
    const QRectF band = drawn->area.translated(-_pixmap_offset);
    window[0] = std::max(window[0], band.left() - reach.left());
    window[1] = std::max(window[1], band.top() - reach.top());
    window[2] = std::min(window[2], band.right() + reach.right());
    window[3] = std::min(window[3], band.bottom() + reach.bottom());
    return window;
}

namespace {
bool band_reaches(const tarnel::paint::BandState& drawn, const std::array<double, 4>& bounds, double reach,
                  const QPointF& offset) {
    return drawn.reaches(QRectF(QPointF(bounds[0] - reach, bounds[1] - reach) + offset,
                                QPointF(bounds[2] + reach, bounds[3] + reach) + offset));
}
}  // namespace

bool PieceViewerWidget::_reaches_drawn(const std::array<double, 4>& bounds, double reach) const {
    const tarnel::paint::BandState* drawn = tarnel::paint::band_now();
    if (!drawn || !drawn->tiles) return true;
    return band_reaches(*drawn, bounds, reach, _pixmap_offset);
}

void PieceViewerWidget::_keep_reaching_drawn(std::vector<std::size_t>& places,
                                             const std::vector<std::array<double, 4>>& bounds, double reach) const {
    // The band looked up once for all the marks.
    const tarnel::paint::BandState* drawn = tarnel::paint::band_now();
    if (!drawn || !drawn->tiles) return;
    std::erase_if(places, [&](std::size_t i) { return !band_reaches(*drawn, bounds[i], reach, _pixmap_offset); });
}

std::optional<std::vector<std::vector<double>>> PieceViewerWidget::_tiles_drawn(double reach) const {
    const tarnel::paint::BandState* drawn = tarnel::paint::band_now();
    if (!drawn || !drawn->tiles || !drawn->to_device.isInvertible()) return std::nullopt;
    // Marks are tried by their bounds' device pixels (_reaches_drawn): a
    // device pixel more takes in any that touches a tile by rounding.
    const QTransform to_image = drawn->to_device.inverted();
    const double pixel = std::max(std::abs(to_image.m11()), std::abs(to_image.m22()));
    std::vector<std::vector<double>> windows;
    for (const QRect& tiles : drawn->tiles->rects()) {
        const QRectF w = to_image.mapRect(QRectF(tiles)).translated(-_pixmap_offset);
        const double by = reach + pixel;
        windows.push_back({w.left() - by, w.top() - by, w.right() + by, w.bottom() + by});
    }
    return windows;
}

bool PieceViewerWidget::_reaches_window_drawn(const std::array<double, 4>& bounds, const std::vector<double>& window,
                                              double reach) const {
    return bounds[2] >= window[0] - reach && bounds[0] <= window[2] + reach && bounds[3] >= window[1] - reach &&
           bounds[1] <= window[3] + reach && _reaches_drawn(bounds, reach);
}

const tarnel::paint::CellIndex& PieceViewerWidget::_cell_index() {
    if (!_cells) _cells = std::make_unique<tarnel::paint::CellIndex>();
    if (tarnel::paint::band_now()) return *_cells;
    // After a threshold step and nothing else, only the cells it moved;
    // after the canvas's clicks changed the selection alone, nothing.
    const std::uint64_t revision = StateItem::revision();
    const auto& step = active_piece->last_threshold_step();
    if (step && step->to == revision)
        _cells->bring(*active_piece, _annotations_key(), _annotations_key(step->from), *step);
    else if (_selection_run.covers(_cells_revision, revision))
        _cells->rekey(*active_piece, _annotations_key(_cells_revision), _annotations_key());
    else
        _cells->bring(*active_piece, _annotations_key());
    _cells_revision = revision;
    return *_cells;
}

tarnel::paint::LabelCache& PieceViewerWidget::_labels_held() {
    if (auto* band = tarnel::paint::band_now()) return *band->labels;
    if (!_label_cache) _label_cache = std::make_unique<tarnel::paint::LabelCache>();
    return *_label_cache;
}
