// A pan on kept layers: besides the pixels the move uncovers, the parts
// whose marks are drawn by where the widget stands are drawn anew.
#include <QFontMetricsF>
#include <QLineF>
#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/tile_marks.h"

namespace {

// Tiles of this many device pixels a side gather the marks cut at the edges.
constexpr int kTileSide = 16;

}  // namespace

std::vector<QRect> PieceViewerWidget::_edge_bound_parts(const QImage& layer, const tarnel::paint::LayerDevice& device,
                                                        QPoint moved, bool over) {
    // Some marks are drawn by where they lie in the widget, not by where
    // they lie in the image: cells are shown only while their box touches
    // the view (a stroke or dot reaching past it goes with it), and a label
    // is clipped to a box that reaches from its cell's centre as far again
    // from the widget's top-left corner, so labels near the top and left
    // edges are cut. Those marks lie within these margins of the widget's
    // edges, as the frame had them before the move and as it has them now.
    const double to_device = scale * device.ratio;
    const int reach = static_cast<int>(std::ceil((std::max({ihc_stroke, ohc_stroke, 0}) + 8.0) * device.ratio)) + 2;
    int across = reach, down = reach;
    if (over && active_piece && !live_eval_mode && render_hints.diagnostic && _cells) {
        _cells->bring_label_shapes();
        int longest = 0, lines = 0;
        for (const auto& [l, n] : _cells->label_shapes()) {
            longest = std::max(longest, l);
            lines = std::max(lines, n);
        }
        // As far as a label's ink reaches (LabelReach) from a centre close
        // enough to the corner to be cut, in painter units.
        const QFontMetricsF metrics(tarnel::paint::screen_font(scale, font()), &layer);
        const double char_width = metrics.maxWidth() + 1.0, line_step = metrics.lineSpacing() + 1.0;
        const double dot = 4.0 / scale;
        const auto extent = [&](double ink) {
            return static_cast<int>(std::ceil((2.0 * (ink + line_step) + 10.0 + dot) * to_device)) + 2;
        };
        across = std::max(across, extent(longest * char_width));
        down = std::max(down, extent(lines * line_step));
    }
    const QRect widget = _widget_on_layer(device);
    std::vector<QRect> parts;
    for (const QPoint at : {QPoint(0, 0), moved}) {
        const QRect edges = widget.translated(at);
        parts.push_back(QRect(edges.left(), edges.top(), across, edges.height()) & widget);
        parts.push_back(QRect(edges.left(), edges.top(), edges.width(), down) & widget);
        parts.push_back(QRect(edges.right() + 1 - reach, edges.top(), reach, edges.height()) & widget);
        parts.push_back(QRect(edges.left(), edges.bottom() + 1 - reach, edges.width(), reach) & widget);
    }
    for (const QRect& cut : _marks_cut_at_edges(device, moved, over)) parts.push_back(cut);
    std::erase_if(parts, [](const QRect& r) { return r.isEmpty(); });
    return parts;
}

std::vector<QRect> PieceViewerWidget::_marks_cut_at_edges(const tarnel::paint::LayerDevice& device, QPoint moved,
                                                          bool over) {
    // The engine cuts a line, or an outline of one device pixel, where it
    // leaves the device, and a wider line where it leaves the clip, and
    // steps what is left from where it was cut: such a mark has other pixels
    // along its whole length once the widget's edges (the clip, and the
    // device's edges beside it) lie elsewhere across it. Each mark that
    // crosses them before the move or after it is drawn anew where it lies
    // in the widget, found as the tiles along it.
    const QRect widget = _widget_on_layer(device);
    const QRect before = widget.translated(moved);
    tarnel::paint::TileMarks tiles(widget, kTileSide);
    const QTransform to_device = _painter_to_device(device);
    // Room for the widest pen of these marks and the rounding of its ends.
    const double pen = std::max({ihc_stroke + 1, ohc_stroke + 1, 3 * freq_line_stroke, eval_region_stroke, 3});
    const int room = static_cast<int>(std::ceil(pen * device.ratio)) + 2;
    const auto crosses = [&](const QRect& ink) {
        return ink.intersects(widget) && (!widget.contains(ink) || !before.contains(ink));
    };
    // The engine maps a mark's points with the layer's origin, and its
    // pen's edges from them: with the origin of before the move, a place on
    // a pixel's edge may round to the other side of it, and the whole mark
    // is stepped from there. Such marks are drawn anew too.
    const QTransform to_before(to_device.m11(), 0, 0, to_device.m22(), to_device.dx() - moved.x(),
                               to_device.dy() - moved.y());
    // A line's pen reaching `reach` device pixels to either side (none: an
    // outline, which the engine strokes before it maps it, or a line it
    // steps a device pixel wide).
    const auto uneven = [&](const QPointF& p, double reach) {
        using tarnel::paint::moves_unevenly, tarnel::paint::pen_edges_move_unevenly;
        const QPointF now = to_device.map(p), was = to_before.map(p);
        if (moves_unevenly(now.x(), was.x(), moved.x()) || moves_unevenly(now.y(), was.y(), moved.y())) return true;
        return reach > 0 && (pen_edges_move_unevenly(now.x(), moved.x(), reach) ||
                             pen_edges_move_unevenly(now.y(), moved.y(), reach));
    };
    // The reach of a line's pen of `width` screen pixels, device pixels.
    const auto screen_pen = [&](double width) { return width * device.ratio > 1.0 ? width * device.ratio / 2.0 : 0.0; };
    const auto redrawn = [&](const QRect& ink, const QPointF& a, const QPointF& b, double reach) {
        return crosses(ink) || (ink.intersects(widget) && (uneven(a, reach) || uneven(b, reach)));
    };
    // The widget where it is and where it was, in image pixels with the
    // pens' room and a pixel more: a mark wholly outside it crosses neither
    // edge, found without mapping it (zoomed in, most marks lie there).
    const QRect reached = (widget | before).adjusted(-room - 1, -room - 1, room + 1, room + 1);
    const QRectF near = to_device.inverted().mapRect(QRectF(reached));
    const auto far = [&](const QPointF& a, const QPointF& b) {
        return std::max(a.x(), b.x()) < near.left() || std::min(a.x(), b.x()) > near.right() ||
               std::max(a.y(), b.y()) < near.top() || std::min(a.y(), b.y()) > near.bottom();
    };
    // A line from a to b (image pixels) of a pen reaching `reach`, marked in pieces along it.
    const auto line = [&](const QPointF& a, const QPointF& b, double reach) {
        if (far(a, b)) return;
        const QPointF p = to_device.map(a), q = to_device.map(b);
        if (!redrawn(QRectF(p, q).normalized().toAlignedRect().adjusted(-room, -room, room, room), a, b, reach))
            return;
        const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(p, q).length() / kTileSide)));
        for (int k = 0; k < pieces; ++k) {
            const QPointF from = p + (q - p) * k / pieces, to = p + (q - p) * (k + 1) / pieces;
            tiles.mark(QRectF(from, to).normalized().toAlignedRect().adjusted(-room, -room, room, room));
        }
    };
    // An outline from corner a to corner b (image pixels).
    const auto outline = [&](const QPointF& a, const QPointF& b) {
        if (far(a, b)) return;
        const QRect ink = QRectF(to_device.map(a), to_device.map(b)).normalized().toAlignedRect();
        if (!redrawn(ink.adjusted(-room, -room, room, room), a, b, 0.0)) return;
        tiles.mark(QRect(ink.left() - room, ink.top() - room, ink.width() + 2 * room, 2 * room + 1));
        tiles.mark(QRect(ink.left() - room, ink.bottom() - room, ink.width() + 2 * room, 2 * room + 1));
        tiles.mark(QRect(ink.left() - room, ink.top() - room, 2 * room + 1, ink.height() + 2 * room));
        tiles.mark(QRect(ink.right() - room, ink.top() - room, 2 * room + 1, ink.height() + 2 * room));
    };
    if (over && _eval_window) {
        // Its pen is four image pixels wide.
        const auto& w = *_eval_window;
        outline(QPointF(w[1], w[0]) - QPointF(2, 2), QPointF(w[1] + w[3], w[0] + w[2]) + QPointF(2, 2));
    }
    if (!active_piece || live_eval_mode) return tiles.rects();
    const tarnel::paint::CellIndex& index = _cell_index();
    if (over) {
        // The cells' boxes with their ground-truth marks, the selected ones
        // whole (their diagonals are lines), the synapses and the evaluation tiles.
        if (render_hints.box) {
            for (const tarnel::paint::BoxMark& box : index.box_marks()) {
                outline(box.first, box.second);
                if (box.ground_truth) outline(box.first, box.first + QPointF(2.0, 2.0));
            }
            for (const StateItem* item : tarnel::paint::selected_children(*active_piece))
                if (tarnel::paint::has_box(*item)) {
                    const QRectF box = tarnel::paint::box_rect(*item, QPointF()).normalized();
                    const QRect ink = to_device.mapRect(box).toAlignedRect().adjusted(-room, -room, room, room);
                    if (redrawn(ink, box.topLeft(), box.bottomRight(), screen_pen(2.0)))
                        tiles.mark(ink);
                }
        }
        // A synapse's line and the dots at its ends.
        if (render_hints.synapse)
            for (std::size_t i = 0; i < index.synapse_first().size() && i < index.synapse_second().size(); ++i) {
                const QPointF a = index.synapse_first()[i], b = index.synapse_second()[i];
                line(a, b, screen_pen(2.0));
                line(a, a, screen_pen(5.0));
                line(b, b, screen_pen(5.0));
            }
        if (render_hints.eval_region || draw_eval_region_mode || edit_eval_region_mode)
            for (const SquareTile& t : active_piece->eval_region_boxes) {
                const QRectF drawn = _tile_drawn(t);
                outline(drawn.topLeft(), drawn.bottomRight());
            }
    } else {
        // The selection box, the synapse being drawn, the path and the cells' lines to it.
        if (_select_region_corner_0 && _select_region_corner_1)
            outline(*_select_region_corner_0, *_select_region_corner_1);
        if (tarnel::paint::has_xy(_synapse_pos_0) && tarnel::paint::has_xy(_synapse_pos_1))
            line(QPointF(_synapse_pos_0[0], _synapse_pos_0[1]), QPointF(_synapse_pos_1[0], _synapse_pos_1[1]),
                 screen_pen(7.0));
        if (render_hints.freq_region || !_freq_path_buffer.empty()) {
            const Piece::Path* path = active_piece->freq_path && !active_piece->freq_path->empty()
                                         ? &*active_piece->freq_path
                                         : !_freq_path_buffer.empty() ? &_freq_path_buffer : &_freq_path;
            std::vector<QPointF> points;
            for (const auto& v : *path)
                if (tarnel::paint::has_xy(v)) points.emplace_back(v[0], v[1]);
            if (tarnel::paint::has_xy(_freq_mouse_pos)) points.emplace_back(_freq_mouse_pos[0], _freq_mouse_pos[1]);
            for (std::size_t k = 1; k < points.size(); ++k) line(points[k - 1], points[k], screen_pen(freq_line_stroke));
            // The dots at its ends.
            if (!points.empty())
                for (const QPointF& end : {points.front(), points.back()})
                    line(end, end, screen_pen(3 * freq_line_stroke));
            for (const QLineF& l : index.lines()) line(l.p1(), l.p2(), screen_pen(1.0));
        }
    }
    return tiles.rects();
}
