/*
 * Finds the level at which a correlation-level curve crosses the criterion. A sigmoid and a power
 * curve are fitted to the same points and scored by their errors; the decision step then picks one
 * and inverts it at the criterion. A fit that fails does not stop the path: its fixed coefficients
 * go through the same scoring and decision.
 */
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>

#include "evok/corlev_cutoff.h"
#include "evok/curve_fit.h"
#include "evok/regression_metrics.h"
#include "evok/threshold_fit.h"
#include "utils/errors.h"

namespace corlev_cutoff {

namespace {

constexpr int kMaxEvaluations = 10000;

// x^b as the reference array library evaluates an array to a scalar power:
// the exponents 1, -1, 0, 0.5 and 2 are done without pow.
double scalar_power(double x, double b) {
    if (b == 1.0) return x;
    if (b == -1.0) return 1.0 / x;
    if (b == 0.0) return 1.0;
    if (b == 0.5) return std::sqrt(x);
    if (b == 2.0) return x * x;
    return std::pow(x, b);
}

// The order of p is the contract between the start values, the fitted array and the indices used
// in decide_threshold: lower plateau, upper plateau, midpoint, steepness.
double sigmoid_model(double x, const double* p) { return sigmoid(x, p[0], p[1], p[2], p[3]); }
double power_model(double x, const double* p) { return power(x, p[0], p[1], p[2]); }

template <typename F>
std::vector<double> each(const std::vector<double>& v, F f) {
    std::vector<double> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = f(v[i]);
    return out;
}

// The value that wins every comparison (the smallest with std::less, the
// largest with std::greater); not-a-number when any value is.
template <typename Better>
double extreme(const std::vector<double>& v, Better better) {
    if (v.empty()) throw tarnel::ValueError("zero-size array has no minimum or maximum");
    double r = v[0];
    for (double d : v) {
        // Without this return a not-a-number after the first value would be passed over, since no
        // comparison with it is true.
        if (std::isnan(d)) return d;
        if (better(d, r)) r = d;
    }
    return r;
}

double nan_min(const std::vector<double>& v) { return extreme(v, std::less<double>()); }
double nan_max(const std::vector<double>& v) { return extreme(v, std::greater<double>()); }

// The fitted coefficients, or all 100 after the warning when anything fails,
// the start values included.
template <size_t N, typename Start>
std::array<double, N> fitted(CurveModel model, const CorrLevelCurve& curve, Start start,
                             const char* warning, bool& converged) {
    // warning null: fall back silently.
    try {
        // start() runs inside the try because it throws for an empty curve. It must give N values,
        // one for each coefficient copied out below.
        const std::vector<double> p =
            curve_fit(model, curve.levels, curve.corrmat, start(), kMaxEvaluations);
        std::array<double, N> out{};
        for (size_t i = 0; i < N; ++i) out[i] = p[i];
        converged = true;
        return out;
    } catch (const std::exception&) {
        if (warning) std::cout << warning << std::endl;
        converged = false;
        std::array<double, N> fallback;
        fallback.fill(100.0);
        return fallback;
    }
}


}  // namespace

double sigmoid(double x, double a, double b, double c, double d) {
    // At x = c the power of ten is 1 and the result is the midpoint (a + b) / 2. With d positive
    // the curve tends to a far below c and to b far above it.
    return a + (b - a) / (1 + std::pow(10.0, (c - x) * d));
}

std::vector<double> sigmoid(const std::vector<double>& x, double a, double b, double c, double d) {
    return each(x, [&](double v) { return sigmoid(v, a, b, c, d); });
}

double power(double x, double a, double b, double c) { return a * scalar_power(x, b) + c; }

std::vector<double> power(const std::vector<double>& x, double a, double b, double c) {
    return each(x, [&](double v) { return power(v, a, b, c); });
}

double inverse_sigmoid(double y, const SigmoidCoeff& coeff) {
    // Solves the sigmoid for x. With coefficients 0, 1, 40, 0.05 and y = 0.35, 1 / 0.35 - 1 is
    // 1.857, its logarithm 0.269, and 40 - 0.269 / 0.05 gives about 34.6. A y outside the two
    // plateaus makes the logarithm's argument negative and the result not-a-number.
    return coeff[2] - std::log10((coeff[1] - coeff[0]) / (y - coeff[0]) - 1) / coeff[3];
}

std::vector<double> inverse_sigmoid(const std::vector<double>& y, const SigmoidCoeff& coeff) {
    return each(y, [&](double v) { return inverse_sigmoid(v, coeff); });
}

double inverse_power(double y, const PowerCoeff& coeff) {
    // With coefficients 1/70, 1, 0.1 and y = 0.35 this is 0.25 * 70 = 17.5. A negative base with a
    // fractional exponent gives not-a-number.
    return std::pow((y - coeff[2]) / coeff[0], 1 / coeff[1]);
}

std::vector<double> inverse_power(const std::vector<double>& y, const PowerCoeff& coeff) {
    return each(y, [&](double v) { return inverse_power(v, coeff); });
}

ThresholdEstimate decide_threshold(const SigmoidCoeff& s, const PowerCoeff& p, double RMS_sig,
                                   double RMS_pow, double pow_r2, double max_corr,
                                   double criterion) {
    // The plateaus must enclose the criterion strictly, which keeps the logarithm in
    // inverse_sigmoid defined. A not-a-number in any compared value makes its condition false, so
    // it can only steer towards the later cases.
    const bool C1 = s[0] < criterion && s[1] > criterion && s[3] > 0.005 && s[3] < 1;
    const bool C2 = RMS_sig < RMS_pow;
    const bool C3 = pow_r2 > 0.7;
    const bool C4 = max_corr > criterion;

    ThresholdEstimate e;
    e.FLAG = "clear";
    if (C1 && C2) {
        e.threshold = inverse_sigmoid(criterion, s);
        e.CASE = "A";
    } else if (C3) {
        e.threshold = inverse_power(criterion, p);
        e.CASE = "B";
    } else if (C4) {
        e.threshold = inverse_power(criterion, p);
        e.CASE = "C";
        e.FLAG = "NOISY";
    } else {
        // No model reaches the criterion: a correlation value is no level.
        e.CASE = "D";
        e.FLAG = "COULD NOT BE DETERMINED";
    }
    // Only a finite level whose whole part lies in 1 to 100 is a threshold.
    if (e.threshold) {
        const double v = *e.threshold;
        // The whole part is tested, so 100.9 passes and 0.9 does not. A dropped threshold leaves
        // CASE and FLAG as the branch above set them.
        if (!std::isfinite(v) || std::trunc(v) < 1 || std::trunc(v) > 100) e.threshold.reset();
    }
    return e;
}

ThresholdFit fit_threshold(const CorrLevelCurve& curve, double criterion, bool report_fallbacks) {
    ThresholdFit fit;
    const auto sigmoid_start = [&curve]() -> std::vector<double> {
        const double top_level = nan_max(curve.levels);
        // For a top level of 80 the search starts at midpoint 40 and steepness 0.0125, inside the
        // range that the decision accepts.
        return {nan_min(curve.corrmat), nan_max(curve.corrmat), top_level / 2, 1 / top_level};
    };
    fit.sig_coeff = fitted<4>(sigmoid_model, curve, sigmoid_start,
                              report_fallbacks
                                  ? "Could not converge on sigmoid Fit: Manually setting sig_coeff"
                                  : nullptr,
                              fit.sig_converged);
    const auto power_start = []() -> std::vector<double> { return {1.0 / 70, 1.0, 0.1}; };
    fit.pow_coeff = fitted<3>(power_model, curve, power_start,
                              report_fallbacks
                                  ? "Could not converge on power Fit: Manually setting sig_coeff"
                                  : nullptr,
                              fit.pow_converged);

    const auto& s = fit.sig_coeff;
    const auto& p = fit.pow_coeff;
    const std::vector<double> pow_fit = power(curve.levels, p[0], p[1], p[2]);
    // An empty curve ends here with a ValueError, although both fits have caught their own
    // failures by then.
    fit.RMS_sig = mean_squared_error(curve.corrmat, sigmoid(curve.levels, s[0], s[1], s[2], s[3]));
    fit.RMS_pow = mean_squared_error(curve.corrmat, pow_fit);
    fit.pow_r2 = r2_score(curve.corrmat, pow_fit);

    fit.estimate = decide_threshold(s, p, fit.RMS_sig, fit.RMS_pow, fit.pow_r2,
                                    nan_max(curve.corrmat), criterion);
    return fit;
}

ThresholdEstimate calculate_threshold(const ABRExperiment& experiment, double criterion) {
    return fit_threshold(corr_level_fn(experiment), criterion).estimate;
}

}  // namespace corlev_cutoff
