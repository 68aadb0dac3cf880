#pragma once
// The pieces of the normalised cross-covariance, shared by xcov and by the
// correlation-level function, which computes only the lags it scores.
#include <cstdint>
#include <vector>

namespace corlev_cutoff {

// A trace with its mean removed, and its energy (the sum of its squares).
struct CenteredTrace {
    std::vector<double> v;
    double energy = 0.0;
};
// Throws ValueError for an empty trace.
CenteredTrace centered(const std::vector<double>& x);

// Inclusive range of lags; empty when lo > hi.
struct LagRange {
    std::int64_t lo = 0;
    std::int64_t hi = -1;
    std::int64_t size() const { return hi >= lo ? hi - lo + 1 : 0; }
};

// Every lag at which traces of nx and ny samples overlap: -(ny - 1) to nx - 1.
LagRange valid_lags(std::size_t nx, std::size_t ny);
// The lags a pair score takes its maximum over: -30 to +29 around lag 0,
// cut to the lags at which the traces overlap.
LagRange score_lags(std::size_t nx, std::size_t ny);

// out[k] = the sum over n of x[n + m] y[n] at lag m = lags.lo + k, every sum
// taken in ascending n, so a lag has the same value whichever other lags are
// computed with it.
// Runs with the widest vectors the processor has; every kernel gives the
// same values.
void lag_sums(const std::vector<double>& x, const std::vector<double>& y, LagRange lags, double* out);

// Lags to a vector: two on every processor, four with AVX2, eight with AVX-512.
enum class LagKernel { portable, avx2, avx512 };
bool lag_kernel_available(LagKernel kernel);
// With the given kernel, which must be available.
void lag_sums(const std::vector<double>& x, const std::vector<double>& y, LagRange lags, double* out,
              LagKernel kernel);

}  // namespace corlev_cutoff
