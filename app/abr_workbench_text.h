#pragma once
// Texts of the ABR workbench, free of widgets: why a recording could not be
// read and why an analysis step gave nothing, in words; the rows of the
// experiment list; the status line after Store.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "state/abr_records.h"

namespace tarnel::abr_text {

// Why the recording at path could not be read, in words: the reader's
// message without the path it starts with, a missing node named as what it
// is ("the file has no 'waveforms' dataset"); never empty, never a kind.
std::string read_failure(const std::string& path, std::string_view kind, std::string_view message);

enum class Step { peaks, notches, threshold };
// Why an analysis step failed with that error, in words.
std::string analysis_reason(Step step, std::string_view kind, std::string_view message);
// "no peaks guessed: <reason>", "no notches guessed: …", "no threshold
// estimated: …".
std::string step_note(Step step, const std::string& reason);
// Why an estimate that ran gave no threshold, by its case letter: no level
// responds ("D"), no curve fits well ("C"), or the fitted curve reaches the
// criterion at no level the estimate accepts.
std::string absent_estimate_reason(std::string_view estimate_case);

// What the label under Store says: what Store still needs for the shown
// experiment, if anything; what it is doing or last did; and what the store
// holds now (or that it is being opened, or why Store is off).
enum class StoreOff {
    no,
    store_file,      // the store file could not be read or set aside
    tensor_library,  // the plugin that holds the store could not be loaded
    not_opened,      // opening the store failed otherwise
};
struct StoreState {
    StoreOff off = StoreOff::no;
    bool opening = false;                // the store is being opened
    std::optional<std::size_t> entries;  // none: not open (yet)
    bool shown = false;                  // an experiment is shown
    bool threshold_set = false;          // it has a threshold (a level or a flag)
    std::string no_estimate;             // why no threshold was estimated, if none was
    bool storing = false;                // a Store is under way or waits for one
    std::string last_report;             // what the last Store did (store_report)
};
// The sentence of what Store still needs; empty when it can store.
std::string store_needs(const StoreState& state);
// "Storing…" while a Store is under way, else what the last one did.
std::string store_activity(const StoreState& state);
std::string store_holds(const StoreState& state);
// The whole label: needs, activity and holds, each on a line of its own.
std::string store_label(const StoreState& state);

// The file name, with "(i of n)" when one file gave n experiments (index
// counts from 0), so rows are told apart without their frequency.
std::string row_label(const std::string& file_name, std::size_t index, std::size_t count);

struct StoreReport {
    std::string label;                    // the row's label
    std::size_t levels = 0;
    ExperimentThreshold threshold;
    std::optional<std::string> frequency;  // only while frequencies are shown
    bool replaced = false;                 // an entry of that key was stored before, by any window
    std::string failure;                   // why nothing was stored, in words; empty: it was
};
// "Stored <label>: 10 levels, threshold 85 dB", "… at 8.00 kHz: …",
// "…; it replaced the earlier entry", or, when it failed, `store_failure`.
std::string store_report(const StoreReport& report);
// Why the experiment of the row labelled so was not stored, and that the
// window dropped it: nothing of it is written later.
std::string store_failure(const std::string& label, const std::string& reason);

}  // namespace tarnel::abr_text
