/*
 * Correlates two traces at chosen lags, where the sum at lag m adds x[n + m] * y[n] over the n at
 * which both have a sample. centered removes a trace's mean and stores its energy, the lag helpers
 * bound the range, and lag_sums passes the work to the widest vector kernel the processor
 * supports. xcov joins these steps over the full range and normalises; corr_level_curve calls them
 * itself with a narrower range and does its own scaling.
 */
#include "evok/cross_covariance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "evok/array_sum.h"
#include "evok/corlev_cutoff.h"
#include "utils/errors.h"

namespace corlev_cutoff {

namespace {

constexpr std::int64_t kWindowBelow = 30;  // lags -30 ...
constexpr std::int64_t kWindowAbove = 29;  // ... +29

double lag_sum(const double* x, const double* y, std::int64_t m, std::int64_t from, std::int64_t to,
               double acc) {
    for (std::int64_t n = from; n < to; ++n) acc += x[n + m] * y[n];
    return acc;
}

// Lags are computed in blocks whose running sums stay in vector registers,
// one lag to a lane, while the samples stream past once. Each lane is an
// ordinary sum of its own lag, so the order of the additions, and with it
// every value, is that of the plain loop whatever the vector width.
typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));
typedef double Octet __attribute__((vector_size(64)));

// Forced inline so that the body is compiled with the instruction set of the wrapper that calls
// it.
template <typename Vec, std::int64_t kVectors>
__attribute__((always_inline)) inline void lag_blocks(const std::vector<double>& xs,
                                                      const std::vector<double>& ys, LagRange lags,
                                                      double* out) {
    constexpr std::int64_t kWidth = sizeof(Vec) / sizeof(double);
    constexpr std::int64_t kBlock = kWidth * kVectors;
    const double* x = xs.data();
    const double* y = ys.data();
    const auto nx = static_cast<std::int64_t>(xs.size());
    const auto ny = static_cast<std::int64_t>(ys.size());
    // Samples of y that pair with a sample of x at lag m.
    auto first = [&](std::int64_t m) { return std::max<std::int64_t>(0, -m); };
    // With 4 samples in x and 5 in y, lag -2 runs over n = 2 to 4 and lag 1 over n = 0 to 2. The
    // outer max turns a lag without overlap into an empty range.
    auto end = [&](std::int64_t m) { return std::max(first(m), std::min(ny, nx - m)); };

    // For lags -30 to 30 in blocks of 32, the first block covers -30 to 1. Only 29 lags remain, so
    // the second starts at -1 instead of 2 and computes -1 to 1 again.
    for (std::int64_t m0 = lags.lo; m0 <= lags.hi; m0 += kBlock) {
        // A short last block moves back over lags already done; they come out the same.
        if (lags.hi - m0 + 1 < kBlock && lags.size() >= kBlock) m0 = lags.hi - kBlock + 1;
        const std::int64_t count = std::min(kBlock, lags.hi - m0 + 1);
        double* acc = out + (m0 - lags.lo);
        // Where every lag of the block overlaps, all of them advance together.
        const std::int64_t start = first(m0);
        // The lowest lag enters the overlap last and the highest leaves it first. For 256 samples
        // each and lags -1 to 30, the shared stretch is n = 1 to 225.
        const std::int64_t stop = std::min(ny, nx - (m0 + kBlock - 1));
        if (count < kBlock || start >= stop) {
            for (std::int64_t k = 0; k < count; ++k)
                acc[k] = lag_sum(x, y, m0 + k, first(m0 + k), end(m0 + k), 0.0);
            continue;
        }
        Vec run[kVectors];
        // Brings each lane up to start, since higher lags may begin earlier; the loop after the
        // main one continues each lane from stop to its own end. Samples within a lag are thus
        // added in ascending order.
        for (std::int64_t k = 0; k < kBlock; ++k)
            run[k / kWidth][k % kWidth] = lag_sum(x, y, m0 + k, first(m0 + k), start, 0.0);
        for (std::int64_t n = start; n < stop; ++n) {
            const double* xp = x + n + m0;
#pragma GCC unroll 8
            for (std::int64_t q = 0; q < kVectors; ++q) {
                Vec xv;
                // memcpy may load from any address, and xp advances by single samples, so it is
                // often not aligned for Vec.
                std::memcpy(&xv, xp + kWidth * q, sizeof xv);
                run[q] += xv * y[n];
            }
        }
        for (std::int64_t k = 0; k < kBlock; ++k)
            acc[k] = lag_sum(x, y, m0 + k, stop, end(m0 + k), run[k / kWidth][k % kWidth]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define TARNEL_LAG_KERNELS_X86 1
// Blocks of 32 lags: two cover the 61 lags of a pair score.
__attribute__((target("avx2"))) void lag_blocks_avx2(const std::vector<double>& x,
                                                     const std::vector<double>& y, LagRange lags,
                                                     double* out) {
    lag_blocks<Quad, 8>(x, y, lags, out);
}

__attribute__((target("avx512f"))) void lag_blocks_avx512(const std::vector<double>& x,
                                                          const std::vector<double>& y, LagRange lags,
                                                          double* out) {
    lag_blocks<Octet, 4>(x, y, lags, out);
}
#endif

}  // namespace

CenteredTrace centered(const std::vector<double>& x) {
    if (x.empty()) throw tarnel::ValueError("cannot correlate a trace without samples");
    CenteredTrace t;
    const double mean = tarnel::mean_of(x);
    t.v.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) t.v[i] = x[i] - mean;
    // The energy is the lag-0 sum of the trace with itself. When all centred values are 0 it is 0,
    // and the division in xcov gives NaN.
    lag_sums(t.v, t.v, LagRange{0, 0}, &t.energy);
    return t;
}

// For 4 and 3 samples this is -2 to 3; at either end a single product remains.
LagRange valid_lags(std::size_t nx, std::size_t ny) {
    return {-(static_cast<std::int64_t>(ny) - 1), static_cast<std::int64_t>(nx) - 1};
}

// The window is not symmetric: for long traces (i, j) reads -30 to 29 and the mirror of (j, i)
// reads -29 to 30, which together make the 61 lags that corr_level_curve requests.
LagRange score_lags(std::size_t nx, std::size_t ny) {
    const LagRange valid = valid_lags(nx, ny);
    return {std::max(valid.lo, -kWindowBelow), std::min(valid.hi, kWindowAbove)};
}

bool lag_kernel_available(LagKernel kernel) {
#ifdef TARNEL_LAG_KERNELS_X86
    __builtin_cpu_init();
    if (kernel == LagKernel::avx2) return __builtin_cpu_supports("avx2");
    if (kernel == LagKernel::avx512) return __builtin_cpu_supports("avx512f");
#endif
    return kernel == LagKernel::portable;
}

// The caller must first confirm the kernel with lag_kernel_available, since a processor without
// the extension cannot run its instructions. out needs room for lags.size() values.
void lag_sums(const std::vector<double>& x, const std::vector<double>& y, LagRange lags, double* out,
              LagKernel kernel) {
    switch (kernel) {
#ifdef TARNEL_LAG_KERNELS_X86
        case LagKernel::avx512:
            return lag_blocks_avx512(x, y, lags, out);
        case LagKernel::avx2:
            return lag_blocks_avx2(x, y, lags, out);
#endif
        default:
            return lag_blocks<Pair, 8>(x, y, lags, out);
    }
}

void lag_sums(const std::vector<double>& x, const std::vector<double>& y, LagRange lags, double* out) {
    static const LagKernel best = lag_kernel_available(LagKernel::avx512) ? LagKernel::avx512
                                  : lag_kernel_available(LagKernel::avx2) ? LagKernel::avx2
                                                                          : LagKernel::portable;
    lag_sums(x, y, lags, out, best);
}

std::vector<double> xcov(const std::vector<double>& x, const std::vector<double>& y) {
    const CenteredTrace cx = centered(x);
    const CenteredTrace cy = centered(y);
    const LagRange lags = valid_lags(x.size(), y.size());
    // Lag m is stored at index m + y.size() - 1, so lag 0 is not at the front unless y has one
    // sample.
    std::vector<double> c(static_cast<size_t>(lags.size()));
    lag_sums(cx.v, cy.v, lags, c.data());
    const double norm = std::sqrt(cx.energy * cy.energy);
    for (double& v : c) v = v / norm;
    return c;
}

}  // namespace corlev_cutoff
