// The correlation-level function. Each trace is filtered and centred once, and
// each pair of traces is correlated once at only the lags its two scores use:
// the score of (j, i) reads the lags of (i, j) mirrored. Every lag is summed
// in the same order as in the full cross-covariance, so the values are the same.
#include <algorithm>
#include <cmath>
#include <limits>

#include "evok/array_sum.h"
#include "evok/corlev_cutoff.h"
#include "evok/cross_covariance.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace corlev_cutoff {

namespace {

// The correlation band-pass is designed for the nominal 40 us period, whatever
// the recording's own.
tarnel::dsp::Sections correlation_bandpass() {
    return tarnel::dsp::butter_bandpass_sos(4, 200.0, 10000.0, 1 / (40 * 1e-6));
}

// The largest of c[m] / norm over the lags, not-a-number as soon as one is.
double window_max(const std::vector<double>& c, std::int64_t c_lo, LagRange lags, int mirror,
                  double norm) {
    double best = -std::numeric_limits<double>::infinity();
    for (std::int64_t m = lags.lo; m <= lags.hi; ++m) {
        const double v = c[static_cast<size_t>(mirror * m - c_lo)] / norm;
        if (std::isnan(v)) return v;
        best = std::max(best, v);
    }
    return best;
}

// Refused before any trace is read: the work grows with the square of the count.
void check_level_count(std::size_t count) {
    if (count > most_levels)
        throw tarnel::ValueError("the experiment has " + tarnel::text::of(count) + " levels, more than the " +
                                 tarnel::text::of(most_levels) + " that the threshold analysis takes");
}

}  // namespace

CorrLevelCurve corr_level_fn(const ABRExperiment& experiment) {
    check_level_count(experiment.size());
    std::vector<double> levels;
    std::vector<std::vector<double>> traces;
    for (const auto& [level, waveform] : experiment.items()) {
        levels.push_back(level);
        traces.push_back(waveform->get_data());
    }
    return corr_level_curve(levels, traces);
}

CorrLevelCurve corr_level_curve(const std::vector<double>& levels,
                                const std::vector<std::vector<double>>& samples) {
    if (levels.size() != samples.size())
        throw tarnel::ValueError("one trace per level is needed for the correlation-level function");
    check_level_count(levels.size());
    const auto sos = correlation_bandpass();
    const size_t n = levels.size();
    CorrLevelCurve curve{levels, std::vector<double>(n, 0.0)};

    std::vector<CenteredTrace> traces;
    traces.reserve(n);
    for (size_t i = 0; i < n; ++i) traces.push_back(centered(tarnel::dsp::sosfilt(sos, samples[i])));

    // score[i * n + j]: how well trace j matches trace i, for every pair at
    // different levels (a level that is not a number differs even from itself).
    std::vector<double> score(n * n, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> c;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i; j < n; ++j) {
            if (!(curve.levels[j] != curve.levels[i])) continue;
            const auto& ti = traces[i];
            const auto& tj = traces[j];
            const LagRange forward = score_lags(ti.v.size(), tj.v.size());
            const LagRange backward = score_lags(tj.v.size(), ti.v.size());
            // Lags of (i, j) both scores read: forward ones and the mirror of the backward ones.
            const LagRange lags{std::min(forward.lo, -backward.hi), std::max(forward.hi, -backward.lo)};
            c.resize(static_cast<size_t>(lags.size()));
            lag_sums(ti.v, tj.v, lags, c.data());
            const double norm = std::sqrt(ti.energy * tj.energy);
            score[i * n + j] = window_max(c, lags.lo, forward, 1, norm);
            score[j * n + i] = window_max(c, lags.lo, backward, -1, std::sqrt(tj.energy * ti.energy));
        }
    }

    std::vector<double> row;
    for (size_t i = 0; i < n; ++i) {
        row.clear();
        for (size_t j = 0; j < n; ++j)
            if (curve.levels[j] != curve.levels[i]) row.push_back(score[i * n + j]);
        curve.corrmat[i] = tarnel::mean_of(row);
    }
    return curve;
}

}  // namespace corlev_cutoff
