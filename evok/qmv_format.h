#pragma once
// The QMV recording text: header items found by pattern anywhere in the text,
// and the tab-separated table of one column per level that follows ten header
// lines and a title line. Shared by every reader of these files, so each rule
// exists once. Blank lines (empty or only blanks) are skipped everywhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trace_reader {

// No recording text is larger: one of a hundred levels of ten thousand
// samples each is about 10 MB.
constexpr std::uint64_t max_recording_bytes = std::uint64_t{64} << 20;

// The whole file as bytes. RuntimeError naming the file when it cannot be
// read, is not a regular file (a FIFO, a device) or holds more than
// max_recording_bytes.
std::string read_file_bytes(const std::string& path);

// The bytes with CR LF and CR line ends turned into LF.
std::string normalize_line_ends(std::string_view bytes);

// ":LEVELS:" followed by two-digit levels each ending in ";". RuntimeError
// "Could not determine the stimulus levels from ABR file" without one.
std::vector<int> qmv_levels(std::string_view text);

// The number after "FREQ:" and one or two blanks, every written digit kept.
// RuntimeError "Could not determine the frequency from ABR file" without the
// line; ValueError when the text between the digit runs is not a point.
double qmv_frequency(std::string_view text);

// The sample period in microseconds of "SAMPLE (<prefix>sec): <digits>[.<digits>]".
// RuntimeError "Could not determine the sample period from ABR file" without it.
double qmv_sample_period(std::string_view text);

// One column of samples per level, in the order of the levels. The first ten
// non-blank lines are header, the eleventh the column titles (not read), every
// later non-blank line one row of tab-separated decimal numbers. ValueError
// naming the file, the non-blank line and the column for a row whose field
// count differs from the levels', a field that is not a number, a level listed
// twice, or no data row at all.
std::vector<std::vector<double>> qmv_table(std::string_view text, const std::vector<int>& levels,
                                           const std::string& path);

// The file name part of a path: the text after its last separator.
std::string file_name_of(const std::string& path);

}  // namespace trace_reader
