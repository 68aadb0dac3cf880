#include "state/abr_trace_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// n evenly spaced positions from 0 to width inclusive; the last is exactly width.
std::vector<double> positions(std::size_t n, double width) {
    std::vector<double> t(n, 0.0);
    if (n < 2) return t;
    const double step = width / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * step;
    t.back() = width;
    return t;
}

}  // namespace

TraceGeometry trace_geometry(const std::vector<double>& values, const TraceLayout& l) {
    TraceGeometry g;
    if (values.empty() || l.n_waveforms == 0) return g;
    const double pad = 0.05 * l.width;
    const double cut = 0.98 * l.width;
    const double n = static_cast<double>(l.n_waveforms);
    auto X = [&](double t) { return t * l.x_scale + l.x + pad; };
    auto Y = [&](double v) { return v * l.y_scale * l.height / n + l.y + l.offset; };

    const std::vector<double> t = positions(values.size(), l.width);
    std::vector<double> kept_values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QPointF p(X(t[i]), Y(values[i]));
        if (!finite(p)) continue;
        if (!g.start) g.start = p;
        if (p.x() < cut) {
            g.points.push_back(p);
            kept_values.push_back(values[i]);
        }
    }

    // The label sits on the highest of the (up to) 19 values before the last
    // kept one, and ends where the whole sample range ends, at most at the cut.
    const std::size_t k = kept_values.size();
    if (k < 2) return g;
    const std::size_t from = k > 20 ? k - 20 : 0;
    const double v_min = *std::min_element(kept_values.begin() + static_cast<std::ptrdiff_t>(from),
                                           kept_values.begin() + static_cast<std::ptrdiff_t>(k - 1));
    const double x_text = std::min(t.back() * l.x_scale + l.x, cut);
    const double y_text = Y(v_min) - 20;
    if (std::isfinite(x_text) && std::isfinite(y_text))
        g.label_rect = QRectF(x_text - 80, y_text, 80, 20);
    return g;
}
