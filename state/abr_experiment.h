#pragma once
// One ABR recording at one stimulus frequency: one waveform per level, kept
// from the loudest level to the quietest, with the experiment's threshold
// state, prediction-method label and band-pass setting.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/abr_records.h"
#include "state/abr_waveform.h"

class ABRExperiment {
public:
    // sample_rate is the sample PERIOD in microseconds; nothing is checked here.
    ABRExperiment(std::string filepath, double frequency, double sample_rate);

    std::string filepath;
    double frequency;    // kHz
    double sample_rate;  // sample period, us
    std::vector<std::shared_ptr<ABRWaveform>> waveforms;  // descending level after add_waveform
    std::optional<std::string> thr_prediction_method;
    ExperimentFilterDict _filter_params;
    bool all_above_threshold = false;
    bool all_below_threshold = false;

    // Appends and re-sorts by level, loudest first, keeping the order of equal
    // levels. Neither sets nor checks the waveform's parent. Throws ValueError
    // for a null waveform.
    void add_waveform(std::shared_ptr<ABRWaveform> waveform);
    // As add_waveform for each in turn, with one sort for all of them.
    // Nothing is added when one is null.
    void add_waveforms(std::vector<std::shared_ptr<ABRWaveform>> added);
    // The experiment's own list, not a copy.
    std::vector<std::shared_ptr<ABRWaveform>>& get_waveforms() { return waveforms; }
    const std::vector<std::shared_ptr<ABRWaveform>>& get_waveforms() const { return waveforms; }
    std::size_t size() const { return waveforms.size(); }
    std::vector<double> get_levels() const;
    std::vector<std::pair<double, std::shared_ptr<ABRWaveform>>> items() const;

    const std::string& get_filepath() const { return filepath; }
    double get_frequency() const { return frequency; }
    double get_sample_rate() const { return sample_rate; }
    const ExperimentFilterDict& get_filter_params() const { return _filter_params; }
    const std::optional<std::string>& get_threshold_prediction_method() const {
        return thr_prediction_method;
    }
    void set_threshold_prediction_method(std::string method) {
        thr_prediction_method = std::move(method);
    }

    void set_all_above_thr();
    void set_all_below_thr();
    void clear_threshold();
    // "ALL_ABOVE", "ALL_BELOW", the highest marked level, or none.
    ExperimentThreshold get_threshold() const;

    // The largest raw sample over all waveforms (-inf without waveforms; a
    // trace with a NaN sample is passed over). ValueError for an empty trace.
    double get_normalization_factor() const;
    std::optional<double> get_average_waveform_length() const;

    // Every waveform is checked first, so a rejected setting changes nothing;
    // without waveforms any values are recorded.
    void set_filter_params(double f0, double f1, int order);
    void clear_filter_params();
    // Each waveform takes the entry under its level; a missing level throws
    // KeyError(level) after the louder waveforms took theirs.
    ABRExperiment& set_peaks(const ExperimentGuessDict& guesses);
    ABRExperiment& set_notches(const ExperimentGuessDict& guesses);
    void clear_peaks();
    void clear_notches();

    // Opens a new window with every trace stacked one amplitude unit apart,
    // loudest at the bottom. Needs a running QApplication.
    void plot() const;
};

namespace tarnel {
// The sampling rate in Hz of a sample period in microseconds (1e6 / period).
// ZeroDivisionError for a period of 0, ValueError for one below 0 or NaN.
double sampling_rate_hz(double sample_period_us);
}  // namespace tarnel
