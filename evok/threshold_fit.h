#pragma once
// The threshold estimate on a correlation-level curve, with everything it
// decides on; calculate_threshold returns its estimate.
#include "evok/corlev_cutoff.h"

namespace corlev_cutoff {

struct ThresholdFit {
    SigmoidCoeff sig_coeff{};
    bool sig_converged = false;  // false: the fallback coefficients 100, 100, 100, 100
    PowerCoeff pow_coeff{};
    bool pow_converged = false;  // false: the fallback coefficients 100, 100, 100
    double RMS_sig = 0.0;        // mean squared errors, no root taken
    double RMS_pow = 0.0;
    double pow_r2 = 0.0;
    ThresholdEstimate estimate;
};

// The decision on the four conditions: C1 the sigmoid rises through the
// criterion with a steepness strictly between 0.005 and 1, C2 it fits better
// than the power curve, C3 the power curve's R^2 exceeds 0.7, C4 the largest
// correlation exceeds the criterion.
ThresholdEstimate decide_threshold(const SigmoidCoeff& sig_coeff, const PowerCoeff& pow_coeff,
                                   double RMS_sig, double RMS_pow, double pow_r2, double max_corr,
                                   double criterion);

// report_fallbacks false: a failed fit takes its fixed coefficients silently.
ThresholdFit fit_threshold(const CorrLevelCurve& curve, double criterion = 0.35,
                           bool report_fallbacks = true);

}  // namespace corlev_cutoff
