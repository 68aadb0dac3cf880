#include "gui/canvas/canvas_paint_support.h"

#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/line_runs.h"
#include "gui/canvas/outline_runs.h"
#include "gui/canvas/small_outlines.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QRegion>
#include <QRgba64>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tarnel::paint {

namespace {

// The device width of `p` on the painter where the raster engine strokes an
// outline with it in a state whose pixels can be filled instead, blending as
// the stroke does: a solid line of one colour with the default caps and
// joins under a plain zoom, with no brush, without antialiasing, opacity or
// another composition mode. Nothing otherwise.
std::optional<double> plain_outline_width(const QPainter& painter, const QPen& p) {
    if (p.style() != Qt::SolidLine || p.capStyle() != Qt::SquareCap || p.joinStyle() != Qt::BevelJoin ||
        p.isCosmetic() || p.brush().style() != Qt::SolidPattern || painter.brush().style() != Qt::NoBrush)
        return std::nullopt;
    if (painter.testRenderHint(QPainter::Antialiasing) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    const QTransform m = painter.deviceTransform();
    if (m.type() > QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0.0) return std::nullopt;
    // As the engine weighs a pen against its transform.
    return p.widthF() * std::sqrt(m.m11() * m.m11());
}

// Whether `p` strokes an outline one device pixel wide on the raster
// engine's thin-line path, in a state where its edges can be filled.
bool one_pixel_pen(const QPainter& painter, const QPen& p) {
    if (!engine_reproduced(FastPath::one_pixel_outlines)) return false;
    const std::optional<double> width = plain_outline_width(painter, p);
    return width && *width == 1.0 && p.widthF() * painter.deviceTransform().m11() == 1.0;
}

// Whether `p` strokes an outline as an area, in a state where the area's
// pixels can be filled.
bool wide_pen(const QPainter& painter, const QPen& p) {
    if (!engine_reproduced(FastPath::wide_outlines)) return false;
    const std::optional<double> width = plain_outline_width(painter, p);
    return width && *width > 1.0;
}

// Whether the raster engine steps lines of `p` on the painter as thin lines of
// one device pixel, each segment of a path apart, as it steps separate lines:
// a solid pen at most one device pixel wide with square caps under a plain
// zoom, without antialiasing. (With other caps a path ends its segments
// otherwise than separate lines end.)
bool thin_line_pen(const QPainter& painter, const QPen& p) {
    if (!engine_reproduced(FastPath::thin_lines)) return false;
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    if (p.style() != Qt::SolidLine || p.isCosmetic() || p.brush().style() != Qt::SolidPattern ||
        p.capStyle() != Qt::SquareCap)
        return false;
    if (painter.testRenderHint(QPainter::Antialiasing)) return false;
    const QTransform m = painter.deviceTransform();
    if (m.type() > QTransform::TxScale) return false;
    const double zoom = m.type() <= QTransform::TxTranslate ? 1.0 : std::max(std::abs(m.m11()), std::abs(m.m22()));
    return p.widthF() > 0.0 && p.widthF() * zoom <= 1.0;
}

// The device width of `p` on the painter where the raster engine steps each
// line of it as a parallelogram of its own (a solid pen wider than a device
// pixel, square or flat caps, under a plain zoom, without antialiasing), in
// a state where the pixels can be blended straight into the painter's image.
std::optional<double> wide_line_width(QPainter& painter, const QPen& p) {
    if (!engine_reproduced(FastPath::wide_lines) || !engine_reproduced(FastPath::solid_blends)) return std::nullopt;
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    if (p.style() != Qt::SolidLine || p.isCosmetic() || p.brush().style() != Qt::SolidPattern ||
        (p.capStyle() != Qt::SquareCap && p.capStyle() != Qt::FlatCap) || !(p.widthF() > 0.0))
        return std::nullopt;
    if (painter.testRenderHint(QPainter::Antialiasing)) return std::nullopt;
    const QTransform m = painter.deviceTransform();
    if (m.type() > QTransform::TxScale || std::abs(m.m11()) != std::abs(m.m22())) return std::nullopt;
    // As the engine weighs a pen against its transform.
    const double zoom = m.type() <= QTransform::TxTranslate ? 1.0 : std::max(std::abs(m.m11()), std::abs(m.m22()));
    const double width = p.widthF() * zoom;
    if (!(width > 1.0)) return std::nullopt;
    return width;
}

// The lines blended into the target's pixels, in the engine's order.
void blend_wide_lines(const PixelTarget& target, const QPainter& painter, const QLineF* lines, int count,
                      double width) {
    const QPen& p = painter.pen();
    const QTransform m = painter.deviceTransform();
    const QRgb colour = engine_colour(p.color());
    const bool flat = p.capStyle() == Qt::FlatCap;
    const LinePixels on{target.image->bits(), target.image->bytesPerLine(), target.clip};
    for (int i = 0; i < count; ++i) blend_wide_line(lines[i], m, width, flat, colour, on);
}

}  // namespace

PenPoints::PenPoints(QPainter& painter) : painter_(&painter) {
    const QPen& p = painter.pen();
    if (p.capStyle() != Qt::SquareCap || !p.brush().isOpaque()) return;
    const std::optional<double> width = wide_line_width(painter, p);
    if (!width) return;
    const std::optional<PixelTarget> target = pixel_target_of(painter);
    if (!target) return;
    blended_ = Blended{{target->image->bits(), target->image->bytesPerLine(), target->clip},
                       painter.deviceTransform(), *width, engine_colour(p.color())};
}

bool PenPoints::blends(const QPointF& at) const {
    // Ends that meet on the device make no line the engine's way.
    return blended_ && blended_->m.map(at) != blended_->m.map(QPointF(at.x() + 1.0 / 63.0, at.y()));
}

void PenPoints::draw(const QPointF& at) const {
    const QLineF line(at, QPointF(at.x() + 1.0 / 63.0, at.y()));
    if (!blends(at)) {
        painter_->drawPoint(at);
        return;
    }
    blend_wide_line(line, blended_->m, blended_->width, false, blended_->colour, blended_->on);
}

namespace {

// Thin lines as paths (see draw_lines).
void stroke_thin_lines(QPainter& painter, const QLineF* lines, int count) {
    // A line whose ends meet on the device is a point to the engine, which a
    // path leaves out: those go as lines, in their place among the others.
    // Under a clip the engine blends a point in another rounding than a
    // line, so a pixel that both cover must take them in the same order.
    const QTransform m = painter.deviceTransform();
    const QBrush brush = painter.brush();
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.reserve(2 * count);
    for (int i = 0; i < count;) {
        int points = 0;
        while (i + points < count && m.map(lines[i + points].p1()) == m.map(lines[i + points].p2())) ++points;
        if (points > 0) {
            if (!path.isEmpty()) {
                painter.drawPath(path);
                path.clear();
            }
            painter.drawLines(lines + i, points);
            i += points;
            continue;
        }
        path.moveTo(lines[i].p1());
        path.lineTo(lines[i].p2());
        ++i;
    }
    if (!path.isEmpty()) painter.drawPath(path);
    painter.setBrush(brush);
}

// One rectangle over all the parts.
std::vector<QRect> as_their_bounds(const std::vector<QRect>& parts) {
    QRect bounds;
    for (const QRect& part : parts) bounds |= part;
    return {bounds};
}

// The device pixels the band drawing on `painter` keeps, where it keeps
// only some of its image: its tiles' rectangles, else its kept one, within
// the painter's clip, which is one rectangle of whole device pixels (as a
// band's is, the widget's). None where the band keeps all, or the painter
// is not clipped so (unclipped, the engine may blend a line otherwise than
// under a clip).
std::optional<std::vector<QRect>> kept_parts(QPainter& painter) {
    const BandState* band = band_now();
    if (!band || !band->kept || !band->painter || band->painter->device() != painter.device() ||
        !painter.hasClipping() || !engine_reproduced(FastPath::thin_lines_in_parts))
        return std::nullopt;
    const std::optional<PixelTarget> target = pixel_target_of(painter);
    if (!target) return std::nullopt;
    std::vector<QRect> parts = band->tiles ? band->tiles->rects() : std::vector<QRect>{*band->kept};
    for (QRect& part : parts) part &= target->clip & *band->kept;
    std::erase_if(parts, [](const QRect& part) { return part.isEmpty(); });
    // Each part costs a stroke of its own and a test of every line: many
    // (a threshold step's scattered tiles) are stroked as their bounds.
    constexpr std::size_t kMostParts = 16;
    if (parts.size() > kMostParts) return as_their_bounds(parts);
    return parts;
}

}  // namespace

void draw_lines(QPainter& painter, const QLineF* lines, int count) {
    if (count <= 0) return;
    if (!thin_line_pen(painter, painter.pen())) {
        if (const std::optional<double> width = wide_line_width(painter, painter.pen()))
            if (const std::optional<PixelTarget> target = pixel_target_of(painter)) {
                blend_wide_lines(*target, painter, lines, count, *width);
                return;
            }
        painter.drawLines(lines, count);
        return;
    }
    std::optional<std::vector<QRect>> parts = kept_parts(painter);
    if (!parts) {
        stroke_thin_lines(painter, lines, count);
        return;
    }
    // A band that keeps only some parts of its image strokes each part
    // under a clip of its own, the parts being apart, with the lines in
    // their order whose pixels (within a device pixel of their mapped ends,
    // and one of room) can reach it: a line zoomed in on a large piece runs
    // far beyond the few rows a part holds. The engine steps a thin line
    // from its ends alone, whatever a rectangular clip on a painter already
    // clipped (the probe of this path checks it), so each pixel of a part
    // takes the lines it took stroked whole, in their order.
    const QTransform m = painter.deviceTransform();
    const QTransform to_painter = m.inverted();
    // A line without finite ends is tried in every part.
    std::vector<std::optional<QRectF>> reach;
    reach.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QPointF a = m.map(lines[i].p1()), b = m.map(lines[i].p2());
        const bool finite = std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y());
        reach.push_back(finite ? std::optional(QRectF(a, b).normalized().adjusted(-2, -2, 2, 2)) : std::nullopt);
    }
    // Parts pay only where lines run far beyond them: short lines (at the
    // fit) are stroked once, under the parts' bounds.
    constexpr double kLong = 64.0, kLongPixels = 4096.0;
    double long_pixels = 0.0;
    for (const auto& r : reach)
        if (const double extent = r ? std::max(r->width(), r->height()) : kLongPixels; extent > kLong)
            long_pixels += extent;
    if (parts->size() > 1 && long_pixels < kLongPixels) parts = as_their_bounds(*parts);
    std::vector<QLineF> in_part;
    for (const QRect& part : *parts) {
        const QRectF pixels(part);
        in_part.clear();
        for (int i = 0; i < count; ++i)
            if (const auto& r = reach[static_cast<std::size_t>(i)]; !r || r->intersects(pixels))
                in_part.push_back(lines[i]);
        if (in_part.empty()) continue;
        painter.save();
        // Mapped back to the part's whole device pixels: the engine rounds a
        // clip's corners to the nearest.
        painter.setClipRect(to_painter.mapRect(pixels), Qt::IntersectClip);
        stroke_thin_lines(painter, in_part.data(), static_cast<int>(in_part.size()));
        painter.restore();
    }
}

bool outlines_stroked_apart(const QPainter& painter, const QPen& p) {
    // The wide-pen outlines' probe draws them apart against one call of all.
    if (!engine_reproduced(FastPath::wide_outlines)) return false;
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    if (p.style() != Qt::SolidLine || p.isCosmetic() || p.brush().style() != Qt::SolidPattern) return false;
    const QTransform m = painter.deviceTransform();
    if (m.type() > QTransform::TxScale || std::abs(m.m11()) != std::abs(m.m22())) return false;
    // A hair over one pixel may still be taken for one: a clear margin.
    return p.widthF() * std::abs(m.m11()) > 1.01;
}

void draw_rect_outlines(QPainter& painter, const QRectF* rects, int count) {
    OutlineBatch batch(painter);
    batch.outlines(painter.pen(), rects, count);
}

std::optional<QRectF> outlines_dropped_beyond(QPainter& painter, const QPen& p) {
    // Filled as one-pixel edges, as OutlineBatch::way_of finds them.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || engine->type() != QPaintEngine::Raster || !one_pixel_pen(painter, p)) return std::nullopt;
    const QTransform m = painter.deviceTransform();
    if (m.type() > QTransform::TxScale || !(m.m11() > 0.0) || !(m.m22() > 0.0)) return std::nullopt;
    // Beyond what OutlineBatch::outlines keeps (2 and 3 device pixels off
    // the device's edges), with room for the mapping's rounding.
    constexpr double kRoom = 8.0;
    return m.inverted().mapRect(
        QRectF(-kRoom, -kRoom, device->width() + 2.0 * kRoom, device->height() + 2.0 * kRoom));
}

const std::optional<QPoint>& OutlineBatch::device_shift() {
    if (!shift_) {
        painter_.save();
        painter_.resetTransform();
        const QTransform shift = painter_.deviceTransform();
        painter_.restore();
        const bool whole = shift.type() <= QTransform::TxTranslate && shift.dx() == std::floor(shift.dx()) &&
                           shift.dy() == std::floor(shift.dy());
        shift_ = whole ? std::optional<QPoint>(QPoint(static_cast<int>(shift.dx()), static_cast<int>(shift.dy())))
                       : std::nullopt;
    }
    return *shift_;
}

std::optional<PixelTarget> pixel_target_of(QPainter& painter) {
    std::optional<PixelTarget> target = pixel_target_in_parts(painter);
    if (!target || target->parts.size() > 1) return std::nullopt;
    return target;
}

std::optional<PixelTarget> pixel_target_in_parts(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    // The system's clip (a widget's part of its window, device pixels).
    const QRegion system = engine->systemClip();
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    // Pixels shared with another image would be copied by the first write.
    if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) ||
        !image->isDetached())
        return std::nullopt;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0)
        return std::nullopt;
    QRect clip = image->rect();
    if (!system.isEmpty()) clip &= system.boundingRect();
    if (painter.hasClipping()) {
        // A clip of one rectangle of whole device pixels; any other is left to the engine.
        painter.save();
        painter.resetTransform();
        const QTransform to_device = painter.deviceTransform();
        const QRegion region = painter.clipRegion();
        const QRectF bounds = painter.clipBoundingRect();
        painter.restore();
        if (region.rectCount() != 1 || QRectF(region.boundingRect()) != bounds ||
            to_device.type() > QTransform::TxScale)
            return std::nullopt;
        const QRectF on_device = to_device.mapRect(bounds);
        const QRect whole = on_device.toRect();
        if (QRectF(whole) != on_device) return std::nullopt;
        clip &= whole;
    }
    std::vector<QRect> parts;
    if (system.rectCount() > 1)
        for (const QRect& r : system)
            if (const QRect part = r & clip; !part.isEmpty()) parts.push_back(part);
    if (parts.empty()) parts.push_back(clip);
    return PixelTarget{image, clip, std::move(parts)};
}

const std::optional<PixelTarget>& OutlineBatch::pixel_target() {
    // Only where the engine's solid blend is reproduced are fills blended here.
    if (!target_) {
        target_ = engine_reproduced(FastPath::solid_blends) ? pixel_target_of(painter_) : std::nullopt;
        if (*target_) {
            bits_ = (*target_)->image->bits();
            stride_ = (*target_)->image->bytesPerLine();
            blended_area_ = (*target_)->clip;
            within_image_ = (*target_)->clip & (*target_)->image->rect();
            // A band's image keeps only some of its pixels: fills beside them
            // would be thrown away, and each pixel blends apart from the others.
            const BandState* band = band_now();
            if (band && band->kept && band->painter && band->painter->device() == painter_.device())
                blended_area_ &= *band->kept;
        }
    }
    return *target_;
}

const QTransform& OutlineBatch::device_transform() {
    if (!transform_) {
        transform_ = painter_.deviceTransform();
        plain_ = transform_->type() <= QTransform::TxScale;
    }
    return *transform_;
}

OutlineBatch::PenWay OutlineBatch::way_of(const QPen& pen) {
    for (const auto& [known, found] : ways_)
        if (known && *known == pen) return found;
    const QPaintEngine* engine = painter_.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    Way way = Way::engine;
    if (device && engine->type() == QPaintEngine::Raster) {
        if (wide_pen(painter_, pen) && pixel_target())
            way = Way::wide_runs;
        else if (one_pixel_pen(painter_, pen))
            way = Way::one_pixel_edges;
    }
    auto& slot = ways_[next_way_];
    next_way_ = (next_way_ + 1) % ways_.size();
    slot = {pen, PenWay{way, engine_colour(pen.color())}};
    return slot.second;
}

void OutlineBatch::outlines(const QPen& pen, const QRectF* rects, int count) {
    if (count <= 0) return;
    const auto [way, colour] = way_of(pen);
    if (way == Way::wide_runs) {
        // Each outline is stroked apart from the others: those the runs
        // cannot vouch for go to the engine one by one, in their turn.
        const QTransform& m = device_transform();
        const QRect bounds = pixel_target()->clip;
        for (int i = 0; i < count; ++i) {
            runs_.clear();
            if (wide_outline_runs(rects[i], pen.widthF(), m, bounds, runs_)) {
                blend(runs_, colour);
                continue;
            }
            finish();
            painter_.setPen(pen);
            painter_.drawRects(&rects[i], 1);
        }
        return;
    }
    if (way == Way::engine) {
        finish();
        painter_.setPen(pen);
        painter_.drawRects(rects, count);
        return;
    }
    if (count == 1 && small_outline(rects[0], colour)) return;
    // The engine strokes the outlines of one call as one sequence, each
    // outline's start depending on where the last one ended: the call is
    // filled only when every outline in it can be, else it goes whole to
    // drawRects. Outlines wholly off the device draw nothing and leave the
    // sequence as it was: they are dropped.
    const QPaintDevice* device = painter_.paintEngine()->paintDevice();
    const double right_limit = device->width() - 1.0, bottom_limit = device->height() - 1.0;
    drawn_.clear();
    edges_.clear();
    drawn_.reserve(static_cast<std::size_t>(count));
    // Filled into the image's own pixels, an outline wholly beside those
    // its fills reach (a band's rows) blends nothing: its edges are not
    // kept, though it counts, as any other, in whether the call is filled.
    const bool into_pixels = pixel_target().has_value();
    const QRect reached = blended_area_;
    bool fillable = true;
    // Whether an outline reaches the device's edges (a region's tiles at
    // the fit of a piece as high as the widget): its corners within the
    // device, edges included, and its fill cut to the device's pixels.
    bool at_edges = false;
    for (int i = 0; i < count; ++i) {
        const QRectF& r = rects[i];
        // The corners as the engine maps them, point by point.
        const QPointF a = on_device(r.topLeft()), b = on_device(QPointF(r.x() + r.width(), r.y() + r.height()));
        if (std::max(a.x(), b.x()) < -2.0 || std::min(a.x(), b.x()) > right_limit + 3.0 ||
            std::max(a.y(), b.y()) < -2.0 || std::min(a.y(), b.y()) > bottom_limit + 3.0)
            continue;
        drawn_.push_back(r);
        if (!fillable) continue;
        const bool inside = a.x() >= 1.0 && a.y() >= 1.0 && b.x() <= right_limit && b.y() <= bottom_limit;
        const bool on_edges = !inside && a.x() >= 0.0 && a.y() >= 0.0 && b.x() <= right_limit + 1.0 &&
                              b.y() <= bottom_limit + 1.0;
        const int x0 = static_cast<int>(std::floor(a.x())), x1 = static_cast<int>(std::floor(b.x()));
        const int y0 = static_cast<int>(std::floor(a.y())), y1 = static_cast<int>(std::floor(b.y()));
        if (!(r.width() > 0.0 && r.height() > 0.0 && (inside || on_edges)) || x1 - x0 < 2 || y1 - y0 < 2) {
            fillable = false;
            continue;
        }
        at_edges = at_edges || on_edges;
        if (into_pixels && (x1 < reached.left() || x0 > reached.right() || y1 < reached.top() || y0 > reached.bottom()))
            continue;
        // Each pixel once: the rows whole, the columns between them.
        edges_.emplace_back(x0, y0, x1 - x0 + 1, 1);
        edges_.emplace_back(x0, y1, x1 - x0 + 1, 1);
        edges_.emplace_back(x0, y0 + 1, 1, y1 - y0 - 1);
        edges_.emplace_back(x1, y0 + 1, 1, y1 - y0 - 1);
    }
    if (drawn_.empty()) return;
    // Outlines at the edges are filled only into the image's own pixels
    // (cut to them, its clip and its band's), where their probe agrees.
    if (at_edges && !(engine_reproduced(FastPath::outlines_at_edges) && pixel_target())) fillable = false;
    // Filled in device pixels: into the image's own, or by the painter with
    // its transform reset, where what is left is the device's own shift,
    // which must then be whole pixels; else the outlines are stroked.
    if (fillable && pixel_target()) {
        blend(edges_, colour);
        return;
    }
    if (fillable && device_shift()) {
        const QColor colour = pen.color();
        for (const QRect& e : edges_) fills_.emplace_back(e, colour);
        return;
    }
    finish();
    painter_.setPen(pen);
    // A band keeping only some rows strokes the outlines near them alone
    // (here the pen is a device pixel wide); one left alone of several
    // would be drawn as one call of one outline, which the engine strokes
    // otherwise, so then all go.
    const BandState* band = band_now();
    if (band && band->kept && band->painter && band->painter->device() == painter_.device() &&
        engine_reproduced(FastPath::outlines_near_rows)) {
        near_.clear();
        for (const QRectF& r : drawn_)
            if (outline_near_rows(device_transform(), r, *band->kept)) near_.push_back(r);
        if (near_.size() != 1 || drawn_.size() == 1) {
            if (!near_.empty()) painter_.drawRects(near_.data(), static_cast<int>(near_.size()));
            return;
        }
    }
    painter_.drawRects(drawn_.data(), static_cast<int>(drawn_.size()));
}

bool outline_near_rows(const QTransform& to_device, const QRectF& rect, const QRect& rows) {
    // The pen's pixel and the mapping's rounding on either side, with room.
    constexpr double kRoom = 8.0;
    const QRectF on = to_device.mapRect(rect.normalized());
    if (!std::isfinite(on.top()) || !std::isfinite(on.bottom())) return true;
    return on.bottom() >= rows.top() - kRoom && on.top() <= rows.bottom() + 1 + kRoom;
}

QPointF OutlineBatch::on_device(const QPointF& p) {
    // Under a scale and a shift the engine's own arithmetic, without a call into it.
    const QTransform& m = device_transform();
    if (plain_) return QPointF(m.m11() * p.x() + m.dx(), m.m22() * p.y() + m.dy());
    return m.map(p);
}

bool OutlineBatch::find_corners(const QRectF& r, Corners& into) {
    into.rect = r;
    into.a = on_device(r.topLeft());
    into.b = on_device(QPointF(r.x() + r.width(), r.y() + r.height()));
    into.shaped = small_shape(into.a, into.b, into.shape);
    return into.shaped;
}

void OutlineBatch::ahead(const QPen& pen, const QRectF& r) {
    if (way_of(pen).way != Way::one_pixel_edges || !pixel_target()) return;
    // Found in the ring's next free place, kept there for small_outline()
    // where it has a shape; past the ring's room the oldest is dropped.
    const bool room = ahead_count_ < kAheadKept;
    Corners& found = room ? ahead_[(ahead_first_ + ahead_count_) % kAheadKept] : spare_;
    if (!find_corners(r, found)) return;
    if (!shapes_) shapes_ = &thread_shapes();
    small_shape_ahead(*shapes_, found.shape);
    if (room) {
        ++ahead_count_;
    } else {
        ahead_[ahead_first_] = found;
        ahead_first_ = (ahead_first_ + 1) % kAheadKept;
    }
    // The layer's rows the outline blends, where they lie in the image.
    const QPointF &a = found.a, &b = found.b;
    const QRect& within = within_image_;
    const double x = std::floor(std::min(a.x(), b.x())), top = std::floor(std::min(a.y(), b.y()));
    if (!(x >= within.left() && x <= within.right() && top >= within.top() && top + 4 <= within.bottom())) return;
    const int column = static_cast<int>(x);
    for (int y = static_cast<int>(top), end = static_cast<int>(std::floor(std::max(a.y(), b.y()))); y <= end; ++y)
        __builtin_prefetch(bits_ + y * stride_ + column * qsizetype(sizeof(QRgb)), 1);
}

namespace {
// The same rectangle, number for number (QRectF's == forgives a hair).
bool same_numbers(const QRectF& p, const QRectF& q) {
    return p.x() == q.x() && p.y() == q.y() && p.width() == q.width() && p.height() == q.height();
}
}  // namespace

bool OutlineBatch::small_outline(const QRectF& r, QRgb c) {
    if (!pixel_target()) return false;
    // The oldest rectangle ahead() was given is the one drawn now, unless
    // this one was drawn without (a ground-truth cell's square).
    const Corners* found = &spare_;
    if (ahead_count_ > 0 && same_numbers(ahead_[ahead_first_].rect, r)) {
        found = &ahead_[ahead_first_];  // left alone until ahead() is called again
        ahead_first_ = (ahead_first_ + 1) % kAheadKept;
        --ahead_count_;
    } else {
        find_corners(r, spare_);
    }
    const QPointF &a = found->a, &b = found->b;
    // Outlines two pixels or more across are filled as their edges.
    if (r.width() > 0.0 && r.height() > 0.0 && std::floor(b.x()) - std::floor(a.x()) >= 2.0 &&
        std::floor(b.y()) - std::floor(a.y()) >= 2.0)
        return false;
    // Far enough inside the clip and the image that neither cuts a line.
    const QRect& within = within_image_;
    constexpr double kRoom = 4.0;
    if (!(std::min(a.x(), b.x()) >= within.left() + kRoom && std::max(a.x(), b.x()) <= within.right() + 1 - kRoom &&
          std::min(a.y(), b.y()) >= within.top() + kRoom && std::max(a.y(), b.y()) <= within.bottom() + 1 - kRoom))
        return false;
    if (!found->shaped) return false;
    if (!shapes_) shapes_ = &thread_shapes();
    const ShapePixels& pixels = small_shape_pixels(*shapes_, found->shape);
    if (!pixels.read) return false;
    // Each pixel blended as many times as the engine blends it, one pixel
    // as a rectangle of one is blended.
    const unsigned inverse = qAlpha(~c);
    const QPoint origin = found->shape.origin;
    for (int k = 0; k < pixels.count; ++k) {
        const QPoint at = origin + QPoint(pixels.place[k] & 15, pixels.place[k] >> 4);
        const QRect& area = blended_area_;
        if (at.x() < area.left() || at.x() > area.right() || at.y() < area.top() || at.y() > area.bottom()) continue;
        QRgb& pixel = reinterpret_cast<QRgb*>(bits_ + at.y() * stride_)[at.x()];
        for (int t = 0; t < pixels.times[k]; ++t) pixel = inverse == 0 ? c : c + byte_mul(pixel, inverse);
    }
    return true;
}

namespace {
// The engine's colour `c` over `width` × `height` pixels from (left, top) of
// the rows at `bits`, as blend_premultiplied blends it over a rectangle.
void blend_area(uchar* bits, qsizetype stride, int left, int top, int width, int height, QRgb c);
}  // namespace

void OutlineBatch::blend(const std::vector<QRect>& areas, QRgb colour) {
    const QRect within = blended_area_;
    for (const QRect& a : areas) {
        const int left = std::max(a.left(), within.left()), right = std::min(a.right(), within.right());
        const int top = std::max(a.top(), within.top()), bottom = std::min(a.bottom(), within.bottom());
        if (left <= right && top <= bottom)
            blend_area(bits_, stride_, left, top, right - left + 1, bottom - top + 1, colour);
    }
}

void OutlineBatch::finish() {
    if (fills_.empty()) return;
    // Only edges of one-pixel outlines are held, under a whole device shift.
    const QPoint by = *device_shift();
    painter_.save();
    painter_.resetTransform();
    for (const auto& [edge, colour] : fills_) painter_.fillRect(edge.translated(-by), colour);
    painter_.restore();
    fills_.clear();
}

void blend_solid(QImage& image, const QRect& area, const QColor& colour) {
    blend_premultiplied(image.bits(), image.bytesPerLine(), area & image.rect(), engine_colour(colour));
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time as byte_mul blends each, then the colour added: no
// channel of a premultiplied colour over what stays of a pixel passes 255,
// so adding bytewise adds as the 32-bit sum does.
__attribute__((target("avx2"))) void blend_row_avx2(QRgb* row, int n, QRgb c, unsigned inverse) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(0x80);
    const __m256i share = _mm256_set1_epi16(static_cast<short>(inverse));
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(c));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), share);
        __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), share);
        low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(low, _mm256_srli_epi16(low, 8)), half), 8);
        high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(high, 8)), half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                            _mm256_add_epi8(_mm256_packus_epi16(low, high), colour));
    }
    for (; x < n; ++x) row[x] = c + byte_mul(row[x], inverse);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Two or four pixels as blend_row_avx2 blends eight (the low half of `d`
// where `four` is false), with SSE2, which every x86-64 processor has.
inline __m128i blend_pixels_sse2(__m128i d, __m128i share, __m128i colour, bool four) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), share);
    low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), half), 8);
    __m128i high = zero;
    if (four) {
        high = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), share);
        high = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), half), 8);
    }
    return _mm_add_epi8(_mm_packus_epi16(low, high), colour);
}
#endif

// Rows of fewer than eight pixels, translucent: the sides of outlines.
void blend_narrow_rows(uchar* line, qsizetype stride, int width, int height, QRgb c, unsigned inverse) {
#if defined(__x86_64__) && defined(__GNUC__)
    const __m128i share = _mm_set1_epi16(static_cast<short>(inverse));
    const __m128i colour = _mm_set1_epi32(static_cast<int>(c));
    for (int y = 0; y < height; ++y, line += stride) {
        auto* row = reinterpret_cast<QRgb*>(line);
        int x = 0;
        if (width >= 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), blend_pixels_sse2(d, share, colour, true));
            x = 4;
        }
        if (x + 2 <= width) {
            const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), blend_pixels_sse2(d, share, colour, false));
            x += 2;
        }
        if (x < width) row[x] = c + byte_mul(row[x], inverse);
    }
#else
    for (int y = 0; y < height; ++y, line += stride) {
        auto* row = reinterpret_cast<QRgb*>(line);
        for (int x = 0; x < width; ++x) row[x] = c + byte_mul(row[x], inverse);
    }
#endif
}

// Rows of eight pixels or more, translucent.
void blend_wide_rows(uchar* line, qsizetype stride, int width, int height, QRgb c, unsigned inverse) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        for (int y = 0; y < height; ++y, line += stride)
            blend_row_avx2(reinterpret_cast<QRgb*>(line), width, c, inverse);
        return;
    }
#endif
    for (int y = 0; y < height; ++y, line += stride) {
        auto* row = reinterpret_cast<QRgb*>(line);
        for (int x = 0; x < width; ++x) row[x] = c + byte_mul(row[x], inverse);
    }
}

void blend_area(uchar* bits, qsizetype stride, int left, int top, int width, int height, QRgb c) {
    uchar* line = bits + top * stride + left * qsizetype(sizeof(QRgb));
    if (qAlpha(c) == 255) {
        for (int y = 0; y < height; ++y, line += stride) std::fill_n(reinterpret_cast<QRgb*>(line), width, c);
        return;
    }
    // Each channel d × (255 − α) / 255, rounded as the engine rounds; the
    // wide vector path pays only from eight pixels a row.
    const unsigned inverse = qAlpha(~c);
    if (width >= 8)
        blend_wide_rows(line, stride, width, height, c, inverse);
    else
        blend_narrow_rows(line, stride, width, height, c, inverse);
}

}  // namespace

void blend_premultiplied(uchar* bits, qsizetype stride, const QRect& r, QRgb c) {
    if (!r.isEmpty()) blend_area(bits, stride, r.left(), r.top(), r.width(), r.height(), c);
}

}  // namespace tarnel::paint
