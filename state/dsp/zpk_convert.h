#pragma once
// Conversions from zeros, poles and gain to the two forms the filters run on.
#include <complex>
#include <vector>

#include "state/dsp/butterworth.h"

namespace tarnel::dsp {

// Monic polynomial with the given roots, highest power first, built by
// multiplying out (x - r) one root at a time in the given order.
std::vector<std::complex<double>> poly(const std::vector<std::complex<double>>& roots);

// b = k * poly(z), a = poly(p); imaginary rounding residue is dropped, which
// is exact when the roots come in conjugate pairs.
TransferFunction zpk2tf(const Zpk& zpk);

// Pairs poles with their nearest zeros, the poles closest to the unit circle
// last, as the reference routine's "nearest" pairing for digital systems does.
// Throws ValueError when a complex root has no conjugate.
Sections zpk2sos(const Zpk& zpk);

}  // namespace tarnel::dsp
