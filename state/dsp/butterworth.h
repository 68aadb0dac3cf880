#pragma once
// Digital Butterworth band-pass design by the classic route: analogue
// low-pass prototype, pre-warped band edges, low-pass to band-pass transform,
// bilinear transform. The arithmetic follows the established reference
// design routine step by step, so coefficients agree with it to rounding.
#include <array>
#include <complex>
#include <vector>

namespace tarnel::dsp {

// Zeros, poles and gain of a digital filter.
struct Zpk {
    std::vector<std::complex<double>> z;
    std::vector<std::complex<double>> p;
    double k = 1.0;
};

// Transfer function b(z) / a(z); for a band-pass of order N both hold 2N + 1
// coefficients and a[0] is 1.
struct TransferFunction {
    std::vector<double> b;
    std::vector<double> a;
};

// One second-order section: b0, b1, b2, a0 (= 1), a1, a2.
using Section = std::array<double, 6>;
using Sections = std::vector<Section>;

// Throws ValueError with the reference routine's messages unless
// 0 < lower < upper < fs / 2, and unless order >= 1.
void check_bandpass(int order, double lower_hz, double upper_hz, double fs_hz);

Zpk butter_bandpass_zpk(int order, double lower_hz, double upper_hz, double fs_hz);
TransferFunction butter_bandpass_ba(int order, double lower_hz, double upper_hz, double fs_hz);
// order sections, the gain folded into the first.
Sections butter_bandpass_sos(int order, double lower_hz, double upper_hz, double fs_hz);

}  // namespace tarnel::dsp
