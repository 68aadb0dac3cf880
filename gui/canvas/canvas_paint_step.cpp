// A threshold step on kept layers: the marks and the layer over the aids
// are drawn anew only where the cells the step accepted or dropped reach;
// a selection changed by a click, only where its changed boxes' marks reach.
#include <QFontMetricsF>
#include <QLineF>
#include <algorithm>
#include <cmath>
#include <string>

#include "gui/canvas.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/kept_labels.h"
#include "gui/canvas/label_margins.h"
#include "gui/canvas/mark_pens.h"
#include "gui/canvas/tile_marks.h"
#include "state/child_kind.h"

namespace {

// Tiles of this many device pixels a side: the cells a step moves lie apart,
// each with the marks around it, which a tight fit keeps few.
constexpr int kTileSide = 16;
// Beyond this share of the widget's tiles the whole layer is drawn: the
// bands that draw the tiles walk every mark in view, test each against the
// tiles, draw those reaching any (more than the tiles' share) and draw the
// path and the evaluation region again each. With cells over the whole view
// the tiles cost as much as the whole layer at about two fifths of them.
constexpr double kMostShare = 0.4;

// The tiles of the widget on a kept layer that marks, given in painter
// units, reach.
class ReachTiles {
public:
    ReachTiles(const QRect& widget, const QTransform& painter_to_device)
        : tiles_(widget, kTileSide),
          to_device_(painter_to_device),
          near_(painter_to_device.inverted().mapRect(QRectF(widget).adjusted(-4, -4, 4, 4))) {}
    // A rectangle marked in device pixels, with two around it for
    // antialiasing and rounding.
    void mark(const QRectF& r) { tiles_.mark(to_device_.mapRect(r).toAlignedRect().adjusted(-2, -2, 2, 2)); }
    // Whether a mark within these bounds may reach the widget: one lying
    // wholly outside it and a few device pixels round it marks no tile
    // (zoomed in, most of the cells a step moves lie there) and is passed
    // over before anything of it is measured.
    bool near(double x0, double y0, double x1, double y1) const {
        return std::max(x0, x1) >= near_.left() && std::min(x0, x1) <= near_.right() &&
               std::max(y0, y1) >= near_.top() && std::min(y0, y1) <= near_.bottom();
    }
    // The widget and a few device pixels round it, in painter units.
    const QRectF& around() const { return near_; }
    const tarnel::paint::TileMarks& tiles() const { return tiles_; }

private:
    tarnel::paint::TileMarks tiles_;
    QTransform to_device_;
    QRectF near_;
};

// The layers' painters draw a mark at its image point plus the pan.
QTransform image_to_device(QPointF pan, const QTransform& painter_to_device) {
    return QTransform::fromTranslate(pan.x(), pan.y()) * painter_to_device;
}

}  // namespace

std::optional<PieceViewerWidget::StepRedraw> PieceViewerWidget::_threshold_step_redraw(
    const tarnel::paint::LayerDevice& device) {
    if (!active_piece || live_eval_mode) return std::nullopt;
    const auto& step = active_piece->last_threshold_step();
    if (!step || step->to != StateItem::revision()) return std::nullopt;
    const LayerKeys before = _layer_keys(device, step->from);
    const QPointF pan = _pixmap_offset;
    const bool marks = _marks_layer && _marks_layer->holds(before.marks, pan, device);
    const bool over = _over_layer && _over_layer->holds(before.over, pan, device);
    if (!marks && !over) return std::nullopt;
    std::optional<std::vector<QRect>> parts = _cells_reach(step->cells, device);
    if (!parts) return std::nullopt;
    return StepRedraw{before, std::move(*parts)};
}

std::optional<std::vector<QRect>> PieceViewerWidget::_cells_reach(const std::vector<std::shared_ptr<Cell>>& cells,
                                                                  const tarnel::paint::LayerDevice& device) {
    ReachTiles reach(_widget_on_layer(device), image_to_device(_pixmap_offset, _painter_to_device(device)));
    const auto& tiles = reach.tiles();
    const auto mark = [&](const QRectF& r) { reach.mark(r); };
    const auto near_widget = [&](double x0, double y0, double x1, double y1) { return reach.near(x0, y0, x1, y1); };
    const double to_device = scale * device.ratio;
    // As far as each mark reaches, as its layer leaves out what lies farther.
    const double box_reach = tarnel::paint::box_reach(ihc_stroke, ohc_stroke, scale);
    const double dot_reach = tarnel::paint::cell_dot_reach(scale);
    const double line_reach = tarnel::paint::cell_line_reach(scale);
    // The labels' font on the layers' device, which sizes it.
    QImage& on = _over_layer->image().isNull() ? _marks_layer->image() : _over_layer->image();
    const QFontMetricsF metrics(tarnel::paint::screen_font(scale, font()), &on);
    const double char_width = metrics.maxWidth() + 1.0, line_step = metrics.lineSpacing() + 1.0;
    const auto label_bound_of = [&](const std::string& text) {
        const auto [longest, lines] = tarnel::paint::label_shape(text);
        return tarnel::paint::label_bound(longest, lines, static_cast<int>(text.size()), char_width, line_step);
    };
    for (const auto& cell : cells) {
        if (tarnel::paint::has_box(*cell)) {
            const QRectF box =
                tarnel::paint::box_rect(*cell, QPointF()).adjusted(-box_reach, -box_reach, box_reach, box_reach);
            if (near_widget(box.left(), box.top(), box.right(), box.bottom())) mark(box);
            if (render_hints.diagnostic) {
                const auto [cx, cy] = cell->get_cell_center();
                if (near_widget(cx - dot_reach, cy - dot_reach, cx + dot_reach, cy + dot_reach))
                    mark(QRectF(cx - dot_reach, cy - dot_reach, 2 * dot_reach, 2 * dot_reach));
                // Where label_ink puts a label's ink: within its box and a
                // line's height round it, or, for a box without width or
                // height (whose intersection is null), round the origin.
                const QRectF rect = tarnel::paint::diagnostic_label_rect(QPointF(cx, cy), QPointF(cx, cy) + _pixmap_offset);
                const QRectF around = rect.width() > 0 && rect.height() > 0
                                          ? rect.adjusted(-line_step, -line_step, line_step, line_step)
                                          : QRectF(-line_step, -line_step, 2 * line_step, 2 * line_step);
                if (near_widget(around.left(), around.top(), around.right(), around.bottom()))
                    mark(tarnel::paint::label_ink(rect, label_bound_of(tarnel::paint::diagnostic_label_text(*cell))));
            }
        }
        if (cell->line_to_closest_path) {
            // A long line in pieces, each marking the tiles along it.
            const auto& l = *cell->line_to_closest_path;
            const QPointF a(l[0], l[1]), b(l[2], l[3]);
            if (!near_widget(std::min(l[0], l[2]) - line_reach, std::min(l[1], l[3]) - line_reach,
                             std::max(l[0], l[2]) + line_reach, std::max(l[1], l[3]) + line_reach))
                continue;
            const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(a, b).length() * to_device / kTileSide)));
            for (int k = 0; k < pieces; ++k) {
                const QPointF p = a + (b - a) * k / pieces, q = a + (b - a) * (k + 1) / pieces;
                mark(QRectF(p, q).normalized().adjusted(-line_reach, -line_reach, line_reach, line_reach));
            }
        }
        if (tiles.share() > kMostShare) return std::nullopt;
    }
    return tiles.rects();
}

std::optional<PieceViewerWidget::StepRedraw> PieceViewerWidget::_selection_step_redraw(
    const tarnel::paint::LayerDevice& device) {
    if (!active_piece || live_eval_mode || !_drawn_selection) return std::nullopt;
    const DrawnSelection& drawn = *_drawn_selection;
    const std::uint64_t now = StateItem::revision();
    if (drawn.piece != active_piece.get() || drawn.revision == now || !_selection_run.covers(drawn.revision, now))
        return std::nullopt;
    const LayerKeys before = _layer_keys(device, drawn.revision);
    const QPointF pan = _pixmap_offset;
    const bool marks = _marks_layer && _marks_layer->holds(before.marks, pan, device);
    const bool over = _over_layer && _over_layer->holds(before.over, pan, device);
    if (!marks && !over) return std::nullopt;
    // The selected boxes are drawn over the others in selection order: from
    // the first place where the two selections part, each of either may
    // show otherwise. Ids no longer children are drawn in neither.
    const std::vector<std::int64_t>& ids = active_piece->selected;
    const auto [was, is] = std::mismatch(drawn.ids.begin(), drawn.ids.end(), ids.begin(), ids.end());
    std::vector<std::int64_t> changed(was, drawn.ids.end());
    changed.insert(changed.end(), is, ids.end());
    std::vector<const Cell*> cells;
    for (const std::int64_t id : changed) {
        if (!active_piece->children.contains(id)) continue;
        const auto* cell = tarnel::child_as<Cell>(active_piece->children.at(id).get());
        // A selected synapse is drawn larger, with its line: the layers whole.
        if (!cell) return std::nullopt;
        cells.push_back(cell);
    }
    std::optional<std::vector<QRect>> parts = _selection_reach(cells, device);
    if (!parts) return std::nullopt;
    return StepRedraw{before, std::move(*parts), false, true};
}

std::optional<std::vector<QRect>> PieceViewerWidget::_selection_reach(const std::vector<const Cell*>& cells,
                                                                      const tarnel::paint::LayerDevice& device) {
    ReachTiles reach(_widget_on_layer(device), image_to_device(_pixmap_offset, _painter_to_device(device)));
    const double around = tarnel::paint::selected_box_reach(ihc_stroke, ohc_stroke, scale);
    for (const Cell* cell : cells) {
        const auto& b = cell->bbox;
        if (!(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3])))
            return std::nullopt;
        // Only the part about the widget: a box far larger maps beyond any device pixel.
        const QRectF seen =
            tarnel::paint::box_rect(*cell, QPointF()).normalized().adjusted(-around, -around, around, around) &
            reach.around();
        if (!seen.isEmpty()) reach.mark(seen);
        if (reach.tiles().share() > kMostShare) return std::nullopt;
    }
    return reach.tiles().rects();
}

std::optional<PieceViewerWidget::LabelsPass> PieceViewerWidget::_labels_pass(const tarnel::paint::LayerDevice& device,
                                                                            QPointF pan) {
    // Only a frame after a threshold step and nothing else, which draws the
    // labels whole in bands of their own.
    if (!active_piece || live_eval_mode || !render_hints.diagnostic) return std::nullopt;
    const auto& step = active_piece->last_threshold_step();
    if (!step || step->to != StateItem::revision()) return std::nullopt;
    // The inputs but the items' revision, which the kept labels' revisions tell.
    const std::uint64_t key = _layer_keys(device, 0).over;
    std::vector<const Cell*> dropped;
    for (std::size_t i = 0; i < step->cells.size(); ++i)
        if (!step->accepted[i]) dropped.push_back(step->cells[i].get());
    const std::vector<const Cell*>& boxed = _cell_index().boxed();
    auto& [last, before] = _kept_labels;
    const auto start = tarnel::paint::labels_start(last, last.layer.holds(key, pan, device), before,
                                                   before.layer.holds(key, pan, device), step->from, dropped, boxed);
    LabelsPass pass;
    pass.revision = step->to;
    if (start) {
        pass.from_kept = start->kept;
        pass.from = &_kept_labels[static_cast<std::size_t>(start->kept)].layer.image();
        pass.cells_from = start->cells_from;
    }
    // Where there is nothing to draw over them, the labels kept are this frame's.
    if (start && start->cells_from == boxed.size()) return pass;
    // Kept in the drawing not drawn from (the last, where none is), which holds no labels meanwhile.
    pass.keep_kept = start ? 1 - start->kept : 0;
    tarnel::paint::KeptLabels& keep = _kept_labels[static_cast<std::size_t>(pass.keep_kept)];
    keep.revision.reset();
    keep.layer.prepare(key, pan, device);
    pass.keep = &keep.layer.image();
    return pass;
}

void PieceViewerWidget::_keep_labels(const LabelsPass& pass) {
    auto& kept = _kept_labels;
    if (pass.keep_kept < 0) {
        // The drawing drawn from holds this frame's labels as they are.
        kept[static_cast<std::size_t>(pass.from_kept)].revision = pass.revision;
        if (pass.from_kept == 1) {
            std::swap(kept[0], kept[1]);
            kept[1].revision.reset();
        }
        return;
    }
    tarnel::paint::KeptLabels& drawn = kept[static_cast<std::size_t>(pass.keep_kept)];
    drawn.revision = pass.revision;
    drawn.cells = _cell_index().boxed();
    drawn.drawn_over.reset();
    if (pass.from_kept >= 0) drawn.drawn_over = kept[static_cast<std::size_t>(pass.from_kept)].revision;
    // The one drawn over stays beside it; one drawn cleared has none.
    if (pass.keep_kept == 1) std::swap(kept[0], kept[1]);
    if (pass.from_kept < 0) kept[1].revision.reset();
}
