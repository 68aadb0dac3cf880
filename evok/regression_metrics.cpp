/*
 * Scores predicted values against measured ones. Both measures are built from the same
 * element-wise squared differences, and that step refuses arrays of unequal length before anything
 * is summed.
 */
#include "evok/regression_metrics.h"

#include <limits>

#include "evok/array_sum.h"
#include "utils/errors.h"

namespace corlev_cutoff {

namespace {

std::vector<double> squared_differences(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) throw tarnel::ValueError("true and predicted values differ in number");
    std::vector<double> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = (a[i] - b[i]) * (a[i] - b[i]);
    return out;
}

}  // namespace

double mean_squared_error(const std::vector<double>& y_true, const std::vector<double>& y_pred) {
    if (y_true.empty()) throw tarnel::ValueError("a mean squared error needs at least one value");
    return tarnel::mean_of(squared_differences(y_true, y_pred));
}

double r2_score(const std::vector<double>& y_true, const std::vector<double>& y_pred) {
    const double numerator = tarnel::pairwise_sum(squared_differences(y_true, y_pred));
    // This test comes after the subtraction, so unequal lengths throw even when y_true holds one
    // value or none.
    if (y_true.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> mean(y_true.size(), tarnel::mean_of(y_true));
    const double denominator = tarnel::pairwise_sum(squared_differences(y_true, mean));
    if (numerator != 0.0 && denominator != 0.0) return 1.0 - numerator / denominator;
    // Only a zero denominator gets here: {2, 2} predicted as {2, 3} has numerator 1 and
    // denominator 0.
    if (numerator != 0.0) return 0.0;
    return 1.0;
}

}  // namespace corlev_cutoff
