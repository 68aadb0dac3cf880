// The evaluation layers of the canvas: the evaluation region with its tiles
// and vertex handles, and the evaluation window.
#include <algorithm>
#include <numeric>
#include <optional>
#include <ranges>
#include <vector>

#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/mark_pens.h"

void PieceViewerWidget::_paint_eval_region() {
    if (!active_piece || active_piece->eval_region.empty()) return;
    QColor& region_held = _region_held();
    region_held.setAlpha(eval_region_transparency);

    const QPointF offset = _pixmap_offset;
    std::vector<QPointF> verts;
    verts.reserve(active_piece->eval_region.size() + 1);
    for (const QPointF& v : active_piece->eval_region) verts.push_back(v + offset);
    // While a region is being drawn its outline closes through the mouse.
    if (_eval_mouse_position) verts.push_back(*_eval_mouse_position / scale);
    const QPen region_pen = tarnel::paint::region_pen(region_held, eval_region_stroke, scale);
    painter->setPen(region_pen);
    // A closed outline; no brush is set, so a concave region is drawn right
    // too. Where none of its sides reaches what is drawn it leaves no pixel.
    const double side_reach = tarnel::paint::region_side_reach(region_pen, scale);
    const std::vector<double> window = _window_drawn(side_reach);
    const bool outline_reaches = std::ranges::any_of(std::views::iota(std::size_t{0}, verts.size()), [&](std::size_t k) {
        const QPointF a = verts[k] - offset, b = verts[(k + 1) % verts.size()] - offset;
        return _reaches_window_drawn(tarnel::paint::bounds_of(a, b), window, side_reach);
    });
    if (outline_reaches) painter->drawPolygon(verts.data(), static_cast<int>(verts.size()));

    const auto& tiles = active_piece->eval_region_boxes;
    if (!tiles.empty()) {
        const QPen tile_pen = tarnel::paint::region_tile_pen(region_held, eval_region_stroke, scale);
        painter->setPen(tile_pen);
        // The tiles found from the index, in their order: a band or part
        // leaves out those whose stroke cannot reach its pixels where each
        // outline is stroked apart from the others; outlines filled as
        // one-pixel edges leave out those wholly off the device unseen (a
        // call of one outline is drawn as one alone, so not down to one);
        // otherwise every tile goes on.
        const tarnel::paint::CellIndex& index = _cell_index();
        const std::vector<QRectF>& tiles_drawn = index.region_tiles();
        // Image pixels, with a pixel of room for the offset's rounding.
        const auto window_of = [&](const QRectF& r) {
            const QRectF w = r.translated(-offset).adjusted(-1.0, -1.0, 1.0, 1.0);
            return std::vector<std::vector<double>>{{w.left(), w.top(), w.right(), w.bottom()}};
        };
        const tarnel::paint::BandState* band = tarnel::paint::band_now();
        const bool apart =
            band && !band->area.isNull() && tarnel::paint::outlines_stroked_apart(*painter, tile_pen);
        const std::optional<QRectF> beyond =
            apart ? std::nullopt : tarnel::paint::outlines_dropped_beyond(*painter, tile_pen);
        std::vector<std::size_t> found;
        if (apart) {
            const double reach = tarnel::paint::region_tile_reach(tile_pen, scale);
            const QRectF area = band->area.adjusted(-reach, -reach, reach, reach);
            for (const std::size_t i : index.region_tiles_at_any(window_of(area))) {
                const QRectF n = tiles_drawn[i].translated(offset).normalized();
                if (!(n.bottom() < area.top() || n.top() > area.bottom() || n.right() < area.left() ||
                      n.left() > area.right()))
                    found.push_back(i);
            }
        } else if (beyond) {
            found = index.region_tiles_at_any(window_of(*beyond));
        }
        if (!apart && (!beyond || (found.size() == 1 && tiles_drawn.size() > 1))) {
            found.resize(tiles_drawn.size());
            std::iota(found.begin(), found.end(), std::size_t{0});
        }
        std::vector<QRectF> drawn;
        drawn.reserve(found.size());
        for (const std::size_t i : found) drawn.push_back(tiles_drawn[i].translated(offset));
        tarnel::paint::draw_rect_outlines(*painter, drawn.data(), static_cast<int>(drawn.size()));
    }
    if (!edit_eval_region_mode) return;

    // Handles on every vertex (the mouse point included): black discs on
    // white ones one screen pixel wider.
    painter->setPen(tarnel::paint::region_handle_ring_pen(eval_region_stroke, scale));
    painter->drawPoints(verts.data(), static_cast<int>(verts.size()));
    painter->setPen(tarnel::paint::region_handle_disc_pen(eval_region_stroke, scale));
    painter->drawPoints(verts.data(), static_cast<int>(verts.size()));
}

void PieceViewerWidget::_paint_eval_window() {
    // A window is [x, y, w, h] in the image array's axis order: x and w run
    // down the rows, y and h across the columns.
    if (!_eval_window) return;
    const auto& win = *_eval_window;
    const QPointF offset = _pixmap_offset;
    const QRectF rect(win[1] + offset.x(), win[0] + offset.y(), win[3], win[2]);
    // Four image pixels wide: it grows with the zoom.
    painter->setPen(tarnel::paint::eval_window_pen());
    painter->drawRect(rect);
}
