/*
 * Finds candidate peaks in traces and decides which candidate is which wave. find_peaks reduces a
 * trace to latencies, amplitudes and prominences, and guess_peaks scores those against one prior
 * per wave. guess_all_waveform_peaks chains the two from the loudest level down, turning one
 * level's picks into the priors of the next, so its levels depend on being handled in that order.
 * guess instead uses the priors supplied for each level. Results are keyed by level, so of two
 * waveforms with equal levels the later one's guess stays.
 */
#include "evok/crest_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "evok/array_sum.h"
#include "evok/peak_search.h"
#include "evok/trace_stats.h"
#include "utils/errors.h"
#include "utils/rounding.h"
#include "utils/text_form.h"

namespace crest_scan {

namespace {

// A number of samples from seconds at fs, rounded halves to even. Values past
// any trace length act as "longer than the trace".
std::int64_t samples(double seconds, double fs, const char* what) {
    const double n = tarnel::round_half_even(fs * seconds);
    // NaN is refused first because the clamp would let it through to a cast with no defined
    // result; the clamp guards the same cast against infinities. At 25000 Hz, 0.25e-3 s is 6.25
    // samples and becomes 6.
    if (std::isnan(n)) throw tarnel::ValueError(std::string(what) + " must be a number");
    constexpr double limit = 1e15;
    return static_cast<std::int64_t>(std::clamp(n, -limit, limit));
}

// The reference's argmax: the first highest value, or the first not-a-number.
size_t argmax(const std::vector<double>& v) {
    if (v.empty()) throw tarnel::ValueError("attempt to get argmax of an empty sequence");
    size_t best = 0;
    double top = v[0];
    if (std::isnan(top)) return 0;
    for (size_t i = 1; i < v.size(); ++i) {
        // The negated test is true for a larger value and also for NaN, while ties keep the
        // earlier index: {1, 3, 3} gives 1.
        if (!(v[i] <= top)) {
            top = v[i];
            best = i;
            if (std::isnan(top)) break;
        }
    }
    return best;
}

double field(const std::map<std::string, double>& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end()) throw tarnel::KeyError(key);
    return it->second;
}

std::shared_ptr<const LatencyPrior> normal(double mean, double sd) {
    return std::make_shared<const NormalPrior>(mean, sd);
}

const ABRWaveform& checked(const std::shared_ptr<ABRWaveform>& w) {
    if (!w) throw tarnel::ValueError("the list of waveforms holds no waveform at one place");
    if (std::isnan(w->level)) throw tarnel::ValueError("a waveform's level is not a number");
    return *w;
}

LatencyPriorDict default_peak_latencies() {
    return {{1, normal(1.5, 0.5)}, {2, normal(2.5, 0.5)}, {3, normal(3.0, 1)},
            {4, normal(4.0, 1)}, {5, normal(5.0, 2)}};
}

}  // namespace

// Wave 2 has a standard deviation of 1 here but 0.5 in default_peak_latencies, so the two tables
// are not interchangeable. Parameters named latencies hide this one in the functions below.
const LatencyPriorDict latencies = {{1, normal(1.5, 0.5)}, {2, normal(2.5, 1)}, {3, normal(3.0, 1)},
                                    {4, normal(4.0, 1)}, {5, normal(5.0, 2)}};

PeakMetricsDict find_peaks(const ABRWaveform& waveform, double distance, double prominence,
                           std::optional<double> wlen, bool invert, bool detrend) {
    std::vector<double> y = waveform.get_data();
    if (invert)
        for (double& v : y) v = -v;
    if (detrend) y = detrend_linear(y);
    const auto experiment = waveform.get_parent();
    if (!experiment) throw tarnel::RuntimeError("Waveform has no parent experiment");
    const double fs = tarnel::sampling_rate_hz(experiment->get_sample_rate());
    const std::vector<double> t = waveform.get_time(true);
    if (y.empty()) throw tarnel::ValueError("cannot search a waveform without samples for peaks");

    const double h = percentile(y, prominence);
    const std::int64_t d = samples(distance, fs, "the distance between peaks");
    std::optional<std::int64_t> w;
    if (wlen) w = samples(*wlen, fs, "the prominence window");
    PeakSearch found = search_peaks(y, d, h, w);

    PeakMetricsDict out;
    out.prominences = std::move(found.prominences);
    out.index = std::move(found.peaks);
    // Undoes the negation: a trough of -0.8 is searched as 0.8 and reported as -0.8. With detrend
    // the amplitude stays relative to the removed line.
    const double sign = invert ? -1.0 : 1.0;
    out.x.reserve(out.index.size());
    out.y.reserve(out.index.size());
    for (const std::int64_t i : out.index) {
        out.x.push_back(t[static_cast<size_t>(i)]);
        out.y.push_back(sign * y[static_cast<size_t>(i)]);
    }
    return out;
}

WaveformGuessDict guess_peaks(const PeakMetricsDict& metrics, const LatencyPriorDict& latency) {
    const size_t n = metrics.x.size();
    if (metrics.y.size() != n || metrics.prominences.size() != n)
        throw tarnel::ValueError("peak metrics need \"x\", \"y\" and \"prominences\" of equal length");
    const double total = tarnel::pairwise_sum(metrics.prominences);
    std::vector<double> share(n);
    for (size_t i = 0; i < n; ++i) share[i] = metrics.prominences[i] / total;

    // Lies below any score built from densities and shares that are not negative, so a candidate
    // set to it loses to the free ones.
    constexpr double taken = -9999.999999;
    std::vector<std::pair<int, size_t>> picks;  // wave, candidate
    std::vector<double> padded(n), score(n);
    for (const auto& [wave, prior] : latency) {
        if (!prior) throw tarnel::ValueError("wave " + tarnel::text::of(wave) + " has no prior");
        const std::vector<double> l = prior->pdf(metrics.x);
        // The small addend keeps norm above zero when every density is zero; the fit term is then
        // 0 and the prominence share alone decides.
        for (size_t i = 0; i < n; ++i) padded[i] = l[i] + 1e-8;
        const double norm = tarnel::pairwise_sum(padded);
        // With densities 0.8 and 0.2 and shares 0.25 and 0.75, the scores are about 4.25 and 1.75:
        // the fit counts for up to 5, the share for up to 1.
        for (size_t i = 0; i < n; ++i) score[i] = 5.0 * (l[i] / norm) + share[i];
        // Each pass marks the best candidate if it is taken and accepts it only if it is still the
        // best. Once all are taken the scores are equal, argmax gives index 0 before and after the
        // marking, and the loop ends there.
        for (;;) {
            const size_t m = argmax(score);
            // A candidate counts as taken when an earlier wave holds one with
            // the same latency and amplitude.
            for (const auto& [other, c] : picks)
                if (metrics.x[c] == metrics.x[m] && metrics.y[c] == metrics.y[m]) score[m] = taken;
            if (picks.empty() || m == argmax(score)) {
                picks.emplace_back(wave, m);
                break;
            }
        }
    }
    WaveformGuessDict guess;
    for (const auto& [wave, c] : picks) guess[wave] = {{"x", metrics.x[c]}, {"y", metrics.y[c]}};
    return guess;
}

LatencyPriorDict generate_latencies_skewnorm(const WaveformGuessDict& guess, int skew) {
    LatencyPriorDict out;
    // With the default skew of 3, about 90 % of the density lies after the pick, so the wave is
    // expected slightly later at the next level rather than earlier.
    for (const auto& [wave, pick] : guess)
        out[wave] = std::make_shared<const SkewNormalPrior>(skew, field(pick, "x"), 0.2);
    return out;
}

WaveformList loudest_first(const WaveformList& waveforms) {
    // Checked before the sort, because the comparison dereferences each pointer and a NaN level
    // has no place in an ordering.
    for (const auto& w : waveforms) checked(w);
    WaveformList sorted = waveforms;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->level > b->level; });
    return sorted;
}

ExperimentGuessDict guess_all_waveform_peaks(const WaveformList& waveforms,
                                             const LatencyPriorDict& latencies, bool invert) {
    if (waveforms.empty()) throw tarnel::ValueError("there are no waveforms to guess peaks for");
    const WaveformList sorted = loudest_first(waveforms);
    ExperimentGuessDict guesses;
    LatencyPriorDict priors = latencies;
    const WaveformGuessDict* last = nullptr;
    for (const auto& w : sorted) {
        auto& entry = guesses[w->level];
        entry = guess_peaks(find_peaks(*w, 0.25e-3, 25, std::nullopt, invert), priors);
        // Inserting into a std::map leaves its other elements in place, so last stays valid. It is
        // set after the loop because the list is not empty.
        last = &std::get<WaveformGuessDict>(entry);
        priors = generate_latencies_skewnorm(*last);
    }
    for (const auto& [wave, pick] : *last)
        if (field(pick, "x") < 1.0) throw tarnel::RuntimeError();
    return guesses;
}

ExperimentGuessDict guess_abr_peaks(const ABRExperiment& experiment,
                                    const std::optional<LatencyPriorDict>& latencies) {
    return guess_all_waveform_peaks(experiment.get_waveforms(),
                                    latencies ? *latencies : default_peak_latencies(), false);
}

ExperimentGuessDict guess(const WaveformList& waveforms,
                          const std::map<double, LatencyPriorDict>& latencies, bool invert) {
    ExperimentGuessDict guesses;
    for (const auto& w : waveforms) {
        const PeakMetricsDict metrics = find_peaks(checked(w), 0.25e-3, 25, std::nullopt, invert);
        const auto it = latencies.find(w->level);
        // The key must be exactly the same double as the level. The lookup follows the search, so
        // errors from find_peaks come first.
        if (it == latencies.end()) throw tarnel::KeyError(tarnel::text::of(w->level));
        guesses[w->level] = guess_peaks(metrics, it->second);
    }
    return guesses;
}

}  // namespace crest_scan
