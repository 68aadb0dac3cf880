// Notch guessing: the trough after each guessed peak, chosen among the peaks
// of the inverted trace with priors built from the waveform's own peaks.
#include <cmath>

#include "evok/crest_scan.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace crest_scan {

namespace {

// A missing wave, or a wave entry with no "x", ends in a KeyError, so no prior is built from a
// defaulted latency.
double latency_of(const WaveformGuessDict& guess, int wave) {
    const auto it = guess.find(wave);
    if (it == guess.end()) throw tarnel::KeyError(tarnel::text::of(wave));
    const auto x = it->second.find("x");
    if (x == it->second.end()) throw tarnel::KeyError("x");
    return x->second;
}

// The lower bound of 0 puts the start of the window on the peak itself, so latencies before the
// peak have density 0.
std::shared_ptr<const LatencyPrior> bound(double b, double location, double sd) {
    return std::make_shared<const TruncatedNormalPrior>(0.0, b, location, sd);
}

}  // namespace

// The highest key serves as the wave count, so the table must hold each wave from 1 to n; a gap
// surfaces as a KeyError from latency_of.
LatencyPriorDict generate_latencies_bound(const WaveformGuessDict& guess, double max_time, double sd) {
    if (guess.empty()) throw tarnel::ValueError("the peak table holds no waves");
    const int n = guess.rbegin()->first;
    LatencyPriorDict out;
    for (int k = 1; k < n; ++k) {
        const double t = latency_of(guess, k);
        const double gap = latency_of(guess, k + 1) - t;
        // Bounds count standard deviations, hence the division: a gap of 1.2 with sd 0.5 gives b =
        // 2.4, and 2.4 * 0.5 ends the window exactly on the next peak. Gaps of 0.1 or less,
        // negative ones included, get a window 0.25 wide instead.
        out[k] = bound(gap > 0.1 ? gap / sd : 0.25 / sd, t, sd);
    }
    const double last = latency_of(guess, n);
    // No later peak limits the last wave, so max_time does. A last peak at or beyond it gives b <=
    // 0, an empty window with density 0.
    out[n] = bound((max_time - last) / sd, last, sd);
    return out;
}

ExperimentGuessDict guess_abr_notches(const ABRExperiment& experiment,
                                      const ExperimentGuessDict& peak_guesses) {
    ExperimentGuessDict notches;
    for (const auto& w : loudest_first(experiment.get_waveforms())) {
        const auto entry = peak_guesses.find(w->level);
        if (entry == peak_guesses.end()) throw tarnel::KeyError(tarnel::text::of(w->level));
        const auto* table = std::get_if<WaveformGuessDict>(&entry->second);
        if (!table)
            throw tarnel::ValueError("the peak entry of level " + tarnel::text::of(w->level) +
                                     " is not a table of waves");
        const PeakMetricsDict troughs = find_peaks(*w, 0.25e-3, 25, std::nullopt, true);
        notches[w->level] = guess_peaks(troughs, generate_latencies_bound(*table));
    }
    return notches;
}

}  // namespace crest_scan
