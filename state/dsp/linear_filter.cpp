/*
 * Filters one-dimensional signals, given either numerator and denominator coefficients or a
 * cascade of second-order sections. lfilter and lfilter_zi both pass their coefficients through
 * normalize, so the recursion and its steady-state start agree on scale and state length. filtfilt
 * joins the pieces: it extends the signal, computes the start state, filters forwards, filters the
 * reversed result and cuts the extension off again. No state outlives a call unless the caller
 * asks lfilter for it through zf.
 */
#include "state/dsp/linear_filter.h"

#include <algorithm>

#include "state/dsp/lu_solve.h"

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::dsp {

namespace {

// b and a padded to one length and scaled so that a[0] == 1.
struct Normalized {
    std::vector<double> b, a;
};

Normalized normalize(std::vector<double> b, std::vector<double> a) {
    if (b.empty() || a.empty()) throw ValueError("filter coefficients must not be empty");
    if (a[0] == 0.0) throw ValueError("a[0] must not be zero");
    if (a[0] != 1.0) {
        // The divisor is copied first because the loop over a overwrites a[0]. For example b =
        // {2}, a = {2, 1} becomes b = {1, 0}, a = {1, 0.5} after padding.
        const double a0 = a[0];
        for (double& v : b) v = v / a0;
        for (double& v : a) v = v / a0;
    }
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0.0);
    b.resize(n, 0.0);
    return {std::move(b), std::move(a)};
}

std::vector<double> reversed(std::vector<double> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

std::vector<double> scaled(const std::vector<double>& v, double s) {
    std::vector<double> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] * s;
    return out;
}

}  // namespace

std::vector<double> lfilter(const std::vector<double>& b_in, const std::vector<double>& a_in,
                            const std::vector<double>& x, const std::vector<double>* zi,
                            std::vector<double>* zf) {
    const Normalized f = normalize(b_in, a_in);
    const std::vector<double>& b = f.b;
    const std::vector<double>& a = f.a;
    const size_t order = b.size() - 1;
    std::vector<double> z(order, 0.0);
    if (zi) {
        if (zi->size() != order)
            throw ValueError("Unexpected shape for zi: expected (" + text::of(order) + ",), found (" +
                             text::of(zi->size()) + ",).");
        z = *zi;
    }
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const double xn = x[n];
        if (order == 0) {
            y[n] = xn * b[0];
            continue;
        }
        const double yn = z[0] + b[0] * xn;
        // Ascending order matters: z[i + 1] must still hold the value from the previous sample
        // when z[i] is computed. With b = {0.5}, a = {1, -0.5} and input 1, 1 from rest, the
        // output is 0.5, then 0.75, as z goes 0, 0.25, 0.375.
        for (size_t i = 0; i + 1 < order; ++i) z[i] = z[i + 1] + xn * b[i + 1] - yn * a[i + 1];
        z[order - 1] = xn * b[order] - yn * a[order];
        y[n] = yn;
    }
    // The recursion works on a local copy of the state, so zi and zf may point to the same vector.
    // For an empty x this hands back the starting state.
    if (zf) *zf = z;
    return y;
}

std::vector<double> lfilter_zi(const std::vector<double>& b_in, const std::vector<double>& a_in) {
    const Normalized f = normalize(b_in, a_in);
    const auto n = static_cast<Eigen::Index>(f.a.size()) - 1;
    if (n == 0) return {};
    // zi = A zi + B with A the transposed companion matrix of a.
    Eigen::MatrixXd i_minus_a = Eigen::MatrixXd::Identity(n, n);
    Eigen::VectorXd rhs(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // Added rather than assigned, since at i = 0 this cell already holds the 1 of the
        // identity. For b = {0.5}, a = {1, -0.5} the system is 0.5 zi = 0.25, so zi = 0.5, and a
        // unit step then gives 1 from its first sample.
        i_minus_a(i, 0) += f.a[static_cast<size_t>(i) + 1];
        if (i + 1 < n) i_minus_a(i, i + 1) -= 1.0;
        rhs(i) = f.b[static_cast<size_t>(i) + 1] - f.a[static_cast<size_t>(i) + 1] * f.b[0];
    }
    // A denominator whose coefficients sum to zero has no steady state: a = {1, -1} gives the
    // matrix {0} and lu_solve throws.
    const Eigen::VectorXd zi = lu_solve(std::move(i_minus_a), std::move(rhs));
    return std::vector<double>(zi.data(), zi.data() + n);
}

std::vector<double> odd_ext(const std::vector<double>& x, std::size_t n) {
    if (n < 1) return x;
    // Emptiness is tested first because size() - 1 would wrap around to a huge unsigned number.
    if (x.empty() || n > x.size() - 1)
        throw ValueError("The extension length n (" + text::of(n) +
                         ") is too big. It must not exceed x.shape[axis]-1, which is " +
                         text::of(static_cast<long long>(x.size()) - 1) + ".");
    const size_t len = x.size();
    std::vector<double> ext;
    ext.reserve(len + 2 * n);
    // The end point itself is not repeated. For x = {1, 2, 4} and n = 2 the result is -2, 0, 1, 2,
    // 4, 6, 7.
    for (size_t i = n; i >= 1; --i) ext.push_back(2 * x[0] - x[i]);
    ext.insert(ext.end(), x.begin(), x.end());
    for (size_t i = 2; i <= n + 1; ++i) ext.push_back(2 * x[len - 1] - x[len - i]);
    return ext;
}

std::size_t filtfilt_padlen(const std::vector<double>& b, const std::vector<double>& a) {
    return 3 * std::max(a.size(), b.size());
}

std::vector<double> filtfilt(const std::vector<double>& b, const std::vector<double>& a,
                             const std::vector<double>& x) {
    const size_t edge = filtfilt_padlen(b, a);
    if (x.size() <= edge)
        throw ValueError("The length of the input vector x must be greater than padlen, which is " +
                         text::of(edge) + ".");
    const std::vector<double> ext = odd_ext(x, edge);
    const std::vector<double> zi = lfilter_zi(b, a);

    // The filter is linear, so the unit-step state times the first sample is the steady state for
    // a constant input of that height.
    std::vector<double> zi0 = scaled(zi, ext.front());
    const std::vector<double> forward = lfilter(b, a, ext, &zi0);
    // The second pass starts from the end of the first, so its state is scaled by the last forward
    // sample.
    std::vector<double> zi1 = scaled(zi, forward.back());
    const std::vector<double> backward = reversed(lfilter(b, a, reversed(forward), &zi1));
    // Drops the extension at both ends, which leaves exactly x.size() samples.
    return std::vector<double>(backward.begin() + static_cast<std::ptrdiff_t>(edge),
                               backward.end() - static_cast<std::ptrdiff_t>(edge));
}

std::vector<double> sosfilt(const Sections& sos, const std::vector<double>& x) {
    for (const Section& s : sos)
        if (s[3] != 1.0) throw ValueError("sos[:, 3] should be all ones");
    std::vector<std::array<double, 2>> zi(sos.size(), {0.0, 0.0});
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double cur = x[n];
        for (size_t s = 0; s < sos.size(); ++s) {
            const Section& c = sos[s];
            const double next = c[0] * cur + zi[s][0];
            // Needs the old zi[s][1], so it must run before the next line replaces it. The
            // section's output then becomes the input of the following section within the same
            // sample.
            zi[s][0] = c[1] * cur - c[4] * next + zi[s][1];
            zi[s][1] = c[2] * cur - c[5] * next;
            cur = next;
        }
        y[n] = cur;
    }
    return y;
}

}  // namespace tarnel::dsp
