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
// "no peaks guessed: <reason>", "no notches guessed: …", "no threshold
// estimated: …" for a failure of that analysis step.
std::string analysis_note(Step step, std::string_view kind, std::string_view message);

// The file name, with "(i of n)" when one file gave n experiments (index
// counts from 0), so rows are told apart without their frequency.
std::string row_label(const std::string& file_name, std::size_t index, std::size_t count);

struct StoreReport {
    std::string label;                    // the row's label
    std::size_t levels = 0;
    ExperimentThreshold threshold;
    std::optional<std::string> frequency;  // only while frequencies are shown
    bool replaced = false;                 // an entry of that key was stored before
    bool skipped = false;                  // and was kept: nothing was stored
};
// "Stored <label>: 10 levels, threshold 85 dB", "… at 8.00 kHz: …",
// "…; it replaced the earlier entry", or what was skipped.
std::string store_report(const StoreReport& report);

}  // namespace tarnel::abr_text
