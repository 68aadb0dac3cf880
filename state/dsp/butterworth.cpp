#include "state/dsp/butterworth.h"

#include <cmath>
#include <numbers>

#include "state/dsp/complex_ops.h"
#include "state/dsp/zpk_convert.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::dsp {

using detail::cplx;

void check_bandpass(int order, double lower_hz, double upper_hz, double fs_hz) {
    const double w0 = 2 * lower_hz / fs_hz;
    const double w1 = 2 * upper_hz / fs_hz;
    if (w0 <= 0 || w1 <= 0) throw ValueError("filter critical frequencies must be greater than 0");
    if (!(w0 < w1)) throw ValueError("Wn[0] must be less than Wn[1]");
    if (order < 1) throw ValueError("Filter order must be at least 1");
    if (w0 >= 1 || w1 >= 1)
        throw ValueError("Digital filter critical frequencies must be 0 < Wn < fs/2 (fs=" +
                         text::of(fs_hz) + " -> fs/2=" + text::of(fs_hz / 2) + ")");
}

Zpk butter_bandpass_zpk(int order, double lower_hz, double upper_hz, double fs_hz) {
    check_bandpass(order, lower_hz, upper_hz, fs_hz);
    const double pi = std::numbers::pi;
    const int n = order;

    // Analogue prototype: poles evenly spread on the left unit half circle;
    // the middle one (odd orders) is exactly -1.
    std::vector<cplx> proto;
    for (int m = -n + 1; m < n; m += 2) {
        const double theta = (pi * m) * (1.0 / (2.0 * n));
        proto.push_back(-std::exp(cplx(0.0, theta)));
    }

    // Pre-warp the band edges for a bilinear transform at fs = 2.
    const double fs = 2.0;
    const double warped0 = 2 * fs * std::tan(pi * (2 * lower_hz / fs_hz) / fs);
    const double warped1 = 2 * fs * std::tan(pi * (2 * upper_hz / fs_hz) / fs);
    const double bw = warped1 - warped0;
    const double wo = std::sqrt(warped0 * warped1);

    // Low-pass to band-pass: every pole splits into two around +-wo; the
    // order's zeros go to the origin, as many stay at infinity.
    // Scaling goes through full complex products and quotients: the sign of
    // a zero imaginary part decides which of a real pole's two images comes
    // first, and with it the rounding of everything after.
    std::vector<cplx> p_bp(2 * proto.size());
    for (size_t i = 0; i < proto.size(); ++i) {
        const cplx lp = detail::div(detail::mul(proto[i], cplx(bw, 0.0)), cplx(2.0, 0.0));
        const cplx root = std::sqrt(detail::mul(lp, lp) - wo * wo);
        p_bp[i] = lp + root;
        p_bp[i + proto.size()] = lp - root;
    }
    const double k_bp = std::pow(bw, n);

    // Bilinear transform: zeros at the origin map to +1, those at infinity
    // to Nyquist (-1).
    const double fs2 = 2.0 * fs;
    Zpk out;
    for (int i = 0; i < n; ++i) out.z.push_back(detail::div(cplx(fs2, 0.0), cplx(fs2, 0.0)));
    cplx num_prod(1.0, 0.0), den_prod(1.0, 0.0);
    for (int i = 0; i < n; ++i) num_prod = detail::mul(num_prod, cplx(fs2, 0.0));
    for (const cplx& p : p_bp) {
        out.p.push_back(detail::div(cplx(fs2 + p.real(), p.imag()), cplx(fs2 - p.real(), -p.imag())));
        den_prod = detail::mul(den_prod, cplx(fs2 - p.real(), -p.imag()));
    }
    for (int i = 0; i < n; ++i) out.z.push_back(cplx(-1.0, 0.0));
    out.k = k_bp * detail::div(num_prod, den_prod).real();
    return out;
}

TransferFunction butter_bandpass_ba(int order, double lower_hz, double upper_hz, double fs_hz) {
    return zpk2tf(butter_bandpass_zpk(order, lower_hz, upper_hz, fs_hz));
}

Sections butter_bandpass_sos(int order, double lower_hz, double upper_hz, double fs_hz) {
    return zpk2sos(butter_bandpass_zpk(order, lower_hz, upper_hz, fs_hz));
}

}  // namespace tarnel::dsp
