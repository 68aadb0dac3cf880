#pragma once
// The correlation-level function computed by its definition, for the test
// that proves the fast one equal and for the benchmark that compares them:
// every pair filtered anew, its full cross-covariance, the largest value over
// lags -30 to +29 around lag 0 (as far as the traces reach), the mean over
// the other levels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "evok/array_sum.h"
#include "evok/corlev_cutoff.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"

namespace corr_level_definition {

inline corlev_cutoff::CorrLevelCurve full(const ABRExperiment& e) {
    const auto sos = tarnel::dsp::butter_bandpass_sos(4, 200, 10000, 1 / (40 * 1e-6));
    corlev_cutoff::CorrLevelCurve c;
    for (const auto& [level0, w0] : e.items()) {
        c.levels.push_back(level0);
        std::vector<double> scores;
        for (const auto& [level1, w1] : e.items()) {
            if (!(level1 != level0)) continue;
            const std::vector<double> a = corlev_cutoff::xcov(tarnel::dsp::sosfilt(sos, w0->get_data()),
                                                              tarnel::dsp::sosfilt(sos, w1->get_data()));
            const long zero = static_cast<long>(w1->size()) - 1;
            double best = -std::numeric_limits<double>::infinity();
            for (long k = std::max(0L, zero - 30); k < std::min(static_cast<long>(a.size()), zero + 30); ++k) {
                if (std::isnan(a[k])) {
                    best = a[k];
                    break;
                }
                best = std::max(best, a[k]);
            }
            scores.push_back(best);
        }
        c.corrmat.push_back(tarnel::mean_of(scores));
    }
    return c;
}

}  // namespace corr_level_definition
