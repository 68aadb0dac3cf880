/*
 * Holds one trace's raw samples, its marks and its optional filter, and derives readings from them
 * on request. Raw data and marks stay in the uninverted sign; filtering and inversion are applied
 * to the returned copies. The sampling rate comes from the parent experiment, so setting a filter,
 * reading filtered data and reading times need a parent, while unfiltered data does not.
 */
#include "state/abr_waveform.h"

#include <cmath>

#include "state/abr_experiment.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace {

double field(const std::map<std::string, double>& entry, const std::string& key) {
    const auto it = entry.find(key);
    if (it == entry.end()) throw tarnel::KeyError(key);
    return it->second;
}

// Replaces the old marks rather than adding to them. An entry that holds nothing matches neither
// branch and leaves them as they were.
void store_marks(MarkList& target, const WaveformGuessEntry& value) {
    if (const auto* table = std::get_if<WaveformGuessDict>(&value)) {
        // std::map already iterates in ascending wave number.
        target = MarkList{};
        for (const auto& [wave, entry] : *table) {
            const double x = field(entry, "x");
            const double y = field(entry, "y");
            target.emplace_back(x, y);
        }
    } else if (const auto* list = std::get_if<MarkList>(&value)) {
        target = *list;
    }
}

// Flips a copy, so repeated inverted reads do not toggle the stored marks. A mark at (1.5, -0.2)
// reads as (1.5, 0.2).
MarkList read_marks(const MarkList& marks, bool inverted) {
    MarkList out = marks;
    if (inverted)
        for (auto& [x, y] : out) y = -y;
    return out;
}

}  // namespace

ABRWaveform::ABRWaveform(double level_, std::vector<double> data_, double dt,
                         const std::shared_ptr<ABRExperiment>& parent_) {
    level = level_;
    d_time = dt;
    data = std::move(data_);
    parent = parent_;
}

void ABRWaveform::set_peaks(const WaveformGuessEntry& value) { store_marks(peaks, value); }
void ABRWaveform::set_notches(const WaveformGuessEntry& value) { store_marks(notches, value); }
MarkList ABRWaveform::get_peaks(bool inverted) const { return read_marks(peaks, inverted); }
MarkList ABRWaveform::get_notches(bool inverted) const { return read_marks(notches, inverted); }
void ABRWaveform::clear_peaks() { peaks = MarkList{}; }
void ABRWaveform::clear_notches() { notches = MarkList{}; }

double ABRWaveform::sampling_rate() const {
    const auto experiment = get_parent();
    if (!experiment) throw tarnel::RuntimeError("Waveform has no parent experiment");
    return tarnel::sampling_rate_hz(experiment->get_sample_rate());
}

void ABRWaveform::check_filter_params(double f0, double f1, int order) const {
    // Equal edges are refused too. A NaN edge passes this comparison and goes on to
    // check_bandpass.
    if (f0 >= f1) throw tarnel::RuntimeError("F0 must be lower than F1");
    // Checked here rather than at the next reading: a setting the design
    // rejects would make every later get_data and every repaint fail.
    tarnel::dsp::check_bandpass(order, f0, f1, sampling_rate());
}

void ABRWaveform::set_filter_params(double f0, double f1, int order) {
    check_filter_params(f0, f1, order);
    filter = WaveformFilterDict{f0, f1, order};
}

std::vector<double> ABRWaveform::get_data(bool inverted) const {
    std::vector<double> out;
    if (!filter) {
        out = data;
    } else {
        // Designed and run from the raw samples at each call, so a changed filter or sample period
        // takes effect at the next read and filters never pile up.
        const auto tf = tarnel::dsp::butter_bandpass_ba(filter->order, filter->lower, filter->upper,
                                                        sampling_rate());
        out = tarnel::dsp::filtfilt(tf.b, tf.a, data);
    }
    if (inverted)
        for (double& v : out) v = -v;
    return out;
}

std::vector<double> ABRWaveform::get_time(bool as_array) const {
    if (!as_array) throw tarnel::RuntimeError();
    const double fs = sampling_rate();
    std::vector<double> t(data.size());
    // Seconds times 1e3 gives milliseconds: at 25,000 Hz, sample 50 lies at 2 ms.
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) / fs * 1e3;
    return t;
}

void ABRWaveform::set_y_scale(double s) {
    // The input is shifted down by 0.7 and stops at zero: 1.0 gives about 0.3, and 0.5 gives 0.
    const double v = s - 0.7;
    y_scale = v < 0 ? 0.0 : v;
}

double ABRWaveform::get_scale() const {
    if (!scale) throw tarnel::RuntimeError("scale has never been set");
    return *scale;
}

namespace tarnel {

std::string level_text(double level) {
    // Whole levels print without a fraction, so 80.0 becomes 80. The isfinite test is needed
    // because infinity equals its own trunc, and the 1e15 limit keeps the cast within long long.
    if (std::isfinite(level) && std::trunc(level) == level && std::fabs(level) < 1e15)
        return text::of(static_cast<long long>(level));
    return text::of(level);
}

}  // namespace tarnel
