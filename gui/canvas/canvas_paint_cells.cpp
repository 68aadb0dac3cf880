// The cell layers of the canvas: the accepted cell boxes with the selection
// and its edit handles, and the diagnostic labels.
#include <QFontMetricsF>
#include <algorithm>

#include "gui/canvas.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/later_blends.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/mark_pens.h"

using tarnel::paint::point_of;

void PieceViewerWidget::_paint_bboxes() {
    if (!active_piece || !render_hints.box) return;
    const double reach = tarnel::paint::box_reach(ihc_stroke, ohc_stroke, scale);
    const tarnel::paint::CellIndex& index = _cell_index();
    std::vector<std::size_t> shown = index.visible_at(_window_drawn(reach));
    _keep_reaching_drawn(shown, index.box_bounds(), reach);
    const QPointF offset = _pixmap_offset;

    // The cells in view at the user's transparency; the held colours keep it
    // until the selection pass below makes them opaque again.
    QColor& ohc_held = _ohc_held();
    QColor& ihc_held = _ihc_held();
    ohc_held.setAlpha(ohc_transparency);
    const QPen ohc_pen = tarnel::paint::box_pen(ohc_held, ohc_stroke, scale);
    ihc_held.setAlpha(ihc_transparency);
    const QPen ihc_pen = tarnel::paint::box_pen(ihc_held, ihc_stroke, scale);
    tarnel::paint::draw_box_marks(
        *painter, shown.size(), [&](std::size_t i) -> const auto& { return index.box_marks()[shown[i]]; }, ihc_pen,
        ohc_pen, offset, true);

    // The selection on top, opaque, crossed by faint diagonals; drawn also
    // where it lies outside the view.
    ohc_held.setAlpha(255);
    const QPen ohc_selected = tarnel::paint::selected_box_pen(ohc_held, ohc_stroke, scale);
    ihc_held.setAlpha(255);
    const QPen ihc_selected = tarnel::paint::selected_box_pen(ihc_held, ihc_stroke, scale);
    const QPen x_pen = tarnel::paint::selected_box_cross_pen(scale);
    for (const StateItem* item : tarnel::paint::selected_children(*active_piece)) {
        const auto* cell = dynamic_cast<const Cell*>(item);
        if (!cell || !tarnel::paint::has_box(*cell)) continue;
        const bool ihc = cell->type == "IHC";
        const int stroke = ihc ? ihc_stroke : ohc_stroke;
        painter->setPen(ihc ? ihc_selected : ohc_selected);
        painter->drawRect(tarnel::paint::box_rect(*cell, offset));

        const auto [tl, bl, br, tr] = cell->_get_bbox_corners();
        painter->setPen(x_pen);
        painter->drawLine(QLineF(point_of(tl) + offset, point_of(br) + offset));
        painter->drawLine(QLineF(point_of(bl) + offset, point_of(tr) + offset));
        if (!edit_cell_box_mode) continue;

        // Handles on the corners, then on the edge midpoints.
        std::vector<QPointF> handles;
        for (const auto& p : cell->_get_bbox_corners()) handles.push_back(point_of(p) + offset);
        for (const auto& p : cell->_get_bbox_edge_centers()) handles.push_back(point_of(p) + offset);
        painter->setPen(tarnel::paint::box_handle_ring_pen(stroke, scale));
        painter->drawPoints(handles.data(), static_cast<int>(handles.size()));
        painter->setPen(tarnel::paint::box_handle_disc_pen(stroke, scale));
        painter->drawPoints(handles.data(), static_cast<int>(handles.size()));
    }
}

void PieceViewerWidget::_paint_cell_diagnostic() {
    if (!active_piece) return;
    // The held colours as they stand, alpha included.
    const QPen ohc_pen = tarnel::paint::cell_dot_pen(_ohc_held(), scale);
    const QPen ihc_pen = tarnel::paint::cell_dot_pen(_ihc_held(), scale);
    const QFont label_font = tarnel::paint::screen_font(scale, font());
    // Text below one screen pixel high cannot be seen.
    if (QFontMetricsF(label_font).height() * scale < 1.0) return;
    painter->setFont(label_font);
    tarnel::paint::LabelCache& labels = _labels_held();
    // Cells that are gone leave their layouts behind; they go when they outnumber the cells.
    if (labels.size() > 2 * active_piece->children.size() + 1024) labels.clear();
    // Labels wholly outside the band being drawn are neither laid out nor drawn.
    const tarnel::paint::BandState* band = tarnel::paint::band_now();
    const tarnel::paint::LabelReach reach = tarnel::paint::label_reach(*painter, band);
    // So are dots that leave no pixel in it.
    const double dot_reach = tarnel::paint::cell_dot_reach(scale);
    const QRectF dots =
        reach.area.isNull() ? QRectF() : reach.area.adjusted(-dot_reach, -dot_reach, dot_reach, dot_reach);
    // Labels blended from kept glyphs where the painter allows it; in a band,
    // only into its own rows, the ones it gives the layer.
    std::optional<tarnel::paint::GlyphTarget> glyphs = tarnel::paint::glyph_target(*painter);
    if (glyphs && band && !band->area.isNull())
        glyphs->pixels.clip &= glyphs->matrix.mapRect(band->area).toAlignedRect();
    const tarnel::paint::CellIndex& index = _cell_index();
    const bool shaped = index.label_shapes().size() == index.boxed().size();
    // With the labels' texts brought, a cell is read only for a label not drawn as placed.
    const bool written = shaped && index.label_texts().size() == index.boxed().size();
    // Where a cell's dot lies, and whether it or the label shows. A label's
    // box grows with the centre's distance from the widget's corner, which
    // is where the dot lies.
    const QPointF offset = _pixmap_offset;
    const auto dot_of = [&](std::size_t i) {
        const auto [cx, cy] = index.centres()[i];
        return QPointF(cx + offset.x(), cy + offset.y());
    };
    const auto label_rect = [](const QPointF& dot) { return tarnel::paint::diagnostic_label_rect(dot.x(), dot.y()); };
    const QPointF dot_around(dot_reach, dot_reach);
    const auto dot_shows = [&](const QPointF& dot) {
        return (dots.isNull() || dots.contains(dot)) &&
               (!band || band->reaches(QRectF(dot - dot_around, dot + dot_around)));
    };
    const auto label_shows = [&](std::size_t i, const QPointF& dot) {
        return !shaped ||
               reach.may_show(label_rect(dot), index.label_shapes()[i].first, index.label_shapes()[i].second);
    };
    // The cells whose dot or label shows, found from the index alone, kept
    // in the list of those in view.
    // Over kept labels, only the cells after theirs.
    std::vector<std::size_t> shown =
        index.visible_at_any(_diagnostic_windows(reach, dot_reach), band ? band->cells_from : 0);
    std::erase_if(shown, [&](std::size_t i) {
        const QPointF dot = dot_of(i);
        return !dot_shows(dot) && !label_shows(i, dot);
    });
    // The cells lie far apart in memory: without their texts brought, each
    // is asked for a few cells before its label is written from it.
    constexpr std::size_t kAhead = 4;
    const auto ask_for = [&](std::size_t k) {
        if (k >= shown.size() || written) return;
        const Cell* cell = index.boxed()[shown[k]];
        __builtin_prefetch(&cell->id);
        __builtin_prefetch(&cell->type);
        __builtin_prefetch(&cell->frequency);
    };
    // The dots of each pen, blended straight where the engine's way allows.
    painter->setPen(ohc_pen);
    const tarnel::paint::PenPoints ohc_dots(*painter);
    painter->setPen(ihc_pen);
    const tarnel::paint::PenPoints ihc_dots(*painter);
    // The blends wait for the end of the walk, each done in the order asked
    // for (also where the walk ends early), while the pens still hold.
    tarnel::paint::LaterBlends& later = labels.later();
    struct DoneAtEnd {
        tarnel::paint::LaterBlends& blends;
        ~DoneAtEnd() { blends.done(); }
    } done_at_end{later};
    for (std::size_t k = 0; k < kAhead; ++k) ask_for(k);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        ask_for(k + kAhead);
        const std::size_t i = shown[k];
        const QPointF dot = dot_of(i);
        const Cell* cell = index.boxed()[i];
        // The label takes the dot's pen.
        const bool ohc = written ? index.label_texts()[i].ohc : cell->type == "OHC";
        painter->setPen(ohc ? ohc_pen : ihc_pen);
        if (dot_shows(dot)) later.dot(ohc ? ohc_dots : ihc_dots, dot);
        if (!label_shows(i, dot)) continue;
        if (written) {
            const auto& text = index.label_texts()[i];
            const tarnel::paint::LabelCache::Fields fields{text.id, index.label_types()[text.type], text.frequency};
            labels.draw(*painter, *cell, label_rect(dot), glyphs ? &*glyphs : nullptr, &later, &fields);
        } else {
            labels.draw(*painter, *cell, label_rect(dot), glyphs ? &*glyphs : nullptr, &later);
        }
    }
}

std::vector<std::vector<double>> PieceViewerWidget::_diagnostic_windows(const tarnel::paint::LabelReach& reach,
                                                                        double dot_reach) {
    const std::vector<double> view = getCurrentWindowCoords();
    const tarnel::paint::CellIndex& index = _cell_index();
    // Bounds of a label's ink hold only for text laid out left to right,
    // with the painter's units scaled alike both ways.
    if (reach.area.isNull() || index.label_shapes().size() != index.boxed().size() ||
        painter->layoutDirection() == Qt::RightToLeft || painter->transform().type() > QTransform::TxScale)
        return {view};
    const auto [longest, lines] = index.label_shape_bound();
    const auto [width, height, margin] = reach.ink(longest, lines);
    // Rounding's room: a cell is kept when its box touches a window, which
    // holds its centre.
    constexpr double kSlack = 1.0;
    // A label its box does not wrap is laid out from its centre right and
    // down, its ink within the margin of its text's bounds: only a centre this
    // near the band lets it show there, or lets the cell's dot show.
    const double left = std::max(width + margin, dot_reach), top = std::max(height + margin, dot_reach),
                 beyond = std::max(margin, dot_reach);
    std::vector<std::vector<double>> windows = {
        _window_drawn(QMarginsF(left, top, beyond, beyond) + QMarginsF(kSlack, kSlack, kSlack, kSlack))};
    // One that may be wrapped shows anywhere in its box: its box, which
    // grows with the centre's distance from the canvas's corner, is that
    // narrow only near the view's left edge. (One merely too low for its
    // box is cut by it, its ink where it would be.)
    const double narrow = std::max(0.0, width + margin - tarnel::paint::kLabelBoxBeyond) + kSlack;
    windows.push_back({view[0], view[1], std::min(view[2], view[0] + narrow), view[3]});
    return windows;
}
