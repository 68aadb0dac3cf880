/*
 * Sorts waveforms as they are added and passes experiment-wide settings on to them. Threshold
 * lookup and the overview plot rely on that order, which is not renewed when a level or the list
 * is changed directly. Filter settings and marks go into the waveforms, while the two threshold
 * flags and the filter record are held here. The waveforms in turn derive their sampling rate from
 * this experiment's sample period through sampling_rate_hz.
 */
#include "state/abr_experiment.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/figure.h"
#include "state/abr_overview_plot.h"
#include "utils/errors.h"
#include "utils/text_form.h"

ABRExperiment::ABRExperiment(std::string filepath_, double frequency_, double sample_rate_)
    : filepath(std::move(filepath_)), frequency(frequency_), sample_rate(sample_rate_) {}

void ABRExperiment::add_waveform(std::shared_ptr<ABRWaveform> waveform) {
    add_waveforms({std::move(waveform)});
}

void ABRExperiment::add_waveforms(std::vector<std::shared_ptr<ABRWaveform>> added) {
    // Checked before the insert because the sort below dereferences every pointer.
    for (const auto& w : added)
        if (!w) throw tarnel::ValueError("add_waveform needs a waveform");
    waveforms.insert(waveforms.end(), std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
    // Loudest first; a NaN level sorts last so the order stays well defined.
    std::stable_sort(waveforms.begin(), waveforms.end(), [](const auto& a, const auto& b) {
        // A plain > is false both ways for NaN, which would make NaN equal to every level and
        // break the strict ordering the sort needs. Levels 70, NaN, 90 become 90, 70, NaN.
        if (std::isnan(a->level) || std::isnan(b->level))
            return !std::isnan(a->level) && std::isnan(b->level);
        return a->level > b->level;
    });
}

std::vector<double> ABRExperiment::get_levels() const {
    std::vector<double> levels;
    for (const auto& w : waveforms) levels.push_back(w->get_level());
    return levels;
}

std::vector<std::pair<double, std::shared_ptr<ABRWaveform>>> ABRExperiment::items() const {
    std::vector<std::pair<double, std::shared_ptr<ABRWaveform>>> out;
    for (const auto& w : waveforms) out.emplace_back(w->get_level(), w);
    return out;
}

// The two flags exclude each other, and the single marks are dropped so that none contradicts the
// flag.
void ABRExperiment::set_all_above_thr() {
    all_above_threshold = true;
    all_below_threshold = false;
    for (const auto& w : waveforms) w->is_thr = false;
}

void ABRExperiment::set_all_below_thr() {
    all_below_threshold = true;
    all_above_threshold = false;
    for (const auto& w : waveforms) w->is_thr = false;
}

void ABRExperiment::clear_threshold() {
    for (const auto& w : waveforms) w->clear_threshold();
}

// The flags win over any mark. The list runs from loud to quiet, so the first mark found is the
// highest one.
ExperimentThreshold ABRExperiment::get_threshold() const {
    if (all_above_threshold) return std::string("ALL_ABOVE");
    if (all_below_threshold) return std::string("ALL_BELOW");
    for (const auto& w : waveforms)
        if (w->is_thr) return w->level;
    return std::monostate{};
}

double ABRExperiment::get_normalization_factor() const {
    double m = -std::numeric_limits<double>::infinity();
    for (const auto& w : waveforms) {
        if (w->data.empty()) throw tarnel::ValueError("Waveform has no samples");
        double t = w->data.front();
        for (double v : w->data) {
            // std::max(t, NaN) would return t and hide the NaN, so it is caught here. As t it then
            // fails t > m below, and the trace does not count: {0.2, 0.5} and {NaN, 9} give 0.5.
            if (std::isnan(v)) {
                t = v;
                break;
            }
            t = std::max(t, v);
        }
        if (t > m) m = t;
    }
    return m;
}

std::optional<double> ABRExperiment::get_average_waveform_length() const {
    // No waveforms means no average, rather than 0 / 0.
    if (waveforms.empty()) return std::nullopt;
    double total = 0.0;
    for (const auto& w : waveforms) total += static_cast<double>(w->size());
    return total / static_cast<double>(waveforms.size());
}

void ABRExperiment::set_filter_params(double f0, double f1, int order) {
    for (const auto& w : waveforms) w->check_filter_params(f0, f1, order);
    for (const auto& w : waveforms) w->set_filter_params(f0, f1, order);
    // Recorded last, so the record changes only after every waveform has accepted the setting.
    _filter_params = ExperimentFilter{f0, f1, order};
}

void ABRExperiment::clear_filter_params() {
    _filter_params.reset();
    for (const auto& w : waveforms) w->clear_filter_params();
}

namespace {

// Finds a level by its exact double value, with no tolerance: 79.9 does not find 80. The reference
// points into guesses.
const WaveformGuessEntry& entry_for(const ExperimentGuessDict& guesses, double level) {
    const auto it = guesses.find(level);
    if (it == guesses.end()) throw tarnel::KeyError(tarnel::level_text(level));
    return it->second;
}

}  // namespace

ABRExperiment& ABRExperiment::set_peaks(const ExperimentGuessDict& guesses) {
    for (const auto& w : waveforms) w->set_peaks(entry_for(guesses, w->level));
    return *this;
}

ABRExperiment& ABRExperiment::set_notches(const ExperimentGuessDict& guesses) {
    for (const auto& w : waveforms) w->set_notches(entry_for(guesses, w->level));
    return *this;
}

void ABRExperiment::clear_peaks() {
    for (const auto& w : waveforms) w->clear_peaks();
}

void ABRExperiment::clear_notches() {
    for (const auto& w : waveforms) w->clear_notches();
}

void ABRExperiment::plot() const { abr_overview_figure(*this).show(); }

namespace tarnel {

double sampling_rate_hz(double sample_period_us) {
    // Zero has its own error type, so it is tested first. The negated test below also catches NaN,
    // which fails every comparison.
    if (sample_period_us == 0) throw ZeroDivisionError("Sample period must be greater than 0, got " + text::of(sample_period_us));
    if (!(sample_period_us > 0))
        throw ValueError("Sample period must be greater than 0, got " + text::of(sample_period_us));
    // A period of 40 us gives 25,000 Hz.
    return 1e6 / sample_period_us;
}

}  // namespace tarnel
