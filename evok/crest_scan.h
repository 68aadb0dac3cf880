#pragma once
// Peak detection in one ABR waveform, and the guessing of peaks I to V and of
// the notch after each of them from latency priors, level by level. Nothing
// here changes an experiment or its waveforms: every operation returns new
// records, which the caller stores with ABRExperiment::set_peaks / set_notches.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "evok/latency_prior.h"
#include "state/abr_experiment.h"
#include "state/abr_records.h"
#include "state/abr_waveform.h"

namespace crest_scan {

// The candidate peaks (or troughs) of one waveform: four arrays of equal
// length, one element per candidate in ascending sample index.
struct PeakMetricsDict {
    std::vector<double> prominences;   // in the searched trace, always positive
    std::vector<double> x;             // latency, ms
    std::vector<double> y;             // amplitude, in the sign of the non-inverted trace
    std::vector<std::int64_t> index;   // sample index
};

// Local maxima of the waveform's trace (get_data(), filtered when a filter is
// set) at least distance seconds apart whose prominence, measured within wlen
// seconds when given, reaches the prominence-th percentile of the trace's own
// values. invert searches the negated trace (troughs); detrend removes the
// least-squares line first. Throws ValueError for an empty trace, for a
// distance that rounds to fewer than one sample and for a window of one
// sample or less; RuntimeError when the waveform has no experiment; the
// waveform's own errors pass through.
PeakMetricsDict find_peaks(const ABRWaveform& waveform, double distance = 0.25e-3,
                           double prominence = 25, std::optional<double> wlen = std::nullopt,
                           bool invert = false, bool detrend = false);

// Each wave of latency, in ascending number, takes its best-scoring candidate
// (5 x latency fit + prominence share) that no lower wave has taken; when all
// are taken it takes the earliest candidate. Throws ValueError("attempt to
// get argmax of an empty sequence") when a wave is to be chosen among no
// candidates, and ValueError for arrays of unequal length.
WaveformGuessDict guess_peaks(const PeakMetricsDict& metrics, const LatencyPriorDict& latency);

// A skew-normal prior (shape skew, scale 0.2 ms) at the latency of every pick.
LatencyPriorDict generate_latencies_skewnorm(const WaveformGuessDict& guess, int skew = 3);

using WaveformList = std::vector<std::shared_ptr<ABRWaveform>>;

// From the loudest level down: the loudest with latencies, every quieter one
// with skew-normal priors at the picks of the level before it. Throws
// RuntimeError with no message when a pick of the quietest level lies before
// 1.0 ms, and ValueError without waveforms.
ExperimentGuessDict guess_all_waveform_peaks(const WaveformList& waveforms,
                                             const LatencyPriorDict& latencies, bool invert = false);

// guess_all_waveform_peaks on the experiment's waveforms, by default with
// normal priors at 1.5, 2.5, 3, 4 and 5 ms (standard deviations 0.5, 0.5, 1, 1, 2).
ExperimentGuessDict guess_abr_peaks(const ABRExperiment& experiment,
                                    const std::optional<LatencyPriorDict>& latencies = std::nullopt);

// Every waveform in the given order with the priors of its own level; throws
// KeyError(level) for a level without priors.
ExperimentGuessDict guess(const WaveformList& waveforms,
                          const std::map<double, LatencyPriorDict>& latencies, bool invert = false);

// The trough after each guessed peak of every waveform: troughs of the
// inverted trace chosen with truncated-normal priors that run from each peak
// to the next. Throws KeyError for a level without a peak table, ValueError
// for an empty one (or one that is not a wave table), KeyError for a gap in
// its wave numbers.
ExperimentGuessDict guess_abr_notches(const ABRExperiment& experiment,
                                      const ExperimentGuessDict& peak_guesses);

// The notch priors of one waveform's peaks: wave k is a normal distribution
// at peak k with scale sd, cut to [t_k, t_(k+1)] when the next peak is more
// than 0.1 ms later, to [t_k, t_k + 0.25] otherwise, and the last wave to
// [t_n, max_time].
LatencyPriorDict generate_latencies_bound(const WaveformGuessDict& guess, double max_time = 8.5,
                                          double sd = 0.5);

// Normal priors of waves 1 to 5, (mean, sd) in ms (1.5, 0.5), (2.5, 1),
// (3.0, 1), (4.0, 1), (5.0, 2). Read by nothing here.
extern const LatencyPriorDict latencies;

// A copy of the list sorted by level, loudest first; equal levels keep their
// order. Throws ValueError for a missing waveform or a level that is not a number.
WaveformList loudest_first(const WaveformList& waveforms);

}  // namespace crest_scan
