// The frequency path layers of the canvas: the path from its basal to its
// apical end with labels, end markers and edit handles, and every accepted
// cell's line to the path.
#include <algorithm>
#include <array>

#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/mark_pens.h"

using tarnel::paint::has_xy;

void PieceViewerWidget::_paint_freq_region() {
    const Piece::Path* piece_path = active_piece && active_piece->freq_path ? &*active_piece->freq_path : nullptr;
    // The piece's path first, then the one being drawn, then the one the
    // canvas kept of the last path finished.
    const Piece::Path* chosen = nullptr;
    if (piece_path && !piece_path->empty())
        chosen = piece_path;
    else if (!_freq_path_buffer.empty())
        chosen = &_freq_path_buffer;
    else if (!_freq_path.empty())
        chosen = &_freq_path;
    if (!chosen) return;

    // Points of a copy: the mouse position joins the drawing, never the lists.
    const QPointF offset = _pixmap_offset;
    std::vector<QPointF> points;
    points.reserve(chosen->size() + 1);
    for (const auto& v : *chosen)
        if (has_xy(v)) points.push_back(QPointF(v[0], v[1]) + offset);
    if (has_xy(_freq_mouse_pos)) points.push_back(QPointF(_freq_mouse_pos[0], _freq_mouse_pos[1]) + offset);
    if (points.empty()) return;
    const QPointF basal = points.front(), apical = points.back();

    // Grey while a path is being drawn.
    const QPen path_pen = tarnel::paint::path_pen(
        _freq_path_buffer.empty() ? freq_line_color : QColor(200, 200, 200), freq_line_stroke, scale);
    // Each segment is stroked on its own: one whose ink cannot reach what is
    // drawn (the view, a band's or a part's pixels) leaves no pixel there.
    const double reach = tarnel::paint::path_reach(path_pen, scale);
    const std::vector<double> window = _window_drawn(reach);
    std::vector<QLineF> segments;
    segments.reserve(points.size());
    for (std::size_t k = 1; k < points.size(); ++k) {
        const QPointF a = points[k - 1] - offset, b = points[k] - offset;
        if (_reaches_window_drawn(tarnel::paint::bounds_of(a, b), window, reach))
            segments.emplace_back(points[k - 1], points[k]);
    }
    painter->setPen(path_pen);
    tarnel::paint::draw_lines(*painter, segments.data(), static_cast<int>(segments.size()));

    // The labels take the path's colour: the painter still holds the path pen.
    painter->setFont(tarnel::paint::screen_font(scale, font()));
    painter->drawText(basal, " BASAL");
    painter->drawText(apical, " APICAL");
    painter->setPen(tarnel::paint::path_end_pen(basal_point_color, freq_line_stroke, scale));
    painter->drawPoint(basal);
    painter->setPen(tarnel::paint::path_end_pen(apex_point_color, freq_line_stroke, scale));
    painter->drawPoint(apical);
    if (!edit_freq_mode) return;

    painter->setPen(tarnel::paint::path_handle_ring_pen(scale));
    painter->drawPoints(points.data(), static_cast<int>(points.size()));
    painter->setPen(tarnel::paint::path_handle_disc_pen(scale));
    painter->drawPoints(points.data(), static_cast<int>(points.size()));
}

void PieceViewerWidget::_paint_cell_to_freq_path() {
    // Zoomed out past ten image pixels per screen pixel the lines would only
    // fog the view.
    if (1.0 / scale > 10.0) return;
    painter->setPen(tarnel::paint::cell_line_pen(scale));
    if (!active_piece) return;
    // Lines that pass wholly outside the view by more than their reach leave
    // no pixel in it; the others go to the painter.
    const double margin = tarnel::paint::cell_line_reach(scale);
    const std::vector<double> window = _window_drawn(margin);
    const tarnel::paint::CellIndex& index = _cell_index();
    const QPointF offset = _pixmap_offset;
    std::vector<QLineF> lines;
    const std::vector<double> near = {window[0] - margin, window[1] - margin, window[2] + margin, window[3] + margin};
    // Where only some tiles are drawn, only the lines near them are tried.
    const auto tiles = _tiles_drawn(margin);
    for (const std::size_t i : tiles ? index.lines_at_any(*tiles) : index.lines_at(near)) {
        if (!_reaches_window_drawn(index.line_bounds()[i], window, margin)) continue;
        const QLineF& l = index.lines()[i];
        lines.emplace_back(l.p1() + offset, l.p2() + offset);
    }
    tarnel::paint::draw_lines(*painter, lines.data(), static_cast<int>(lines.size()));
}
