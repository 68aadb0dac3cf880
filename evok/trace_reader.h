#pragma once
// Readers of QMV recording text files: parse_abr_file builds an experiment
// with one waveform per level; old_Parser keeps the recording as a table by
// level, estimates the threshold itself and draws a figure of the traces.
// Both hold no state between calls and touch nothing but their file, so they
// may run on any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evok/corlev_cutoff.h"
#include "state/abr_experiment.h"

namespace trace_reader {

// parse an ABR waveform file from QMV: a list of exactly one experiment,
// waveforms loudest first. RuntimeError for an unreadable file and for a
// missing levels, frequency or sample-period line; ValueError for a bad table
// (see qmv_format.h).
std::vector<std::shared_ptr<ABRExperiment>> parse_abr_file(const std::string& filepath);
// The same from the file's bytes; filepath names the recording in the
// experiment and in messages.
std::vector<std::shared_ptr<ABRExperiment>> parse_abr_text(std::string_view bytes,
                                                           const std::string& filepath);

// The older reader. Construction reads the file and estimates the threshold;
// nothing but set_id changes a field afterwards.
class old_Parser {
public:
    // ValueError "no recording number in file name: <name>" before the file is
    // opened when the name has no "ABR-<digits>-"; then the errors of the
    // reading and of the estimate.
    explicit old_Parser(std::string filepath);
    // From the file's bytes (the name rule still applies to filepath).
    old_Parser(std::string filepath, std::string_view bytes);

    std::string filepath;
    std::vector<int> _levels;  // the file's order
    std::vector<int> levels;
    double frequency = 0.0;    // kHz, rounded down
    // One column per level of _levels, in that order.
    std::vector<std::vector<double>> _data;
    std::optional<double> threshold;
    std::string case_;  // the estimate's case letter ("case" is reserved)
    std::string flag;

    // The recording number: the digits of "ABR-<digits>-" in the file name.
    const std::string& id() const { return _id; }
    // Any value: the number is taken from filepath again, the value unused.
    template <typename T>
    void set_id(const T&) { _id = id_from_path(filepath); }

    // A copy of the level's samples; KeyError carrying the level when absent.
    std::vector<double> operator[](int level) const;
    const std::vector<int>& keys() const { return _levels; }
    std::vector<std::vector<double>> values() const;
    // not a generator but works the same way...
    std::vector<std::pair<int, std::vector<double>>> items() const;

    // Diagnostics on the parser thresholding algorithm: prints the path,
    // threshold, case and flag; returns (case, flag).
    std::pair<std::string, std::string> diagnostics() const;

    // The estimate over _data at a 25 kHz sampling rate; prints
    // "Threshold could not be determined" when it finds none.
    corlev_cutoff::ThresholdEstimate calculate_threshold() const;
    // (levels, corrmat): each level's mean over the other levels of the best
    // normalised cross-covariance at lags -30 to +29 of the band-passed traces.
    std::pair<std::vector<double>, std::vector<double>> _calculate_corr_level_function_vesk_version() const;
    // (levels, corrmat) of each column with the next, on the first third of
    // the band-passed traces, at lag 0; one entry fewer than there are levels.
    std::pair<std::vector<double>, std::vector<double>> _calculate_corr_level_function() const;
    static std::vector<double> _xcov(const std::vector<double>& x, const std::vector<double>& y);

    // Save a figure of the abr waveforms to a seperate folder denoted by
    // savepath: a JPEG named "<id>-<frequency>.jpeg" appended to savepath
    // as is. RuntimeError when it cannot be written.
    void save_figure(const std::string& savepath) const;

private:
    static std::string id_from_path(const std::string& filepath);
    void read(std::string_view bytes);
    std::string _id;
};

}  // namespace trace_reader
