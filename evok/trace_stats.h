#pragma once
// Order statistics and trend removal of one trace.
#include <vector>

namespace crest_scan {

// The q-th percentile (0 to 100) of the values by linear interpolation
// between the two neighbouring order statistics at rank (n - 1) q / 100;
// not-a-number when any value is. Throws ValueError for an empty trace and
// ValueError("Percentiles must be in the range [0, 100]").
double percentile(const std::vector<double>& values, double q);

// The trace minus its least-squares straight line over the sample index.
std::vector<double> detrend_linear(const std::vector<double>& y);

}  // namespace crest_scan
