#include "gui/canvas/line_runs.h"

#include "gui/canvas/canvas_paint_support.h"

#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarnel::paint {

namespace {

// The engine's scan positions: 16.16 fixed point in 64 bits.
using Fixed = std::int64_t;
constexpr Fixed kOne = 65536;

int whole_of(Fixed v) { return static_cast<int>(v >> 16); }

// A slope of a horizontal edge is "infinite": a number far outside the
// range of positions, as the engine takes it.
double safe_divide(double x, double y) {
    if (y == 0) return x > 0 ? 1e20 : -1e20;
    return x / y;
}

Fixed safe_fixed(double x) {
    const double v = x * kOne;
    if (v > double(INT_MAX) * kOne) return Fixed(INT_MAX) * kOne;
    if (v < double(INT_MIN) * kOne) return Fixed(INT_MIN) * kOne;
    return static_cast<Fixed>(v);
}

// Whether two positions lie within a 64th of a pixel, as the engine weighs
// a line along an axis.
bool within_64th(double p1, double p2) { return static_cast<int>((p2 - p1) * 64.) == 0; }

QPointF snapped_to_64ths(const QPointF& p) {
    return QPointF(std::floor(p.x() * 64) * (1 / double(64)), std::floor(p.y() * 64) * (1 / double(64)));
}

// The line (u1, v1)-(u2, v2) cut to lo <= u <= hi along its first axis, v
// following; true where nothing of it is left.
bool cut_axis(double& u1, double& v1, double& u2, double& v2, double lo, double hi) {
    if (u1 < lo) {
        if (u2 <= lo) return true;
        v1 += (v2 - v1) / (u2 - u1) * (lo - u1);
        u1 = lo;
    } else if (u1 > hi) {
        if (u2 >= hi) return true;
        v1 += (v2 - v1) / (u2 - u1) * (hi - u1);
        u1 = hi;
    }
    if (u2 < lo) {
        v2 += (v2 - v1) / (u2 - u1) * (lo - u2);
        u2 = lo;
    } else if (u2 > hi) {
        v2 += (v2 - v1) / (u2 - u1) * (hi - u2);
        u2 = hi;
    }
    return false;
}

// The line cut to `clip` in x, then in y; true where nothing of it is left.
bool clip_line(QPointF& p1, QPointF& p2, const QRectF& clip) {
    double &x1 = p1.rx(), &y1 = p1.ry(), &x2 = p2.rx(), &y2 = p2.ry();
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return true;
    return cut_axis(x1, y1, x2, y2, clip.left(), clip.right()) || cut_axis(y1, x1, y2, x2, clip.top(), clip.bottom());
}

// Where a line's runs go: blended one by one, as the engine blends each
// span of a solid colour. The runs lie within the clip by
// construction; the clip is kept here all the same.
struct Runs {
    uchar* bits;
    qsizetype stride;
    int left, top, right, bottom;  // the clip, inclusive
    QRgb colour;

    Runs(const LinePixels& on, QRgb c)
        : bits(on.bits), stride(on.stride), left(on.clip.left()), top(on.clip.top()), right(on.clip.right()),
          bottom(on.clip.bottom()), colour(c) {}

    // Runs [x, x + len) of the rows [y0, y1].
    void add(int x, int len, int y0, int y1) const {
        const int from = std::max(x, left), to = std::min(x + len, right + 1);
        y0 = std::max(y0, top);
        y1 = std::min(y1, bottom);
        if (!(from < to && y0 <= y1)) return;
        blend_premultiplied(bits, stride, QRect(from, y0, to - from, y1 - y0 + 1), colour);
    }
    void add(int x, int len, int y) const { add(x, len, y, y); }
};

// A line along the y axis (after a horizontal one is turned to it): the
// rectangle of pixels whose centres it covers.
void axis_runs(QPointF pa, QPointF pb, double width, const QRect& clip, const Runs& runs) {
    if (pa.y() > pb.y()) std::swap(pa, pb);
    const double dy = pb.y() - pa.y();
    const double half_width = 0.5f * width * dy;
    double left = pa.x() - half_width, right = pa.x() + half_width;
    left = std::clamp(left, double(clip.left()), double(clip.right() + 1));
    right = std::clamp(right, double(clip.left()), double(clip.right() + 1));
    pa.ry() = std::clamp(pa.y(), double(clip.top()), double(clip.bottom() + 1));
    pb.ry() = std::clamp(pb.y(), double(clip.top()), double(clip.bottom() + 1));
    if (within_64th(left, right) || within_64th(pa.y(), pb.y())) return;
    const int top = int(pa.y() + 0.5f);
    const int bottom = pb.y() < 0.5f ? -1 : int(pb.y() - 0.5f);
    const int first = int(left + 0.5f);
    const int last = right < 0.5f ? -1 : int(right - 0.5f);
    runs.add(first, last - first + 1, top, bottom);
}

// Any other line: the parallelogram's rows from its top corner to its
// bottom one, its sides stepped in fixed point from where they meet.
void slanted_runs(QPointF pa, QPointF pb, double width, const QRect& clip, const Runs& runs) {
    if (pa.y() > pb.y()) std::swap(pa, pb);
    QPointF delta = pb - pa;
    delta *= 0.5f * width;
    const QPointF perp(delta.y(), -delta.x());
    QPointF top, left, right, bottom;
    if (pa.x() < pb.x()) {
        top = pa + perp;
        left = pa - perp;
        right = pb + perp;
        bottom = pb - perp;
    } else {
        top = pa - perp;
        left = pb - perp;
        right = pa + perp;
        bottom = pb + perp;
    }
    top = snapped_to_64ths(top);
    bottom = snapped_to_64ths(bottom);
    left = snapped_to_64ths(left);
    right = snapped_to_64ths(right);

    const QPointF top_left = left - top, top_right = right - top;
    const QPointF bottom_left = bottom - left, bottom_right = bottom - right;
    const double top_left_slope = safe_divide(top_left.x(), top_left.y());
    const double bottom_left_slope = safe_divide(bottom_left.x(), bottom_left.y());
    const double top_right_slope = safe_divide(top_right.x(), top_right.y());
    const double bottom_right_slope = safe_divide(bottom_right.x(), bottom_right.y());
    const Fixed top_left_step = safe_fixed(top_left_slope), top_right_step = safe_fixed(top_right_slope);
    const Fixed bottom_left_step = safe_fixed(bottom_left_slope), bottom_right_step = safe_fixed(bottom_right_slope);

    const int i_top = int(top.y() + 0.5f);
    int i_left = left.y() < 0.5f ? -1 : int(left.y() - 0.5f);
    int i_right = right.y() < 0.5f ? -1 : int(right.y() - 0.5f);
    int i_bottom = bottom.y() < 0.5f ? -1 : int(bottom.y() - 0.5f);
    int i_middle = std::min(i_left, i_right);

    Fixed left_above = safe_fixed(top.x() + 0.5f + (i_top + 0.5f - top.y()) * top_left_slope);
    Fixed left_below = safe_fixed(left.x() + 0.5f + (i_left + 1.5f - left.y()) * bottom_left_slope);
    Fixed right_above = safe_fixed(top.x() - 0.5f + (i_top + 0.5f - top.y()) * top_right_slope);
    Fixed right_below = safe_fixed(right.x() - 0.5f + (i_right + 1.5f - right.y()) * bottom_right_slope);

    int y = i_top;
    // Rows down to `next` between the two sides, each stepped a row at a
    // time; rows above the clip are stepped over at once.
    const auto segment = [&](int& next, Fixed& l, Fixed& r, Fixed l_step, Fixed r_step) {
        const int skip_to = std::min(next + 1, clip.top());
        if (y < skip_to) {
            l += l_step * (skip_to - y);
            r += r_step * (skip_to - y);
            y = skip_to;
        }
        if (next > clip.bottom()) next = clip.bottom();
        for (; y <= next; ++y) {
            const int x1 = std::max(whole_of(l), clip.left());
            const int x2 = std::min(whole_of(r), clip.right());
            if (x2 >= x1) runs.add(x1, x2 - x1 + 1, y);
            l += l_step;
            r += r_step;
        }
    };
    segment(i_middle, left_above, right_above, top_left_step, top_right_step);
    segment(i_right, left_below, right_above, bottom_left_step, top_right_step);
    segment(i_left, left_above, right_below, top_left_step, bottom_right_step);
    segment(i_bottom, left_below, right_below, bottom_left_step, bottom_right_step);
}

// The engine's line from a to b (device pixels), `width` relative to its length.
void line_runs(const QPointF& a, const QPointF& b, double width, bool square_cap, const QRect& clip,
               const Runs& runs) {
    if (a == b || !(width > 0.0) || clip.isEmpty()) return;
    QPointF pa = a, pb = b;
    if (square_cap) {
        const QPointF delta = pb - pa;
        pa -= (0.5f * width) * delta;
        pb += (0.5f * width) * delta;
    }
    // Cut to the clip widened by the pen, the width kept relative to the cut line.
    const QPointF offs = QPointF(std::abs(b.y() - a.y()), std::abs(b.x() - a.x())) * width * 0.5;
    const QRectF widened(clip.topLeft() - offs, clip.bottomRight() + QPoint(1, 1) + offs);
    if (clip_line(pa, pb, widened)) return;
    {
        const QPointF d0 = a - b;
        const double w0 = d0.x() * d0.x() + d0.y() * d0.y();
        const QPointF d = pa - pb;
        const double w = d.x() * d.x() + d.y() * d.y();
        if (w == 0) return;
        width *= std::sqrt(w0 / w);
    }
    // A horizontal line is turned about its middle into a vertical one.
    if (within_64th(pa.y(), pb.y())) {
        const double x = (pa.x() + pb.x()) * 0.5f;
        const double dx = std::abs(pb.x() - pa.x()) * 0.5f;
        const double y = pa.y();
        const double dy = width * dx;
        pa = QPointF(x, y - dy);
        pb = QPointF(x, y + dy);
        width = 1 / width;
    }
    if (within_64th(pa.x(), pb.x()))
        axis_runs(pa, pb, width, clip, runs);
    else
        slanted_runs(pa, pb, width, clip, runs);
}

// The runs of `line` drawn by drawLines as blend_wide_line takes it.
void wide_line(const QLineF& line, const QTransform& m, double width, bool flat_cap, const Runs& runs,
               const QRect& clip) {
    const QLineF on_device = m.map(line);
    if (on_device.p1() == on_device.p2()) {
        // A point: a line across it as wide as the pen, drawn flat (the
        // engine widens it in painter units before the transform).
        if (flat_cap) return;
        const QPointF p = line.p1();
        const QLineF across = m.map(QLineF(QPointF(p.x() - width * 0.5, p.y()), QPointF(p.x() + width * 0.5, p.y())));
        line_runs(across.p1(), across.p2(), width / across.length(), false, clip, runs);
        return;
    }
    line_runs(on_device.p1(), on_device.p2(), width / on_device.length(), !flat_cap, clip, runs);
}

}  // namespace

void blend_wide_line(const QLineF& line, const QTransform& m, double width, bool flat_cap, QRgb colour,
                     const LinePixels& on) {
    wide_line(line, m, width, flat_cap, Runs{on, colour}, on.clip);
}

}  // namespace tarnel::paint
