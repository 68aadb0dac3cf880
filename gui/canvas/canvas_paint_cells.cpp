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

using tarnel::paint::pen;
using tarnel::paint::screen_px;
using tarnel::paint::point_of;

void PieceViewerWidget::_paint_bboxes() {
    if (!active_piece || !render_hints.box) return;
    // A box's stroke, antialiased, and its ground-truth mark reach this far past it.
    const double reach = (std::max({ihc_stroke, ohc_stroke, 0}) + 3) / scale + 2.0;
    const tarnel::paint::CellIndex& index = _cell_index();
    std::vector<std::size_t> shown = index.visible_at(_window_drawn(reach));
    _keep_reaching_drawn(shown, index.box_bounds(), reach);
    const QPointF offset = _offset_drawn();

    // The cells in view at the user's transparency; the held colours keep it
    // until the selection pass below makes them opaque again.
    QColor& ohc_held = _ohc_held();
    QColor& ihc_held = _ihc_held();
    ohc_held.setAlpha(ohc_transparency);
    QPen ohc_pen = pen(ohc_held, screen_px(ohc_stroke, scale));
    ihc_held.setAlpha(ihc_transparency);
    QPen ihc_pen = pen(ihc_held, screen_px(ihc_stroke, scale));
    tarnel::paint::draw_box_marks(
        *painter, shown.size(), [&](std::size_t i) -> const auto& { return index.box_marks()[shown[i]]; }, ihc_pen,
        ohc_pen, offset, true);

    // The selection on top, opaque and one pixel wider, crossed by faint
    // diagonals; drawn also where it lies outside the view.
    ohc_held.setAlpha(255);
    ohc_pen.setColor(ohc_held);
    ohc_pen.setWidthF(screen_px(ohc_stroke + 1, scale));
    ihc_held.setAlpha(255);
    ihc_pen.setColor(ihc_held);
    ihc_pen.setWidthF(screen_px(ihc_stroke + 1, scale));
    const QPen x_pen = pen(QColor(255, 255, 255, 50), screen_px(2.0, scale));
    for (const StateItem* item : tarnel::paint::selected_children(*active_piece)) {
        const auto* cell = dynamic_cast<const Cell*>(item);
        if (!cell || !tarnel::paint::has_box(*cell)) continue;
        const bool ihc = cell->type == "IHC";
        const int stroke = ihc ? ihc_stroke : ohc_stroke;
        painter->setPen(ihc ? ihc_pen : ohc_pen);
        painter->drawRect(tarnel::paint::box_rect(*cell, offset));

        const auto [tl, bl, br, tr] = cell->_get_bbox_corners();
        painter->setPen(x_pen);
        painter->drawLine(QLineF(point_of(tl) + offset, point_of(br) + offset));
        painter->drawLine(QLineF(point_of(bl) + offset, point_of(tr) + offset));
        if (!edit_cell_box_mode) continue;

        // Handles on the corners, then on the edge midpoints: black discs in
        // white rings.
        std::vector<QPointF> handles;
        for (const auto& p : cell->_get_bbox_corners()) handles.push_back(point_of(p) + offset);
        for (const auto& p : cell->_get_bbox_edge_centers()) handles.push_back(point_of(p) + offset);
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
    const QPen ohc_pen = pen(_ohc_held(), screen_px(4.0, scale));
    const QPen ihc_pen = pen(_ihc_held(), screen_px(4.0, scale));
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
    const double dot_reach = 4.0 / scale;
    const QRectF dots =
        reach.area.isNull() ? QRectF() : reach.area.adjusted(-dot_reach, -dot_reach, dot_reach, dot_reach);
    // Labels blended from kept glyphs where the painter allows it; in a band,
    // only into its own rows, the ones it gives the layer.
    std::optional<tarnel::paint::GlyphTarget> glyphs = tarnel::paint::glyph_target(*painter);
    if (glyphs && band && !band->area.isNull())
        glyphs->pixels.clip &= glyphs->matrix.mapRect(band->area).toAlignedRect();
    const tarnel::paint::CellIndex& index = _cell_index();
    const bool shaped = index.label_shapes().size() == index.boxed().size();
    const bool stamped = shaped && index.label_texts().size() == index.boxed().size();
    // Where a cell's dot lies, and whether it or the label shows. A label's
    // box grows with the centre's distance from the widget's corner, which
    // the pan gives, wherever the painter puts the image.
    const QPointF offset = _offset_drawn(), pan = _pan_drawn();
    const auto dot_of = [&](std::size_t i) {
        const auto [cx, cy] = index.centres()[i];
        return QPointF(cx + offset.x(), cy + offset.y());
    };
    const auto label_rect = [&](std::size_t i, const QPointF& dot) {
        const auto [cx, cy] = index.centres()[i];
        return tarnel::paint::diagnostic_label_rect(dot, QPointF(cx + pan.x(), cy + pan.y()));
    };
    const QPointF dot_around(dot_reach, dot_reach);
    const auto dot_shows = [&](const QPointF& dot) {
        return (dots.isNull() || dots.contains(dot)) &&
               (!band || band->reaches(QRectF(dot - dot_around, dot + dot_around)));
    };
    const auto label_shows = [&](std::size_t i, const QPointF& dot) {
        return !shaped ||
               reach.may_show(label_rect(i, dot), index.label_shapes()[i].first, index.label_shapes()[i].second);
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
    labels.reserve(shown.size());
    // The cells lie far apart in memory: each is asked for a few cells
    // before it is drawn, as is where its label is found.
    constexpr std::size_t kAhead = 4;
    const auto ask_for = [&](std::size_t k) {
        if (k >= shown.size()) return;
        const Cell* cell = index.boxed()[shown[k]];
        // With the labels' texts stamped, a cell is read only for a label
        // that changed.
        if (!stamped) {
            __builtin_prefetch(&cell->id);
            __builtin_prefetch(&cell->type);
            __builtin_prefetch(&cell->frequency);
        }
        labels.prefetch(cell);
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
        const bool ohc = stamped ? index.label_texts()[i].ohc : cell->type == "OHC";
        painter->setPen(ohc ? ohc_pen : ihc_pen);
        if (dot_shows(dot)) later.dot(ohc ? ohc_dots : ihc_dots, dot);
        if (label_shows(i, dot))
            labels.draw(*painter, *cell, label_rect(i, dot), glyphs ? &*glyphs : nullptr,
                        stamped ? index.label_texts()[i].stamp : 0, &later);
    }
}

std::vector<std::vector<double>> PieceViewerWidget::_diagnostic_windows(const tarnel::paint::LabelReach& reach,
                                                                        double dot_reach) {
    const std::vector<double> view = _window_at(_pan_drawn());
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
