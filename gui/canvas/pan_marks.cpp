#include "gui/canvas/pan_marks.h"

#include <QLineF>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace tarnel::paint {

namespace {

// A double's sign and exponent: alike for two values of one binade.
std::uint64_t binade(double v) { return std::bit_cast<std::uint64_t>(v) >> 52; }

}  // namespace

bool rounds_alike(double lo, double hi, int by) {
    // Along an axis the move leaves, every value is the same in both frames.
    if (by == 0) return true;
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

std::optional<PanMarks::Mapped> PanMarks::mapped(const QPointF& a, const QPointF& b, double pen) const {
    if (far(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())), pen))
        return std::nullopt;
    const double r = reach(pen);
    const QPointF p = to_device_.map(a), q = to_device_.map(b);
    return Mapped{p, q, r, QRectF(p, q).normalized().adjusted(-r, -r, r, r)};
}

bool PanMarks::ends_drawn_anew(const Mapped& m) const {
    return drawn_anew(m.ink, {{m.p.x() - m.r, m.p.x() + m.r}, {m.q.x() - m.r, m.q.x() + m.r}},
                      {{m.p.y() - m.r, m.p.y() + m.r}, {m.q.y() - m.r, m.q.y() + m.r}});
}

void PanMarks::outline(const QPointF& a, const QPointF& b, double pen) {
    // Its values lie about its corners: the stroke's edges there (the
    // engine strokes it as the rectangle's four sides, or steps those sides
    // a pixel wide), nowhere between them.
    const std::optional<Mapped> m = mapped(a, b, pen);
    if (!m || !ends_drawn_anew(*m)) return;
    const QRect i = m->ink.toAlignedRect();
    const int side = static_cast<int>(std::ceil(2.0 * m->r)) + 1;
    tiles_.mark(QRect(i.left(), i.top(), i.width(), side));
    tiles_.mark(QRect(i.left(), i.bottom() + 1 - side, i.width(), side));
    tiles_.mark(QRect(i.left(), i.top(), side, i.height()));
    tiles_.mark(QRect(i.right() + 1 - side, i.top(), side, i.height()));
}

void PanMarks::line(const QPointF& a, const QPointF& b, double pen) {
    const std::optional<Mapped> m = mapped(a, b, pen);
    if (!m) return;
    // Along a line parallel to an axis the engine makes sums about its ends
    // alone; along a slanted one, at every row or column it steps.
    const QPointF p = m->p, q = m->q;
    const bool anew = p.x() == q.x() || p.y() == q.y()
                          ? ends_drawn_anew(*m)
                          : drawn_anew(m->ink, {{m->ink.left(), m->ink.right()}}, {{m->ink.top(), m->ink.bottom()}});
    if (!anew) return;
    const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(p, q).length() / tile_side_)));
    for (int k = 0; k < pieces; ++k) {
        const QPointF from = p + (q - p) * k / pieces, to = p + (q - p) * (k + 1) / pieces;
        tiles_.mark(QRectF(from, to).normalized().adjusted(-m->r, -m->r, m->r, m->r).toAlignedRect());
    }
}

void PanMarks::dot(const QPointF& at, double pen) { line(at, at, pen); }

void PanMarks::text(const QRectF& places, const QRectF& ink) {
    if (far(ink.topLeft(), ink.bottomRight(), 0.0)) return;
    const QRectF on = to_device_.mapRect(ink).adjusted(-2, -2, 2, 2);
    const QRectF at = to_device_.mapRect(places).adjusted(-2, -2, 2, 2);
    if (drawn_anew(on, {{at.left(), at.right()}}, {{at.top(), at.bottom()}})) tiles_.mark(on.toAlignedRect());
}

}  // namespace tarnel::paint
