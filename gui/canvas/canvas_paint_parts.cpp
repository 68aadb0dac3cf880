// A kept layer drawn anew only in parts: those a threshold step reaches,
// side by side, or by bands of rows over their tiles.
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/layer_pixels.h"
#include "gui/canvas/tile_marks.h"

using tarnel::paint::LayerDevice;
using tarnel::paint::Pixels32;
using tarnel::paint::pixels_of;
using tarnel::paint::copy_rect;
using tarnel::paint::fill_rect;

namespace {

// The tiles (device pixels a side) by which a band drawing many parts leaves
// out the marks that reach none of them.
constexpr int kDrawnTileSide = 16;

}  // namespace

void PieceViewerWidget::_draw_layer_parts(QImage& layer, const LayerDevice& device, const std::vector<LayerStep>& steps,
                                          std::array<QColor, 3>& colours, const std::vector<QRect>& asked) {
    // Each part is drawn as a band is: every step, under the widget's clip,
    // on an image of its own where the part starts cleared, leaving out what
    // lies far from it; its pixels are then the layer's. The parts are
    // drawn side by side, each whole: split further, each piece would draw
    // again the marks no band leaves out, which costs more than it saves.
    // Each pixel once, however the parts overlap.
    QRegion region;
    for (const QRect& a : asked) region += a;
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
