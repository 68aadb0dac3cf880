#pragma once
// Complex multiplication and division written out the way the reference
// array library evaluates them (textbook product, Smith's quotient), so that
// designed coefficients agree with it to the last bits wherever possible.
#include <cmath>
#include <complex>

namespace tarnel::dsp::detail {

using cplx = std::complex<double>;

inline cplx mul(cplx a, cplx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline cplx div(cplx a, cplx b) {
    const double br = b.real(), bi = b.imag();
    if (std::fabs(br) >= std::fabs(bi)) {
        if (br == 0.0 && bi == 0.0) return {a.real() / std::fabs(br), a.imag() / std::fabs(br)};
        const double rat = bi / br;
        const double scl = 1.0 / (br + bi * rat);
        return {(a.real() + a.imag() * rat) * scl, (a.imag() - a.real() * rat) * scl};
    }
    const double rat = br / bi;
    const double scl = 1.0 / (bi + br * rat);
    return {(a.real() * rat + a.imag()) * scl, (a.imag() * rat - a.real()) * scl};
}

}  // namespace tarnel::dsp::detail
