// What the kept layers of the canvas are drawn from, as hashes
// (gui/canvas/canvas_layers.h): the view but its pan, the device, the fonts,
// the pixmap (the image layer alone reads its pixels) and every field of the
// canvas a layer reads; and the items' count of their changes
// (StateItem::revision) for the annotations. Each is cheap to take: a frame
// that redraws nothing walks no cell.
#include <QFont>
#include <QGuiApplication>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"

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

void add(FrameHash& h, const Piece::Path& points) {
    h.word(points.size());
    for (const auto& [x, y] : points) {
        h.number(x);
        h.number(y);
    }
}

void add(FrameHash& h, const QColor& c) { h.word(c.rgba64()); }

template <typename T>
void add(FrameHash& h, const std::optional<T>& v) {
    h.flag(v.has_value());
    if (v) add(h, *v);
}

}  // namespace

PieceViewerWidget::LayerKeys PieceViewerWidget::_layer_keys(const tarnel::paint::LayerDevice& device,
                                                             std::optional<std::uint64_t> revision) const {
    // The view but its pan, and the device.
    FrameHash view;
    view.number(scale);
    view.word(static_cast<std::uint64_t>(width()));
    view.word(static_cast<std::uint64_t>(height()));
    view.number(device.ratio);
    view.word(static_cast<std::uint64_t>(device.dpi.x()));
    view.word(static_cast<std::uint64_t>(device.dpi.y()));
    view.word(reinterpret_cast<std::uintptr_t>(active_piece.get()));
    view.flag(live_eval_mode);
    view.flag(pixmap.has_value());
    if (pixmap) {
        view.word(static_cast<std::uint64_t>(pixmap->width()));
        view.word(static_cast<std::uint64_t>(pixmap->height()));
    }

    // The image: what the pixmap's pixels are made of (the piece's
    // adjustments, through its tables).
    FrameHash image = view;
    if (pixmap) image.word(pixmap->key());

    FrameHash both = view;
    // Painters take the application's direction, not the widget's.
    both.word(static_cast<std::uint64_t>(QGuiApplication::layoutDirection()));
    // Texts take their size from the application's font and the rest from the widget's.
    both.text(QFont().toString().toStdString());
    both.text(font().toString().toStdString());
    // Modes and hints.
    for (bool f :
         {move_mode, draw_eval_region_mode, edit_eval_region_mode, select_cell_box_mode, annotate_cell_box_mode,
          edit_cell_box_mode, select_synapse_mode, annotate_synapse_mode, edit_synapse_mode, show_cell_boxes_mode,
          show_cell_type_mode, annotating_freq_mode, edit_freq_mode, live_eval_mode, render_hints.box,
          render_hints.diagnostic, render_hints.eval_region, render_hints.freq_region, render_hints.synapse})
        both.flag(f);
    both.word(_annotations_key(revision));

    // The marks under the aids: the selection box, the synapse being drawn,
    // the path; in live mode the live boxes and region.
    FrameHash under = both;
    add(under, _select_region_corner_0);
    add(under, _select_region_corner_1);
    add(under, _synapse_pos_0);
    add(under, _synapse_pos_1);
    add(under, _freq_path_buffer);
    add(under, _freq_path);
    add(under, _freq_mouse_pos);
    for (const QColor& c : {freq_line_color, basal_point_color, apex_point_color}) add(under, c);
    under.word(static_cast<std::uint64_t>(freq_line_stroke));
    if (live_eval_mode) {
        add(under, live_eval_square);
        for (const QColor& c : {ihc_color, ohc_color}) add(under, c);
        for (int v : {ihc_stroke, ohc_stroke, ohc_transparency, ihc_transparency})
            under.word(static_cast<std::uint64_t>(v));
    }

    // Over the aids: labels, synapses, boxes, the region and the window.
    FrameHash over = both;
    for (const QColor& c : {ihc_color, ohc_color, eval_region_color}) add(over, c);
    for (int v : {ihc_stroke, ohc_stroke, ohc_transparency, ihc_transparency, eval_region_stroke,
                  eval_region_transparency})
        over.word(static_cast<std::uint64_t>(v));
    add(over, _eval_mouse_position);
    over.flag(_eval_window.has_value());
    if (_eval_window) add(over, *_eval_window);
    over.word(reinterpret_cast<std::uintptr_t>(_synapse_to_edit.get()));
    return {image.value(), under.value(), over.value()};
}

std::uint64_t PieceViewerWidget::_annotations_key(std::optional<std::uint64_t> revision) const {
    // The items count every change of theirs that a layer draws, so the key
    // needs no walk over the cells.
    FrameHash h;
    h.word(revision.value_or(StateItem::revision()));
    if (active_piece) {
        h.word(static_cast<std::uint64_t>(active_piece->image.rows()));
        h.word(static_cast<std::uint64_t>(active_piece->image.cols()));
    }
    return h.value();
}
