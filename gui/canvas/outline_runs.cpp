#include "gui/canvas/outline_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace tarnel::paint {

namespace {

// A point in the engine's outline units: 1/64 device pixel, rounded as it rounds.
struct Fixed {
    std::int64_t x, y;
};
std::int64_t to_fixed(double v) { return static_cast<std::int64_t>(std::floor(v * 64.0 + 0.5)); }

// One edge of the outline as the engine's scan converter holds it: the rows
// whose centres lie in (top, bottom], x at the first row's centre in 16.16
// with half a pixel added, stepped by `slope` a row.
struct Edge {
    std::int64_t x, slope;
    int top, bottom, winding;
};

// The outline's edges that cross a row's centre, twelve at most.
struct Edges {
    std::array<Edge, 12> at;
    std::size_t n = 0;
};

void add_edge(Fixed a, Fixed b, Edges& edges) {
    int winding = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        winding = -1;
    }
    const int top = static_cast<int>((a.y + 32) >> 6), bottom = static_cast<int>((b.y - 32) >> 6);
    if (top > bottom) return;
    const std::int64_t at = 32768 + a.x * 1024;
    if (a.x == b.x) {
        edges.at[edges.n++] = {at, 0, top, bottom, winding};
        return;
    }
    const double slope = static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
    const auto step = static_cast<std::int64_t>(static_cast<std::int32_t>(slope * 65536.0));
    const std::int64_t x = at + ((step * ((std::int64_t(top) << 16) + 32768 - a.y * 1024)) >> 16);
    edges.at[edges.n++] = {x, step, top, bottom, winding};
}

// Sorts the few values in [first, last) in place (two dozen at most, for
// which a library sort's set-up costs more than the sorting).
template <typename T>
void sort_few(T* first, T* last) {
    for (T* i = first + 1; i < last; ++i) {
        const T v = *i;
        T* j = i;
        for (; j > first && v < *(j - 1); --j) *j = *(j - 1);
        *j = v;
    }
}

// Where an edge crosses a row, ordered by place, then winding.
struct Crossing {
    std::int64_t x;
    int winding;
    bool operator<(const Crossing& o) const { return x < o.x || (x == o.x && winding < o.winding); }
};

// The runs the scan converter fills on `row`, as rectangles `rows` high.
inline void add_row_runs(std::span<const Edge> edges, int row, int rows, std::vector<QRect>& runs) {
    Crossing crossings[12];  // left unset: clearing them costs more than the scan
    std::size_t n = 0;
    for (const Edge& e : edges)
        if (e.top <= row && row <= e.bottom) crossings[n++] = {e.x + (row - e.top) * e.slope, e.winding};
    sort_few(crossings, crossings + n);
    int winding = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        winding += crossings[k].winding;
        if (!winding) continue;
        const auto from = static_cast<int>(crossings[k].x >> 16);
        const auto to = static_cast<int>(crossings[k + 1].x >> 16);
        if (to > from) runs.emplace_back(from, row, to - from, rows);
    }
}

}  // namespace

bool wide_outline_runs(const QRectF& rect, double width, const QTransform& m, const QRect& bounds,
                       std::vector<QRect>& runs) {
    if (!(rect.width() > 0.0 && rect.height() > 0.0) || !(width > 0.0)) return false;
    if (m.type() > QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0.0) return false;
    // The corners and the offsets as the stroker makes them in painter units,
    // each point then mapped and rounded as the engine maps it.
    const double hw = width / 2.0;
    const double left = rect.x(), right = rect.x() + rect.width();
    const double top = rect.y(), bottom = rect.y() + rect.height();
    const auto x = [&](double u) { return to_fixed(m.m11() * u + m.dx()); };
    const auto y = [&](double v) { return to_fixed(m.m22() * v + m.dy()); };
    const std::int64_t xo0 = x(left - hw), xi0 = x(left + hw), xc0 = x(left);
    const std::int64_t xo1 = x(right + hw), xi1 = x(right - hw), xc1 = x(right);
    const std::int64_t yo0 = y(top - hw), yi0 = y(top + hw), yc0 = y(top);
    const std::int64_t yo1 = y(bottom + hw), yi1 = y(bottom - hw), yc1 = y(bottom);
    // An inside the stroke covers is stroked otherwise: the engine decides those.
    if (xi1 <= xi0 || yi1 <= yi0) return false;
    // Wholly within the bounds, a pixel to spare.
    const QRect reach(QPoint(static_cast<int>(xo0 >> 6) - 1, static_cast<int>(yo0 >> 6) - 1),
                      QPoint(static_cast<int>(xo1 >> 6) + 1, static_cast<int>(yo1 >> 6) + 1));
    if (!bounds.contains(reach)) return false;

    // The outer outline clockwise with its bevelled corners, the inner one
    // the other way round: filled by winding, the inside stays empty.
    const std::array<Fixed, 8> outer{{{xc0, yo0}, {xc1, yo0}, {xo1, yc0}, {xo1, yc1},
                                      {xc1, yo1}, {xc0, yo1}, {xo0, yc1}, {xo0, yc0}}};
    const std::array<Fixed, 4> inner{{{xi0, yi0}, {xi0, yi1}, {xi1, yi1}, {xi1, yi0}}};
    Edges edges;
    for (std::size_t k = 0; k < outer.size(); ++k) add_edge(outer[k], outer[(k + 1) % outer.size()], edges);
    for (std::size_t k = 0; k < inner.size(); ++k) add_edge(inner[k], inner[(k + 1) % inner.size()], edges);
    const auto used = std::span(edges.at).first(edges.n);
    if (used.empty()) return true;  // no row's centre is crossed: nothing to fill
    // The crossing edges change only at an edge's first row and past its
    // last: between two such rows the set is the same. Where each of them is
    // upright, every row of the stretch has the same runs, emitted once as
    // rectangles of all its rows; rows crossed by a slanted edge (the
    // bevelled corners) are scanned one by one.
    int changes[24];
    std::size_t n_changes = 0;
    for (const Edge& e : used) changes[n_changes++] = e.top, changes[n_changes++] = e.bottom + 1;
    sort_few(changes, changes + n_changes);
    const int* const changes_end = std::unique(changes, changes + n_changes);
    for (const int* at = changes; at + 1 < changes_end; ++at) {
        const int from = *at, to = *(at + 1);
        bool upright = true;
        for (const Edge& e : used)
            if (e.top <= from && from <= e.bottom && e.slope != 0) upright = false;
        if (upright)
            add_row_runs(used, from, to - from, runs);
        else
            for (int row = from; row < to; ++row) add_row_runs(used, row, 1, runs);
    }
    return true;
}

}  // namespace tarnel::paint
