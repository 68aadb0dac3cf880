#pragma once
// Plain records shared by the ABR waveform model and the analysis that fills it.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A peak or notch mark (x, y): latency in ms from the first sample, and the
// trace's value there in the sign of the uninverted signal.
using MarkPair = std::pair<double, double>;
using MarkList = std::vector<MarkPair>;

// Wave number (1 to 5 for waves I to V) to {"x": latency ms, "y": value}.
using WaveformGuessDict = std::map<int, std::map<std::string, double>>;

// What a waveform's set_peaks / set_notches accept: nothing (ignored), a guess
// table (stored in ascending wave number) or a list of pairs (stored as given).
using WaveformGuessEntry = std::variant<std::monostate, WaveformGuessDict, MarkList>;

// Stimulus level in dB to the entry of the waveform at that level.
using ExperimentGuessDict = std::map<double, WaveformGuessEntry>;

// Band-pass setting of one waveform; lower < upper always holds.
struct WaveformFilterDict {
    double lower = 0.0;  // Hz
    double upper = 0.0;  // Hz
    int order = 0;
    bool operator==(const WaveformFilterDict&) const = default;
};

// Band-pass setting of a whole experiment, stored as passed (key names "f0",
// "f1", "order" when saved). No value (std::nullopt) is the empty record: no
// experiment-wide filter is set.
struct ExperimentFilter {
    double f0 = 0.0;
    double f1 = 0.0;
    int order = 0;
    bool operator==(const ExperimentFilter&) const = default;
};
using ExperimentFilterDict = std::optional<ExperimentFilter>;

// The marked threshold of an experiment: none (std::monostate), a level, or
// the text "ALL_ABOVE" / "ALL_BELOW".
using ExperimentThreshold = std::variant<std::monostate, double, std::string>;
