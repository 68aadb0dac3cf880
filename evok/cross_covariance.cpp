#include "evok/cross_covariance.h"

#include <algorithm>
#include <cmath>

#include "evok/array_sum.h"
#include "evok/corlev_cutoff.h"
#include "utils/errors.h"

namespace corlev_cutoff {

namespace {

constexpr std::int64_t kWindowBelow = 30;  // lags -30 ...
constexpr std::int64_t kWindowAbove = 29;  // ... +29

// Lags computed together: their running sums stay in registers while the
// samples stream past once.
constexpr std::int64_t kBlock = 16;

double lag_sum(const double* x, std::int64_t nx, const double* y, std::int64_t ny, std::int64_t m,
               std::int64_t from, std::int64_t to, double acc) {
    for (std::int64_t n = from; n < to; ++n) acc += x[n + m] * y[n];
    return acc;
}

}  // namespace

CenteredTrace centered(const std::vector<double>& x) {
    if (x.empty()) throw tarnel::ValueError("cannot correlate a trace without samples");
    CenteredTrace t;
    const double mean = tarnel::mean_of(x);
    t.v.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) t.v[i] = x[i] - mean;
    lag_sums(t.v, t.v, LagRange{0, 0}, &t.energy);
    return t;
}

LagRange valid_lags(std::size_t nx, std::size_t ny) {
    return {-(static_cast<std::int64_t>(ny) - 1), static_cast<std::int64_t>(nx) - 1};
}

LagRange score_lags(std::size_t nx, std::size_t ny) {
    const LagRange valid = valid_lags(nx, ny);
    return {std::max(valid.lo, -kWindowBelow), std::min(valid.hi, kWindowAbove)};
}

void lag_sums(const std::vector<double>& xs, const std::vector<double>& ys, LagRange lags, double* out) {
    const double* x = xs.data();
    const double* y = ys.data();
    const auto nx = static_cast<std::int64_t>(xs.size());
    const auto ny = static_cast<std::int64_t>(ys.size());
    // Samples of y that pair with a sample of x at lag m.
    auto first = [&](std::int64_t m) { return std::max<std::int64_t>(0, -m); };
    auto end = [&](std::int64_t m) { return std::max(first(m), std::min(ny, nx - m)); };

    for (std::int64_t m0 = lags.lo; m0 <= lags.hi; m0 += kBlock) {
        const std::int64_t count = std::min(kBlock, lags.hi - m0 + 1);
        double* acc = out + (m0 - lags.lo);
        // Where every lag of a full block overlaps, all of them advance together.
        const std::int64_t start = first(m0);
        const std::int64_t stop = std::min(ny, nx - (m0 + kBlock - 1));
        if (count < kBlock || start >= stop) {
            for (std::int64_t k = 0; k < count; ++k)
                acc[k] = lag_sum(x, nx, y, ny, m0 + k, first(m0 + k), end(m0 + k), 0.0);
            continue;
        }
        double run[kBlock];
        for (std::int64_t k = 0; k < kBlock; ++k) run[k] = lag_sum(x, nx, y, ny, m0 + k, first(m0 + k), start, 0.0);
        for (std::int64_t n = start; n < stop; ++n) {
            const double yn = y[n];
            const double* xp = x + n + m0;
            for (std::int64_t k = 0; k < kBlock; ++k) run[k] += xp[k] * yn;
        }
        for (std::int64_t k = 0; k < kBlock; ++k)
            acc[k] = lag_sum(x, nx, y, ny, m0 + k, stop, end(m0 + k), run[k]);
    }
}

std::vector<double> xcov(const std::vector<double>& x, const std::vector<double>& y) {
    const CenteredTrace cx = centered(x);
    const CenteredTrace cy = centered(y);
    const LagRange lags = valid_lags(x.size(), y.size());
    std::vector<double> c(static_cast<size_t>(lags.size()));
    lag_sums(cx.v, cy.v, lags, c.data());
    const double norm = std::sqrt(cx.energy * cy.energy);
    for (double& v : c) v = v / norm;
    return c;
}

}  // namespace corlev_cutoff
