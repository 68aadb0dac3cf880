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
    std::erase_if(parts, [](const QRect& r) { return r.isEmpty(); });
    return parts;
}
