#include "evok/curve_fit.h"

#include <cminpack.h>

#include <cmath>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace corlev_cutoff {

namespace {

struct Problem {
    CurveModel model;
    const std::vector<double>* x;
    const std::vector<double>* y;
};

// Residuals model - data, as the reference forms them.
int residuals(void* p, int m, int /*n*/, const double* coeff, double* fvec, int /*iflag*/) {
    const auto* problem = static_cast<const Problem*>(p);
    for (int i = 0; i < m; ++i)
        fvec[i] = problem->model((*problem->x)[static_cast<size_t>(i)], coeff) -
                  (*problem->y)[static_cast<size_t>(i)];
    return 0;
}

void require_finite(const std::vector<double>& v, const char* name) {
    for (double d : v)
        if (!std::isfinite(d))
            throw tarnel::ValueError(std::string(name) + " must not contain infs or NaNs");
}

}  // namespace

std::vector<double> curve_fit(CurveModel model, const std::vector<double>& x,
                              const std::vector<double>& y, std::vector<double> p0,
                              int max_evaluations) {
    require_finite(y, "ydata");
    require_finite(x, "xdata");
    if (y.empty()) throw tarnel::ValueError("`ydata` must not be empty!");
    if (x.size() != y.size()) throw tarnel::ValueError("xdata and ydata must have the same length");
    const int m = static_cast<int>(y.size());
    const int n = static_cast<int>(p0.size());
    if (n > m)
        throw tarnel::ValueError("Improper input: func (m=" + tarnel::text::of(m) +
                                 ") must not have fewer values than coefficients (n=" +
                                 tarnel::text::of(n) + ")");

    constexpr double tolerance = 1.49012e-08;
    // The reference asks for difference steps of machine epsilon, and its
    // MINPACK raises that to its own machine-precision constant, the decimal
    // 2.22044604926e-16; the Jacobian's steps are the square root of that.
    // Steps a few units in the last place apart lead ill-conditioned fits elsewhere.
    constexpr double step_epsilon = 2.22044604926e-16;
    constexpr double step_factor = 100.0;
    constexpr int automatic_scaling = 1;
    Problem problem{model, &x, &y};
    std::vector<double> fvec(static_cast<size_t>(m)), fjac(static_cast<size_t>(m) * n), diag(n),
        qtf(n), wa1(n), wa2(n), wa3(n), wa4(static_cast<size_t>(m));
    std::vector<int> ipvt(n);
    int nfev = 0;
    const int info = lmdif(residuals, &problem, m, n, p0.data(), fvec.data(), tolerance, tolerance,
                           0.0, max_evaluations, step_epsilon, diag.data(), automatic_scaling,
                           step_factor, 0, &nfev, fjac.data(), m, ipvt.data(), qtf.data(),
                           wa1.data(), wa2.data(), wa3.data(), wa4.data());
    if (info < 1 || info > 4)
        throw tarnel::RuntimeError("Optimal parameters not found: MINPACK ended with code " +
                                   tarnel::text::of(info) + " after " + tarnel::text::of(nfev) +
                                   " evaluations");
    return p0;
}

}  // namespace corlev_cutoff
