#pragma once
// Linear filtering of one-dimensional traces: the direct-form II transposed
// recursion, its steady-state start, zero-phase forward-backward filtering and
// causal filtering through second-order sections.
#include <cstddef>
#include <vector>

#include "state/dsp/butterworth.h"

namespace tarnel::dsp {

// y = filter (b, a) applied to x. zi, when given, is the initial state
// (max(len a, len b) - 1 values); otherwise the filter starts at rest.
// The final state is written to zf when given. Throws ValueError for an empty
// b or a, a[0] == 0, or a zi of the wrong length.
std::vector<double> lfilter(const std::vector<double>& b, const std::vector<double>& a,
                            const std::vector<double>& x, const std::vector<double>* zi = nullptr,
                            std::vector<double>* zf = nullptr);

// The state at which a unit step passes the filter in steady state.
std::vector<double> lfilter_zi(const std::vector<double>& b, const std::vector<double>& a);

// x extended at both ends by n samples mirrored through the end points
// (2 x[0] - x[n..1] in front, 2 x[-1] - x[-2..-n-1] behind).
std::vector<double> odd_ext(const std::vector<double>& x, std::size_t n);

// The padding filtfilt uses: 3 * max(len a, len b).
std::size_t filtfilt_padlen(const std::vector<double>& b, const std::vector<double>& a);

// Zero-phase filtering: odd extension by filtfilt_padlen samples, forward and
// backward passes each started in steady state on its first sample.
// Throws ValueError("The length of the input vector x must be greater than
// padlen, which is N.") when x is not longer than the padding.
std::vector<double> filtfilt(const std::vector<double>& b, const std::vector<double>& a,
                             const std::vector<double>& x);

// Causal filtering through a cascade of sections, starting at rest.
// Throws ValueError unless every section's a0 is 1.
std::vector<double> sosfilt(const Sections& sos, const std::vector<double>& x);

}  // namespace tarnel::dsp
