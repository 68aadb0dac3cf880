#pragma once
// Sums and means of arrays in the order the reference array library adds them
// (pairwise, eight running partial sums per block of up to 128 values), so
// that shares, means and error measures agree with it to the last bit.
#include <cstddef>
#include <limits>
#include <vector>

namespace tarnel {

inline double pairwise_sum(const double* a, std::size_t n) {
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = a[j];
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (std::size_t j = 0; j < 8; ++j) r[j] += a[i + j];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

inline double pairwise_sum(const std::vector<double>& a) { return pairwise_sum(a.data(), a.size()); }

// The arithmetic mean; not-a-number for no values, as the mean of nothing.
inline double mean_of(const std::vector<double>& a) {
    if (a.empty()) return std::numeric_limits<double>::quiet_NaN();
    return pairwise_sum(a) / static_cast<double>(a.size());
}

}  // namespace tarnel
