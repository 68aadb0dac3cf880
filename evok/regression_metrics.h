#pragma once
// Goodness of a fit. Not-a-number and infinite values are not refused: they
// make the measure not-a-number or infinite, and every comparison with
// not-a-number is false.
#include <vector>

namespace corlev_cutoff {

// The plain mean of the squared differences (no square root). Throws
// ValueError for no values or arrays of unequal length.
double mean_squared_error(const std::vector<double>& y_true, const std::vector<double>& y_pred);

// 1 - sum((y_true - y_pred)^2) / sum((y_true - mean)^2). A perfect prediction
// scores 1 and an imperfect one of a constant series 0; not-a-number for
// fewer than two values. Throws ValueError for arrays of unequal length.
double r2_score(const std::vector<double>& y_true, const std::vector<double>& y_pred);

}  // namespace corlev_cutoff
