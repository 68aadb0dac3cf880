#include "gui/canvas/pan_marks.h"

#include <QLineF>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tarnel::paint {

namespace {

// A double's sign and exponent: alike for two values of one binade.
std::uint64_t binade(double v) { return std::bit_cast<std::uint64_t>(v) >> 52; }

}  // namespace

bool rounds_alike(double lo, double hi, int by) {
    const double from = std::min(lo, lo - by), to = std::max(hi, hi - by);
    return (from > 0.0 || to < 0.0) && binade(from) == binade(to);
}

PanMarks::PanMarks(const QTransform& to_device, QPoint moved, const QRect& widget, int tile_side)
    : to_device_(to_device),
      moved_(moved),
      widget_(widget),
      before_(widget.translated(moved)),
      tile_side_(tile_side),
      tiles_(widget, tile_side) {
    // A pixel more than any rounding reaches.
    const QRect reached = (widget_ | before_).adjusted(-3, -3, 3, 3);
    near_ = to_device_.inverted().mapRect(QRectF(reached));
}

double PanMarks::reach(double pen) const {
    const double width = pen > 0.0 ? pen * to_device_.m11() : 1.0;
    // The engine's sums at half a pixel past an edge (a pixel's centre) and its antialiasing.
    return width / 2.0 + 2.0;
}

bool PanMarks::far(const QPointF& lo, const QPointF& hi, double pen) const {
    const double r = reach(pen) / to_device_.m11();
    return hi.x() + r < near_.left() || lo.x() - r > near_.right() || hi.y() + r < near_.top() ||
           lo.y() - r > near_.bottom();
}

bool PanMarks::drawn_anew(const QRectF& ink, std::initializer_list<std::pair<double, double>> xs,
                          std::initializer_list<std::pair<double, double>> ys) const {
    const QRect pixels = ink.toAlignedRect();
    if (!pixels.intersects(widget_)) return false;
    // Cut where it leaves the widget or the device, now or before the move.
    if (!widget_.contains(pixels) || !before_.contains(pixels)) return true;
    for (const auto& [lo, hi] : xs)
        if (!rounds_alike(lo, hi, moved_.x())) return true;
    for (const auto& [lo, hi] : ys)
        if (!rounds_alike(lo, hi, moved_.y())) return true;
    return false;
}

void PanMarks::outline(const QPointF& a, const QPointF& b, double pen) {
    if (far(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())), pen))
        return;
    // Its values lie about its corners: the stroke's edges there (the
    // engine strokes it as the rectangle's four sides, or steps those sides
    // a pixel wide), nowhere between them.
    const double r = reach(pen);
    const QPointF p = to_device_.map(a), q = to_device_.map(b);
    const QRectF ink = QRectF(p, q).normalized().adjusted(-r, -r, r, r);
    if (!drawn_anew(ink, {{p.x() - r, p.x() + r}, {q.x() - r, q.x() + r}},
                    {{p.y() - r, p.y() + r}, {q.y() - r, q.y() + r}}))
        return;
    const QRect i = ink.toAlignedRect();
    const int side = static_cast<int>(std::ceil(2.0 * r)) + 1;
    tiles_.mark(QRect(i.left(), i.top(), i.width(), side));
    tiles_.mark(QRect(i.left(), i.bottom() + 1 - side, i.width(), side));
    tiles_.mark(QRect(i.left(), i.top(), side, i.height()));
    tiles_.mark(QRect(i.right() + 1 - side, i.top(), side, i.height()));
}

void PanMarks::line(const QPointF& a, const QPointF& b, double pen) {
    if (far(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())), pen))
        return;
    const double r = reach(pen);
    const QPointF p = to_device_.map(a), q = to_device_.map(b);
    const QRectF ink = QRectF(p, q).normalized().adjusted(-r, -r, r, r);
    // Along a line parallel to an axis the engine makes sums about its ends
    // alone; along a slanted one, at every row or column it steps.
    bool anew;
    if (p.x() == q.x() || p.y() == q.y())
        anew = drawn_anew(ink, {{p.x() - r, p.x() + r}, {q.x() - r, q.x() + r}},
                          {{p.y() - r, p.y() + r}, {q.y() - r, q.y() + r}});
    else
        anew = drawn_anew(ink, {{ink.left(), ink.right()}}, {{ink.top(), ink.bottom()}});
    if (!anew) return;
    const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(p, q).length() / tile_side_)));
    for (int k = 0; k < pieces; ++k) {
        const QPointF from = p + (q - p) * k / pieces, to = p + (q - p) * (k + 1) / pieces;
        tiles_.mark(QRectF(from, to).normalized().adjusted(-r, -r, r, r).toAlignedRect());
    }
}

void PanMarks::dot(const QPointF& at, double pen) { line(at, at, pen); }

void PanMarks::text(const QRectF& ink) {
    if (far(ink.topLeft(), ink.bottomRight(), 0.0)) return;
    const QRectF on = to_device_.mapRect(ink).adjusted(-2, -2, 2, 2);
    if (drawn_anew(on, {{on.left(), on.right()}}, {{on.top(), on.bottom()}})) tiles_.mark(on.toAlignedRect());
}

}  // namespace tarnel::paint
