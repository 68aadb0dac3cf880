// The cell layers of the canvas: the accepted cell boxes with the selection
// and its edit handles, and the diagnostic labels.
#include <QFontMetricsF>

#include "gui/canvas.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_paint_support.h"

using tarnel::paint::pen;
using tarnel::paint::screen_px;
using tarnel::paint::point_of;

namespace {

// The cells of the piece that lie in the window, in the piece's order.
std::vector<const Cell*> cells_in_view(const Piece& piece, const std::vector<double>& window) {
    std::vector<const Cell*> cells = tarnel::paint::cells_of(piece.children);
    std::erase_if(cells, [&](const Cell* cell) { return !cell->is_visible(window); });
    return cells;
}

}  // namespace

void PieceViewerWidget::_paint_bboxes() {
    if (!active_piece || !render_hints.box) return;
    const std::vector<const Cell*> cells = cells_in_view(*active_piece, getCurrentWindowCoords());

    // The cells in view at the user's transparency; the held colours keep it
    // until the selection pass below makes them opaque again.
    ohc_color.setAlpha(ohc_transparency);
    QPen ohc_pen = pen(ohc_color, screen_px(ohc_stroke, scale));
    ihc_color.setAlpha(ihc_transparency);
    QPen ihc_pen = pen(ihc_color, screen_px(ihc_stroke, scale));
    tarnel::paint::draw_cell_boxes(*painter, cells, ihc_pen, ohc_pen, _pixmap_offset, true);

    // The selection on top, opaque and one pixel wider, crossed by faint
    // diagonals; drawn also where it lies outside the view.
    ohc_color.setAlpha(255);
    ohc_pen.setColor(ohc_color);
    ohc_pen.setWidthF(screen_px(ohc_stroke + 1, scale));
    ihc_color.setAlpha(255);
    ihc_pen.setColor(ihc_color);
    ihc_pen.setWidthF(screen_px(ihc_stroke + 1, scale));
    const QPen x_pen = pen(QColor(255, 255, 255, 50), screen_px(2.0, scale));
    for (const StateItem* item : tarnel::paint::selected_children(*active_piece)) {
        const auto* cell = dynamic_cast<const Cell*>(item);
        if (!cell || !tarnel::paint::has_box(*cell)) continue;
        const bool ihc = cell->type == "IHC";
        const int stroke = ihc ? ihc_stroke : ohc_stroke;
        painter->setPen(ihc ? ihc_pen : ohc_pen);
        painter->drawRect(tarnel::paint::box_rect(*cell, _pixmap_offset));

        const auto [tl, bl, br, tr] = cell->_get_bbox_corners();
        painter->setPen(x_pen);
        painter->drawLine(QLineF(point_of(tl) + _pixmap_offset, point_of(br) + _pixmap_offset));
        painter->drawLine(QLineF(point_of(bl) + _pixmap_offset, point_of(tr) + _pixmap_offset));
        if (!edit_cell_box_mode) continue;

        // Handles on the corners, then on the edge midpoints: black discs in
        // white rings.
        std::vector<QPointF> handles;
        for (const auto& p : cell->_get_bbox_corners()) handles.push_back(point_of(p) + _pixmap_offset);
        for (const auto& p : cell->_get_bbox_edge_centers()) handles.push_back(point_of(p) + _pixmap_offset);
        QPen handle_pen = pen(QColor(255, 255, 255), screen_px((stroke + 2) * 2, scale), true);
        painter->setPen(handle_pen);
        painter->drawPoints(handles.data(), static_cast<int>(handles.size()));
        handle_pen.setColor(QColor(0, 0, 0));
        handle_pen.setWidthF(screen_px((stroke + 2) * 1.5, scale));
        painter->setPen(handle_pen);
        painter->drawPoints(handles.data(), static_cast<int>(handles.size()));
    }
}

void PieceViewerWidget::_paint_cell_diagnostic() {
    if (!active_piece) return;
    // The held colours as they stand, alpha included.
    const QPen ohc_pen = pen(ohc_color, screen_px(4.0, scale));
    const QPen ihc_pen = pen(ihc_color, screen_px(4.0, scale));
    const QFont label_font = tarnel::paint::screen_font(scale, font());
    // Text below one screen pixel high cannot be seen.
    if (QFontMetricsF(label_font).height() * scale < 1.0) return;
    painter->setFont(label_font);
    if (!_label_cache) _label_cache = std::make_unique<tarnel::paint::LabelCache>();
    // Cells that are gone leave their layouts behind; they go when they outnumber the cells.
    if (_label_cache->size() > 2 * active_piece->children.size() + 1024) _label_cache->clear();
    for (const Cell* cell : cells_in_view(*active_piece, getCurrentWindowCoords())) {
        auto [cx, cy] = cell->get_cell_center();
        cx += _pixmap_offset.x();
        cy += _pixmap_offset.y();
        painter->setPen(cell->type == "OHC" ? ohc_pen : ihc_pen);
        painter->drawPoint(QPointF(cx, cy));
        _label_cache->draw(*painter, *cell, tarnel::paint::diagnostic_label_rect(cx, cy));
    }
}
