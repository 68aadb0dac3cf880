// The layers a frame draws, in order, as the steps of the kept layers; and
// beside each step the marks it draws, as a pan finds those that do not move
// exactly with the layer (gui/canvas/pan_marks.h). A step's marks follow its
// drawing: the same conditions, the same points, each stroke at its real pen.
#include <QFontMetricsF>
#include <QMarginsF>
#include <algorithm>
#include <span>
#include <string>

#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/pan_marks.h"

using tarnel::paint::PanMarks;
using tarnel::paint::screen_px;

namespace {

// The painter's font for text on a kept layer, in painter units: as wide
// and as high as a character of it can be.
struct TextCell {
    double width, height, ascent;
};
TextCell text_cell(const QFont& font, const QImage& on) {
    const QFontMetricsF metrics(font, &on);
    return {metrics.maxWidth() + 1.0, metrics.lineSpacing() + 1.0, metrics.ascent() + 1.0};
}

// A cell's box, its ground-truth mark and, selected, its box again, its
// diagonals and its handles, as _paint_bboxes draws them.
void box_marks(PanMarks& marks, const tarnel::paint::CellIndex& index, const std::vector<const StateItem*>& selected,
               int ihc_stroke, int ohc_stroke, bool handles, double scale) {
    const double ihc = screen_px(ihc_stroke, scale), ohc = screen_px(ohc_stroke, scale);
    // A ground-truth mark reaches 2 image pixels from its box's first corner.
    const double reach = std::max(marks.stroke_reach(ihc), marks.stroke_reach(ohc)) + 2.0 * marks.device_scale();
    const auto& boxes = index.box_marks();
    for (const std::size_t i : index.visible_at_any(marks.windows(QMarginsF(reach, reach, reach, reach)))) {
        const tarnel::paint::BoxMark& box = boxes[i];
        const double pen = box.ihc ? ihc : ohc;
        marks.box(box.first, box.second, pen);
        if (box.ground_truth) marks.box(box.first, box.first + QPointF(2.0, 2.0), pen);
    }
    for (const StateItem* item : selected) {
        const auto* cell = dynamic_cast<const Cell*>(item);
        if (!cell || !tarnel::paint::has_box(*cell)) continue;
        const int stroke = cell->type == "IHC" ? ihc_stroke : ohc_stroke;
        const auto [first, second] = cell->get_bbox_as_QPointF();
        marks.outline(first, second, screen_px(stroke + 1, scale));
        const auto [tl, bl, br, tr] = cell->_get_bbox_corners();
        using tarnel::paint::point_of;
        marks.line(point_of(tl), point_of(br), screen_px(2.0, scale));
        marks.line(point_of(bl), point_of(tr), screen_px(2.0, scale));
        if (!handles) continue;
        // The white discs, the wider.
        for (const auto& p : cell->_get_bbox_corners()) marks.disc(point_of(p), screen_px((stroke + 2) * 2, scale));
        for (const auto& p : cell->_get_bbox_edge_centers()) marks.disc(point_of(p), screen_px((stroke + 2) * 2, scale));
    }
}

// Synapses: lines under dots; the selected ones again wider, with handles
// in the edit mode, as _paint_synapses draws them.
void synapse_marks(PanMarks& marks, const tarnel::paint::CellIndex& index,
                   const std::vector<const StateItem*>& selected, double scale) {
    const auto one = [&](const QPointF& a, const QPointF& b, double line, double dot) {
        marks.line(a, b, screen_px(line, scale));
        marks.disc(a, screen_px(dot, scale));
        marks.disc(b, screen_px(dot, scale));
    };
    for (std::size_t i = 0; i < index.synapse_first().size() && i < index.synapse_second().size(); ++i)
        one(index.synapse_first()[i], index.synapse_second()[i], 2.0, 5.0);
    // The handles (4 and 2 screen pixels) lie within the selected dots.
    for (const StateItem* item : selected)
        if (const auto* synapse = dynamic_cast<const Synapse*>(item);
            synapse && tarnel::paint::has_xy(synapse->pos0) && tarnel::paint::has_xy(synapse->pos1))
            one(QPointF(synapse->pos0[0], synapse->pos0[1]), QPointF(synapse->pos1[0], synapse->pos1[1]), 3.0, 7.0);
}

}  // namespace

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
    _paint_over_labels();
    _paint_over_cells();
    _paint_over_regions();
}

void PieceViewerWidget::_paint_over_labels() {
    if (active_piece && !live_eval_mode && render_hints.diagnostic) _paint_cell_diagnostic();
}

void PieceViewerWidget::_paint_over_cells() {
    if (!active_piece || live_eval_mode) return;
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

void PieceViewerWidget::_marks_before_lines_for_pan(PanMarks& marks) {
    if (!active_piece || live_eval_mode) return;
    // The selection box.
    if (_select_region_corner_0 && _select_region_corner_1)
        marks.outline(*_select_region_corner_0, *_select_region_corner_1, screen_px(1.0, scale));
    // The synapse being drawn.
    if (tarnel::paint::has_xy(_synapse_pos_0) && tarnel::paint::has_xy(_synapse_pos_1)) {
        const QPointF a(_synapse_pos_0[0], _synapse_pos_0[1]), b(_synapse_pos_1[0], _synapse_pos_1[1]);
        marks.line(a, b, screen_px(2.0, scale));
        marks.disc(a, screen_px(7.0, scale));
        marks.disc(b, screen_px(7.0, scale));
    }
    if (!render_hints.freq_region && _freq_path_buffer.empty()) return;
    // The path, its labels, its end markers and its handles, from the list _paint_freq_region chooses.
    const Piece::Path* chosen = active_piece->freq_path && !active_piece->freq_path->empty() ? &*active_piece->freq_path
                               : !_freq_path_buffer.empty()                              ? &_freq_path_buffer
                                                                                         : &_freq_path;
    std::vector<QPointF> points;
    for (const auto& v : *chosen)
        if (tarnel::paint::has_xy(v)) points.emplace_back(v[0], v[1]);
    if (tarnel::paint::has_xy(_freq_mouse_pos)) points.emplace_back(_freq_mouse_pos[0], _freq_mouse_pos[1]);
    if (points.empty()) return;
    for (std::size_t k = 1; k < points.size(); ++k)
        marks.line(points[k - 1], points[k], screen_px(freq_line_stroke, scale));
    const QFont font_drawn = tarnel::paint::screen_font(scale, font());
    const TextCell cell = text_cell(font_drawn, _marks_layer->image());
    for (const auto& [at, text] : {std::pair{points.front(), " BASAL"}, std::pair{points.back(), " APICAL"}}) {
        // Laid out from its baseline's left end.
        const QRectF places(at.x(), at.y() - cell.ascent, static_cast<double>(std::string(text).size()) * cell.width,
                            cell.height);
        marks.text(places, places.adjusted(-cell.width, -cell.height, cell.width, cell.height));
        marks.disc(at, screen_px(3 * freq_line_stroke, scale));
    }
    if (edit_freq_mode)
        for (const QPointF& p : points) marks.disc(p, screen_px(4.0, scale));
}

void PieceViewerWidget::_cell_lines_for_pan(PanMarks& marks) {
    if (!active_piece || live_eval_mode || (!render_hints.freq_region && _freq_path_buffer.empty()) ||
        1.0 / scale > 10.0)
        return;
    const tarnel::paint::CellIndex& index = _cell_index();
    const double pen = screen_px(1.0, scale), reach = marks.stroke_reach(pen);
    for (const std::size_t i : index.lines_at_any(marks.windows(QMarginsF(reach, reach, reach, reach))))
        marks.line(index.lines()[i].p1(), index.lines()[i].p2(), pen);
}

void PieceViewerWidget::_over_labels_for_pan(PanMarks& marks) {
    if (!active_piece || live_eval_mode) return;
    const tarnel::paint::CellIndex& index = _cell_index();
    if (render_hints.diagnostic) {
        // Each cell's dot and label at its centre, the label within the
        // bounds of its characters (those near the widget's corner that the
        // move can make wrapped or cut otherwise lie in the margins a pan
        // draws anew).
        _cells->bring_label_shapes();
        if (index.label_shapes().size() != index.boxed().size()) {
            marks.unbounded();
            return;
        }
        const QFont label_font = tarnel::paint::screen_font(scale, font());
        const QImage& on = _over_layer->image();
        const TextCell cell = text_cell(label_font, on);
        // Labels drawn from their laid-out lines are found by their glyphs'
        // places, as the bands place them; others by their bounds.
        const bool from_lines = layoutDirection() == Qt::LeftToRight &&
                                QFontMetricsF(label_font).height() * marks.device_scale() <
                                    tarnel::paint::kLargestCachedPixels;
        const QPointF pan = _pan_drawn();
        // Only cells whose centre (within their box) lies in the windows
        // for a dot there, and apart, for the largest label from it.
        const auto centres_in = [&](const QMarginsF& reach) {
            return index.visible_at_any(marks.windows(reach));
        };
        const auto centre_of = [&](std::size_t i) { return QPointF(index.centres()[i].first, index.centres()[i].second); };
        const double dot = screen_px(4.0, scale), round = marks.stroke_reach(dot);
        // The dots take the held colours as the drawing starts with them.
        const bool opaque = _ihc_held().alpha() == 255 && _ohc_held().alpha() == 255;
        for (const std::size_t i : centres_in(QMarginsF(round, round, round, round)))
            marks.dot(centre_of(i), dot, opaque);
        int longest = 0, most_lines = 0;
        for (const auto& [l, n] : index.label_shapes()) {
            longest = std::max(longest, l);
            most_lines = std::max(most_lines, n);
        }
        const double s = marks.device_scale(), before = cell.height * s + PanMarks::kTextReach;
        const QMarginsF reach(before, before, (longest * cell.width + cell.height) * s + PanMarks::kTextReach,
                              (most_lines + 1) * cell.height * s + PanMarks::kTextReach);
        // A label found by its text's stamp is not read from its cell; the
        // cells' places are asked for a few labels ahead, as a band does.
        tarnel::paint::LabelCache& labels = _labels_held();
        const bool stamped = index.label_texts().size() == index.boxed().size();
        constexpr std::size_t kAhead = 4;
        const std::vector<std::size_t> found = centres_in(reach);
        for (std::size_t k = 0; k < found.size(); ++k) {
            if (from_lines && k + kAhead < found.size()) labels.prefetch(index.boxed()[found[k + kAhead]]);
            const std::size_t i = found[k];
            const QPointF centre = centre_of(i);
            const auto [longest, lines] = index.label_shapes()[i];
            const QRectF places(centre, QSizeF(longest * cell.width, lines * cell.height));
            const QRectF ink = places.adjusted(-cell.height, -cell.height, cell.height, cell.height);
            if (!marks.text_may_part(places, ink)) continue;
            const QRectF box = tarnel::paint::diagnostic_label_rect(centre, centre + pan);
            // A label too low for its box is cut by it below, its glyphs where they would be.
            bool cut = false;
            const std::span<const tarnel::paint::GlyphLine> laid =
                from_lines ? labels.glyph_lines(*index.boxed()[i], box, label_font, on,
                                                stamped ? index.label_texts()[i].stamp : 0, &cut)
                           : std::span<const tarnel::paint::GlyphLine>();
            marks.text(places, ink, box.topLeft(), laid, cut);
        }
    }
}

void PieceViewerWidget::_over_cells_for_pan(PanMarks& marks) {
    if (!active_piece || live_eval_mode) return;
    const tarnel::paint::CellIndex& index = _cell_index();
    const auto selected = tarnel::paint::selected_children(*active_piece);
    if (render_hints.synapse) synapse_marks(marks, index, selected, scale);
    if (render_hints.box) box_marks(marks, index, selected, ihc_stroke, ohc_stroke, edit_cell_box_mode, scale);
}

void PieceViewerWidget::_over_regions_for_pan(PanMarks& marks) {
    if (active_piece && !live_eval_mode &&
        (render_hints.eval_region || draw_eval_region_mode || edit_eval_region_mode) &&
        !active_piece->eval_region.empty()) {
        // The region's closed outline, with the vertex at the pointer while one is drawn.
        std::vector<QPointF> verts(active_piece->eval_region.begin(), active_piece->eval_region.end());
        if (_eval_mouse_position) verts.push_back(*_eval_mouse_position / scale - _pixmap_offset);
        const double pen = eval_region_stroke + screen_px(2.0, scale);
        for (std::size_t k = 0; k < verts.size(); ++k) marks.joined_side(verts[k], verts[(k + 1) % verts.size()], pen);
        // The tiles, many over a large piece, found by the index.
        const tarnel::paint::CellIndex& index = _cell_index();
        const double tile_pen = screen_px(eval_region_stroke, scale), reach = marks.stroke_reach(tile_pen);
        for (const std::size_t i : index.region_tiles_at_any(marks.windows(QMarginsF(reach, reach, reach, reach)))) {
            const QRectF& drawn = index.region_tiles()[i];
            marks.outline(drawn.topLeft(), drawn.bottomRight(), tile_pen);
        }
        if (edit_eval_region_mode)
            for (const QPointF& v : verts) marks.disc(v, eval_region_stroke + screen_px(5.0, scale));
    }
    // The evaluation window, four image pixels wide.
    if (_eval_window) {
        const auto& w = *_eval_window;
        marks.outline(QPointF(w[1], w[0]), QPointF(w[1] + w[3], w[0] + w[2]), 4.0);
    }
}
