#include "gui/canvas/canvas_paint_support.h"

#include <QPaintEngine>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace tarnel::paint {

namespace {

// Whether the painter's pen strokes an outline one device pixel wide on the
// raster engine's thin-line path, in a state where filling its edges blends
// as the stroke does: a solid line of one colour with the default caps and
// joins under a plain zoom, without antialiasing, opacity or another
// composition mode.
bool one_pixel_pen(const QPainter& painter) {
    const QPen& p = painter.pen();
    if (p.style() != Qt::SolidLine || p.capStyle() != Qt::SquareCap || p.joinStyle() != Qt::BevelJoin ||
        p.isCosmetic() || p.brush().style() != Qt::SolidPattern)
        return false;
    if (painter.testRenderHint(QPainter::Antialiasing) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform m = painter.deviceTransform();
    if (m.type() > QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0.0) return false;
    const double width = p.widthF();
    return width * m.m11() == 1.0 && width * std::sqrt(m.m11() * m.m11()) == 1.0;
}

}  // namespace

void draw_rect_outlines(QPainter& painter, const QRectF* rects, int count) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (count <= 0 || !device || engine->type() != QPaintEngine::Raster || !one_pixel_pen(painter)) {
        painter.drawRects(rects, count);
        return;
    }
    // The engine strokes the outlines of one call as one sequence, each
    // outline's start depending on where the last one ended: the call is
    // filled only when every outline in it can be, else it goes whole to
    // drawRects. Outlines wholly off the device draw nothing and leave the
    // sequence as it was: they are dropped.
    const QTransform m = painter.deviceTransform();
    const double right_limit = device->width() - 1.0, bottom_limit = device->height() - 1.0;
    std::vector<QRectF> drawn;
    std::vector<QRect> edges;
    bool fillable = true;
    for (int i = 0; i < count; ++i) {
        const QRectF& r = rects[i];
        // The corners as the engine maps them, point by point.
        const QPointF a = m.map(r.topLeft()), b = m.map(QPointF(r.x() + r.width(), r.y() + r.height()));
        if (std::max(a.x(), b.x()) < -2.0 || std::min(a.x(), b.x()) > right_limit + 3.0 ||
            std::max(a.y(), b.y()) < -2.0 || std::min(a.y(), b.y()) > bottom_limit + 3.0)
            continue;
        drawn.push_back(r);
        if (!fillable) continue;
        const bool inside = a.x() >= 1.0 && a.y() >= 1.0 && b.x() <= right_limit && b.y() <= bottom_limit;
        const int x0 = static_cast<int>(std::floor(a.x())), x1 = static_cast<int>(std::floor(b.x()));
        const int y0 = static_cast<int>(std::floor(a.y())), y1 = static_cast<int>(std::floor(b.y()));
        if (!(r.width() > 0.0 && r.height() > 0.0 && inside) || x1 - x0 < 2 || y1 - y0 < 2) {
            fillable = false;
            continue;
        }
        // Each pixel once: the rows whole, the columns between them.
        edges.emplace_back(x0, y0, x1 - x0 + 1, 1);
        edges.emplace_back(x0, y1, x1 - x0 + 1, 1);
        edges.emplace_back(x0, y0 + 1, 1, y1 - y0 - 1);
        edges.emplace_back(x1, y0 + 1, 1, y1 - y0 - 1);
    }
    if (drawn.empty()) return;
    if (fillable) {
        const QColor colour = painter.pen().color();
        painter.save();
        painter.resetTransform();
        // What is left is the device's own shift of the painter (a widget's
        // place in its window): whole pixels, or the outlines are stroked.
        const QTransform shift = painter.deviceTransform();
        fillable = shift.type() <= QTransform::TxTranslate && shift.dx() == std::floor(shift.dx()) &&
                   shift.dy() == std::floor(shift.dy());
        if (fillable) {
            const QPoint by(static_cast<int>(shift.dx()), static_cast<int>(shift.dy()));
            for (const QRect& e : edges) painter.fillRect(e.translated(-by), colour);
        }
        painter.restore();
    }
    if (!fillable) painter.drawRects(drawn.data(), static_cast<int>(drawn.size()));
}

}  // namespace tarnel::paint
