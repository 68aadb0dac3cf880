#pragma once
// Reader of threshold-training recordings: a QMV recording and its companion
// "<name>-analyzed.txt", which states the hearing threshold, become the
// recording's waveforms as one tensor of at least ten rows and the index of
// the row at the threshold. Holds no state; safe on any thread.
#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corpus_reader {

struct ABRTrainingPair {
    // float32 [1, 1, max(levels, 10), min(samples, 256)]: raw samples loudest
    // first, zero rows after the last level.
    at::Tensor waveforms;
    // The first row whose level equals the stated threshold, else the last level's.
    int64_t threshold_index = 0;
};

// parse an ABR waveform file from QMV: no result when the recording has no
// companion. Errors as trace_reader::parse_abr_file, except that a missing
// sample period is no error.
std::optional<ABRTrainingPair> parse_abr_file(const std::string& filepath);

// The same from the bytes of the recording and of its companion (none: no
// result); filepath names the recording in messages.
std::optional<ABRTrainingPair> parse_abr_text(std::string_view recording, std::optional<std::string_view> companion,
                                              const std::string& filepath);

// "<stem>-analyzed.txt" beside the recording; else the first by name of the
// folder's files ending in "-analyzed.txt" (case counts, hidden files don't).
std::optional<std::string> companion_of(const std::string& recording_path);

// The bytes as printable ASCII: backslash escapes for the backslash, tab, line
// feed, carriage return and every byte outside 32-126 ("\xb5"), enclosed in
// b'...' (b"..." when the bytes hold a single quote and no double quote).
std::string escaped(std::string_view bytes);

// The first two-digit level of "Threshold (dB SPL): dd;...x<digits>" in an
// escaped companion text.
std::optional<double> stated_threshold(std::string_view escaped_companion);

}  // namespace corpus_reader
