// The synapse layers of the canvas: the piece's synapses with the selection
// and its edit handles, the synapse being drawn, and the active-synapse mark.
#include "gui/canvas.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/mark_pens.h"
#include "utils/text_form.h"

using tarnel::paint::has_xy;

namespace {

// Connection lines under first keypoints under second keypoints, each kind
// in one painter call, whatever synapse they belong to; `selected` ones
// wider and larger.
void draw_synapses(QPainter& painter, const std::vector<QPointF>& first, const std::vector<QPointF>& second,
                   bool selected, double scale) {
    std::vector<QLineF> lines;
    lines.reserve(first.size());
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) lines.emplace_back(first[i], second[i]);
    painter.setPen(tarnel::paint::synapse_line_pen(selected, scale));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    painter.setPen(tarnel::paint::synapse_first_pen(selected, scale));
    painter.drawPoints(first.data(), static_cast<int>(first.size()));
    painter.setPen(tarnel::paint::synapse_second_pen(selected, scale));
    painter.drawPoints(second.data(), static_cast<int>(second.size()));
}

QPointF xy(const std::vector<double>& p) { return QPointF(p[0], p[1]); }

}  // namespace

void PieceViewerWidget::_paint_synapses() {
    if (!active_piece) return;
    std::vector<QPointF> first = _cell_index().synapse_first(), second = _cell_index().synapse_second();
    const QPointF offset = _pixmap_offset;
    for (auto& p : first) p += offset;
    for (auto& p : second) p += offset;
    draw_synapses(*painter, first, second, false, scale);

    // The selected synapses again, on top and larger.
    const auto selected = tarnel::paint::selected_children(*active_piece);
    if (selected.empty()) return;
    std::vector<QPointF> chosen_first, chosen_second;
    for (const StateItem* item : selected) {
        const auto* synapse = dynamic_cast<const Synapse*>(item);
        if (!synapse || !has_xy(synapse->pos0) || !has_xy(synapse->pos1)) continue;
        chosen_first.push_back(xy(synapse->pos0) + offset);
        chosen_second.push_back(xy(synapse->pos1) + offset);
    }
    draw_synapses(*painter, chosen_first, chosen_second, true, scale);
    if (!edit_synapse_mode) return;

    // Edit handles on both keypoints: black discs on white ones.
    std::vector<QPointF> handles = chosen_first;
    handles.insert(handles.end(), chosen_second.begin(), chosen_second.end());
    painter->setPen(tarnel::paint::synapse_handle_ring_pen(scale));
    painter->drawPoints(handles.data(), static_cast<int>(handles.size()));
    painter->setPen(tarnel::paint::synapse_handle_disc_pen(scale));
    painter->drawPoints(handles.data(), static_cast<int>(handles.size()));
}

void PieceViewerWidget::_paint_annotate_synapses() {
    if (!active_piece) return;
    const QPen line_pen = tarnel::paint::synapse_line_pen(false, scale);
    const QPen green_pen = tarnel::paint::synapse_first_pen(true, scale);
    const QPen red_pen = tarnel::paint::synapse_second_pen(true, scale);
    if (!has_xy(_synapse_pos_0) || !has_xy(_synapse_pos_1)) return;
    const QPointF p0 = xy(_synapse_pos_0) + _pixmap_offset;
    const QPointF p1 = xy(_synapse_pos_1) + _pixmap_offset;
    painter->setPen(line_pen);
    painter->drawLine(QLineF(p0, p1));
    painter->setPen(green_pen);
    painter->drawPoint(p0);
    painter->setPen(red_pen);
    painter->drawPoint(p1);
}

void PieceViewerWidget::_paint_active_synapse() {
    if (!active_piece) return;
    QPainter& p = *painter;
    const QPen kept = p.pen();
    p.setPen(tarnel::paint::active_synapse_pen(scale));
    p.setFont(tarnel::paint::screen_font(scale, font()));
    const double offset = 10.0 / scale;

    // The first selected child of the piece; when that is a cell, the first
    // synapse selected in it.
    const Synapse* synapse = nullptr;
    const auto selected = tarnel::paint::selected_children(*active_piece);
    if (!selected.empty()) {
        if (const auto* cell = dynamic_cast<const Cell*>(selected.front())) {
            const auto in_cell = tarnel::paint::selected_children(*cell);
            if (!in_cell.empty()) synapse = dynamic_cast<const Synapse*>(in_cell.front());
        } else {
            synapse = dynamic_cast<const Synapse*>(selected.front());
        }
    }
    if (synapse && has_xy(synapse->pos0)) {
        const QPointF loc = xy(synapse->pos0) + _pixmap_offset;
        p.drawPoints(&loc, 1);
        p.drawText(QPointF(loc.x() + offset, loc.y()), QString::fromStdString("Synapse " + tarnel::text::of(synapse->id)));
    }
    // The font stays.
    p.setPen(kept);
}
