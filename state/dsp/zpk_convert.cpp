#include "state/dsp/zpk_convert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "state/dsp/complex_ops.h"
#include "utils/errors.h"

namespace tarnel::dsp {

using detail::cplx;

std::vector<cplx> poly(const std::vector<cplx>& roots) {
    std::vector<cplx> c{cplx(1.0, 0.0)};
    for (const cplx& r : roots) {
        const cplx neg = -r;
        std::vector<cplx> next(c.size() + 1);
        next[0] = c[0];
        for (size_t j = 1; j < c.size(); ++j) next[j] = c[j] + detail::mul(c[j - 1], neg);
        next[c.size()] = detail::mul(c.back(), neg);
        c = std::move(next);
    }
    return c;
}

namespace {

std::vector<double> real_parts(const std::vector<cplx>& v) {
    std::vector<double> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i].real();
    return out;
}

bool is_real(const cplx& c) { return c.imag() == 0.0; }

const double kTol = 100 * std::numeric_limits<double>::epsilon();

// Complex roots of a conjugate-closed set, one per pair (positive imaginary
// part, pairs averaged), followed by the real roots; sorted as the reference
// routine sorts them, since the section pairing depends on that order.
std::vector<cplx> cplxreal(std::vector<cplx> z) {
    if (z.empty()) return z;
    std::stable_sort(z.begin(), z.end(), [](const cplx& a, const cplx& b) {
        if (a.real() != b.real()) return a.real() < b.real();
        return std::fabs(a.imag()) < std::fabs(b.imag());
    });
    std::vector<cplx> reals, pos, neg;
    for (const cplx& c : z) {
        if (std::fabs(c.imag()) <= kTol * std::abs(c))
            reals.push_back(cplx(c.real(), 0.0));
        else if (c.imag() > 0)
            pos.push_back(c);
        else
            neg.push_back(c);
    }
    if (pos.size() != neg.size())
        throw ValueError("Array contains complex value with no matching conjugate.");
    // Within runs of (nearly) equal real parts, order by |imag|.
    size_t i = 0;
    while (i + 1 < pos.size()) {
        size_t stop = i;
        while (stop + 1 < pos.size() &&
               pos[stop + 1].real() - pos[stop].real() <= kTol * std::abs(pos[stop]))
            ++stop;
        if (stop > i) {
            auto by_imag = [](const cplx& a, const cplx& b) {
                return std::fabs(a.imag()) < std::fabs(b.imag());
            };
            std::stable_sort(pos.begin() + i, pos.begin() + stop + 1, by_imag);
            std::stable_sort(neg.begin() + i, neg.begin() + stop + 1, by_imag);
        }
        i = stop + 1;
    }
    std::vector<cplx> out;
    for (size_t j = 0; j < pos.size(); ++j) {
        if (std::abs(pos[j] - std::conj(neg[j])) > kTol * std::abs(neg[j]))
            throw ValueError("Array contains complex value with no matching conjugate.");
        out.push_back((pos[j] + std::conj(neg[j])) / 2.0);
    }
    out.insert(out.end(), reals.begin(), reals.end());
    return out;
}

// Index of the pole closest to the unit circle (the first of equals).
size_t idx_worst(const std::vector<cplx>& p, const std::vector<size_t>& among) {
    size_t best = among.front();
    double best_d = std::fabs(1.0 - std::abs(p[best]));
    for (size_t i : among) {
        const double d = std::fabs(1.0 - std::abs(p[i]));
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

std::vector<size_t> all_indices(size_t n) {
    std::vector<size_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

enum class Which { Real, Complex, Any };

// Index into `from` of the element nearest to `to` that is of the wanted kind.
size_t nearest(const std::vector<cplx>& from, cplx to, Which which) {
    std::vector<size_t> order = all_indices(from.size());
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::abs(from[a] - to) < std::abs(from[b] - to);
    });
    for (size_t i : order) {
        if (which == Which::Any || (which == Which::Real) == is_real(from[i])) return i;
    }
    throw ValueError("no root of the wanted kind left to pair");
}

cplx take(std::vector<cplx>& v, size_t i) {
    const cplx c = v[i];
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    return c;
}

size_t count_real(const std::vector<cplx>& v) {
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), is_real));
}

Section single_section(const std::vector<cplx>& z, const std::vector<cplx>& p) {
    const TransferFunction tf = zpk2tf(Zpk{z, p, 1.0});
    Section s{};
    std::copy(tf.b.begin(), tf.b.end(), s.begin() + static_cast<std::ptrdiff_t>(3 - tf.b.size()));
    std::copy(tf.a.begin(), tf.a.end(), s.begin() + static_cast<std::ptrdiff_t>(6 - tf.a.size()));
    return s;
}

}  // namespace

TransferFunction zpk2tf(const Zpk& zpk) {
    TransferFunction tf;
    tf.b = real_parts(poly(zpk.z));
    for (double& v : tf.b) v = zpk.k * v;
    tf.a = real_parts(poly(zpk.p));
    return tf;
}

Sections zpk2sos(const Zpk& zpk) {
    std::vector<cplx> z = zpk.z, p = zpk.p;
    if (z.empty() && p.empty()) return {Section{zpk.k, 0.0, 0.0, 1.0, 0.0, 0.0}};

    // Same number of poles and zeros, and an even number of each.
    while (p.size() < z.size()) p.push_back(0.0);
    while (z.size() < p.size()) z.push_back(0.0);
    const size_t n_sections = (p.size() + 1) / 2;
    if (p.size() % 2 == 1) {
        p.push_back(0.0);
        z.push_back(0.0);
    }
    z = cplxreal(z);
    p = cplxreal(p);

    Sections sos(n_sections, Section{});
    // Built from the last section down, so the poles nearest the unit circle
    // end up in the last sections.
    for (size_t si = n_sections; si-- > 0;) {
        const cplx p1 = take(p, idx_worst(p, all_indices(p.size())));
        if (is_real(p1) && count_real(p) == 0) {
            // The last real pole: a first-order section padded with the origin.
            const cplx z1 = take(z, nearest(z, p1, Which::Real));
            sos[si] = single_section({z1, 0.0}, {p1, 0.0});
        } else if (p.size() + 1 == z.size() && !is_real(p1) && count_real(p) == 1 &&
                   count_real(z) == 1) {
            // One real pole and one real zero left: they must end up together.
            const cplx z1 = take(z, nearest(z, p1, Which::Complex));
            sos[si] = single_section({z1, std::conj(z1)}, {p1, std::conj(p1)});
        } else {
            cplx p2;
            if (is_real(p1)) {
                std::vector<size_t> real_idx;
                for (size_t i = 0; i < p.size(); ++i)
                    if (is_real(p[i])) real_idx.push_back(i);
                p2 = take(p, idx_worst(p, real_idx));
            } else {
                p2 = std::conj(p1);
            }
            if (z.empty()) {
                sos[si] = single_section({}, {p1, p2});
                continue;
            }
            const cplx z1 = take(z, nearest(z, p1, Which::Any));
            if (!is_real(z1)) {
                sos[si] = single_section({z1, std::conj(z1)}, {p1, p2});
            } else if (!z.empty()) {
                const cplx z2 = take(z, nearest(z, p1, Which::Real));
                sos[si] = single_section({z1, z2}, {p1, p2});
            } else {
                sos[si] = single_section({z1}, {p1, p2});
            }
        }
    }
    for (int j = 0; j < 3; ++j) sos[0][j] *= zpk.k;
    return sos;
}

}  // namespace tarnel::dsp
