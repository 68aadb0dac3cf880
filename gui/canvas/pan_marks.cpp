#include "gui/canvas/pan_marks.h"

#include <QLineF>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/line_runs.h"
#include "gui/canvas/outline_runs.h"
#include "gui/canvas/small_outlines.h"

namespace tarnel::paint {

namespace {

// A double's sign and exponent: alike for two values of one binade.
std::uint64_t binade(double v) { return std::bit_cast<std::uint64_t>(v) >> 52; }

// The places the engine rounds or compares at after the origin entered a
// value are all multiples of this: 16.16 fixed point rounded to nearest;
// 64ths of a pixel, their halves, pixel centres and edges are among them.
constexpr double kRoundingGrid = 1.0 / 131072.0;

// Whether `v` lies on the grid, small enough that a sum of two such values
// is exact (below 2^30 pixels).
bool on_grid(double v) {
    const double places = v / kRoundingGrid;
    return std::abs(v) < 0x1p30 && places == std::trunc(places);
}

}  // namespace

bool rounds_alike(double lo, double hi, int by) {
    // Along an axis the move leaves, every value is the same in both frames.
    if (by == 0) return true;
    const double from = std::min(lo, lo - by), to = std::max(hi, hi - by);
    return (from > 0.0 || to < 0.0) && binade(from) == binade(to);
}

bool near_rounding_place(double v, double largest) {
    // Each sum rounds to half a unit in the last place of its binade, so a
    // sum and the same sum a whole number of pixels away in another binade
    // part by a unit of the larger one at most; a value is the last of at
    // most three such sums (the origin and a point, a pen's edge or a
    // glyph's place, and our own estimate of it) and every step between
    // them is exact or such a sum. Sixteen units leave room.
    const double top = 2.0 * std::abs(largest) + 2.0;
    const double margin = 16.0 * std::ldexp(1.0, std::ilogb(top) - 52);
    // The distance to the nearest place: exact, the two lying close.
    const double place = std::round(v / kRoundingGrid) * kRoundingGrid;
    return std::abs(v - place) <= margin;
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

double PanMarks::stroke_reach(double pen) const {
    const double s = std::max(std::abs(to_device_.m11()), std::abs(to_device_.m22()));
    const double device_half = std::abs(s * pen / 2.0);
    // The values end_parts reads about an end: the pen's edges, a dot's end
    // a 63rd further and its pen's device width taken in painter units,
    // each with the pixel it widens them by. The ink and a slanted mark's
    // values lie within reach().
    const double values = 1.0 + std::max({device_half, s / 63.0 + device_half, s * device_half});
    return std::max(reach(pen), values) + 1.0;
}

namespace {

// Along one axis: the device intervals where a mark's values or ink may
// make it part, within [lo, hi] (the widget now and before). `now` and
// `before` are the widget's edges now and before the move, `by` the move.
std::vector<std::pair<double, double>> parting_intervals(double lo, double hi, std::pair<double, double> now,
                                                         std::pair<double, double> before, int by) {
    std::vector<std::pair<double, double>> out;
    const auto add = [&](double a, double b) {
        a = std::max(a, lo);
        b = std::min(b, hi);
        if (a <= b) out.emplace_back(a, b);
    };
    // Along an axis the move leaves, its edges cut alike in both frames.
    if (by == 0) return out;
    // Cut by the edges now or before: a mark that meets the widget but is
    // not within both meets an edge or lies between an edge and where it was.
    add(std::min(now.first, before.first) - 1.0, std::max(now.first, before.first) + 1.0);
    add(std::min(now.second, before.second) - 1.0, std::max(now.second, before.second) + 1.0);
    // A value v crosses a power of two or zero P with the move where P lies
    // between v and v - by: v within [P + min(by, 0), P + max(by, 0)]. Every
    // such P of size 1 or less lies in [-1, 1].
    const double below = std::min(by, 0) - 1.0, above = std::max(by, 0) + 1.0;
    add(-1.0 + below, 1.0 + above);
    const double largest = std::max(std::abs(lo), std::abs(hi));
    for (double p = 2.0; p + below <= largest; p *= 2.0) {
        add(p + below, p + above);
        add(-p + below, -p + above);
    }
    return out;
}

// Painter intervals of marks whose device extent, `before` further to the
// low side and `after` to the high side than their bounds, meets one of
// `device` (s device pixels a painter unit from origin o), overlapping ones joined.
std::vector<std::pair<double, double>> painter_intervals(const std::vector<std::pair<double, double>>& device,
                                                         double s, double o, double before, double after) {
    std::vector<std::pair<double, double>> out;
    for (const auto& [a, b] : device) out.emplace_back((a - after - o) / s, (b + before - o) / s);
    std::sort(out.begin(), out.end());
    std::vector<std::pair<double, double>> joined;
    for (const auto& i : out)
        if (!joined.empty() && i.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, i.second);
        else
            joined.push_back(i);
    return joined;
}

}  // namespace

std::vector<PanMarks::Window> PanMarks::windows(const QMarginsF& reach) const {
    const QTransform& m = to_device_;
    const double sx = m.m11(), sy = m.m22();
    if (m.type() > QTransform::TxScale || !(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
        return {{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL}};
    // A device pixel more on every side than the marks reach, for the
    // roundings of mapping the windows and of a mark's aligned pixels.
    const QMarginsF r = reach + QMarginsF(1.0, 1.0, 1.0, 1.0);
    const QRect all = widget_ | before_;
    const auto edges = [](const QRect& q, bool x) {
        return x ? std::pair<double, double>(q.left(), q.left() + q.width())
                 : std::pair<double, double>(q.top(), q.top() + q.height());
    };
    const auto [x0, x1] = edges(all, true);
    const auto [y0, y1] = edges(all, false);
    const auto across = painter_intervals({{x0, x1}}, sx, m.dx(), r.left(), r.right()).front();
    const auto down = painter_intervals({{y0, y1}}, sy, m.dy(), r.top(), r.bottom()).front();
    std::vector<Window> out;
    for (const auto& [a, b] : painter_intervals(
             parting_intervals(x0, x1, edges(widget_, true), edges(before_, true), moved_.x()), sx, m.dx(), r.left(),
             r.right()))
        out.push_back({a, down.first, b, down.second});
    for (const auto& [a, b] : painter_intervals(
             parting_intervals(y0, y1, edges(widget_, false), edges(before_, false), moved_.y()), sy, m.dy(),
             r.top(), r.bottom()))
        out.push_back({across.first, a, across.second, b});
    return out;
}

bool PanMarks::cut(const QRect& pixels) const {
    const auto within = [](int lo, int hi, int a, int b) { return lo >= a && hi <= b; };
    const bool across_x = moved_.x() != 0 && !(within(pixels.left(), pixels.right(), widget_.left(), widget_.right()) &&
                                               within(pixels.left(), pixels.right(), before_.left(), before_.right()));
    const bool across_y = moved_.y() != 0 && !(within(pixels.top(), pixels.bottom(), widget_.top(), widget_.bottom()) &&
                                               within(pixels.top(), pixels.bottom(), before_.top(), before_.bottom()));
    return across_x || across_y;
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
    if (!shows(pixels)) return false;
    if (cut(pixels)) return true;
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
    return Mapped{pen, p, q, r, QRectF(p, q).normalized().adjusted(-r, -r, r, r)};
}

bool PanMarks::end_parts(double u, double pen, bool along_x, Stroke stroke) const {
    const int by = along_x ? moved_.x() : moved_.y();
    if (by == 0) return false;
    const double s = along_x ? to_device_.m11() : to_device_.m22();
    const double o = along_x ? to_device_.dx() : to_device_.dy();
    // The values the engine makes about the end, each with whether it is a
    // painter value mapped (a product, then the origin added), which is
    // exact where both lie on the grid. Pixel centres and a one-pixel pen's
    // edges lie a half from the point, on the grid: a pen at most a device
    // pixel wide is stepped from the point alone.
    struct Value {
        double v;
        std::optional<double> product;  // of a painter value mapped
    };
    std::array<Value, 9> values;
    std::size_t n = 0;
    const auto map = [&](double w) {
        const double product = s * w;
        values[n++] = {product + o, product};
    };
    const auto add = [&](double v) { values[n++] = {v, std::nullopt}; };
    map(u);
    const double half = pen / 2.0, device_half = s * half;
    if (pen > 0.0 && std::abs(device_half) > 0.5) {
        if (stroke == Stroke::outline) {
            // Stroked as an area in painter units: its edges a half pen from its sides.
            map(u - half);
            map(u + half);
        } else {
            // Stepped on the device: the sides and square caps a half pen
            // from the mapped ends, in sums of the device's.
            add(values[0].v - device_half);
            add(values[0].v + device_half);
        }
        if (stroke == Stroke::dot) {
            // The engine's points: a line to 1/63 further on, or, where the
            // two meet on the device, one widened by the pen's device width
            // in painter units.
            map(u + 1 / 63.);
            add(values[n - 1].v + device_half);
            map(u - device_half);
            map(u + device_half);
        }
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.begin() + n,
                                              [](const Value& a, const Value& b) { return a.v < b.v; });
    if (rounds_alike(lo->v - 1.0, hi->v + 1.0, by)) return false;
    // The painter values' own roundings, times the zoom, count as sums of that size.
    const double largest =
        std::max({std::abs(lo->v), std::abs(hi->v), std::abs(s) * (std::abs(u) + std::abs(pen) + 1.0)}) + 1.0 +
        std::abs(by);
    const bool origin_on_grid = on_grid(o);
    return std::any_of(values.begin(), values.begin() + n, [&](const Value& v) {
        // A mapped value of a product and an origin on the grid is their sum, exact.
        const bool exact = v.product && origin_on_grid && on_grid(*v.product);
        return !exact && near_rounding_place(v.v, largest);
    });
}

bool PanMarks::ends_drawn_anew(const Mapped& m, const QPointF& a, const QPointF& b, Stroke stroke) const {
    const QRect pixels = m.ink.toAlignedRect();
    if (!shows(pixels)) return false;
    if (cut(pixels)) return true;
    return end_parts(a.x(), m.pen, true, stroke) || end_parts(b.x(), m.pen, true, stroke) ||
           end_parts(a.y(), m.pen, false, stroke) || end_parts(b.y(), m.pen, false, stroke);
}

bool PanMarks::known_drawn_anew(const Mapped& m, const QPointF& a, const QPointF& b, Stroke stroke,
                                bool known) const {
    const QRectF rect(a, b);
    // A value may round otherwise: where the canvas finds its pixels as the
    // engine does, and the edges cut it in neither frame, those pixels tell.
    if (!ends_drawn_anew(m, stroke == Stroke::outline ? rect.topLeft() : a,
                         stroke == Stroke::outline ? QPointF(rect.x() + rect.width(), rect.y() + rect.height()) : b,
                         stroke))
        return false;
    return !known || cut(m.ink.toAlignedRect()) || !pixels_moved(stroke, a, b, m.pen);
}

bool PanMarks::pixels_moved(Stroke stroke, const QPointF& a, const QPointF& b, double pen) const {
    // The frame before: the same zoom, its origin the move back (both on a
    // 1024th of a pixel, so the difference is exact).
    const QTransform& now = to_device_;
    if (now.type() > QTransform::TxScale || now.m11() != now.m22() || !(now.m11() > 0.0)) return false;
    const QTransform before(now.m11(), 0, 0, now.m22(), now.dx() - moved_.x(), now.dy() - moved_.y());
    const auto moved_runs = [&](const auto& runs_of) {
        std::vector<QRect> was, is;
        if (!runs_of(before, was) || !runs_of(now, is)) return false;
        for (QRect& r : was) r.translate(moved_);
        // A run's pixels are blended once whatever the order (wide outlines), or in
        // the runs' order, which is then alike as well (lines).
        if (stroke == Stroke::outline) {
            const auto by_place = [](const QRect& p, const QRect& q) {
                return std::tuple(p.top(), p.left(), p.bottom(), p.right()) <
                       std::tuple(q.top(), q.left(), q.bottom(), q.right());
            };
            std::sort(was.begin(), was.end(), by_place);
            std::sort(is.begin(), is.end(), by_place);
        }
        return was == is;
    };
    if (stroke == Stroke::dot) {
        // As PenPoints draws it: a line a 63rd of a painter unit long,
        // stepped as the engine steps a line of the pen's device width.
        const double width = pen * now.m11();
        if (!(width > 1.0) || !engine_reproduced(FastPath::wide_lines) || !engine_reproduced(FastPath::solid_blends))
            return false;
        const QLineF line(a, QPointF(a.x() + 1.0 / 63.0, a.y()));
        return moved_runs([&](const QTransform& m, std::vector<QRect>& runs) {
            wide_line_runs(line, m, width, false, runs);
            return true;
        });
    }
    if (stroke != Stroke::outline) return false;
    // As draw_rect_outlines weighs the pen, and the rectangle as it is drawn.
    const double width = pen * std::sqrt(now.m11() * now.m11());
    const QRectF rect(a, b);
    if (width > 1.0) {
        // Stroked as an area, each outline apart: its pixels are the runs.
        if (!engine_reproduced(FastPath::wide_outlines)) return false;
        const QRect anywhere(-(1 << 26), -(1 << 26), 1 << 27, 1 << 27);
        return moved_runs([&](const QTransform& m, std::vector<QRect>& runs) {
            return wide_outline_runs(rect, pen, m, anywhere, runs);
        });
    }
    if (width != 1.0 || pen * now.m11() != 1.0 || !engine_reproduced(FastPath::one_pixel_outlines)) return false;
    // A one-pixel outline alone: its corners' classes and their order, as the
    // engine maps them.
    const auto x = [&](const QTransform& m, double u) { return m.m11() * u + m.dx(); };
    const auto y = [&](const QTransform& m, double v) { return m.m22() * v + m.dy(); };
    const auto order = [](double p, double q) { return p < q ? 0 : p > q ? 1 : 2; };
    const double right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
    const auto alike = [&](double p0, double p1, double q0, double q1, int by) {
        return corner_class(p1) == corner_class(p0) + 256 * std::int64_t{by} &&
               corner_class(q1) == corner_class(q0) + 256 * std::int64_t{by} && order(p0, q0) == order(p1, q1);
    };
    return alike(x(before, rect.x()), x(now, rect.x()), x(before, right), x(now, right), moved_.x()) &&
           alike(y(before, rect.y()), y(now, rect.y()), y(before, bottom), y(now, bottom), moved_.y());
}

bool PanMarks::anywhere_drawn_anew(const Mapped& m) const {
    return drawn_anew(m.ink, {{m.ink.left(), m.ink.right()}}, {{m.ink.top(), m.ink.bottom()}});
}

void PanMarks::mark_along(const Mapped& m) {
    const QPointF p = m.p, q = m.q;
    const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(p, q).length() / tile_side_)));
    for (int k = 0; k < pieces; ++k) {
        const QPointF from = p + (q - p) * k / pieces, to = p + (q - p) * (k + 1) / pieces;
        tiles_.mark(QRectF(from, to).normalized().adjusted(-m.r, -m.r, m.r, m.r).toAlignedRect());
    }
}

void PanMarks::outline(const QPointF& a, const QPointF& b, double pen) { outline(a, b, pen, false); }

void PanMarks::box(const QPointF& a, const QPointF& b, double pen) { outline(a, b, pen, true); }

void PanMarks::outline(const QPointF& a, const QPointF& b, double pen, bool known) {
    // Its values lie about its corners: the stroke's edges there (the
    // engine strokes it as the rectangle's four sides, or steps those sides
    // a pixel wide), nowhere between them.
    const std::optional<Mapped> m = mapped(a, b, pen);
    if (!m || !known_drawn_anew(*m, a, b, Stroke::outline, known)) return;
    const QRect i = m->ink.toAlignedRect();
    const int side = static_cast<int>(std::ceil(2.0 * m->r)) + 1;
    tiles_.mark(QRect(i.left(), i.top(), i.width(), side));
    tiles_.mark(QRect(i.left(), i.bottom() + 1 - side, i.width(), side));
    tiles_.mark(QRect(i.left(), i.top(), side, i.height()));
    tiles_.mark(QRect(i.right() + 1 - side, i.top(), side, i.height()));
}

void PanMarks::dot(const QPointF& at, double pen, bool opaque) {
    const std::optional<Mapped> m = mapped(at, at, pen);
    if (m && known_drawn_anew(*m, at, at, Stroke::dot, opaque)) mark_along(*m);
}

void PanMarks::line(const QPointF& a, const QPointF& b, double pen) {
    const std::optional<Mapped> m = mapped(a, b, pen);
    if (!m) return;
    // Along a line parallel to an axis the engine makes sums about its ends
    // alone; along a slanted one, at every row or column it steps, from
    // slopes and cuts the origin entered (and a line whose ends nearly meet
    // may meet on the device in one frame alone): any value of those that
    // crosses a power of two draws it anew.
    const bool upright = (a.x() == b.x() || a.y() == b.y()) && (a == b || QLineF(m->p, m->q).length() >= 1.0);
    if (upright ? ends_drawn_anew(*m, a, b, a == b ? Stroke::dot : Stroke::line) : anywhere_drawn_anew(*m))
        mark_along(*m);
}

void PanMarks::joined_side(const QPointF& a, const QPointF& b, double pen) {
    // Its ends' values come from the sides it joins as well, slanted or not.
    const std::optional<Mapped> m = mapped(a, b, pen);
    if (m && anywhere_drawn_anew(*m)) mark_along(*m);
}

void PanMarks::disc(const QPointF& at, double pen) {
    // The round caps' curves are flattened on the device, from points the
    // origin entered: every value about the disc counts.
    const std::optional<Mapped> m = mapped(at, at, pen);
    if (m && anywhere_drawn_anew(*m)) mark_along(*m);
}

bool PanMarks::text_may_part(const QRectF& places, const QRectF& ink) const {
    if (far(ink.topLeft(), ink.bottomRight(), 0.0)) return false;
    const QRectF on = to_device_.mapRect(ink).adjusted(-2, -2, 2, 2);
    const QRectF at = to_device_.mapRect(places).adjusted(-2, -2, 2, 2);
    return drawn_anew(on, {{at.left(), at.right()}}, {{at.top(), at.bottom()}});
}

void PanMarks::text(const QRectF& places, const QRectF& ink) {
    if (text_may_part(places, ink)) tiles_.mark(to_device_.mapRect(ink).adjusted(-2, -2, 2, 2).toAlignedRect());
}

void PanMarks::text(const QRectF& places, const QRectF& ink, const QPointF& at, std::span<const GlyphLine> lines,
                    bool boxed) {
    const QTransform& m = to_device_;
    if (lines.empty() || m.type() != QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0.0 || m.m11() == 1.0 ||
        (boxed && moved_.y() != 0)) {
        text(places, ink);
        return;
    }
    if (far(ink.topLeft(), ink.bottomRight(), 0.0)) return;
    const QRectF on = m.mapRect(ink).adjusted(-2, -2, 2, 2);
    const QRect pixels = on.toAlignedRect();
    if (!shows(pixels)) return;
    // As draw_glyph_line places them: each line's run from its first
    // glyph, the origin entering there, each glyph's place from the run's
    // in device pixels, truncated to 64ths. Where the origin and both
    // products lie on the grid, both sums are exact.
    const auto parts = [&](double origin, double run_product, double glyph_product, int by) {
        const double run = origin + run_product, glyph = glyph_product + run;
        const double lo = std::min(run, glyph), hi = std::max(run, glyph);
        // Most glyphs cross nothing: that test is the cheapest, so first.
        if (rounds_alike(lo, hi, by)) return false;
        if (on_grid(origin) && on_grid(run_product) && on_grid(glyph_product)) return false;
        return near_rounding_place(glyph, std::max(std::abs(lo), std::abs(hi)) + std::abs(by));
    };
    // The box's corner, where it clips: the point mapped, rounded to whole pixels.
    bool anew = cut(pixels) || (boxed && parts(m.dx(), m.m11() * at.x(), 0.0, moved_.x()));
    for (const GlyphLine& line : lines) {
        if (anew) break;
        const double run_x = (fixed_of(at.x()) + line.x) / 64.0 * m.m11();
        const double run_y = (fixed_of(at.y()) + line.y) / 64.0 * m.m22();
        for (const GlyphLine::Glyph& g : line.glyphs)
            if (parts(m.dx(), run_x, m.m11() * (g.x / 64.0), moved_.x()) ||
                parts(m.dy(), run_y, m.m22() * (g.y / 64.0), moved_.y())) {
                anew = true;
                break;
            }
    }
    if (anew) tiles_.mark(pixels);
}

}  // namespace tarnel::paint
