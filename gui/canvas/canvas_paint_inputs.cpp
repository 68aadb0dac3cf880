// What a frame of the canvas is drawn from, as hashes (gui/canvas_frame_cache.h):
// the view, the pixmap, the font and every field of the canvas a layer
// reads, cheap to take; and the active piece's annotations down to each
// child's own children, a walk over every cell.
#include <QApplication>
#include <QFont>

#include "gui/canvas.h"
#include "gui/canvas/canvas_frame_cache.h"

namespace {

using tarnel::paint::FrameHash;

void add(FrameHash& h, const QPointF& p) {
    h.number(p.x());
    h.number(p.y());
}

void add(FrameHash& h, const std::vector<double>& v) {
    h.word(v.size());
    for (double x : v) h.number(x);
}

template <std::size_t N>
void add(FrameHash& h, const tarnel::Coords<N>& c) {
    for (std::size_t i = 0; i < N; ++i) h.number(c[i]);
}

void add(FrameHash& h, const std::vector<std::vector<double>>& points) {
    h.word(points.size());
    for (const auto& p : points) add(h, p);
}

void add(FrameHash& h, const QColor& c) { h.word(c.rgba64()); }

void add(FrameHash& h, double v) { h.number(v); }

template <typename T>
void add(FrameHash& h, const std::optional<T>& v) {
    h.flag(v.has_value());
    if (v) add(h, *v);
}

void add(FrameHash& h, const StateItem& item);

template <typename Map>
void add_children(FrameHash& h, const Map& children) {
    h.word(children.size());
    for (const auto& [id, child] : children) {
        h.word(static_cast<std::uint64_t>(id));
        h.word(reinterpret_cast<std::uintptr_t>(child.get()));
        if (child) add(h, *child);
    }
}

void add(FrameHash& h, const StateItem& item) {
    h.word(static_cast<std::uint64_t>(item.id));
    add(h, item.bbox);
    h.flag(item.visible);
    h.number(item.score);
    h.word(item.selected.size());
    for (std::int64_t id : item.selected) h.word(static_cast<std::uint64_t>(id));
    if (const auto* cell = dynamic_cast<const Cell*>(&item)) {
        h.text(cell->type);
        h.flag(cell->groundTruth());
        add(h, cell->frequency);
        add(h, cell->line_to_closest_path);
    } else if (const auto* synapse = dynamic_cast<const Synapse*>(&item)) {
        add(h, synapse->pos0);
        add(h, synapse->pos1);
    }
    add_children(h, item.children);
}

}  // namespace

std::uint64_t PieceViewerWidget::_frame_view() const {
    FrameHash h;
    // The view.
    h.number(scale);
    add(h, _pixmap_offset);
    h.word(static_cast<std::uint64_t>(width()));
    h.word(static_cast<std::uint64_t>(height()));
    add(h, mouse_position);
    h.word(static_cast<std::uint64_t>(layoutDirection()));
    h.text(QFont().toString().toStdString());
    h.flag(pixmap.has_value());
    if (pixmap) h.word(static_cast<std::uint64_t>(pixmap->cacheKey()));
    // Modes and render settings.
    for (bool f :
         {move_mode, draw_eval_region_mode, edit_eval_region_mode, select_cell_box_mode, annotate_cell_box_mode,
          edit_cell_box_mode, select_synapse_mode, annotate_synapse_mode, edit_synapse_mode, show_cell_boxes_mode,
          show_cell_type_mode, annotating_freq_mode, edit_freq_mode, live_eval_mode, render_hints.box,
          render_hints.diagnostic, render_hints.eval_region, render_hints.freq_region, render_hints.synapse})
        h.flag(f);
    for (const QColor& c :
         {ihc_color, ohc_color, eval_region_color, basal_point_color, apex_point_color, freq_line_color})
        add(h, c);
    for (int v : {freq_line_stroke, ihc_stroke, ohc_stroke, ohc_transparency, ihc_transparency, eval_region_stroke,
                  eval_region_transparency})
        h.word(static_cast<std::uint64_t>(v));
    add(h, live_eval_square);
    // Gestures under way.
    h.text(_cell_type);
    add(h, _cell_box_corner_0);
    add(h, _cell_box_corner_1);
    add(h, _select_region_corner_0);
    add(h, _select_region_corner_1);
    add(h, _synapse_pos_0);
    add(h, _synapse_pos_1);
    add(h, _freq_path_buffer);
    add(h, _freq_path);
    add(h, _freq_mouse_pos);
    add(h, _eval_mouse_position);
    h.flag(_eval_window.has_value());
    if (_eval_window) add(h, *_eval_window);
    h.word(reinterpret_cast<std::uintptr_t>(_cell_to_edit.get()));
    h.word(reinterpret_cast<std::uintptr_t>(_synapse_to_edit.get()));
    h.word(reinterpret_cast<std::uintptr_t>(active_piece.get()));
    return h.value();
}

std::uint64_t PieceViewerWidget::_frame_inputs() const {
    FrameHash h;
    // The piece's annotations.
    if (active_piece) {
        const Piece& p = *active_piece;
        h.word(static_cast<std::uint64_t>(p.image.rows()));
        h.word(static_cast<std::uint64_t>(p.image.cols()));
        add(h, p);
        add_children(h, p.live_children);
        h.flag(p.freq_path.has_value());
        if (p.freq_path) add(h, *p.freq_path);
        h.word(p.eval_region.size());
        for (const QPointF& v : p.eval_region) add(h, v);
        h.word(p.eval_region_boxes.size());
        for (const SquareTile& t : p.eval_region_boxes)
            for (double v : {t.x, t.y, t.w, t.h}) h.number(v);
    }
    return h.value();
}
