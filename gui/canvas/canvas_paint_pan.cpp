// A pan on kept layers: besides the pixels the move uncovers, the parts
// whose marks are drawn by where the widget stands, and the marks that do
// not move exactly with the layer, are drawn anew.
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/label_margins.h"
#include "gui/canvas/pan_marks.h"

namespace {

// Tiles of this many device pixels a side gather the marks drawn anew.
constexpr int kTileSide = 16;

}  // namespace

std::optional<std::vector<QRect>> PieceViewerWidget::_pan_parts(const QImage& layer,
                                                                const tarnel::paint::LayerDevice& device,
                                                                QPoint moved, const std::vector<LayerStep>& steps,
                                                                bool over) {
    tarnel::paint::PanMarks marks(_painter_to_device(device), moved, _widget_on_layer(device), kTileSide);
    for (const LayerStep& step : steps)
        if (step.for_pan) (this->*step.for_pan)(marks);
    if (marks.whole()) return std::nullopt;
    std::vector<QRect> parts = _edge_margins(layer, device, moved, over);
    for (const QRect& r : marks.rects()) parts.push_back(r);
    return parts;
}

std::vector<QRect> PieceViewerWidget::_edge_margins(const QImage& layer, const tarnel::paint::LayerDevice& device,
                                                    QPoint moved, bool over) {
    // Some marks are drawn by where they lie in the widget, not by where
    // they lie in the image: cells are shown only while their box touches
    // the view (a stroke or dot reaching past it goes with it), so those
    // marks lie within a reach of the widget's edges, as the frame had them
    // before the move and as it has them now. Labels are clipped to boxes
    // that grow with their distance from the widget's top-left corner: those
    // whose pixels that changes (label_margins.h) are drawn anew too.
    const int reach = static_cast<int>(std::ceil((std::max({ihc_stroke, ohc_stroke, 0}) + 8.0) * device.ratio)) + 2;
    const QRect widget = _widget_on_layer(device);
    std::vector<QRect> parts;
    const auto along_edges = [&](int across, int down) {
        for (const QPoint at : {QPoint(0, 0), moved}) {
            const QRect edges = widget.translated(at);
            parts.push_back(QRect(edges.left(), edges.top(), across, edges.height()) & widget);
            parts.push_back(QRect(edges.left(), edges.top(), edges.width(), down) & widget);
            parts.push_back(QRect(edges.right() + 1 - reach, edges.top(), reach, edges.height()) & widget);
            parts.push_back(QRect(edges.left(), edges.bottom() + 1 - reach, edges.width(), reach) & widget);
        }
    };
    if (over && active_piece && !live_eval_mode && render_hints.diagnostic && _cells) {
        _cells->bring_label_shapes();
        const QFontMetricsF metrics(tarnel::paint::screen_font(scale, font()), &layer);
        const double char_width = metrics.maxWidth() + 1.0, line_step = metrics.lineSpacing() + 1.0;
        if (layoutDirection() == Qt::RightToLeft || _cells->label_shapes().size() != _cells->boxed().size()) {
            // Without bounds of each label's ink (text laid out right to
            // left), as far as the longest label's reaches from a centre
            // close enough to the corner to be cut, in painter units.
            const auto [longest, lines] = _cells->label_shape_bound();
            const double to_device = scale * device.ratio, dot = 4.0 / scale;
            const auto extent = [&](double ink) {
                return static_cast<int>(std::ceil((2.0 * (ink + line_step) + 10.0 + dot) * to_device)) + 2;
            };
            along_edges(std::max(reach, extent(longest * char_width)), std::max(reach, extent(lines * line_step)));
        } else {
            along_edges(reach, reach);
            for (const QRect& r : _label_margins(device, moved, char_width, line_step)) parts.push_back(r & widget);
        }
    } else {
        along_edges(reach, reach);
    }
    std::erase_if(parts, [](const QRect& r) { return r.isEmpty(); });
    return parts;
}

std::vector<QRect> PieceViewerWidget::_label_margins(const tarnel::paint::LayerDevice& device, QPoint moved,
                                                     double char_width, double line_step) const {
    const tarnel::paint::CellIndex& index = *_cells;
    const double to_device = scale * device.ratio;
    // The centres' distances from the widget's corner are the centres plus
    // the pan, as the bands take it (_pan_drawn), now and before the move.
    const QPointF now = _layer_painting(device).pan, before = now - QPointF(moved) / to_device;
    // Rounding's room: a device pixel.
    const double slack = 1.0 / to_device;
    const auto bound_of = [&](std::pair<int, int> shape) {
        const auto [longest, lines] = shape;
        return tarnel::paint::label_bound(longest, lines, lines * (longest + 1) - 1, char_width, line_step);
    };
    // Only a centre this near the view's left or top edge, in either frame,
    // has a label whose pixels can part (label_pixels_apart): one that may
    // not fit its box, or whose cell may show in one frame alone.
    const tarnel::paint::LabelBound most = bound_of(index.label_shape_bound());
    const double left = std::max(0.0, most.width + most.margin - tarnel::paint::kLabelBoxBeyond) + slack;
    const double top = std::max(0.0, most.height + most.margin - tarnel::paint::kLabelBoxBeyond) + slack;
    const std::vector<double> a = _window_at(before), b = _window_at(now);
    const double x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
    // A cell that shows in either frame has its box, which holds its centre,
    // touching one of these.
    const std::vector<std::vector<double>> windows = {
        {x0, y0, std::max(a[0], b[0]) + left, std::max(a[3], b[3])},
        {x0, y0, std::max(a[2], b[2]), std::max(a[1], b[1]) + top}};
    const QTransform painter_to_device = _painter_to_device(device);
    // Where the labels near the left edge and those near the top one part,
    // each side as one rectangle: those near the left edge are tall, wrapped
    // in their boxes, the others wide, each side alike.
    QRect near_left, near_top;
    for (const std::size_t i : index.visible_at_any(windows)) {
        const QPointF centre(index.centres()[i].first, index.centres()[i].second);
        const std::vector<QRectF> apart = tarnel::paint::label_pixels_apart(
            centre, centre + before, centre + now, bound_of(index.label_shapes()[i]), slack);
        QRect& side = std::min(centre.x() + before.x(), centre.x() + now.x()) < left ? near_left : near_top;
        // With two device pixels round it for antialiasing and rounding.
        for (const QRectF& r : apart) side |= painter_to_device.mapRect(r).toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    return {near_left, near_top};
}
