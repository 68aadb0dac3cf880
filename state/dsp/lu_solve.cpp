/*
 * Solves a dense square system by factoring the matrix into triangular factors and then
 * substituting forwards and backwards in b. factor recurses on column halves and records its row
 * swaps in piv, which lu_solve replays on b before substituting. For {{1, 2}, {4, 4}} and b = {5,
 * 12} the rows swap, the multiplier is 0.25, and the solution is {1, 2}.
 */
#include "state/dsp/lu_solve.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "utils/errors.h"

namespace tarnel::dsp {

namespace {

using Index = Eigen::Index;

void swap_rows(Eigen::MatrixXd& a, Index r1, Index r2, Index c0, Index cols) {
    for (Index j = 0; j < cols; ++j) std::swap(a(r1, c0 + j), a(r2, c0 + j));
}

// Factors the m x n block at (r0, c0) in place into unit-lower L and upper U;
// piv[i] is the row (relative to r0) that was swapped with row i.
void factor(Eigen::MatrixXd& a, Index r0, Index c0, Index m, Index n, Index* piv) {
    if (m == 0 || n == 0) return;
    if (m == 1) {
        piv[0] = 0;
        if (a(r0, c0) == 0.0) throw ValueError("Singular matrix");
        return;
    }
    if (n == 1) {
        // The strict comparison keeps the first row among equal magnitudes.
        Index best = 0;
        for (Index i = 1; i < m; ++i)
            if (std::fabs(a(r0 + i, c0)) > std::fabs(a(r0 + best, c0))) best = i;
        piv[0] = best;
        if (a(r0 + best, c0) == 0.0) throw ValueError("Singular matrix");
        if (best != 0) std::swap(a(r0, c0), a(r0 + best, c0));
        const double pivot = a(r0, c0);
        // The reciprocal of a pivot below the smallest normal number could overflow, so such a
        // pivot divides each entry directly.
        if (std::fabs(pivot) >= std::numeric_limits<double>::min()) {
            const double inv = 1.0 / pivot;
            for (Index i = 1; i < m; ++i) a(r0 + i, c0) *= inv;
        } else {
            for (Index i = 1; i < m; ++i) a(r0 + i, c0) /= pivot;
        }
        return;
    }
    const Index n1 = std::min(m, n) / 2, n2 = n - n1;
    factor(a, r0, c0, m, n1, piv);
    // The left half swapped only its own columns; the right half must follow before it is updated.
    for (Index i = 0; i < n1; ++i)
        if (piv[i] != i) swap_rows(a, r0 + i, r0 + piv[i], c0 + n1, n2);
    // A12 <- L11^-1 A12
    for (Index j = 0; j < n2; ++j)
        for (Index k = 0; k < n1; ++k) {
            const double bkj = a(r0 + k, c0 + n1 + j);
            if (bkj == 0.0) continue;
            for (Index i = k + 1; i < n1; ++i) a(r0 + i, c0 + n1 + j) -= bkj * a(r0 + i, c0 + k);
        }
    // A22 <- A22 - A21 A12, column by column
    for (Index j = 0; j < n2; ++j)
        for (Index l = 0; l < n1; ++l) {
            const double t = -a(r0 + l, c0 + n1 + j);
            for (Index i = 0; i < m - n1; ++i) a(r0 + n1 + i, c0 + n1 + j) += t * a(r0 + n1 + i, c0 + l);
        }
    factor(a, r0 + n1, c0 + n1, m - n1, n2, piv + n1);
    for (Index i = n1; i < std::min(m, n); ++i) {
        // The inner call counts rows from r0 + n1, so its indices are shifted to count from r0:
        // with n1 = 2, an inner 1 becomes 3. The left columns, which that call did not touch, then
        // get the same swaps.
        piv[i] += n1;
        if (piv[i] != i) swap_rows(a, r0 + i, r0 + piv[i], c0, n1);
    }
}

}  // namespace

Eigen::VectorXd lu_solve(Eigen::MatrixXd a, Eigen::VectorXd b) {
    const Index n = a.rows();
    std::vector<Index> piv(static_cast<size_t>(n));
    factor(a, 0, 0, n, n, piv.data());
    // Swaps are replayed in ascending order, since each was chosen on rows already moved by the
    // earlier ones.
    for (Index i = 0; i < n; ++i)
        if (piv[static_cast<size_t>(i)] != i) std::swap(b(i), b(piv[static_cast<size_t>(i)]));
    // L has an implied unit diagonal, so the forward pass never divides; the stored diagonal
    // belongs to U.
    for (Index k = 0; k < n; ++k) {
        if (b(k) == 0.0) continue;
        for (Index i = k + 1; i < n; ++i) b(i) -= b(k) * a(i, k);
    }
    for (Index k = n - 1; k >= 0; --k) {
        if (b(k) == 0.0) continue;
        b(k) /= a(k, k);
        for (Index i = 0; i < k; ++i) b(i) -= b(k) * a(i, k);
    }
    return b;
}

}  // namespace tarnel::dsp
