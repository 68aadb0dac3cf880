#pragma once
// The hearing threshold of an ABR experiment from its correlation-level
// function: how strongly each level's band-passed trace resembles those of
// the other levels, fitted with a sigmoid and a power curve and inverted at a
// criterion correlation. Reads the experiment and changes nothing.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "state/abr_experiment.h"

namespace corlev_cutoff {

// The normalised cross-covariance of x and y: both traces mean-removed, the
// full cross-correlation (element k at lag k - (len(y) - 1), the sum of
// x[n + lag] y[n] over the samples both traces have) divided by the square
// root of the two traces' energies. len(x) + len(y) - 1 values; not-a-number
// throughout when either trace is constant. Throws ValueError for an empty trace.
std::vector<double> xcov(const std::vector<double>& x, const std::vector<double>& y);

// One entry per waveform in the experiment's order (loudest first): its level
// and the mean, over the waveforms at other levels, of the largest normalised
// cross-covariance over lags -30 to +29 of the two traces band-passed at
// 200 Hz to 10 kHz (order 4, designed for a 40 us period whatever the
// recording's). Not-a-number where a level has no other level or a trace is
// all zeros. Throws ValueError for a waveform without samples and for more
// than most_levels waveforms.
struct CorrLevelCurve {
    std::vector<double> levels;
    std::vector<double> corrmat;
};
// The most levels (waveforms) an experiment may have for the function: every
// pair of levels is compared, so the work grows with the square of the count.
// Levels span at most about 130 dB, and a recording in steps of 1 dB with
// both polarities kept apart holds some 260 traces; nearly twice that covers
// any real recording, while a crafted one of thousands is refused at once.
// ValueError naming the count above it.
inline constexpr std::size_t most_levels = 500;
CorrLevelCurve corr_level_fn(const ABRExperiment& experiment);
// The same curve over raw traces given with their levels, in the order given
// (the traces are band-passed here). ValueError when the counts differ.
CorrLevelCurve corr_level_curve(const std::vector<double>& levels,
                                const std::vector<std::vector<double>>& samples);

using SigmoidCoeff = std::array<double, 4>;  // a, b, c, d
using PowerCoeff = std::array<double, 3>;    // a (scale), b (exponent), c (offset)

// a + (b - a) / (1 + 10^((c - x) d)); overflow and invalid operations give
// infinities and not-a-number values, never errors.
double sigmoid(double x, double a, double b, double c, double d);
std::vector<double> sigmoid(const std::vector<double>& x, double a, double b, double c, double d);
// a x^b + c, likewise without errors.
double power(double x, double a, double b, double c);
std::vector<double> power(const std::vector<double>& x, double a, double b, double c);

// The level at which the sigmoid reaches y: c - log10((b - a) / (y - a) - 1) / d.
double inverse_sigmoid(double y, const SigmoidCoeff& coeff);
std::vector<double> inverse_sigmoid(const std::vector<double>& y, const SigmoidCoeff& coeff);
// The level at which the power curve reaches y: ((y - c) / a)^(1 / b);
// not-a-number where that has no real value (a negative base with a
// fractional exponent), an infinity or not-a-number for a zero scale.
double inverse_power(double y, const PowerCoeff& coeff);
std::vector<double> inverse_power(const std::vector<double>& y, const PowerCoeff& coeff);

// The result: a level in dB or none, the case letter ("A" sigmoid, "B" good
// power fit, "C" poor power fit, "D" no model) and the flag ("clear",
// "NOISY", "COULD NOT BE DETERMINED").
struct ThresholdEstimate {
    std::optional<double> threshold;
    std::string CASE;
    std::string FLAG;
    bool operator==(const ThresholdEstimate&) const = default;
};

// A failed fit prints "Could not converge on sigmoid Fit: Manually setting
// sig_coeff" (or the power fit's line) and goes on with fixed coefficients.
// A threshold that is not a finite number whose whole part lies in 1 to 100
// becomes none, and case "D" never has one. Throws ValueError for an
// experiment without waveforms; errors of corr_level_fn pass through.
ThresholdEstimate calculate_threshold(const ABRExperiment& experiment, double criterion = 0.35);

}  // namespace corlev_cutoff
