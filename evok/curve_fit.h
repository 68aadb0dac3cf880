#pragma once
// Non-linear least-squares curve fitting by MINPACK's Levenberg-Marquardt
// with a forward-difference Jacobian (lmdif), set up as the reference curve
// fit sets it up: relative tolerances 1.49012e-8 on the sum of squares and on
// the coefficients, no gradient test, difference steps of sqrt(2.22044604926e-16)
// relative to each coefficient, automatic scaling, initial step factor 100. Another
// Levenberg-Marquardt can settle in another minimum of the same data.
#include <vector>

namespace corlev_cutoff {

// The model's value at x with the coefficients p.
using CurveModel = double (*)(double x, const double* p);

// The coefficients that minimise the sum of (model(x[i], p) - y[i])^2,
// starting from p0, within max_evaluations evaluations of the model over all
// points (those of the difference Jacobian included). Throws ValueError for
// empty, unequal or non-finite data and for fewer points than coefficients,
// and RuntimeError("Optimal parameters not found: ...") unless MINPACK
// reports convergence (its codes 1 to 4).
std::vector<double> curve_fit(CurveModel model, const std::vector<double>& x,
                              const std::vector<double>& y, std::vector<double> p0,
                              int max_evaluations);

}  // namespace corlev_cutoff
