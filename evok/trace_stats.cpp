/*
 * Computes an interpolated percentile and a straight-line detrend of one trace, working on copies
 * so the caller's samples keep their order and values.
 */
#include "evok/trace_stats.h"

#include <algorithm>
#include <cmath>

#include "evok/array_sum.h"
#include "utils/errors.h"

namespace crest_scan {

double percentile(const std::vector<double>& values, double q) {
    const double fraction = q / 100.0;
    // The negated range test also rejects a NaN q.
    if (!(0.0 <= fraction && fraction <= 1.0))
        throw tarnel::ValueError("Percentiles must be in the range [0, 100]");
    if (values.empty()) throw tarnel::ValueError("cannot take a percentile of an empty trace");
    // NaN would break the ordering nth_element relies on, so it is returned before any selection.
    for (double v : values)
        if (std::isnan(v)) return v;

    const auto n = static_cast<std::ptrdiff_t>(values.size());
    // Four values with q = 50 give rank 1.5, so below is 1, above is 2 and gamma is 0.5.
    const double rank = static_cast<double>(n - 1) * fraction;
    std::ptrdiff_t below = static_cast<std::ptrdiff_t>(std::floor(rank));
    std::ptrdiff_t above = below + 1;
    double gamma = rank - static_cast<double>(below);
    if (rank >= static_cast<double>(n - 1)) {
        below = above = n - 1;
        gamma = rank + 1.0;  // the weight the reference computes here; both ends are equal
    }
    std::vector<double> sorted = values;
    // A full sort is unnecessary: afterwards nothing past below is smaller than it, so the minimum
    // of that tail is the next order statistic.
    std::nth_element(sorted.begin(), sorted.begin() + below, sorted.end());
    const double a = sorted[static_cast<size_t>(below)];
    const double b = above == below ? a : *std::min_element(sorted.begin() + above, sorted.end());
    // Interpolated from the nearer end, as the reference does.
    const double diff = b - a;
    return gamma >= 0.5 ? b - diff * (1.0 - gamma) : a + diff * gamma;
}

std::vector<double> detrend_linear(const std::vector<double>& y) {
    const size_t n = y.size();
    std::vector<double> out(n);
    if (n == 0) return out;
    std::vector<double> idx(n);
    for (size_t i = 0; i < n; ++i) idx[i] = static_cast<double>(i);
    const double xm = tarnel::mean_of(idx);
    const double ym = tarnel::mean_of(y);
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (idx[i] - xm) * (y[i] - ym);
        sxx += (idx[i] - xm) * (idx[i] - xm);
    }
    // A single sample has sxx = 0; the zero slope avoids dividing 0 by 0.
    const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
    for (size_t i = 0; i < n; ++i) out[i] = y[i] - ym - slope * (idx[i] - xm);
    return out;
}

}  // namespace crest_scan
